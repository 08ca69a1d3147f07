#include "core/commandline.h"

namespace vc {

QString CommandLine;

QString JoinArguments(const QStringList &arguments) { return arguments.join(u' ').trimmed(); }

QString NormalizeCmdlinePath(const QString &commandLine, const QString &workingFolder) {
    QString path = commandLine;
    path.remove(u'"');
    // Every relative path, a bare file name included, is taken from the working
    // folder of the copy that was started, as a shell user expects.
    return QDir::isAbsolutePath(path) ? path : QDir::cleanPath(QDir(workingFolder).absoluteFilePath(path));
}

}  // namespace vc
