#pragma once
// The command line: all arguments together are one key file path.

#include <QDir>
#include <QString>
#include <QStringList>

namespace vc {

// The marker a running copy carries (the main window shows it in a hidden
// label); the single-instance server's name is made from it.
inline const QString RunMarker = QStringLiteral("VellumcaskClassMutex417");

// The kind of message a second copy hands the running one (see
// app/singleinstance.h): its command line, the key file to open (empty: the
// running copy only comes to the front). The message carries it as a number.
constexpr quint32 HandOverCommandLine = 1;

// The trimmed command line, set once at start.
extern QString CommandLine;

// The arguments as one text, the way the system hands a program its command line.
QString JoinArguments(const QStringList &arguments);

// Turns the command line into the path to open: every double quote removed, and
// a relative path made absolute against the working folder of the copy that was
// started (before it is handed over, opened or remembered).
QString NormalizeCmdlinePath(const QString &commandLine, const QString &workingFolder = QDir::currentPath());

}  // namespace vc
