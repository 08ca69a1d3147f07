#include "shell/commandline.h"

namespace vc {

QString CommandLine;

QString JoinArguments(const QStringList &arguments) { return arguments.join(u' ').trimmed(); }

QString NormalizeCmdlinePath(const QString &commandLine, const QString &programFolder,
                             const QString &workingFolder) {
    QString path = commandLine;
    path.remove(u'"');
    const QString base = path.contains(u'/') ? workingFolder : programFolder;
    // A path that is already absolute is taken as it is.
    return QDir::isAbsolutePath(path) ? path : QDir::cleanPath(QDir(base).absoluteFilePath(path));
}

}  // namespace vc
