#include "shell/commandline.h"

#include <QDir>

namespace vc {

QString CommandLine;

QString JoinArguments(const QStringList &arguments) { return arguments.join(u' ').trimmed(); }

QString NormalizeCmdlinePath(const QString &commandLine, const QString &programFolder) {
    QString path = commandLine;
    path.remove(u'"');
    if (!path.contains(QDir::separator()) && !path.contains(u'/'))
        path = programFolder + QDir::separator() + path;
    return path;
}

}  // namespace vc
