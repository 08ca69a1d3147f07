// Times the key file operations on a generated file of N records under a password
// and prints them beside the time the system takes to read the file once
// (cat FILE > /dev/null). Usage: store_bench RECORDS [FOLDER]

#include "benchdata.h"

#include <sys/resource.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace vc;
using namespace vc::bench;

namespace {

// Answers every password request with BenchPassword and counts each record handed to it, so a read
// can be checked against count.
class CountingHost : public ReadKeyFileHost {
public:
    long records = 0;
    std::uint64_t checksum = 0;
    bool askPassword(const QString &, QString &password) override {
        password = BenchPassword;
        return true;
    }
    void addRecord(int, const PasswordRecord &r) override {
        ++records;
        checksum += static_cast<std::uint64_t>(r.Type) + r.Title[0];
    }
};

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    QTemporaryDir temp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/vcbench-XXXXXX")
                                : QDir::tempPath() + QStringLiteral("/vcbench-XXXXXX"));
    const QString path = temp.filePath(QStringLiteral("bench.qlt"));
    QString key = GetKeyDigest(BenchPassword);
    if (count < 2 || !WriteBenchKeyFile(path, count)) {
        std::fprintf(stderr, "cannot generate %d records in %s\n", count, qPrintable(path));
        return 1;
    }

    {
        // On disk before anything is timed, so that the first flush of a write
        // does not also flush the generated file.
        File generated;
        if (!generated.open(path, File::ReadOnly) || !generated.sync()) return 1;
    }
    const double cat = catMs(path);
    bool ok = true;
    // Median of three full reads; ok holds only if each read returns Ok and delivers exactly count
    // records.
    const double read = medianMs(3, [&] {
        CountingHost host;
        QString k;
        ok = ok && ReadKeyFile(path, host, k) == StoreCode::Ok && host.records == count;
    });
    const int small = 20;
    const PasswordRecord extra = BenchRecord(count + 1);
    // Twenty appends of the same record are timed as one run and divided by 20 to give
    // milliseconds per append; the file then holds count + 20 records.
    const double append = medianMs(1,
                                   [&] {
                                       for (int i = 0; i < small; ++i)
                                           ok = ok && AppendRecord(path, key, extra).ok();
                                   }) /
                          small;
    const double rewrite = medianMs(1,
                                    [&] {
                                        for (int i = 0; i < small; ++i)
                                            ok = ok && RewriteRecord(path, key, 1, extra) == StoreCode::Ok;
                                    }) /
                           small;
    // Deletes numbers count + 20 down to count + 1 (i = 0 gives count + 20, i = 19 gives count +
    // 1), so each call removes the current last record and the file is back to count records.
    const double deleteLast = medianMs(1,
                                       [&] {
                                           for (int i = 0; i < small; ++i)
                                               ok = ok && DeleteRecord(path, key, count + small - i).ok();
                                       }) /
                              small;
    // Each of the three runs removes record 1, so the file ends with count - 3 records, which is
    // why the set below is drawn from 1 to count - 3.
    const double deleteFirst = medianMs(3, [&] { ok = ok && DeleteRecord(path, key, 1).ok(); });
    // A selection of scattered records deleted in one pass, against one copy of the file.
    const int setSize = std::min(1000, count / 10);
    // Both copies are timed on the file as it stands before the set is deleted, so the ratio
    // deleteSet / cp compares passes over the same length.
    const double cp = cpMs(path, false);
    const double cpSync = cpMs(path, true);
    const double deleteSet = medianMs(1, [&] {
        std::vector<int> numbers;
        const int left = count - 3;
        // Spreads the numbers evenly, e.g. count 1000 gives left 997 and setSize 100, so i = 99
        // yields 1 + 98703 / 100 = 988. The product is taken in 64 bits because i * left can pass
        // the int range for large files.
        for (int i = 0; i < setSize; ++i)
            numbers.push_back(1 + static_cast<int>(std::int64_t(i) * left / setSize));
        ok = ok && DeleteRecords(KeyFileTarget(path, key), numbers).ok();
    });
    const double rekey =
        medianMs(3, [&] { ok = ok && ChangeKeyPassword(path, key, BenchPassword, key) == StoreCode::Ok; });
    // Read again after every edit, when the file is setSize + 3 records shorter than at the start.
    const double catAfter = catMs(path);

    rusage usage{};
    // ru_maxrss is the peak resident size of this process in kilobytes on Linux, printed divided
    // by 1024 as megabytes.
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "%8d %9.1f %8.1f %8.1f %6.2f %9.3f %9.3f %11.3f %9.1f %6d %10.1f %8.1f %6.2f %8.1f %9.1f %8.1f "
        "%8.1f\n",
        count, static_cast<double>(QFileInfo(path).size()) / 1048576.0, cat, read, read / cat, append,
        rewrite, deleteLast, deleteFirst, setSize, deleteSet, cp, deleteSet / cp, cpSync, rekey, catAfter,
        static_cast<double>(usage.ru_maxrss) / 1024.0);
    if (!ok) {
        std::fprintf(stderr, "an operation failed\n");
        return 1;
    }
    return 0;
}
