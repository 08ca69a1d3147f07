/*
 * Tests the sealed key-file format end to end: writing records into a sealed file, reading them
 * back through a test host, and refusing damaged, cut, reordered, spliced or mis-tagged files with
 * a specific store code. Most tests build a file with make, change its bytes in memory, write them
 * back and read them through readTitles, which runs ReadKeyFile with a StoreHost that holds one
 * password. initTestCase lowers the derivation cost before any file is made so that later
 * derivations are quick; the two tests that change the cost restore kTestCost before their last
 * checks. cleanup clears the write-call hook after each test so an injected fault cannot reach the
 * next test. Other tests cover cost limits and raising, derivation in a child process, whole-file
 * rewrites, password change and writes that fail.
 */
#include "files.h"
#include "platform/fileio.h"
#include "store/crypto.h"
#include "store/keyfile.h"
#include "store/sealedfile.h"
#include "store/writesession.h"
#include "storehost.h"

#include <signal.h>
#include <sodium.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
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

// Copies the whole object representation of the record, so a comparison covers every byte,
// including field tails after a terminator, and not only the text GetField would return.
QByteArray recordImage(const PasswordRecord &r) {
    return QByteArray(reinterpret_cast<const char *>(&r), sizeof r);
}

// Records that use what a classic record can hold: full fields without a
// terminator, a lone surrogate, a type code outside the types, times.
std::vector<PasswordRecord> awkwardRecords() {
    // Each record stresses one edge of the classic layout, and the round trip compares their raw
    // images.
    std::vector<PasswordRecord> out;
    PasswordRecord a = MakeRecord(QStringLiteral("网银"), QStringLiteral("p@ss"), RecordType::BankCard);
    SetField(a.Notes, QString(1024, QChar(u'注')));  // full: no terminator
    SetField(a.URL, QString(256, QChar(u'u')));
    out.push_back(a);
    PasswordRecord b = EmptyRecord();
    b.Type = 77;
    // A high surrogate with no low surrogate after it. Storing code units unchanged keeps it, and
    // the image comparison shows whether that happened.
    const char16_t lone[] = {u'x', char16_t(0xD800), u'y'};
    SetField(b.Account, QString::fromUtf16(lone, 3));
    // A time value that uses all eight bytes, so a byte-order slip in the encoding changes the
    // image.
    b.Created = RecordTime::fromValue(0x0123456789ABCDEFull);
    out.push_back(b);
    // An all-empty record checks that zero fields survive as well.
    out.push_back(EmptyRecord());
    return out;
}

// A sealed file of the payload under the key, chunk i carrying tags[i]: files
// this program never writes (a push or rekey tag, a final tag too early).
QByteArray sealWithTags(const QByteArray &payload, const SealedKey &key,
                        const std::vector<std::uint8_t> &tags) {
    // Takes the key's cost and salt so the result parses and derives to this same key, and only
    // the tags differ from a file this program writes.
    SealedHeader header;
    header.cost = key.cost();
    header.salt = key.salt();
    // init_push writes a fresh stream header into header.stream; on failure the caller gets an
    // empty array.
    crypto_secretstream_xchacha20poly1305_state state;
    if (crypto_secretstream_xchacha20poly1305_init_push(&state, header.stream.data(), key.bytes()) != 0)
        return {};
    // The encoded header is the additional data of every chunk, which ties each chunk to this
    // exact header.
    std::uint8_t ad[SealedHeaderSize];
    WriteSealedHeader(header, ad);
    QByteArray out(reinterpret_cast<const char *>(ad), SealedHeaderSize);
    // Chunk i encrypts plaintext bytes from i * SealedChunkSize, so the payload must hold at least
    // tags.size() full chunks.
    for (std::size_t i = 0; i < tags.size(); ++i) {
        // Every ciphertext chunk has the fixed size SealedCipherChunkSize, so chunks sit at the
        // offsets the reader expects.
        QByteArray chunk(qsizetype(SealedCipherChunkSize), '\0');
        crypto_secretstream_xchacha20poly1305_push(
            &state, reinterpret_cast<std::uint8_t *>(chunk.data()), nullptr,
            reinterpret_cast<const std::uint8_t *>(payload.constData()) + i * SealedChunkSize,
            SealedChunkSize, ad, SealedHeaderSize, tags[i]);
        out += chunk;
    }
    return out;
}

// Returns the delivered titles joined with commas, which is empty when nothing reached the host.
// The result code goes to rc when one is given, and the key string is discarded.
QString readTitles(const QString &path, const QString &password, StoreResult *rc = nullptr) {
    StoreHost host;
    host.passwords << password;
    QString key;
    const StoreResult r = ReadKeyFile(path, host, key);
    if (rc) *rc = r;
    return host.titles().join(u',');
}

}  // namespace

// Data-driven slots pair a _data method that lists rows with a test method that QFETCHes them, and
// each row runs as its own case.
class TestSealedFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Every test file lives in one temporary directory, so tests that reuse a name overwrite the
    // earlier file.
    QString path(const QString &name) const { return dir_.filePath(name); }

    // A sealed file of the titles under the password, and its key.
    std::shared_ptr<SealedKey> make(const QString &file, const QStringList &titles,
                                    const QString &password = QStringLiteral("secret")) {
        // Every record gets the password "pw" and differs only in its title, which readTitles
        // reports back.
        SealedRecords records;
        for (const QString &t : titles) records.append(MakeRecord(t, QStringLiteral("pw")));
        std::shared_ptr<SealedKey> key;
        const StoreResult rc = CreateSealedFile(file, password, records, &key);
        // A failure only warns here, and callers QVERIFY the returned key to catch it.
        if (!rc.ok()) qWarning("CreateSealedFile: %s", StoreCodeName(rc.code()));
        return key;
    }
    // The target holds the same shared_ptr as the caller, so a key that a write or password change
    // replaces through the target is seen through the caller's pointer as well (passwordChange
    // checks this).
    KeyFileTarget target(const QString &file, const std::shared_ptr<SealedKey> &key) {
        KeyFileTarget t(file, SealedKeyMarker);
        t.sealed = key;
        return t;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Set before any file is made, so every key made later has kTestCost, which
        // recordsSurviveTheRoundTrip checks.
        SetSealedCostForTests(kTestCost);
    }
    // Runs after every test, even a failed one, so a fault hook left by
    // failedWriteLeavesTheOldFile cannot break later writes.
    void cleanup() { SetWriteCallHook(nullptr); }

    void recordsSurviveTheRoundTrip() {
        const auto records = awkwardRecords();
        SealedRecords packed;
        for (const auto &r : records) packed.append(r);
        const QString file = path(QStringLiteral("round.qlts"));
        std::shared_ptr<SealedKey> key;
        // A non-ASCII password, so the derivation must handle text beyond Latin-1.
        QCOMPARE(CreateSealedFile(file, QStringLiteral("密码"), packed, &key), StoreCode::Ok);
        QVERIFY(key);
        // The new key takes the cost set in initTestCase.
        QCOMPARE(key->cost(), kTestCost);

        StoreHost host;
        host.passwords << QStringLiteral("密码");
        QString k;
        QCOMPARE(ReadKeyFile(file, host, k), StoreCode::Ok);
        QCOMPARE(k, SealedKeyMarker);
        QVERIFY(host.sealed);
        // The host sees exactly one begin and one end for a whole file.
        QCOMPARE(host.begins, 1);
        QCOMPARE(host.ends, 1);
        QCOMPARE(host.records.size(), records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            // Records are numbered from 1 in file order, and their raw images must match the input
            // byte for byte.
            QCOMPARE(host.records[i].first, int(i + 1));
            QCOMPARE(recordImage(host.records[i].second), recordImage(records[i]));
        }
        // Nothing of the records in the clear, and the padding hides their count.
        const QByteArray bytes = ReadFile(file);
        QVERIFY(!bytes.contains(QStringLiteral("网银").toUtf8()));
        // Three records fit in one chunk, so the file is the header plus exactly one cipher chunk.
        QCOMPARE(bytes.size(), qsizetype(SealedHeaderSize + SealedCipherChunkSize));
        QCOMPARE(bytes.left(8), QByteArray("QLTSEAL\0", 8));
    }

    void emptyFileHasOneChunk() {
        const QString file = path(QStringLiteral("empty.qlts"));
        // A file with no records still gets written and a key returned.
        QVERIFY(make(file, {}));
        StoreHost host;
        host.passwords << QStringLiteral("secret");
        QString k;
        QCOMPARE(ReadKeyFile(file, host, k), StoreCode::Ok);
        // The host is begun once but ends stays 0, unlike the round trip with records, and no
        // record is delivered.
        QCOMPARE(host.begins, 1);
        QCOMPARE(host.ends, 0);
        QVERIFY(host.records.empty());
    }

    void aPasswordIsRequired() {
        const QString file = path(QStringLiteral("nopw.qlts"));
        // Creating with an empty password fails with EINVAL as its system error and leaves no file
        // behind.
        const StoreResult created = CreateSealedFile(file, QString());
        QCOMPARE(created, StoreCode::Failure);
        QCOMPARE(created.systemError(), EINVAL);
        QVERIFY(!QFile::exists(file));
        const auto key = make(file, {QStringLiteral("a")});
        // Changing to an empty password is refused the same way, and the old password still opens
        // the file afterwards.
        const StoreResult changed = SealedChangePassword(target(file, key), QString());
        QCOMPARE(changed, StoreCode::Failure);
        QCOMPARE(changed.systemError(), EINVAL);
        QCOMPARE(readTitles(file, QStringLiteral("secret")), QStringLiteral("a"));
    }

    void classicReaderRefusesSealed() {
        const QString file = path(QStringLiteral("classic-view.qlts"));
        QVERIFY(make(file, {QStringLiteral("a")}));
        // Both classic checks refuse a sealed file as not a key file, so it never reaches the
        // classic reader as a damaged one.
        QCOMPARE(ValidateKeyFile(file), StoreCode::NotAKeyFile);
        File f;
        QVERIFY(f.open(file, File::ReadOnly));
        KeyFileShape shape;
        QCOMPARE(ReadKeyFileShape(f, shape), StoreCode::NotAKeyFile);
        // And the other way: a classic file is no sealed file.
        const QString classic = path(QStringLiteral("classic.qlt"));
        QCOMPARE(CreateKeyFile(classic), StoreCode::Ok);
        // StartsSealed and ParseSealedHeader both reject a classic file, so each format's check
        // turns away the other.
        QVERIFY(!StartsSealed(classic));
        const QByteArray bytes = ReadFile(classic);
        SealedHeader header;
        QCOMPARE(ParseSealedHeader(reinterpret_cast<const std::uint8_t *>(bytes.constData()), bytes.size(),
                                   header),
                 StoreCode::NotAKeyFile);
    }

    void openRefusals_data() {
        // change is read by openRefusals: "flip:N" XORs 0x10 into byte N, "cut:N" truncates to N
        // bytes, a negative N counts from the end, "append" repeats the last chunk, and "memory"
        // and "passes" write cost values out of range.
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
        // Header fields checked before any derivation give NotAKeyFile or Damaged without asking
        // for a password.
        QTest::newRow("algorithm") << "flip:9"
                                   << "secret" << StoreCode::Damaged;
        QTest::newRow("chunk size") << "flip:41"
                                    << "secret" << StoreCode::Damaged;
        // A changed salt derives another key, which cannot be told apart from a wrong password.
        QTest::newRow("salt") << "flip:30"
                              << "secret" << StoreCode::WrongPassword;
        QTest::newRow("stream header") << "flip:50"
                                       << "secret" << StoreCode::WrongPassword;
        // The first chunk is where the derived key is first tried, so damage there also reads as a
        // wrong password.
        QTest::newRow("first chunk") << "flip:100"
                                     << "secret" << StoreCode::WrongPassword;
        // Once the first chunk has opened the key is known to be right, so any later failure
        // counts as damage.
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
        // An extra chunk after the chunk with the final tag is refused, not ignored.
        QTest::newRow("a chunk more") << "append"
                                      << "secret" << StoreCode::Damaged;
        QTest::newRow("memory beyond the machine") << "memory"
                                                   << "secret" << StoreCode::Damaged;
        QTest::newRow("passes past the limit") << "passes"
                                               << "secret" << StoreCode::Damaged;
    }
    void openRefusals() {
        QFETCH(QString, change);
        QFETCH(QString, password);
        QFETCH(StoreCode, expected);
        const QString file = path(QStringLiteral("refuse.qlts"));
        QStringList titles;
        // 400 long titles make the file longer than two cipher chunks, which the next line checks,
        // so "second chunk" and "last chunk" rows hit separate chunks.
        for (int i = 0; i < 400; ++i) titles << QStringLiteral("record %1 with a longer title").arg(i);
        QVERIFY(make(file, titles));
        QByteArray bytes = ReadFile(file);
        QVERIFY(bytes.size() > 2 * qsizetype(SealedCipherChunkSize));  // two chunks or more
        const QStringList parts = change.split(u':');
        if (parts[0] == u"flip") {
            const int at = parts[1].toInt();
            // For "flip:-1" the index is bytes.size() - 1, the file's last byte.
            bytes[at < 0 ? bytes.size() + at : at] = char(bytes[at < 0 ? bytes.size() + at : at] ^ 0x10);
        } else if (parts[0] == u"cut") {
            const int at = parts[1].toInt();
            bytes.truncate(at < 0 ? bytes.size() + at : at);
        } else if (parts[0] == u"append") {
            // Copies the final chunk, so the file ends with a second chunk after the final tag.
            bytes += bytes.right(qsizetype(SealedCipherChunkSize));
        } else if (parts[0] == u"memory") {
            for (int i = 0; i < 8; ++i) bytes[16 + i] = char(0x7F);
        } else if (parts[0] == u"passes") {
            bytes[12] = char(0xE8);  // 1000 passes: refused before the prompt
            bytes[13] = char(0x03);
        }
        QVERIFY(WriteFile(file, bytes));
        StoreResult rc;
        // The file is read the way the program reads it, through ReadKeyFile and a host with one
        // password.
        const QString titlesRead = readTitles(file, password, &rc);
        QCOMPARE(rc.code(), expected);
        // Titles appear only on success, so no record reaches the host from a refused file, not
        // even from the chunks before the damage.
        QCOMPARE(titlesRead.isEmpty(), expected != StoreCode::Ok);
        // Refusals in our words carry no system error.
        QCOMPARE(rc.systemError(), 0);
    }

    void everyFlippedBitIsRefused() {
        // Every bit of the header and bits spread over every chunk: never records.
        const QString file = path(QStringLiteral("bits.qlts"));
        QStringList titles;
        for (int i = 0; i < 500; ++i) titles << QStringLiteral("title %1").arg(i);
        const auto key = make(file, titles);
        QVERIFY(key);
        const QByteArray good = ReadFile(file);
        // Each call opens the bytes with the known key, which skips derivation, so many flips stay
        // fast.
        auto open = [&](const QByteArray &bytes) {
            SealedRecords records;
            const StoreResult rc = OpenSealedBytes(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                                   bytes.size(), *key, records);
            // Success gives minus the record count and failure gives the code, so one int tells
            // the two apart; the good file gives -500.
            return rc.ok() ? -records.count() : int(rc.code());
        };
        QCOMPARE(open(good), -500);
        QList<qsizetype> positions;
        // Every header byte is flipped, with all eight bits of each.
        for (qsizetype i = 0; i < qsizetype(SealedHeaderSize); ++i) positions << i;
        // Body bytes are sampled every 331 bytes, spreading positions over every chunk.
        for (qsizetype i = SealedHeaderSize; i < good.size(); i += 331) positions << i;
        // Also the first and last 17 bytes of each cipher chunk, so both edges of every chunk are
        // hit.
        for (qsizetype c = SealedHeaderSize; c < good.size(); c += qsizetype(SealedCipherChunkSize))
            for (qsizetype i = 0; i < 17; ++i)
                positions << c + i << c + qsizetype(SealedCipherChunkSize) - 1 - i;
        for (qsizetype at : positions) {
            for (int bit = 0; bit < 8; ++bit) {
                QByteArray bad = good;
                bad[at] = char(bad[at] ^ (1 << bit));
                const int rc = open(bad);
                // Any of the three refusal codes passes; Ok or any other code fails and names the
                // byte and bit.
                if (rc != int(StoreCode::NotAKeyFile) && rc != int(StoreCode::Damaged) &&
                    rc != int(StoreCode::WrongPassword))
                    QFAIL(qPrintable(QStringLiteral("byte %1 bit %2: %3").arg(at).arg(bit).arg(rc)));
            }
        }
    }

    void payloadChecks_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<StoreCode>("code");
        QTest::addColumn<int>("count");
        // Pads a payload with zero bytes to exactly one plaintext chunk, the size a one-chunk file
        // carries.
        auto pad = [](QByteArray b) {
            b.resize(SealedChunkSize, '\0');
            return b;
        };
        // One encoded record of 32 bytes; the rows below change single bytes of it by offset.
        const QByteArray record(
            "\x01\x00"
            "A\x00"
            "\x00\x00\x00\x00\x00\x00\x00\x00"
            "\x05\x00\x00\x00"
            "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00",
            32);
        QTest::newRow("one record") << pad(QByteArray("\x01\x00\x00\x00", 4) + record) << StoreCode::Ok << 1;
        // After the record, 16348 zero bytes: 544 empty records (30 bytes each)
        // and 28 bytes of padding; a 546th record runs out of payload.
        QTest::newRow("count as high as it goes")
            << pad(QByteArray("\x21\x02\x00\x00", 4) + record) << StoreCode::Ok << 545;
        // One count above the most the padding can hold, so the last record runs past the payload.
        QTest::newRow("count too high")
            << pad(QByteArray("\x22\x02\x00\x00", 4) + record) << StoreCode::Damaged << 0;
        QTest::newRow("count over the limit")
            << pad(QByteArray("\x0D\xF6\x07\x00", 4) + record) << StoreCode::Damaged << 0;
        QByteArray nul = QByteArray("\x01\x00\x00\x00", 4) + record;
        nul[6] = 0;  // the title's unit is U+0000
        QTest::newRow("terminator in a text") << pad(nul) << StoreCode::Damaged << 0;
        QByteArray longText = QByteArray("\x01\x00\x00\x00", 4) + record;
        longText[4] = 1;
        longText[5] = 1;  // 257 units in a 256-unit field
        QTest::newRow("text longer than its field") << pad(longText) << StoreCode::Damaged << 0;
        QByteArray trailing = pad(QByteArray("\x01\x00\x00\x00", 4) + record);
        // Byte 100 lies in the zero padding after the only record, and any nonzero byte there is
        // damage.
        trailing[100] = 1;
        QTest::newRow("bytes after the records") << trailing << StoreCode::Damaged << 0;
        // A payload one whole chunk longer than it needs is refused, so padding never fills more
        // than its last chunk.
        QTest::newRow("a whole chunk of padding")
            << pad(QByteArray(4, '\0')) + QByteArray(SealedChunkSize, '\0') << StoreCode::Damaged << 0;
    }
    void payloadChecks() {
        QFETCH(QByteArray, payload);
        QFETCH(StoreCode, code);
        QFETCH(int, count);
        SealedRecords records;
        // fromPayload parses decrypted bytes with no file or key, so the payload rules are tested
        // apart from the crypto.
        const StoreResult rc =
            records.fromPayload(reinterpret_cast<const std::uint8_t *>(payload.constData()), payload.size());
        QCOMPARE(rc.code(), code);
        // A refused payload leaves no records behind, even when some parsed before the error.
        QCOMPARE(records.count(), count);
        if (rc.ok()) {
            PasswordRecord r;
            // Records are numbered from 1, so this reads the first record.
            records.get(1, r);
            QCOMPARE(GetField(r.Title), QStringLiteral("A"));
            QCOMPARE(r.Type, 5);
        }
    }

    void chunkChecks_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<StoreCode>("expected");
        QTest::newRow("as written") << "none" << StoreCode::Ok;
        QTest::newRow("chunks 1 and 2 swapped") << "swap:1:2" << StoreCode::Damaged;
        // Chunk 0 is where the key is first tried, so a swap that moves it reads as a wrong
        // password.
        QTest::newRow("chunks 0 and 1 swapped") << "swap:0:1" << StoreCode::WrongPassword;
        QTest::newRow("chunk 1 twice") << "copy:1:2" << StoreCode::Damaged;
        // The twin file uses the same key but another stream header, so its chunks fail in this
        // stream.
        QTest::newRow("chunk 1 from another file") << "splice:1" << StoreCode::Damaged;
        QTest::newRow("chunk 0 from another file") << "splice:0" << StoreCode::WrongPassword;
        QTest::newRow("last chunk from another file") << "splice:3" << StoreCode::Damaged;
        QTest::newRow("header of another file") << "splice-header" << StoreCode::WrongPassword;
        // "tag:i:t" reseals the same payload with chunk i tagged t, using libsodium's tag values:
        // 1 push, 2 rekey, 3 final, 0 message.
        QTest::newRow("push tag in the middle") << "tag:1:1" << StoreCode::Damaged;
        QTest::newRow("rekey tag in the middle") << "tag:1:2" << StoreCode::Damaged;
        QTest::newRow("final tag in the middle") << "tag:1:3" << StoreCode::Damaged;
        QTest::newRow("message tag at the end") << "tag:3:0" << StoreCode::Damaged;
        QTest::newRow("push tag at the end") << "tag:3:1" << StoreCode::Damaged;
    }
    void chunkChecks() {
        // Two files of four chunks each under the same key (same password, salt
        // and cost), differing only in their stream headers.
        QFETCH(QString, change);
        QFETCH(StoreCode, expected);
        const QString file = path(QStringLiteral("chunks.qlts"));
        QStringList titles;
        // 700 titles fill exactly four chunks, which the size check below confirms.
        for (int i = 0; i < 700; ++i) titles << QStringLiteral("a title of some length %1").arg(i);
        const auto key = make(file, titles);
        QVERIFY(key);
        const QByteArray good = ReadFile(file);
        QCOMPARE(good.size(), qsizetype(SealedHeaderSize + 4 * SealedCipherChunkSize));
        SealedRecords records;
        QCOMPARE(OpenSealedBytes(reinterpret_cast<const std::uint8_t *>(good.constData()), good.size(), *key,
                                 records),
                 StoreCode::Ok);
        // Resealing the same records under the same key gives a twin with its own stream header.
        std::vector<std::uint8_t> other;
        QVERIFY(SealRecords(records, *key, other));
        const QByteArray twin(reinterpret_cast<const char *>(other.data()), qsizetype(other.size()));
        // The first 44 bytes hold the salt and cost, so they match; what differs comes after.
        QCOMPARE(twin.mid(0, 44), good.mid(0, 44));  // same salt and cost
        // Offset of a chunk: chunk 2 starts at SealedHeaderSize + 2 * SealedCipherChunkSize.
        auto at = [](int chunk) { return qsizetype(SealedHeaderSize + chunk * SealedCipherChunkSize); };
        const qsizetype size = qsizetype(SealedCipherChunkSize);
        QByteArray bytes = good;
        const QStringList parts = change.split(u':');
        if (parts[0] == u"swap") {
            const int a = parts[1].toInt(), b = parts[2].toInt();
            // Both replacements read from good, so the second one is not affected by the first.
            bytes.replace(at(a), size, good.mid(at(b), size));
            bytes.replace(at(b), size, good.mid(at(a), size));
        } else if (parts[0] == u"copy") {
            bytes.replace(at(parts[2].toInt()), size, good.mid(at(parts[1].toInt()), size));
        } else if (parts[0] == u"splice") {
            bytes.replace(at(parts[1].toInt()), size, twin.mid(at(parts[1].toInt()), size));
        } else if (parts[0] == u"splice-header") {
            // Carries the twin's stream header, so every chunk of this file is read in a stream it
            // was not made in.
            bytes.replace(0, qsizetype(SealedHeaderSize), twin.left(qsizetype(SealedHeaderSize)));
        } else if (parts[0] == u"tag") {
            SecretBytes payload;
            records.payload(payload);
            // A normal file's tags: message on chunks 0 to 2 and final on chunk 3; then one tag is
            // overridden.
            std::vector<std::uint8_t> tags(4, crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
            tags[3] = crypto_secretstream_xchacha20poly1305_TAG_FINAL;
            tags[std::size_t(parts[1].toInt())] = std::uint8_t(parts[2].toInt());
            // The payload fills exactly four plaintext chunks, as sealWithTags reads one full
            // chunk per tag.
            bytes = sealWithTags(
                QByteArray(reinterpret_cast<const char *>(payload.data()), qsizetype(payload.size())), *key,
                tags);
        }
        SealedRecords opened;
        const StoreResult rc = OpenSealedBytes(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                               bytes.size(), *key, opened);
        QCOMPARE(rc.code(), expected);
        // A refused open leaves no records at all.
        QCOMPARE(opened.count(), expected == StoreCode::Ok ? 700 : 0);
        // The same through the file, as the reader reads it.
        QVERIFY(WriteFile(file, bytes));
        StoreResult read;
        const QString shown = readTitles(file, QStringLiteral("secret"), &read);
        QCOMPARE(read.code(), expected);
        QCOMPARE(shown.isEmpty(), expected != StoreCode::Ok);
    }

    void costLimits_data() {
        QTest::addColumn<quint32>("passes");
        QTest::addColumn<quint64>("memory");
        QTest::addColumn<StoreCode>("expected");
        QTest::newRow("least") << quint32(1) << quint64(8192) << StoreCode::Ok;
        QTest::newRow("no passes") << quint32(0) << quint64(8192) << StoreCode::Damaged;
        QTest::newRow("under the least memory") << quint32(1) << quint64(8191) << StoreCode::Damaged;
        // Both limits are inclusive: the value at the limit parses and one more is Damaged.
        QTest::newRow("passes at the limit") << SealedMaximumPasses << quint64(8192) << StoreCode::Ok;
        QTest::newRow("passes past the limit")
            << SealedMaximumPasses + 1 << quint64(8192) << StoreCode::Damaged;
        QTest::newRow("passes far past the limit")
            << quint32(0xFFFFFFFF) << quint64(8192) << StoreCode::Damaged;
        QTest::newRow("memory at the limit") << quint32(1) << quint64(SealedMaximumMemory) << StoreCode::Ok;
        QTest::newRow("memory past the limit")
            << quint32(1) << quint64(SealedMaximumMemory + 1) << StoreCode::Damaged;
        QTest::newRow("memory far past the limit")
            << quint32(1) << quint64(0xFFFFFFFFFFFFFFFFull) << StoreCode::Damaged;
        // The largest cost calibration may choose must always be within the limits.
        QTest::newRow("the calibration's most, both")
            << SealedCalibratedMaximumPasses << quint64(SealedCalibratedMaximumMemory) << StoreCode::Ok;
    }
    void costLimits() {
        QFETCH(quint32, passes);
        QFETCH(quint64, memory);
        QFETCH(StoreCode, expected);
        SealedHeader header;
        header.cost = {passes, memory};
        std::uint8_t bytes[SealedHeaderSize];
        // Writes the header and parses it back, so the limits are checked on bytes as a file
        // carries them.
        WriteSealedHeader(header, bytes);
        SealedHeader parsed;
        QCOMPARE(ParseSealedHeader(bytes, sizeof bytes, parsed).code(), expected);
        // A cost that is accepted round-trips unchanged through the header encoding.
        if (expected == StoreCode::Ok) QCOMPARE(parsed.cost, header.cost);
        // Half the machine's memory is a limit of its own; at most the fixed one here.
        const std::uint64_t machine =
            std::uint64_t(::sysconf(_SC_PHYS_PAGES)) * std::uint64_t(::sysconf(_SC_PAGESIZE));
        // A cost asking for one byte more than half the machine's memory is refused, even below
        // the fixed limit.
        QCOMPARE(CheckSealedCost({1, machine / 2 + 1}).code(), StoreCode::Damaged);
        // The machine's half is compared with the fixed limit, so the smaller one applies; for
        // example, with 8 GiB of RAM, memory above 4 GiB is refused even if SealedMaximumMemory is
        // higher.
        const bool over = passes > SealedMaximumPasses || memory > std::min(SealedMaximumMemory, machine / 2);
        QCOMPARE(CheckSealedCost(header.cost).code(), over ? StoreCode::Damaged : StoreCode::Ok);
    }

    void costsThatNeedRaising_data() {
        QTest::addColumn<quint32>("passes");
        QTest::addColumn<quint64>("memory");
        QTest::addColumn<bool>("belowFloor");
        QTest::addColumn<bool>("raise");
        // 1 << 20 is computed as int, which fits, and is then widened to quint64.
        const quint64 mib = 1 << 20;
        // Against a calibrated cost of 4 passes over 256 MiB.
        QTest::newRow("the calibrated cost") << quint32(4) << 256 * mib << false << false;
        QTest::newRow("the floor, far under half") << quint32(3) << 64 * mib << false << true;
        QTest::newRow("just half") << quint32(2) << 256 * mib << true << true;
        QTest::newRow("half in work, floor kept") << quint32(8) << 64 * mib << false << false;
        QTest::newRow("under half in work") << quint32(7) << 64 * mib << false << true;
        QTest::newRow("more than calibrated") << quint32(10) << 512 * mib << false << false;
        QTest::newRow("one pass, much memory") << quint32(1) << 1024 * mib << true << true;
        QTest::newRow("tests' least") << quint32(1) << quint64(8192) << true << true;
    }
    void costsThatNeedRaising() {
        QFETCH(quint32, passes);
        QFETCH(quint64, memory);
        QFETCH(bool, belowFloor);
        QFETCH(bool, raise);
        const SealedCost cost{passes, memory};
        QCOMPARE(SealedCostBelowFloor(cost), belowFloor);
        QCOMPARE(SealedCostNeedsRaising(cost, {4, 256ull << 20}), raise);
        // A cost is never raised to itself, even below the floor (the tests' cost).
        QVERIFY(!SealedCostNeedsRaising(cost, cost));
    }

    void weakCostIsRaisedByTheNextWrite() {
        const QString file = path(QStringLiteral("weak.qlts"));
        QVERIFY(make(file, {QStringLiteral("a"), QStringLiteral("b")}));
        const QByteArray before = ReadFile(file);
        // This machine's cost is another one now: a host that may write gets
        // the raised key with the file's key; one that only reads does not.
        const SealedCost stronger{2, 16384};
        SetSealedCostForTests(stronger);
        StoreHost reader;
        reader.passwords << QStringLiteral("secret");
        QString k;
        QCOMPARE(OpenKeyFile(file, reader, k), StoreCode::Ok);
        // A host that only reads gets no raised key, so opening never costs a second derivation.
        QVERIFY(reader.sealed && !reader.sealed->raised);
        StoreHost writer;
        writer.writes = true;
        writer.passwords << QStringLiteral("secret");
        QCOMPARE(OpenKeyFile(file, writer, k), StoreCode::Ok);
        // A host that may write gets the file's key, still at the old cost, plus a raised key at
        // the new cost, ready for the next write.
        QVERIFY(writer.sealed && writer.sealed->raised);
        QCOMPARE(writer.sealed->cost(), kTestCost);
        QCOMPARE(writer.sealed->raised->cost(), stronger);
        // Opening for writing changes nothing on disk; the raised key is used only by a write.
        QCOMPARE(ReadFile(file), before);  // reading writes nothing
        // This write reseals the whole file under the raised key.
        QCOMPARE(AppendRecord(target(file, writer.sealed), MakeRecord(QStringLiteral("c"))), StoreCode::Ok);
        SetSealedCostForTests(kTestCost);
        // Sealed again: a new salt, the raised cost, and the key goes on writing.
        const QByteArray after = ReadFile(file);
        SealedHeader header;
        QCOMPARE(ParseSealedHeader(reinterpret_cast<const std::uint8_t *>(after.constData()), after.size(),
                                   header),
                 StoreCode::Ok);
        QCOMPARE(header.cost, stronger);
        // Bytes 24 to 39 differ, showing that a new salt was drawn with the raised key.
        QVERIFY(after.mid(24, 16) != before.mid(24, 16));
        // The raised key is used up: the key itself now has the stronger cost, and later writes go
        // on under it.
        QVERIFY(!writer.sealed->raised);
        QCOMPARE(writer.sealed->cost(), stronger);
        QCOMPARE(AppendRecord(target(file, writer.sealed), MakeRecord(QStringLiteral("d"))), StoreCode::Ok);
        QCOMPARE(readTitles(file, QStringLiteral("secret")), QStringLiteral("a,b,c,d"));
    }

    void derivationInAChildProcess() {
        // A fixed salt gives both derivations the same input, so their keys must match byte for
        // byte.
        std::array<std::uint8_t, SealedSaltSize> salt{};
        salt[3] = 7;
        SealedKey here;
        // The same password, salt and cost derived in this process, for comparison.
        QCOMPARE(here.derive(QStringLiteral("密码"), salt, {2, 65536}), StoreCode::Ok);
        SealedKey there;
        {
            // The job is scoped so it is finished and destroyed before its key is compared.
            SealedDerivation job;
            QVERIFY(job.start(QStringLiteral("密码"), salt, {2, 65536}));
            QVERIFY(job.fd() >= 0);
            // wait(-1) waits with no time limit.
            QVERIFY(job.wait(-1));
            QCOMPARE(job.finish(there), StoreCode::Ok);
        }
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(there.bytes()), SealedKeySize),
                 QByteArray(reinterpret_cast<const char *>(here.bytes()), SealedKeySize));
        QCOMPARE(there.salt(), salt);
        QCOMPARE(there.cost(), (SealedCost{2, 65536}));
        // A cost over the limits is not started at all.
        SealedDerivation refused;
        // A cost over the limits fails start, so no process is spawned for it.
        QVERIFY(!refused.start(QStringLiteral("x"), salt, {SealedMaximumPasses + 1, 8192}));

        // A long derivation (the most passes over 256 MiB: many seconds) is
        // stopped at once, and its process and memory are gone.
        SealedDerivation job;
        QVERIFY(job.start(QStringLiteral("x"), salt, {SealedMaximumPasses, 256ull << 20}));
        const int pid = job.pid();
        QVERIFY(pid > 0);
        // wait(300) returns false because the derivation is still running after 300 ms.
        QVERIFY(!job.wait(300));
        QElapsedTimer timer;
        timer.start();
        job.cancel();
        const qint64 ms = timer.elapsed();
        // kill with signal 0 finds no process; a child not yet waited for would still be found, so
        // ESRCH shows the child was also reaped.
        QVERIFY(::kill(pid, 0) != 0 && errno == ESRCH);  // reaped: no such process
        // After cancel, pid() returns -1.
        QCOMPARE(job.pid(), -1);
        qInfo("a derivation of %u passes over 256 MiB stopped in %lld ms", SealedMaximumPasses,
              static_cast<long long>(ms));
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
        // Numbers refer to the current file, so deleting 1 and 4 from a,b,c,d,e after the rewrite
        // leaves B,c,e.
        QCOMPARE(DeleteRecords(t, {1, 4}), StoreCode::Ok);
        QCOMPARE(readTitles(file, QStringLiteral("secret")), QStringLiteral("B,c,e"));
        // Only three records remain, so record 4 no longer exists and the write is refused as
        // Changed.
        QCOMPARE(RewriteRecord(t, 4, MakeRecord(QStringLiteral("x"))), StoreCode::Changed);
        QCOMPARE(DeleteRecords(t, {1, 2, 3}), StoreCode::Ok);
        // Deleting every record leaves a readable file with no titles.
        QCOMPARE(readTitles(file, QStringLiteral("secret")), QString());

        {
            // One batch appends 50 records between begin and finish, and appended() reports how
            // many went in.
            RecordAppender batch(t);
            QCOMPARE(batch.begin(), StoreCode::Ok);
            for (int i = 0; i < 50; ++i)
                QCOMPARE(batch.append(MakeRecord(QString::number(i))), StoreCode::Ok);
            QCOMPARE(batch.finish(), StoreCode::Ok);
            QCOMPARE(batch.appended(), 50);
        }
        StoreResult rc;
        // 50 titles joined with commas contain 49 commas.
        QCOMPARE(readTitles(file, QStringLiteral("secret"), &rc).count(u','), 49);
        // Repair of an undamaged sealed file succeeds.
        QCOMPARE(RepairKeyFile(t), StoreCode::Ok);
    }

    void passwordChange() {
        const QString file = path(QStringLiteral("rekey.qlts"));
        auto key = make(file, {QStringLiteral("a")});
        QVERIFY(key);
        const auto saltBefore = key->salt();
        const KeyFileTarget t = target(file, key);
        QString newKey;
        // The new key string is the sealed marker again, not a key of its own.
        QCOMPARE(ChangeKeyPassword(t, QStringLiteral("新密码"), newKey), StoreCode::Ok);
        QCOMPARE(newKey, SealedKeyMarker);
        // The target shares the shared_ptr, so the caller's key now holds the new salt.
        QVERIFY(key->salt() != saltBefore);  // the target's key is the new one
        StoreResult rc;
        readTitles(file, QStringLiteral("secret"), &rc);
        // The old password no longer opens the file.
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
        // The identity is taken before the file is replaced, so the write sees a different file at
        // the same path.
        t.identity = PathIdentity(file);
        QVERIFY(QFile::remove(file));
        QVERIFY(QFile::copy(path(QStringLiteral("stranger.qlts")), file));
        QCOMPARE(AppendRecord(t, MakeRecord(QStringLiteral("b"))), StoreCode::Changed);
        // Both files were made with "secret", so the copy still opens and shows that the refused
        // write left it untouched.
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
        // Only the chosen call fails, with the row's errno; every other call passes through.
        SetWriteCallHook([&](const WriteCallInfo &info) {
            return int(info.call) == call ? WriteFault{error, false} : WriteFault{};
        });
        const StoreResult rc = RewriteRecord(target(file, key), 1, MakeRecord(QStringLiteral("A")));
        // Cleared before the checks so the reads below are not faulted.
        SetWriteCallHook(nullptr);
        QVERIFY(!rc.ok());
        // The injected errno comes back as the result's system error.
        QCOMPARE(rc.systemError(), error);
        const QByteArray after = ReadFile(file);
        // NotFlushed may leave the new contents in place, so only a readable file with the rewrite
        // is required; any other failure must leave the old bytes unchanged.
        if (rc == StoreCode::NotFlushed)
            QCOMPARE(readTitles(file, QStringLiteral("secret")), QStringLiteral("A,b"));
        else
            QCOMPARE(after, before);
        // No ".vctmp-" temporary file is left in the directory after any failure.
        QCOMPARE(
            QDir(dir_.path()).entryList(QStringList{QStringLiteral(".vctmp-*")}, QDir::Hidden | QDir::Files),
            QStringList());
    }

    void calibratedCostRespectsTheFloor() {
        // An empty cost is set before calibrating, and kTestCost is restored right after so later
        // tests derive quickly.
        SetSealedCostForTests({});
        const SealedCost cost = CalibrateSealedCost();
        SetSealedCostForTests(kTestCost);
        QVERIFY(cost.passes >= SealedMinimumCost.passes);
        QVERIFY(cost.memory >= SealedMinimumCost.memory);
        QVERIFY(cost.passes <= SealedCalibratedMaximumPasses);
        QVERIFY(cost.memory <= SealedCalibratedMaximumMemory);
        const SealedCalibration c = SealedCalibrationResult();
        // The measured per-pass time lies between the fastest and slowest measurements taken.
        QVERIFY(c.fastest <= c.perPass && c.perPass <= c.slowest);
        qInfo("calibrated cost: %u passes, %llu MiB (a pass over 64 MiB: %.3f s, %.3f to %.3f s)",
              cost.passes, static_cast<unsigned long long>(cost.memory >> 20), c.perPass, c.fastest,
              c.slowest);
    }
};

// Runs the test object without a GUI application.
QTEST_GUILESS_MAIN(TestSealedFile)
#include "tst_sealedfile.moc"
