// Times the sealed key file (.qlts) on N records: deriving the key at the
// calibrated cost, opening (read, open every chunk, hand every record over),
// saving after one edit (the whole file made anew) with its flush apart, and
// the sizes beside the classic file of the same records and the time cat
// takes to read that classic file. Usage: sealed_bench RECORDS [FOLDER]

#include "benchdata.h"
#include "store/sealedfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace vc;
using namespace vc::bench;

namespace {

class CountingHost : public ReadKeyFileHost {
public:
    explicit CountingHost(std::shared_ptr<SealedKey> known) : known_(std::move(known)) {}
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
    std::shared_ptr<SealedKey> knownSealedKey() const override { return known_; }

private:
    std::shared_ptr<SealedKey> known_;
};

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    QTemporaryDir temp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/vcbench-XXXXXX")
                                : QDir::tempPath() + QStringLiteral("/vcbench-XXXXXX"));
    const QString classic = temp.filePath(QStringLiteral("bench.qlt"));
    const QString sealed = temp.filePath(QStringLiteral("bench.qlts"));
    if (count < 2 || !WriteBenchKeyFile(classic, count)) return 1;

    const SealedCost cost = CalibrateSealedCost();
    auto key = std::make_shared<SealedKey>();
    bool derived = true;
    const double derive = medianMs(3, [&] { derived = key->deriveNew(BenchPassword, cost).ok() && derived; });
    if (!derived) return 1;
    SealedRecords records;
    for (int i = 1; i <= count; ++i) records.append(BenchRecord(i));
    if (WriteSealedFile(sealed, *key, records) != StoreCode::Ok) return 1;
    {
        File f;
        if (!f.open(sealed, File::ReadOnly) || !f.sync()) return 1;
    }
    const double cat = catMs(classic);
    bool ok = true;

    // Open under the key already derived: what opening costs beyond the derivation.
    const double open = medianMs(3, [&] {
        CountingHost host(key);
        QString k;
        ok = ok && ReadKeyFile(sealed, host, k) == StoreCode::Ok && host.records == count;
    });
    // The file made anew in memory after one edit: the records rebuilt with the
    // one changed, the payload sealed.
    const double seal = medianMs(3, [&] {
        SealedRecords next;
        next.appendRange(records, 1, count / 2 - 1);
        next.append(BenchRecord(-1));
        next.appendRange(records, count / 2 + 1, count);
        std::vector<std::uint8_t> bytes;
        ok = ok && SealRecords(next, *key, bytes);
    });
    // The whole save of one edit through the store: lock, check the file opens
    // under the key, rebuild, seal, write a new file, flush it, rename it.
    KeyFileTarget target(sealed, SealedKeyMarker);
    target.sealed = key;
    const double save =
        medianMs(3, [&] { ok = ok && RewriteRecord(target, count / 2, BenchRecord(-2)) == StoreCode::Ok; });
    // The flush alone: a file of the same length written and flushed.
    const qint64 sealedSize = QFileInfo(sealed).size();
    const double flush = medianMs(3, [&] {
        const QString scratch = temp.filePath(QStringLiteral("scratch"));
        File f;
        std::vector<std::uint8_t> zeros(static_cast<std::size_t>(sealedSize), 1);
        ok = ok && f.open(scratch, File::ReadWriteCreate) && f.writeAt(0, zeros.data(), zeros.size());
        ok = ok && f.dataSync();
        f.close();
        RemoveFile(scratch);
    });
    const qint64 classicSize = QFileInfo(classic).size();
    std::printf("%8d %9.1f %9.1f %6.1f%% %3u/%4llu %9.0f %8.1f %8.1f %8.1f %8.1f %8.1f %6.2f\n", count,
                classicSize / 1e6, sealedSize / 1e6, 100.0 * double(sealedSize) / double(classicSize),
                cost.passes, static_cast<unsigned long long>(cost.memory >> 20), derive, open, seal, save,
                flush, cat, open / cat);
    return ok ? 0 : 1;
}
