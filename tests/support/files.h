#pragma once
// Whole-file reads and writes for test fixtures, and whether this process holds
// a file open.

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
// one that the path named before it was replaced).
inline bool HeldBySelf(const QString &file) {
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        if (QFile::symLinkTarget(fds.filePath(fd)) == file) return true;
    return false;
}

}  // namespace vc::test
