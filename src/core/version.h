#pragma once
// The program's version and the maker's data, as the build was configured.

#include <QString>

namespace vc {

// A version as the program shows it: major.minor.revision (the build number,
// the third of the four, is not shown), so 1.0.0.1 reads "1.0.1".
QString ShownVersion(int major, int minor, int revision);

// This build's version as the program shows it.
QString ProgramVersion();

// The legal notice, the contact e-mail address and the web page address (each
// empty when the build has none), and the licence as an SPDX expression.
QString LegalNotice();
QString ContactEmail();
QString HomepageUrl();
QString ProjectLicense();

// What the About box shows of the maker: the build's values, or a test's.
struct MakerData {
    QString legalNotice, contactEmail, homepageUrl, license;
};
MakerData BuildMakerData();

// When the only argument is --version, prints "PROGRAM VERSION" on standard
// output and gives true: the caller then ends with status 0. Needs no
// QCoreApplication, so it runs before the program looks for a display.
bool PrintVersionIfAsked(int argc, char **argv, const char *program);

}  // namespace vc
