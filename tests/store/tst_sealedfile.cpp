#include "files.h"
#include "platform/fileio.h"
#include "store/crypto.h"
#include "store/keyfile.h"
#include "store/sealedfile.h"
#include "store/writesession.h"
#include "storehost.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>

using namespace vc;
using vc::test::MakeRecord;
using vc::test::ReadFile;
using vc::test::StoreHost;
using vc::test::WriteFile;

namespace {

// Deriving at the real cost takes half a second: the tests derive at the least
// cost libsodium allows.
constexpr SealedCost kTestCost{1, 8192};

QByteArray recordImage(const PasswordRecord &r) {
    return QByteArray(reinterpret_cast<const char *>(&r), sizeof r);
}

// Records that use what a classic record can hold: full fields without a
// terminator, a lone surrogate, a type code outside the types, times.
std::vector<PasswordRecord> awkwardRecords() {
    std::vector<PasswordRecord> out;
    PasswordRecord a = MakeRecord(QStringLiteral("网银"), QStringLiteral("p@ss"), RecordType::BankCard);
    SetField(a.Notes, QString(1024, QChar(u'注')));  // full: no terminator
    SetField(a.URL, QString(256, QChar(u'u')));
    out.push_back(a);
    PasswordRecord b = EmptyRecord();
    b.Type = 77;
    const char16_t lone[] = {u'x', char16_t(0xD800), u'y'};
    SetField(b.Account, QString::fromUtf16(lone, 3));
    b.Created = RecordTime::fromValue(0x0123456789ABCDEFull);
    out.push_back(b);
    out.push_back(EmptyRecord());
    return out;
}

QString readTitles(const QString &path, const QString &password, StoreResult *rc = nullptr) {
    StoreHost host;
    host.passwords << password;
    QString key;
    const StoreResult r = ReadKeyFile(path, host, key);
    if (rc) *rc = r;
    return host.titles().join(u',');
}

}  // namespace

class TestSealedFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString path(const QString &name) const { return dir_.filePath(name); }

    // A sealed file of the titles under the password, and its key.
    std::shared_ptr<SealedKey> make(const QString &file, const QStringList &titles,
                                    const QString &password = QStringLiteral("secret")) {
        SealedRecords records;
        for (const QString &t : titles) records.append(MakeRecord(t, QStringLiteral("pw")));
        std::shared_ptr<SealedKey> key;
        const StoreResult rc = CreateSealedFile(file, password, records, &key);
        if (!rc.ok()) qWarning("CreateSealedFile: %s", StoreCodeName(rc.code()));
        return key;
    }
    KeyFileTarget target(const QString &file, const std::shared_ptr<SealedKey> &key) {
        KeyFileTarget t(file, SealedKeyMarker);
        t.sealed = key;
        return t;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        SetSealedCostForTests(kTestCost);
    }
    void cleanup() { SetWriteCallHook(nullptr); }

    void recordsSurviveTheRoundTrip() {
        const auto records = awkwardRecords();
        SealedRecords packed;
        for (const auto &r : records) packed.append(r);
        const QString file = path(QStringLiteral("round.qlts"));
        std::shared_ptr<SealedKey> key;
        QCOMPARE(CreateSealedFile(file, QStringLiteral("密码"), packed, &key), StoreCode::Ok);
        QVERIFY(key);
        QCOMPARE(key->cost(), kTestCost);

        StoreHost host;
        host.passwords << QStringLiteral("密码");
        QString k;
        QCOMPARE(ReadKeyFile(file, host, k), StoreCode::Ok);
        QCOMPARE(k, SealedKeyMarker);
        QVERIFY(host.sealed);
        QCOMPARE(host.begins, 1);
        QCOMPARE(host.ends, 1);
        QCOMPARE(host.records.size(), records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            QCOMPARE(host.records[i].first, int(i + 1));
            QCOMPARE(recordImage(host.records[i].second), recordImage(records[i]));
        }
        // Nothing of the records in the clear, and the padding hides their count.
        const QByteArray bytes = ReadFile(file);
        QVERIFY(!bytes.contains(QStringLiteral("网银").toUtf8()));
        QCOMPARE(bytes.size(), qsizetype(SealedHeaderSize + SealedCipherChunkSize));
        QCOMPARE(bytes.left(8), QByteArray("QLTSEAL\0", 8));
    }

    void emptyFileHasOneChunk() {
        const QString file = path(QStringLiteral("empty.qlts"));
        QVERIFY(make(file, {}));
        StoreHost host;
        host.passwords << QStringLiteral("secret");
        QString k;
        QCOMPARE(ReadKeyFile(file, host, k), StoreCode::Ok);
        QCOMPARE(host.begins, 1);
        QCOMPARE(host.ends, 0);
        QVERIFY(host.records.empty());
    }

    void aPasswordIsRequired() {
        const QString file = path(QStringLiteral("nopw.qlts"));
        const StoreResult created = CreateSealedFile(file, QString());
        QCOMPARE(created, StoreCode::Failure);
        QCOMPARE(created.systemError(), EINVAL);
        QVERIFY(!QFile::exists(file));
        const auto key = make(file, {QStringLiteral("a")});
        const StoreResult changed = SealedChangePassword(target(file, key), QString());
        QCOMPARE(changed, StoreCode::Failure);
        QCOMPARE(changed.systemError(), EINVAL);
        QCOMPARE(readTitles(file, QStringLiteral("secret")), QStringLiteral("a"));
    }

    void classicReaderRefusesSealed() {
        const QString file = path(QStringLiteral("classic-view.qlts"));
        QVERIFY(make(file, {QStringLiteral("a")}));
        QCOMPARE(ValidateKeyFile(file), StoreCode::NotAKeyFile);
        File f;
        QVERIFY(f.open(file, File::ReadOnly));
        KeyFileShape shape;
        QCOMPARE(ReadKeyFileShape(f, shape), StoreCode::NotAKeyFile);
        // And the other way: a classic file is no sealed file.
        const QString classic = path(QStringLiteral("classic.qlt"));
        QCOMPARE(CreateKeyFile(classic), StoreCode::Ok);
        QVERIFY(!StartsSealed(classic));
        const QByteArray bytes = ReadFile(classic);
        SealedHeader header;
        QCOMPARE(ParseSealedHeader(reinterpret_cast<const std::uint8_t *>(bytes.constData()), bytes.size(),
                                   header),
                 StoreCode::NotAKeyFile);
    }

    void openRefusals_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("password");
        QTest::addColumn<StoreCode>("expected");
        QTest::newRow("right") << ""
                               << "secret" << StoreCode::Ok;
        QTest::newRow("wrong password") << ""
                                        << "Secret" << StoreCode::WrongPassword;
        QTest::newRow("empty password") << ""
                                        << "" << StoreCode::WrongPassword;
        QTest::newRow("magic") << "flip:0"
                               << "secret" << StoreCode::NotAKeyFile;
        QTest::newRow("version") << "flip:8"
                                 << "secret" << StoreCode::NotAKeyFile;
        QTest::newRow("algorithm") << "flip:9"
                                   << "secret" << StoreCode::Damaged;
        QTest::newRow("chunk size") << "flip:41"
                                    << "secret" << StoreCode::Damaged;
        QTest::newRow("salt") << "flip:30"
                              << "secret" << StoreCode::WrongPassword;
        QTest::newRow("stream header") << "flip:50"
                                       << "secret" << StoreCode::WrongPassword;
        QTest::newRow("first chunk") << "flip:100"
                                     << "secret" << StoreCode::WrongPassword;
        QTest::newRow("second chunk") << "flip:16500"
                                      << "secret" << StoreCode::Damaged;
        QTest::newRow("last chunk's tag") << "flip:-1"
                                          << "secret" << StoreCode::Damaged;
        QTest::newRow("short header") << "cut:40"
                                      << "secret" << StoreCode::Damaged;
        QTest::newRow("magic only") << "cut:8"
                                    << "secret" << StoreCode::Damaged;
        QTest::newRow("cut inside a chunk") << "cut:-1"
                                            << "secret" << StoreCode::Damaged;
        QTest::newRow("last chunk gone") << "cut:16469"
                                         << "secret" << StoreCode::Damaged;
        QTest::newRow("a chunk more") << "append"
                                      << "secret" << StoreCode::Damaged;
        QTest::newRow("memory beyond the machine") << "memory"
                                                   << "secret" << StoreCode::Failure;
    }
    void openRefusals() {
        QFETCH(QString, change);
        QFETCH(QString, password);
        QFETCH(StoreCode, expected);
        const QString file = path(QStringLiteral("refuse.qlts"));
        QStringList titles;
        for (int i = 0; i < 400; ++i) titles << QStringLiteral("record %1 with a longer title").arg(i);
        QVERIFY(make(file, titles));
        QByteArray bytes = ReadFile(file);
        QVERIFY(bytes.size() > 2 * qsizetype(SealedCipherChunkSize));  // two chunks or more
        const QStringList parts = change.split(u':');
        if (parts[0] == u"flip") {
            const int at = parts[1].toInt();
            bytes[at < 0 ? bytes.size() + at : at] = char(bytes[at < 0 ? bytes.size() + at : at] ^ 0x10);
        } else if (parts[0] == u"cut") {
            const int at = parts[1].toInt();
            bytes.truncate(at < 0 ? bytes.size() + at : at);
        } else if (parts[0] == u"append") {
            bytes += bytes.right(qsizetype(SealedCipherChunkSize));
        } else if (parts[0] == u"memory") {
            for (int i = 0; i < 8; ++i) bytes[16 + i] = char(0x7F);
        }
        QVERIFY(WriteFile(file, bytes));
        StoreResult rc;
        const QString titlesRead = readTitles(file, password, &rc);
        QCOMPARE(rc.code(), expected);
        QCOMPARE(titlesRead.isEmpty(), expected != StoreCode::Ok);
        // Refusals in our words carry no system error; the memory one says why.
        QCOMPARE(rc.systemError(), change == u"memory" ? ENOMEM : 0);
    }

    void everyFlippedBitIsRefused() {
        // Every bit of the header and bits spread over every chunk: never records.
        const QString file = path(QStringLiteral("bits.qlts"));
        QStringList titles;
        for (int i = 0; i < 500; ++i) titles << QStringLiteral("title %1").arg(i);
        const auto key = make(file, titles);
        QVERIFY(key);
        const QByteArray good = ReadFile(file);
        auto open = [&](const QByteArray &bytes) {
            SealedRecords records;
            const StoreResult rc = OpenSealedBytes(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                                   bytes.size(), *key, records);
            return rc.ok() ? -records.count() : int(rc.code());
        };
        QCOMPARE(open(good), -500);
        QList<qsizetype> positions;
        for (qsizetype i = 0; i < qsizetype(SealedHeaderSize); ++i) positions << i;
        for (qsizetype i = SealedHeaderSize; i < good.size(); i += 331) positions << i;
        for (qsizetype c = SealedHeaderSize; c < good.size(); c += qsizetype(SealedCipherChunkSize))
            for (qsizetype i = 0; i < 17; ++i)
                positions << c + i << c + qsizetype(SealedCipherChunkSize) - 1 - i;
        for (qsizetype at : positions) {
            for (int bit = 0; bit < 8; ++bit) {
                QByteArray bad = good;
                bad[at] = char(bad[at] ^ (1 << bit));
                const int rc = open(bad);
                if (rc != int(StoreCode::NotAKeyFile) && rc != int(StoreCode::Damaged) &&
                    rc != int(StoreCode::WrongPassword))
                    QFAIL(qPrintable(QStringLiteral("byte %1 bit %2: %3").arg(at).arg(bit).arg(rc)));
            }
        }
    }

    void payloadChecks_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("expected");
        auto pad = [](QByteArray b) {
            b.resize(SealedChunkSize, '\0');
            return b;
        };
        const QByteArray record(
            "\x01\x00"
            "A\x00"
            "\x00\x00\x00\x00\x00\x00\x00\x00"
            "\x05\x00\x00\x00"
            "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00",
            32);
        QTest::newRow("one record") << pad(QByteArray("\x01\x00\x00\x00", 4) + record) << 1;
        QTest::newRow("count too high")
            << pad(QByteArray("\x02\x00\x00\x00", 4) + record) << int(StoreCode::Damaged);
        QByteArray nul = QByteArray("\x01\x00\x00\x00", 4) + record;
        nul[6] = 0;  // the title's unit is U+0000
        QTest::newRow("terminator in a text") << pad(nul) << int(StoreCode::Damaged);
        QByteArray longText = QByteArray("\x01\x00\x00\x00", 4) + record;
        longText[4] = 1;
        longText[5] = 1;  // 257 units in a 256-unit field
        QTest::newRow("text longer than its field") << pad(longText) << int(StoreCode::Damaged);
        QByteArray trailing = pad(QByteArray("\x01\x00\x00\x00", 4) + record);
        trailing[100] = 1;
        QTest::newRow("bytes after the records") << trailing << int(StoreCode::Damaged);
        QTest::newRow("a whole chunk of padding")
            << pad(QByteArray(4, '\0')) + QByteArray(SealedChunkSize, '\0') << int(StoreCode::Damaged);
    }
    void payloadChecks() {
        QFETCH(QByteArray, payload);
        QFETCH(int, expected);
        SealedRecords records;
        const StoreResult rc =
            records.fromPayload(reinterpret_cast<const std::uint8_t *>(payload.constData()), payload.size());
        QCOMPARE(rc.ok() ? records.count() : int(rc.code()), expected);
        if (rc.ok()) {
            PasswordRecord r;
            records.get(1, r);
            QCOMPARE(GetField(r.Title), QStringLiteral("A"));
            QCOMPARE(r.Type, 5);
        }
    }

    void writesRewriteTheWholeFile() {
        const QString file = path(QStringLiteral("writes.qlts"));
        auto key =
            make(file, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
        QVERIFY(key);
        const QByteArray before = ReadFile(file);
        const KeyFileTarget t = target(file, key);

        QCOMPARE(AppendRecord(t, MakeRecord(QStringLiteral("e"))), StoreCode::Ok);
        QCOMPARE(readTitles(file, QStringLiteral("secret")), QStringLiteral("a,b,c,d,e"));
        const QByteArray after = ReadFile(file);
        // Salt and cost kept, a fresh stream header.
        QCOMPARE(after.mid(12, 28), before.mid(12, 28));
        QVERIFY(after.mid(44, 24) != before.mid(44, 24));

        QCOMPARE(RewriteRecord(t, 2, MakeRecord(QStringLiteral("B"))), StoreCode::Ok);
        QCOMPARE(DeleteRecords(t, {1, 4}), StoreCode::Ok);
        QCOMPARE(readTitles(file, QStringLiteral("secret")), QStringLiteral("B,c,e"));
        QCOMPARE(RewriteRecord(t, 4, MakeRecord(QStringLiteral("x"))), StoreCode::Changed);
        QCOMPARE(DeleteRecords(t, {1, 2, 3}), StoreCode::Ok);
        QCOMPARE(readTitles(file, QStringLiteral("secret")), QString());

        {
            RecordAppender batch(t);
            QCOMPARE(batch.begin(), StoreCode::Ok);
            for (int i = 0; i < 50; ++i)
                QCOMPARE(batch.append(MakeRecord(QString::number(i))), StoreCode::Ok);
            QCOMPARE(batch.finish(), StoreCode::Ok);
            QCOMPARE(batch.appended(), 50);
        }
        StoreResult rc;
        QCOMPARE(readTitles(file, QStringLiteral("secret"), &rc).count(u','), 49);
        QCOMPARE(RepairKeyFile(t), StoreCode::Ok);
    }

    void passwordChange() {
        const QString file = path(QStringLiteral("rekey.qlts"));
        auto key = make(file, {QStringLiteral("a")});
        QVERIFY(key);
        const auto saltBefore = key->salt();
        const KeyFileTarget t = target(file, key);
        QString newKey;
        QCOMPARE(ChangeKeyPassword(t, QStringLiteral("新密码"), newKey), StoreCode::Ok);
        QCOMPARE(newKey, SealedKeyMarker);
        QVERIFY(key->salt() != saltBefore);  // the target's key is the new one
        StoreResult rc;
        readTitles(file, QStringLiteral("secret"), &rc);
        QCOMPARE(rc, StoreCode::WrongPassword);
        QCOMPARE(readTitles(file, QStringLiteral("新密码")), QStringLiteral("a"));
        // The writes go on under the new key.
        QCOMPARE(AppendRecord(t, MakeRecord(QStringLiteral("b"))), StoreCode::Ok);
        QCOMPARE(readTitles(file, QStringLiteral("新密码")), QStringLiteral("a,b"));
    }

    void writesRefuseAnotherFileOrKey() {
        const QString file = path(QStringLiteral("other.qlts"));
        auto key = make(file, {QStringLiteral("a")});
        auto stranger = make(path(QStringLiteral("stranger.qlts")), {QStringLiteral("z")});
        QVERIFY(key && stranger);
        // A key that does not open the file.
        QCOMPARE(AppendRecord(target(file, stranger), MakeRecord(QStringLiteral("b"))), StoreCode::Changed);
        // The file read was replaced by another one.
        KeyFileTarget t = target(file, key);
        t.identity = PathIdentity(file);
        QVERIFY(QFile::remove(file));
        QVERIFY(QFile::copy(path(QStringLiteral("stranger.qlts")), file));
        QCOMPARE(AppendRecord(t, MakeRecord(QStringLiteral("b"))), StoreCode::Changed);
        QCOMPARE(readTitles(file, QStringLiteral("secret")), QStringLiteral("z"));
    }

    void failedWriteLeavesTheOldFile_data() {
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("error");
        QTest::newRow("full disk on write") << int(WriteCall::Write) << ENOSPC;
        QTest::newRow("I/O error on write") << int(WriteCall::Write) << EIO;
        QTest::newRow("flush fails") << int(WriteCall::Sync) << EIO;
        QTest::newRow("rename fails") << int(WriteCall::Rename) << EIO;
    }
    void failedWriteLeavesTheOldFile() {
        QFETCH(int, call);
        QFETCH(int, error);
        const QString file = path(QStringLiteral("faults.qlts"));
        auto key = make(file, {QStringLiteral("a"), QStringLiteral("b")});
        QVERIFY(key);
        const QByteArray before = ReadFile(file);
        SetWriteCallHook([&](const WriteCallInfo &info) {
            return int(info.call) == call ? WriteFault{error, false} : WriteFault{};
        });
        const StoreResult rc = RewriteRecord(target(file, key), 1, MakeRecord(QStringLiteral("A")));
        SetWriteCallHook(nullptr);
        QVERIFY(!rc.ok());
        QCOMPARE(rc.systemError(), error);
        const QByteArray after = ReadFile(file);
        if (rc == StoreCode::NotFlushed)
            QCOMPARE(readTitles(file, QStringLiteral("secret")), QStringLiteral("A,b"));
        else
            QCOMPARE(after, before);
        QCOMPARE(
            QDir(dir_.path()).entryList(QStringList{QStringLiteral(".vctmp-*")}, QDir::Hidden | QDir::Files),
            QStringList());
    }

    void calibratedCostRespectsTheFloor() {
        SetSealedCostForTests({});
        const SealedCost cost = CalibrateSealedCost();
        SetSealedCostForTests(kTestCost);
        QVERIFY(cost.passes >= SealedMinimumCost.passes);
        QVERIFY(cost.memory >= SealedMinimumCost.memory);
        qInfo("calibrated cost: %u passes, %llu MiB", cost.passes,
              static_cast<unsigned long long>(cost.memory >> 20));
    }
};

QTEST_GUILESS_MAIN(TestSealedFile)
#include "tst_sealedfile.moc"
