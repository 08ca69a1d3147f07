#pragma once
// The command line: all arguments together are one key file path.

#include <QDir>
#include <QString>
#include <QStringList>

namespace vc {

// The trimmed command line, set once at start.
extern QString CommandLine;

// The arguments as one text, the way the system hands a program its command line.
QString JoinArguments(const QStringList &arguments);

// Turns the command line into the absolute path to open, hand over or remember:
// every double quote is removed; a bare name (no "/" in it) is taken from the
// program's folder; any other relative path is taken from workingFolder, the
// folder the copy that received the command line was started in.
QString NormalizeCmdlinePath(const QString &commandLine, const QString &programFolder,
                             const QString &workingFolder = QDir::currentPath());

}  // namespace vc
