#pragma once
// The records and key files the benchmarks work on.

#include "store/crypto.h"
#include "store/keyfile.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace vc::bench {

inline const QString BenchPassword = QStringLiteral("bench-密码");

inline PasswordRecord BenchRecord(int i) {
    PasswordRecord r = EmptyRecord();
    // Titles in a scrambled order, so that sorting has work to do.
    SetField(r.Title, QStringLiteral("Record %1 标题").arg((i * 7919) % 100003));
    SetField(r.Account, QStringLiteral("user%1@example.com").arg(i));
    SetField(r.Password, SubstitutePassword(QStringLiteral("pw-%1-密码").arg(i), true));
    SetField(r.URL, QStringLiteral("https://example.com/%1").arg(i));
    SetField(r.Notes, QStringLiteral("notes for record %1").arg(i));
    r.Type = i % RecordTypeCount;
    r.Created = r.Modified = GetNowFileTime();
    return r;
}

// Writes a key file of count records under BenchPassword directly (header, then
// every block enciphered): what appending them one by one gives, only faster.
inline bool WriteBenchKeyFile(const QString &path, int count) {
    QFile f(path);
    if (count < 1 || !f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QString key = GetKeyDigest(BenchPassword);
    const Keystream stream(key);
    KeyFileHeader header{};
    std::memcpy(header.Magic, KeyFileMagic, sizeof header.Magic);
    std::memcpy(header.Tag, KeyFileTag, sizeof header.Tag);
    header.HasPassword = 1;
    header.HasRecords = 1;
    // Record 1 is made once: its digest and its block must agree, and its times
    // come from the clock, which may turn to the next second between two calls.
    const PasswordRecord first = BenchRecord(1);
    RecordBlock block;
    RecordToBlock(first, block);
    Digest d;
    GetDigest(block.data(), block.size(), d);
    std::memcpy(header.FirstBlockDigest, d.data(), d.size());
    bool ok = f.write(reinterpret_cast<const char *>(&header), sizeof header) == sizeof header;
    for (int i = 1; ok && i <= count; ++i) {
        RecordToBlock(i == 1 ? first : BenchRecord(i), block);
        stream.apply(block.data(), block.size());
        ok = f.write(reinterpret_cast<const char *>(block.data()), static_cast<qint64>(block.size())) ==
             static_cast<qint64>(block.size());
    }
    return ok;
}

// The middle one of figures.
inline double Median(std::vector<double> figures) {
    std::sort(figures.begin(), figures.end());
    return figures[figures.size() / 2];
}

// The median time of runs of work, in milliseconds.
template <typename F>
double medianMs(int runs, F &&work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    return Median(std::move(times));
}

inline double commandMs(const QByteArray &command) {
    return medianMs(3, [&] {
        if (std::system(command.constData()) != 0) std::fprintf(stderr, "%s failed\n", command.constData());
    });
}

inline double catMs(const QString &path) {
    return commandMs("cat '" + QFile::encodeName(path) + "' > /dev/null");
}

// One copy of the file next to it, as cp makes it (no flush, or with one: a
// durable copy), and the copy removed.
inline double cpMs(const QString &path, bool flushed) {
    const QByteArray p = QFile::encodeName(path);
    return commandMs("cp '" + p + "' '" + p + ".cp'" + (flushed ? " && sync '" + p + ".cp'" : "") +
                     " && rm '" + p + ".cp'");
}

}  // namespace vc::bench
