#pragma once
// The command line: all arguments together are one key file path.

#include <QString>
#include <QStringList>

namespace vc {

// The trimmed command line, set once at start.
extern QString CommandLine;

// The arguments as one text, the way the system hands a program its command line.
QString JoinArguments(const QStringList &arguments);

// Turns the command line into the path to open: every double quote removed, and a
// bare name (no folder separator) taken from the program's folder.
QString NormalizeCmdlinePath(const QString &commandLine, const QString &programFolder);

}  // namespace vc
