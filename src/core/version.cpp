/*
 * Formats the configured version numbers and reads the maker's strings from buildinfo as UTF-8;
 * BuildMakerData bundles the four strings for the About box.
 */
#include "core/version.h"

#include "buildinfo.h"

#include <cstdio>
#include <cstring>

namespace vc {

QString ShownVersion(int major, int minor, int revision) {
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(revision);
}

QString ProgramVersion() {
    return ShownVersion(buildinfo::VersionMajor, buildinfo::VersionMinor, buildinfo::VersionRevision);
}

QString LegalNotice() { return QString::fromUtf8(buildinfo::LegalNotice); }
QString ContactEmail() { return QString::fromUtf8(buildinfo::ContactEmail); }
QString HomepageUrl() { return QString::fromUtf8(buildinfo::HomepageUrl); }
QString ProjectLicense() { return QString::fromUtf8(buildinfo::ProjectLicense); }
MakerData BuildMakerData() { return {LegalNotice(), ContactEmail(), HomepageUrl(), ProjectLicense()}; }

bool PrintVersionIfAsked(int argc, char **argv, const char *program) {
    // Only exactly one argument equal to "--version" counts; extra arguments or any other spelling
    // give false and leave the normal start to the caller.
    if (argc != 2 || std::strcmp(argv[1], "--version") != 0) return false;
    std::printf("%s %s\n", program, ProgramVersion().toUtf8().constData());
    return true;
}

}  // namespace vc
