#pragma once
// Whole-file reads and writes for test fixtures, and whether this process holds
// a file open.

#include <sys/stat.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace vc::test {

inline QByteArray ReadFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Whether this process has a descriptor open on the file as it is now (not on
// one that the path named before it was replaced). Compared by device and inode:
// a file made unnamed and linked in later has no useful name under /proc.
inline bool HeldBySelf(const QString &file) {
    struct stat target;
    if (::stat(QFile::encodeName(file).constData(), &target) != 0) return false;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        struct stat held;
        if (::stat(QFile::encodeName(fds.filePath(fd)).constData(), &held) == 0 &&
            held.st_dev == target.st_dev && held.st_ino == target.st_ino)
            return true;
    }
    return false;
}

}  // namespace vc::test
