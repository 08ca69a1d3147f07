#include "core/paths.h"

#include <QDir>
#include <QFileInfo>

namespace vc {

QString KeyFilePathIdentity(const QString &path) {
    if (path.isEmpty()) return {};
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty()) return canonical;
    // A file still to be made (or a dangling link): its folder may be reached
    // through a link too.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (!folder.isEmpty()) return QDir(folder).filePath(info.fileName());
    return QDir::cleanPath(info.absoluteFilePath());
}

bool SameKeyFilePath(const QString &a, const QString &b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    return KeyFilePathIdentity(a) == KeyFilePathIdentity(b);
}

}  // namespace vc
