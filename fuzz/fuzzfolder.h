#pragma once
// A private folder for a fuzz target's files: in memory where the machine has a
// tmpfs for it, since every run writes (and the store flushes) a file.

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

inline QString FuzzFolder() {
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/vcfuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/vcfuzz-XXXXXX"));
    return dir.path();
}
