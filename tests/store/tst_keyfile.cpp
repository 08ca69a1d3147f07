/*
 * Tests the key-file store through its public calls: creating, reading, appending, rewriting,
 * deleting and re-keying records, checking both the bytes on disk and what a StoreHost is told.
 * Fixtures build files of records titled r1..rN under an optional password. Small helpers patch
 * single bytes or read the header digest, so tests can assert the exact layout: a 30-byte header
 * followed by 4116-byte blocks. Individual tests install fault hooks (SetStoreWriteHook,
 * SetWriteCallHook) to fail, kill or redirect a write at a chosen call, and cleanup removes them
 * and resets failAtBlock after every test so no fault reaches the next one. Some tests fork a
 * child that dies inside a write, which is why initTestCase turns off background closing first.
 */
#include "files.h"
#include "platform/fileio.h"
#include "store/crypto.h"
#include "store/filecopy.h"
#include "store/keyfile.h"
#include "store/writesession.h"
#include "storehost.h"
#include "writefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <numeric>
#include <set>

using namespace vc;
using vc::test::MakeRecord;
using vc::test::ReadFile;
using vc::test::StoreHost;
using vc::test::WriteFile;

namespace {

// Overwrites one byte at offset without changing the file's length. If the open fails, QVERIFY
// returns from this void helper and marks the calling test failed, but that test goes on running.
void patchByte(const QString &path, qint64 offset, char value) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    f.seek(offset);
    f.write(&value, 1);
}

// Takes the 16 bytes starting at offset 5, right after the magic at 0..3 and the password flag at
// 4, and renders them as hex. The result can then be compared with strings such as
// EmptyBlockDigest or plainDigest().
QString headerDigest(const QString &path) {
    const QByteArray bytes = ReadFile(path);
    return BytesToHex(reinterpret_cast<const std::uint8_t *>(bytes.constData()) + 5, 16);
}

// The digest of a record's plain bytes, as the header must hold for block 1.
QString plainDigest(const PasswordRecord &r) {
    // RecordToBlock fills a whole block with the record's unenciphered bytes, and the digest
    // covers the entire block, so two records differing only in one field give different header
    // digests.
    RecordBlock b;
    RecordToBlock(r, b);
    return GetDigestHex(b.data(), b.size());
}

// Shared by failingHook and failedRewriteLeavesFileWhole / deleteRecordsIsAllOrNothing; -1 means
// no fault, and cleanup puts it back to -1 after each test.
int failAtBlock = -1;
// Lets a block write go on only for indexes below failAtBlock. With failAtBlock 0 the very first
// block write fails; with 10, blocks 0..9 go through and block 10 fails; with -1 nothing fails.
bool failingHook(std::int64_t blockIndex) { return failAtBlock < 0 || blockIndex < failAtBlock; }

// The writing operations, by number, for data-driven rows.
StoreResult runWrite(int operation, const KeyFileTarget &t) {
    // Receives the new key only in the re-key case; it is declared outside the switch so that
    // branch can pass it by reference.
    QString newKey;
    // The case numbers must stay in step with names[] in writesRefuseAReplacedFile_data: 0 append,
    // 1 rewrite record 2, 2 delete record 2, 3 delete records 1 and 3, anything else re-key to
    // "other".
    switch (operation) {
        case 0: return AppendRecord(t, MakeRecord(QStringLiteral("added")));
        case 1: return RewriteRecord(t, 2, MakeRecord(QStringLiteral("rewritten")));
        case 2: return DeleteRecord(t, 2);
        case 3: return DeleteRecords(t, {1, 3});
        default: return ChangeKeyPassword(t, QStringLiteral("other"), newKey);
    }
}

QStringList folderEntries(const QString &dir) {
    // Only files are listed, hidden and system ones included, so any leftover temporary file shows
    // up beside the key file whatever its name; folders are left out.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

}  // namespace

// All tests share the single QTemporaryDir dir, which lives as long as the test object. Tests and
// data rows that must not see each other's files therefore use distinct names, and reusing a name
// relies on CreateKeyFile emptying an existing file.
class TestKeyFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

    // A key file of count records titled r1, r2, ..., under the password.
    QString makeFile(const QString &name, int count, const QString &password = {}) {
        // Returns an empty path if any step fails, so the caller's later checks on the file fail
        // rather than the helper stopping the test. A new file has no password, hence the start
        // from EmptyPasswordDigest.
        const QString p = path(name);
        if (CreateKeyFile(p) != StoreCode::Ok) return {};
        QString key = EmptyPasswordDigest;
        // ChangeKeyPassword writes the password's key back into key through its last argument, so
        // the appends below use it; with no password the file stays under EmptyPasswordDigest.
        if (!password.isEmpty() && ChangeKeyPassword(p, key, password, key) != StoreCode::Ok) return {};
        // Record i gets title "r<i>" and password "pw<i>", so count 3 gives titles r1, r2, r3, the
        // same list titles(1, 3) builds.
        for (int i = 1; i <= count; ++i)
            if (AppendRecord(p, key,
                             MakeRecord(QStringLiteral("r%1").arg(i), QStringLiteral("pw%1").arg(i))) !=
                StoreCode::Ok)
                return {};
        return p;
    }

    // Reads the whole file through a fresh StoreHost offering only the given password (none if
    // empty). The result code goes to rc only when asked. The returned titles are whatever the
    // host received, which is an empty list after most failures.
    QStringList readTitles(const QString &p, const QString &password = {}, StoreResult *rc = nullptr) {
        StoreHost host;
        if (!password.isEmpty()) host.passwords << password;
        QString key;
        const StoreResult r = ReadKeyFile(p, host, key);
        if (rc) *rc = r;
        return host.titles();
    }

    // Builds an expected title list; records count from 1, so the default skip of 0 leaves nothing
    // out. Example: titles(1, 5, 3) gives r1, r2, r4, r5.
    static QStringList titles(int from, int to, int skip = 0) {
        QStringList out;
        for (int i = from; i <= to; ++i)
            if (i != skip) out << QStringLiteral("r%1").arg(i);
        return out;
    }

private slots:
    void initTestCase() { SetCloseInBackgroundForTests(false); }  // some tests fork
    // Runs after every test function, failed ones included, so a hook or failAtBlock set by one
    // test never applies to the next.
    void cleanup() {
        SetStoreWriteHook(nullptr);
        SetWriteCallHook(nullptr);
        failAtBlock = -1;
    }

    void newFileShape() {
        const QString p = path("new.qlt");
        QCOMPARE(CreateKeyFile(p), StoreCode::Ok);
        // 4146 is the 30-byte header plus one 4116-byte block: even an empty file holds one block.
        // Each further record adds 4116 (see appendKeepsShapes).
        QCOMPARE(QFileInfo(p).size(), 4146);
        // No group or other permission bit may be set on a newly created key file.
        QCOMPARE(QFile::permissions(p) &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        const QByteArray bytes = ReadFile(p);
        // The magic sits at 0..3 and the tag "QLTINFO\0" at 21..28. Byte 4 is the password flag (0
        // here, 1 after ChangeKeyPassword sets a password) and byte 29 the has-records flag (0
        // here, 1 after the first append).
        QCOMPARE(bytes.left(4), QByteArray("QLT\0", 4));
        QCOMPARE(bytes.mid(21, 8), QByteArray("QLTINFO\0", 8));
        QCOMPARE(bytes[4], '\0');
        QCOMPARE(bytes[29], '\0');
        QCOMPARE(headerDigest(p), EmptyBlockDigest);

        StoreHost host;
        QString key;
        QCOMPARE(ReadKeyFile(p, host, key), StoreCode::Ok);
        // With no password set the host is never prompted, but the listing still begins once even
        // though there are no records to report.
        QCOMPARE(host.prompts, 0);
        QCOMPARE(host.begins, 1);
        QVERIFY(host.records.empty());
        QCOMPARE(key, EmptyPasswordDigest);
    }

    void appendKeepsShapes() {
        const QString p = makeFile("append.qlt", 0);
        const PasswordRecord first =
            MakeRecord(QStringLiteral("标题"), QStringLiteral("密码pw"), RecordType::Email);
        // The first record takes the empty block's place, so the size stays 4146 and the records
        // flag at 29 becomes 1. The second append adds a block: 4146 + 4116 = 8262.
        QCOMPARE(AppendRecord(p, EmptyPasswordDigest, first), StoreCode::Ok);
        QCOMPARE(QFileInfo(p).size(), 4146);
        QCOMPARE(ReadFile(p)[29], '\1');
        // The header digest switches from the empty block's to the plain digest of the record now
        // in block 1.
        QCOMPARE(headerDigest(p), plainDigest(first));
        QCOMPARE(AppendRecord(p, EmptyPasswordDigest, MakeRecord(QStringLiteral("two"))), StoreCode::Ok);
        QCOMPARE(QFileInfo(p).size(), 8262);

        StoreHost host;
        QString key;
        QCOMPARE(ReadKeyFile(p, host, key), StoreCode::Ok);
        QCOMPARE(host.records.size(), 2u);
        // Records reach the host numbered from 1, in file order.
        QCOMPARE(host.records[0].first, 1);
        QCOMPARE(host.records[1].first, 2);
        // Compares every byte of the struct, so the record read back must be identical to the one
        // written, not just equal field by field; the Chinese title and password check that
        // non-Latin text survives.
        QCOMPARE(std::memcmp(&host.records[0].second, &first, sizeof first), 0);
        QCOMPARE(SubstitutePassword(GetField(host.records[0].second.Password), false),
                 QStringLiteral("密码pw"));
        // The host is told of the listing's end exactly once for a read with records.
        QCOMPARE(host.ends, 1);
    }

    void rewriteRecord() {
        const QString p = makeFile("rewrite.qlt", 3, QStringLiteral("k"));
        const QString key = GetKeyDigest(QStringLiteral("k"));
        const PasswordRecord r = MakeRecord(QStringLiteral("new1"));
        // Rewriting record 1 must also refresh the header digest, since the header holds the plain
        // digest of the first record.
        QCOMPARE(RewriteRecord(p, key, 1, r), StoreCode::Ok);
        QCOMPARE(headerDigest(p), plainDigest(r));
        QCOMPARE(RewriteRecord(p, key, 3, MakeRecord(QStringLiteral("new3"))), StoreCode::Ok);
        QCOMPARE(readTitles(p, QStringLiteral("k")), QStringList({"new1", "r2", "new3"}));
        PasswordRecord back;
        QCOMPARE(ReadRecord(p, key, 3, back), StoreCode::Ok);
        QCOMPARE(GetField(back.Title), QStringLiteral("new3"));
        // Both writes report NotFound for an absent path instead of creating the file.
        QCOMPARE(RewriteRecord(path("missing.qlt"), key, 1, r), StoreCode::NotFound);
        QCOMPARE(AppendRecord(path("missing.qlt"), key, r), StoreCode::NotFound);
    }

    void passwordLifecycle() {
        const QString p = makeFile("pw.qlt", 3);
        QString key = EmptyPasswordDigest;
        // key carries the old key in and the new key out of the same call.
        QCOMPARE(ChangeKeyPassword(p, key, QStringLiteral("密码x"), key), StoreCode::Ok);
        QCOMPARE(key, GetKeyDigest(QStringLiteral("密码x")));
        QCOMPARE(ReadFile(p)[4], '\1');

        StoreResult rc;
        QCOMPARE(readTitles(p, QStringLiteral("密码x"), &rc), titles(1, 3));
        QCOMPARE(rc, StoreCode::Ok);
        // The host here offers only "wrong", so the read fails with WrongPassword.
        readTitles(p, QStringLiteral("wrong"), &rc);
        QCOMPARE(rc, StoreCode::WrongPassword);
        // This host offers no password, so the one prompt is answered with a cancel: ReadKeyFile
        // returns Cancelled and never begins a listing.
        StoreHost cancel;
        QString unused;
        QCOMPARE(ReadKeyFile(p, cancel, unused), StoreCode::Cancelled);
        QCOMPARE(cancel.prompts, 1);
        QCOMPARE(cancel.begins, 0);

        // The same password again rewrites every block under the same key.
        const QByteArray before = ReadFile(p);
        // Enciphering is repeatable for a given key and record, so re-keying to the same password
        // must give the previous bytes exactly.
        QCOMPARE(ChangeKeyPassword(p, key, QStringLiteral("密码x"), key), StoreCode::Ok);
        QCOMPARE(ReadFile(p), before);

        // An empty new password removes the password: the key returns to EmptyPasswordDigest and
        // reading no longer prompts.
        QCOMPARE(ChangeKeyPassword(p, key, QString(), key), StoreCode::Ok);
        QCOMPARE(key, EmptyPasswordDigest);
        StoreHost host;
        QCOMPARE(ReadKeyFile(p, host, unused), StoreCode::Ok);
        QCOMPARE(host.prompts, 0);
        QCOMPARE(host.titles(), titles(1, 3));
    }

    // Deleting the only record leaves the one empty block (size 4146, records flag 0, empty
    // digest) rather than a bare header. The password still guards the file: reading prompts once,
    // and any other password is wrong.
    void deleteOnlyRecordUnderPassword() {
        const QString p = makeFile("only.qlt", 1, QStringLiteral("pw"));
        QVERIFY(DeleteRecord(p, GetKeyDigest(QStringLiteral("pw")), 1).ok());
        QCOMPARE(QFileInfo(p).size(), 4146);
        QCOMPARE(ReadFile(p)[29], '\0');
        QCOMPARE(headerDigest(p), EmptyBlockDigest);
        StoreHost host;
        host.passwords << QStringLiteral("pw");
        QString key;
        QCOMPARE(ReadKeyFile(p, host, key), StoreCode::Ok);
        QCOMPARE(host.prompts, 1);
        QVERIFY(host.records.empty());
        StoreResult rc;
        readTitles(p, QStringLiteral("other"), &rc);
        QCOMPARE(rc, StoreCode::WrongPassword);
    }

    void deleteRecords_data() {
        QTest::addColumn<int>("n");
        // First, middle and last of 25 cover the three cases: the header digest changes only when
        // record 1 goes, and only the last can be cut from the end.
        QTest::newRow("first of 25") << 1;
        QTest::newRow("middle of 25") << 13;
        QTest::newRow("last of 25") << 25;
    }
    void deleteRecords() {
        QFETCH(int, n);
        const QString p = makeFile(QStringLiteral("del%1.qlt").arg(n), 25, QStringLiteral("pw"));
        const QString key = GetKeyDigest(QStringLiteral("pw"));
        PasswordRecord second;
        QCOMPARE(ReadRecord(p, key, 2, second), StoreCode::Ok);
        const QByteArray before = ReadFile(p);

        QVERIFY(DeleteRecord(p, key, n).ok());
        const QByteArray after = ReadFile(p);
        // Each single delete shrinks the file by exactly one block of 4116 bytes.
        QCOMPARE(after.size(), before.size() - 4116);
        QCOMPARE(readTitles(p, QStringLiteral("pw")), titles(1, 25, n));
        // Deleting record 1 makes the old record 2 the first, so the header must now carry the
        // plain digest of that record, read before the delete.
        if (n == 1) {
            QCOMPARE(headerDigest(p), plainDigest(second));
        } else {
            QCOMPARE(after.left(30), before.left(30));  // header untouched
        }
        // Blocks are moved still enciphered: the bytes behind n are the old ones.
        QCOMPARE(after.mid(30), before.mid(30, (n - 1) * 4116) + before.mid(30 + n * 4116));
    }

    void deleteKeepsPermissions() {
        const QString p = makeFile("perm.qlt", 3);
        QVERIFY(QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        // Deleting record 1 moves blocks, yet the mode set above, 0640 (owner read and write,
        // group read), must be the same afterwards.
        QVERIFY(DeleteRecord(p, EmptyPasswordDigest, 1).ok());
        QCOMPARE(FileMode(p), 0640);
    }

    void readOnlyFileStaysReadOnly() {
        const QString p = makeFile("ro.qlt", 12, QStringLiteral("pw"));
        QString key = GetKeyDigest(QStringLiteral("pw"));
        // From here on the owner has no write permission (0440), yet each kind of write must
        // succeed and leave the mode at 0440.
        QVERIFY(QFile::setPermissions(p, QFile::ReadOwner | QFile::ReadGroup));
        QCOMPARE(AppendRecord(p, key, MakeRecord(QStringLiteral("r13"))), StoreCode::Ok);
        QCOMPARE(FileMode(p), 0440);
        QCOMPARE(RewriteRecord(p, key, 2, MakeRecord(QStringLiteral("x2"))), StoreCode::Ok);
        QCOMPARE(FileMode(p), 0440);
        QVERIFY(DeleteRecord(p, key, 13).ok());  // cut
        QCOMPARE(FileMode(p), 0440);
        QVERIFY(DeleteRecord(p, key, 1).ok());  // moved
        QCOMPARE(FileMode(p), 0440);
        QCOMPARE(ChangeKeyPassword(p, key, QStringLiteral("new"), key), StoreCode::Ok);
        QCOMPARE(FileMode(p), 0440);
        // After deleting records 13 and 1, r2..r12 remain, with r2 rewritten, so the list reads
        // x2, r3, ..., r12.
        QStringList expected = titles(2, 12);
        expected[0] = QStringLiteral("x2");
        QCOMPARE(readTitles(p, QStringLiteral("new")), expected);
    }

    // A write that fails part way through a delete or a re-key leaves the old file.
    void failedRewriteLeavesFileWhole_data() {
        QTest::addColumn<bool>("rekey");
        QTest::addColumn<int>("failAt");
        QTest::newRow("delete, first chunk") << false << 0;
        QTest::newRow("delete, later chunk") << false << 10;
        QTest::newRow("re-key, first chunk") << true << 0;
        QTest::newRow("re-key, later chunk") << true << 20;
    }
    // The failing hook stops the rewrite at block failAt (0 is the first write). The file must
    // come out byte-identical and fully readable, and no leftover file named after it plus ".tmp-"
    // may stay in the folder.
    void failedRewriteLeavesFileWhole() {
        QFETCH(bool, rekey);
        QFETCH(int, failAt);
        const QString name = QStringLiteral("crash-%1-%2.qlt").arg(rekey).arg(failAt);
        const QString p = makeFile(name, 25, QStringLiteral("pw"));
        const QString key = GetKeyDigest(QStringLiteral("pw"));
        const QByteArray before = ReadFile(p);
        failAtBlock = failAt;
        SetStoreWriteHook(failingHook);
        if (rekey) {
            // Preset to a marker value so the test can see that a failed re-key does not touch the
            // caller's key.
            QString newKey = QStringLiteral("unchanged");
            QCOMPARE(ChangeKeyPassword(p, key, QStringLiteral("other"), newKey), StoreCode::Failure);
            QCOMPARE(newKey, QStringLiteral("unchanged"));
        } else {
            QVERIFY(!DeleteRecord(p, key, 1).ok());
        }
        QCOMPARE(ReadFile(p), before);
        QCOMPARE(readTitles(p, QStringLiteral("pw")), titles(1, 25));
        QCOMPARE(QDir(dir.path()).entryList({name + QStringLiteral(".tmp-*")}), QStringList());
    }

    void validation_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<StoreCode>("result");
        // A zero-filled file with only the magic and the tag in place: flags 0 mean no password
        // and no records.
        QByteArray valid(4146, '\0');
        std::memcpy(valid.data(), "QLT\0", 4);
        std::memcpy(valid.data() + 21, "QLTINFO\0", 8);
        // One byte short of the header plus one block is refused as not a key file at all.
        QTest::newRow("4145 bytes") << valid.left(4145) << StoreCode::NotAKeyFile;
        QTest::newRow("4146 bytes") << valid << StoreCode::Ok;
        QTest::newRow("one more block") << valid + QByteArray(4116, 'x') << StoreCode::Ok;
        // Read up to its last whole block (see cutOffTail).
        QTest::newRow("cut-off tail") << valid + QByteArray(4116 * 2 + 1, 'x') << StoreCode::Ok;
        QByteArray magic = valid;
        // Offset 3 is the magic's last byte.
        magic[3] = 'X';
        QTest::newRow("wrong magic") << magic << StoreCode::NotAKeyFile;
        QByteArray tag = valid;
        // Offset 28 is the tag's terminating byte.
        tag[28] = 'X';
        QTest::newRow("wrong tag") << tag << StoreCode::NotAKeyFile;
        // The wrong tag plus 5 stray bytes, a length that is no whole number of blocks: the tag
        // check decides the result, so it is NotAKeyFile regardless of the length.
        QByteArray tagAndLength = tag + QByteArray(5, 'x');
        QTest::newRow("wrong tag beats damaged length") << tagAndLength << StoreCode::NotAKeyFile;
    }
    void validation() {
        QFETCH(QByteArray, bytes);
        QFETCH(StoreCode, result);
        const QString p = path("validate.qlt");
        QVERIFY(WriteFile(p, bytes));
        // ValidateKeyFile judges only the bytes written here; no password is involved.
        QCOMPARE(ValidateKeyFile(p), result);
    }

    // A file that ends in a cut-off piece of a block (a copy cut short) opens
    // with its whole records and says how much it passed over; no write
    // touches it until the piece is cut off.
    void cutOffTail_data() {
        QTest::addColumn<int>("extra");
        QTest::newRow("one byte") << 1;
        // 1 and 4115 are the smallest and largest pieces shorter than a block.
        QTest::newRow("all but one byte of a block") << 4115;
    }
    void cutOffTail() {
        QFETCH(int, extra);
        const QString p = makeFile("cut.qlt", 2, QStringLiteral("pw"));
        {
            QFile f(p);
            QVERIFY(f.open(QIODevice::Append));
            f.write(QByteArray(extra, 'x'));
        }
        const QByteArray cut = ReadFile(p);
        // Records the byte count the reader reports through cutOffTail; it stays 0 if the reader
        // never reports one.
        struct Host : StoreHost {
            std::int64_t cutOff = 0;
            void cutOffTail(std::int64_t bytes) override { cutOff = bytes; }
        } host;
        host.passwords << QStringLiteral("pw");
        QString key;
        QCOMPARE(ReadKeyFile(p, host, key), StoreCode::Ok);
        QCOMPARE(host.titles(), QStringList({"r1", "r2"}));
        QCOMPARE(host.cutOff, std::int64_t(extra));
        // RecordCount passes over the piece as the reader does.
        QCOMPARE(RecordCount(p), 2);

        const KeyFileTarget t(p, key);
        QString newKey;
        // Every write refuses with CutOffTail while the piece is there, and the bytes stay exactly
        // as they were, so no write builds on a damaged end.
        QCOMPARE(AppendRecord(t, MakeRecord(QStringLiteral("r3"))), StoreCode::CutOffTail);
        QCOMPARE(RewriteRecord(t, 1, MakeRecord(QStringLiteral("x"))), StoreCode::CutOffTail);
        QCOMPARE(DeleteRecord(t, 1), StoreCode::CutOffTail);
        QCOMPARE(ChangeKeyPassword(t, QStringLiteral("new"), newKey), StoreCode::CutOffTail);
        QCOMPARE(ReadFile(p), cut);

        std::int64_t bytes = -1;
        // RepairKeyFile cuts the piece off, reports its size through bytes, and afterwards writes
        // work again.
        QCOMPARE(RepairKeyFile(t, &bytes), StoreCode::Ok);
        QCOMPARE(bytes, std::int64_t(extra));
        QCOMPARE(ReadFile(p), cut.left(cut.size() - extra));
        QCOMPARE(AppendRecord(t, MakeRecord(QStringLiteral("r3"))), StoreCode::Ok);
        QCOMPARE(readTitles(p, QStringLiteral("pw")), QStringList({"r1", "r2", "r3"}));
        QCOMPARE(RepairKeyFile(t, &bytes), StoreCode::Ok);  // nothing left to cut
        // With nothing left to cut, the second repair still succeeds and reports 0 bytes.
        QCOMPARE(bytes, std::int64_t(0));
    }

    // What an append cut short leaves (its room set aside as zeros and not all
    // filled) is passed over by readers and cut off by the next write; a file
    // that ends in more such blocks than an append writes at once is read as
    // it is.
    void unfinishedBlocksArePassedOver_data() {
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("filled");  // bytes of the first unfinished block that were written
        QTest::addColumn<int>("records");
        QTest::newRow("one empty block") << 1 << 0 << 3;
        QTest::newRow("half a block written") << 1 << 2058 << 3;
        QTest::newRow("all but 2048 bytes written") << 1 << 4116 - 2048 << 3;
        QTest::newRow("a group of 64") << 64 << 0 << 3;
        QTest::newRow("65 zero blocks are not ours") << 65 << 0 << 3 + 65;
    }
    void unfinishedBlocksArePassedOver() {
        QFETCH(int, blocks);
        QFETCH(int, filled);
        QFETCH(int, records);
        const QString p = makeFile("unfinished.qlt", 3, QStringLiteral("pw"));
        const QByteArray whole = ReadFile(p);
        // tail holds `blocks` zero blocks. Its first filled bytes are then copied from a real
        // enciphered block taken at BlockOffset(2). Example: filled 2068 (4116 - 2048) leaves that
        // block's last 2048 bytes zero.
        QByteArray tail(blocks * int(RecordSize), '\0');
        const QByteArray block4 = ReadFile(p).mid(int(BlockOffset(2)), int(RecordSize));
        tail.replace(0, filled, block4.left(filled));
        QVERIFY(WriteFile(p, whole + tail));
        StoreHost host;
        host.passwords << QStringLiteral("pw");
        QString key;
        QCOMPARE(ReadKeyFile(p, host, key), StoreCode::Ok);
        // Up to 64 unfinished blocks are passed over and only the three real records are listed.
        // 65 zero blocks are more than an append ever leaves, so they are read as records: 3 + 65.
        QCOMPARE(int(host.records.size()), records);
        QCOMPARE(RecordCount(p), records);
        // The append first cuts off the unfinished tail, so with three records the new one comes
        // fourth. With 65 blocks read as records it goes after all of them.
        QCOMPARE(AppendRecord(KeyFileTarget(p, key), MakeRecord(QStringLiteral("r4"))), StoreCode::Ok);
        if (records == 3)
            QCOMPARE(readTitles(p, QStringLiteral("pw")), QStringList({"r1", "r2", "r3", "r4"}));
        QCOMPARE(RecordCount(p), records + 1);
    }

    // A group of blocks appended at the end of a file, killed inside any of
    // its write calls at any page boundary (where the system stops a write
    // that a signal interrupts): the file then holds its old blocks, the
    // group's first blocks whole, and after them only blocks that look
    // unfinished. Starting at every place in a page that a block can start at
    // a few blocks in, with groups of one, two and the most an append writes.
    void appendedBlocksCutAtAnyPageBoundary_data() {
        // 4 file sizes times 3 group sizes give 12 rows.
        QTest::addColumn<int>("before");  // blocks the file has
        QTest::addColumn<int>("blocks");  // blocks appended
        for (int before : {1, 2, 3, 7})
            for (int blocks : {1, 2, int(MaxUnfinishedBlocks)})
                QTest::addRow("%d blocks after %d", blocks, before) << before << blocks;
    }
    void appendedBlocksCutAtAnyPageBoundary() {
        QFETCH(int, before);
        QFETCH(int, blocks);
        const QString p = path(QStringLiteral("cut.qlt"));
        // old is a header plus `before` blocks filled with 1 + i % 251, which is never zero. The
        // group's pattern 1 + (i * 7) % 253 is never zero either and differs from old, so neither
        // can be confused with zeros left by an unfinished block.
        QByteArray old(int(BlockOffset(before + 1)), '\0');
        for (int i = 0; i < old.size(); ++i) old[i] = char(1 + i % 251);
        QByteArray group(blocks * int(RecordSize), '\0');
        for (int i = 0; i < group.size(); ++i) group[i] = char(1 + (i * 7) % 253);
        // Appends the whole group right after the old blocks, at offset old.size(), in one
        // AppendBlocks call on a fresh handle.
        auto append = [&] {
            File f;
            return f.open(p, File::ReadWrite) &&
                   AppendBlocks(f, old.size(), reinterpret_cast<const std::uint8_t *>(group.constData()),
                                std::size_t(blocks));
        };
        // The write calls of a whole run, and their page boundaries.
        QVERIFY(WriteFile(p, old));
        // A clean first run records how many page boundaries each write call crosses; the loops
        // below then kill the append at each of them in turn.
        std::vector<int> boundaries;
        SetWriteCallHook([&](const WriteCallInfo &info) {
            if (info.call == WriteCall::Write) boundaries.push_back(info.pageBoundaries);
            return WriteFault{};
        });
        QVERIFY(append());
        SetWriteCallHook(nullptr);
        QCOMPARE(ReadFile(p), old + group);
        QVERIFY(boundaries.size() <= 2);  // a long group goes in a few large writes
        for (std::size_t call = 0; call < boundaries.size(); ++call) {
            for (int page = 1; page <= boundaries[call]; ++page) {
                // The file is reset to the old bytes before every attempt, so each kill starts
                // from the same state.
                QVERIFY(WriteFile(p, old));
                // The kill must happen in a real process, so a forked child does the append and
                // dies inside it while the parent survives to inspect the file.
                const pid_t child = ::fork();
                if (child == 0) {
                    std::size_t seen = 0;
                    SetWriteCallHook([&](const WriteCallInfo &info) {
                        // seen counts write calls in the child. Only the call-th write gets a
                        // fault, and that fault names the page at which the write is stopped and
                        // the child killed.
                        if (info.call != WriteCall::Write || seen++ != call) return WriteFault{};
                        return WriteFault{0, false, page};
                    });
                    (void)append();
                    ::_exit(0);
                }
                int status = 0;
                QCOMPARE(::waitpid(child, &status, 0), child);
                QVERIFY(WIFSIGNALED(status));
                const QByteArray cut = ReadFile(p);
                const QString where = QStringLiteral("write %1, page boundary %2").arg(call + 1).arg(page);
                // The length is already old + group even when the kill came early, because the
                // group's room is set aside before its data goes in.
                QVERIFY2(cut.size() == old.size() + group.size(), qPrintable(where));
                QVERIFY2(cut.left(old.size()) == old, qPrintable(where));
                // whole counts the group's leading blocks that arrived intact. Every block after
                // them must look unfinished, so that readers pass over it.
                int whole = 0;
                while (whole < blocks && cut.mid(old.size() + whole * int(RecordSize), int(RecordSize)) ==
                                             group.mid(whole * int(RecordSize), int(RecordSize)))
                    ++whole;
                for (int b = whole; b < blocks; ++b)
                    QVERIFY2(LooksUnfinished(reinterpret_cast<const std::uint8_t *>(cut.constData()) +
                                             old.size() + b * int(RecordSize)),
                             qPrintable(where + QStringLiteral(": block %1 of %2 looks whole, %3 before it")
                                                    .arg(b + 1)
                                                    .arg(blocks)
                                                    .arg(whole)));
            }
        }
    }

    void alteredFirstBlock() {
        const QString p = makeFile("altered.qlt", 2);
        // Offset 100 lies inside the first block (header bytes 0..29), so the block no longer
        // matches the header digest and the read reports Damaged.
        patchByte(p, 100, 'Z');
        StoreResult rc;
        readTitles(p, {}, &rc);
        QCOMPARE(rc, StoreCode::Damaged);
        // With the flag set, the host is prompted once. The result is WrongPassword, not Damaged,
        // and key is left empty.
        patchByte(p, 4, 1);  // now it claims a password: any password is wrong
        StoreHost host;
        host.passwords << QStringLiteral("anything");
        QString key;
        QCOMPARE(ReadKeyFile(p, host, key), StoreCode::WrongPassword);
        QCOMPARE(host.prompts, 1);
        QCOMPARE(key, QString());
    }

    void noRecordsFlagListsNothing() {
        const QString p = makeFile("flag.qlt", 3);
        // Clearing the records flag at 29 hides all three blocks: nothing is listed and no listing
        // end is reported.
        patchByte(p, 29, 0);
        StoreHost host;
        QString key;
        QCOMPARE(ReadKeyFile(p, host, key), StoreCode::Ok);
        QVERIFY(host.records.empty());
        QCOMPARE(host.ends, 0);
    }

    void missingAndFolders() {
        StoreHost host;
        QString key;
        // A folder is treated as not found, for reading and for FileExists alike.
        QCOMPARE(ReadKeyFile(path("none.qlt"), host, key), StoreCode::NotFound);
        QCOMPARE(ReadKeyFile(dir.path(), host, key), StoreCode::NotFound);
        QVERIFY(!FileExists(dir.path()));
        QVERIFY(!FileExists(path("none.qlt")));
        QVERIFY(!DeleteRecord(path("none.qlt"), key, 1).ok());
        // Re-keying an absent file reports Failure, not NotFound as rewrite and append do.
        QCOMPARE(ChangeKeyPassword(path("none.qlt"), EmptyPasswordDigest, {}, key), StoreCode::Failure);
        QCOMPARE(CreateKeyFile(dir.path()), StoreCode::Failure);
        QCOMPARE(GetFileLength(path("none.qlt")), FileLengthUnknown);
    }

    void attributes() {
        const QString p = path("attr.qlt");
        QVERIFY(WriteFile(p, "x"));
        QVERIFY(FileExists(p));
        // On an already writable file there is nothing to clear, and the call still succeeds.
        QVERIFY(ClearFileAttributes(p, FileAttributeReadOnly));  // nothing to clear
        QCOMPARE(FileMode(p) & 0200, 0200);
        QVERIFY(QFile::setPermissions(p, QFile::ReadOwner));
        QVERIFY(FileExists(p));
        // Clearing read-only on a 0400 file adds owner write, giving 0600; on an absent path the
        // call fails.
        QVERIFY(ClearFileAttributes(p, FileAttributeReadOnly));
        QCOMPARE(FileMode(p), 0600);
        QVERIFY(!ClearFileAttributes(path("none"), FileAttributeReadOnly));
    }

    void createEmptiesAnExistingFile() {
        const QString p = makeFile("reuse.qlt", 5);
        // CreateKeyFile over a file of five records empties it back to the new 4146-byte shape
        // with no records.
        QCOMPARE(CreateKeyFile(p), StoreCode::Ok);
        QCOMPARE(QFileInfo(p).size(), 4146);
        QCOMPARE(readTitles(p), QStringList());
    }

    void lengthLimits() {
        const QString p = path("huge.qlt");
        // Grows the absent file to 2^31 - 1 bytes, which GetFileLength still reports. At 2^31 it
        // reports -1, and reading refuses with TooLarge.
        QVERIFY(TruncateFile(p, 0x7FFFFFFFu));
        QCOMPARE(GetFileLength(p), 0x7FFFFFFFLL);
        QVERIFY(TruncateFile(p, 0x80000000u));
        QCOMPARE(GetFileLength(p), -1);
        StoreHost host;
        QString key;
        QCOMPARE(ReadKeyFile(p, host, key), StoreCode::TooLarge);
        // Removes the huge file so it does not linger in the shared folder for later tests.
        QFile::remove(p);
    }

    void truncateWhileAnotherHandleIsOpen() {
        const QString p = makeFile("hold.qlt", 3);
        File hold;
        // hold keeps a handle on the original file through both deletes: record 3 is cut from the
        // end, record 1 moves blocks. The file read by path must still end up holding only r2.
        QVERIFY(hold.open(p, File::ReadWrite));
        QVERIFY(DeleteRecord(p, EmptyPasswordDigest, 3).ok());
        QVERIFY(DeleteRecord(p, EmptyPasswordDigest, 1).ok());
        QCOMPARE(readTitles(p), QStringList({"r2"}));
    }

    // ---- the file a write acts on ----

    // Another program replaced the file after it was read: by a file under the
    // same key (only its identity tells) or under another key (the key tells).
    void writesRefuseAReplacedFile_data() {
        QTest::addColumn<int>("operation");
        QTest::addColumn<bool>("sameKey");
        for (bool same : {true, false}) {
            const char *names[] = {"append", "rewrite", "delete", "delete set", "re-key"};
            for (int op = 0; op < 5; ++op)
                QTest::addRow("%s, %s", names[op], same ? "same key" : "other key") << op << same;
        }
    }
    void writesRefuseAReplacedFile() {
        QFETCH(int, operation);
        QFETCH(bool, sameKey);
        const QString p =
            makeFile(QStringLiteral("replaced%1%2.qlt").arg(operation).arg(sameKey), 3, QStringLiteral("pw"));
        StoreHost host;
        host.passwords << QStringLiteral("pw");
        QString key;
        FileIdentity read;
        // read receives the identity of the file that was read, which at this point is the file at
        // p.
        QCOMPARE(ReadKeyFile(p, host, key, &read), StoreCode::Ok);
        QVERIFY(read == PathIdentity(p));

        const QString other = makeFile(QStringLiteral("other%1%2.qlt").arg(operation).arg(sameKey), 3,
                                       sameKey ? QStringLiteral("pw") : QStringLiteral("another"));
        // rename puts the other file in p's place, as another program might after the read.
        QVERIFY(::rename(other.toLocal8Bit().constData(), p.toLocal8Bit().constData()) == 0);
        const QByteArray replacement = ReadFile(p);

        KeyFileTarget t(p, key);
        // Only same-key rows carry the identity, since there the identity is the only clue;
        // other-key rows leave it unset and must be caught by the key alone.
        if (sameKey) t.identity = read;
        QCOMPARE(runWrite(operation, t), StoreCode::Changed);
        // The replacement file is left untouched by the refused write.
        QCOMPARE(ReadFile(p), replacement);
        QCOMPARE(LastSystemError(), 0);  // the program's words, not the system's
    }

    // The window's hold: others may read the file but not change it; the
    // window's own writes go through the hold, which ends up on the new file
    // when a write replaces it.
    void holdLetsOthersReadButNotWrite() {
        const QString p = makeFile(QStringLiteral("held.qlt"), 5, QStringLiteral("pw"));
        KeyFileHold hold;
        StoreHost host;
        host.passwords << QStringLiteral("pw");
        QString key;
        // Reading with a hold leaves it open on the file with a shared lock.
        QCOMPARE(ReadKeyFile(p, host, key, hold), StoreCode::Ok);
        QVERIFY(hold.isOpen());
        QCOMPARE(hold.lock(), File::Shared);
        QCOMPARE(host.records.size(), 5u);

        File other;
        QVERIFY(other.open(p, File::ReadWrite));
        // Another handle may share the lock but cannot get an exclusive one within 50 ms; the
        // failure is EWOULDBLOCK.
        QVERIFY(other.lock(File::Shared, 0));
        QVERIFY(!other.lock(File::Exclusive, 50));
        QCOMPARE(LastSystemError(), EWOULDBLOCK);
        other.close();
        QCOMPARE(readTitles(p, QStringLiteral("pw")), titles(1, 5));  // readers are welcome

        KeyFileTarget elsewhere(p, key);
        // A write without the hold waits at most 100 ms for its lock, then returns Busy and
        // changes nothing.
        elsewhere.lockWaitMs = 100;
        const QByteArray before = ReadFile(p);
        QCOMPARE(AppendRecord(elsewhere, MakeRecord(QStringLiteral("r6"))), StoreCode::Busy);
        QCOMPARE(ReadFile(p), before);

        KeyFileTarget t(p, key, &hold);
        // Through the hold, the append writes in place and the identity stays the same. Deleting
        // record 2 replaces the file, and the hold moves to the new file, still shared.
        const FileIdentity first = hold.identity();
        QCOMPARE(AppendRecord(t, MakeRecord(QStringLiteral("r6"))), StoreCode::Ok);
        QCOMPARE(hold.lock(), File::Shared);
        QVERIFY(hold.identity() == first);  // in place
        QCOMPARE(DeleteRecord(t, 2), StoreCode::Ok);
        QVERIFY(hold.identity() != first);  // a new file, and the hold is on it
        QVERIFY(hold.identity() == PathIdentity(p));
        QCOMPARE(hold.lock(), File::Shared);
        QString newKey;
        QCOMPARE(ChangeKeyPassword(t, QStringLiteral("new"), newKey), StoreCode::Ok);
        QVERIFY(hold.identity() == PathIdentity(p));
        // The re-key hands back the new key in newKey; the target's key must be updated before the
        // next write.
        t.key = newKey;
        QCOMPARE(RewriteRecord(t, 1, MakeRecord(QStringLiteral("x1"))), StoreCode::Ok);
        QVERIFY(other.open(p, File::ReadWrite));
        QVERIFY(!other.lock(File::Exclusive, 0));  // still held
        // r1..r5, plus r6, minus r2, with r1 rewritten: x1, r3, r4, r5, r6.
        QStringList expected = titles(3, 5) << QStringLiteral("r6");
        expected.prepend(QStringLiteral("x1"));
        QCOMPARE(readTitles(p, QStringLiteral("new")), expected);

        // Only closing the hold lets another handle lock the file exclusively.
        hold.close();
        QVERIFY(other.lock(File::Exclusive, 0));
    }

    // A hold on a file its owner may not write (read-only for the program,
    // whoever runs it) still writes, and the file stays read-only.
    void holdOnAReadOnlyFile() {
        const QString p = makeFile(QStringLiteral("held-ro.qlt"), 3);
        // 0400: the owner may read but not write. Append and delete through the hold must still
        // succeed, and the mode and shared lock must survive.
        QVERIFY(QFile::setPermissions(p, QFile::ReadOwner));
        KeyFileHold hold;
        QCOMPARE(hold.open(p), StoreCode::Ok);
        KeyFileTarget t(p, EmptyPasswordDigest, &hold);
        QCOMPARE(AppendRecord(t, MakeRecord(QStringLiteral("r4"))), StoreCode::Ok);
        QCOMPARE(DeleteRecord(t, 1), StoreCode::Ok);
        QCOMPARE(FileMode(p), 0400);
        QCOMPARE(hold.lock(), File::Shared);
        QCOMPARE(readTitles(p), QStringList({"r2", "r3", "r4"}));
    }

    void appendStopsShortOf2GB() {
        const QString p = makeFile(QStringLiteral("big.qlt"), 1);
        // A sparse file with as many blocks as fit under 2^31 bytes.
        const std::int64_t blocks = (MaxKeyFileSize - 1 - static_cast<std::int64_t>(HeaderSize)) / RecordSize;
        // BlockOffset(n + 1) is the length of a file of n blocks, as in
        // appendedBlocksCutAtAnyPageBoundary.
        QVERIFY(TruncateFile(p, static_cast<std::uint32_t>(BlockOffset(blocks + 1))));
        const std::int64_t length = GetFileLength(p);
        QVERIFY(length > 0 && length + static_cast<std::int64_t>(RecordSize) >= MaxKeyFileSize);
        const KeyFileTarget t(p, EmptyPasswordDigest);
        QCOMPARE(AppendRecord(t, MakeRecord(QStringLiteral("one too many"))), StoreCode::SizeLimit);
        QCOMPARE(GetFileLength(p), length);
        // A batch is refused the same way: the append returns SizeLimit, the finish still
        // succeeds, and the length does not change.
        RecordAppender appender(t);
        QCOMPARE(appender.begin(), StoreCode::Ok);
        QCOMPARE(appender.append(MakeRecord(QStringLiteral("one too many"))), StoreCode::SizeLimit);
        QCOMPARE(appender.finish(), StoreCode::Ok);
        QCOMPARE(GetFileLength(p), length);
        // The file stays usable.
        QCOMPARE(RecordCount(p), static_cast<int>(blocks));
        // Deleting the last block makes room, and an append fits again.
        QCOMPARE(DeleteRecord(t, static_cast<int>(blocks)), StoreCode::Ok);
        QCOMPARE(AppendRecord(t, MakeRecord(QStringLiteral("fits again"))), StoreCode::Ok);
        // Removes the large file so it does not stay in the shared folder.
        QFile::remove(p);
    }

    // ---- deleting many ----

    void deleteRecordsMatchesSingleDeletes_data() {
        QTest::addColumn<QList<int>>("numbers");
        QTest::newRow("one in the middle") << QList<int>{13};
        QTest::newRow("two apart") << QList<int>{2, 4};
        QTest::newRow("the first three") << QList<int>{1, 2, 3};
        QTest::newRow("the last two") << QList<int>{24, 25};
        QTest::newRow("first and last") << QList<int>{1, 25};
        QTest::newRow("repeated and unsorted") << QList<int>{7, 3, 7, 20, 11, 12, 13};
        QList<int> all;
        for (int i = 1; i <= 25; ++i) all << i;
        QTest::newRow("every record") << all;
        QTest::newRow("all but the first") << all.mid(1);
        QTest::newRow("all but the last") << all.mid(0, 24);
    }
    void deleteRecordsMatchesSingleDeletes() {
        QFETCH(QList<int>, numbers);
        // Data tags contain spaces; they become hyphens to give each row its own pair of file
        // names.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        const QString p = makeFile(tag + QStringLiteral("-set.qlt"), 25, QStringLiteral("pw"));
        const QString single = path(tag + QStringLiteral("-single.qlt"));
        QVERIFY(QFile::copy(p, single));
        const QString key = GetKeyDigest(QStringLiteral("pw"));

        QCOMPARE(DeleteRecords(KeyFileTarget(p, key), std::vector<int>(numbers.begin(), numbers.end())),
                 StoreCode::Ok);
        // Single deletes run in descending order with duplicates removed, so earlier deletes never
        // renumber later ones. Example: {7, 3, 7, 20, 11, 12, 13} becomes 20, 13, 12, 11, 7, 3.
        // The set delete must give the same bytes.
        std::set<int, std::greater<int>> descending(numbers.begin(), numbers.end());
        for (int n : descending) QVERIFY(DeleteRecord(single, key, n).ok());
        QCOMPARE(ReadFile(p), ReadFile(single));
    }

    void deleteRecordsIsAllOrNothing() {
        const QString p = makeFile(QStringLiteral("set-fail.qlt"), 25, QStringLiteral("pw"));
        const KeyFileTarget t(p, GetKeyDigest(QStringLiteral("pw")));
        const QByteArray before = ReadFile(p);
        // A number beyond the 25 records refuses the whole set with Changed. Number 0 gives
        // Failure.
        QCOMPARE(DeleteRecords(t, {3, 26}), StoreCode::Changed);  // the file has no record 26
        QCOMPARE(DeleteRecords(t, {0, 3}), StoreCode::Failure);
        // Failing from block 1 on stops the set delete part way, and the file must still be as
        // before.
        failAtBlock = 1;
        SetStoreWriteHook(failingHook);
        QCOMPARE(DeleteRecords(t, {2, 9, 17}), StoreCode::Failure);
        QCOMPARE(ReadFile(p), before);
        // An empty set succeeds and writes nothing.
        QCOMPARE(DeleteRecords(t, {}), StoreCode::Ok);
        QCOMPARE(ReadFile(p), before);
    }

    // ---- where no copy can be made ----

    // Where no whole copy can be made (a folder the program may not write to,
    // a read-only file system, no room for a copy), the writes that need one
    // change nothing and say why: a change made in place could be cut short
    // half done. Appending and deleting the last records work in place.
    void noSafeCopyChangesNothing_data() {
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("error");  // of the temporary file
        QTest::addColumn<StoreCode>("result");
        // Operations 0..8 need a whole copy and are refused with NoSafeCopy. 9 (append) and 10
        // (delete the last two) work in place and succeed. Each operation runs with both errors,
        // giving 22 rows.
        const StoreCode refused = StoreCode::NoSafeCopy;
        const char *names[] = {
            "delete 1",           "delete in the middle", "delete a set", "delete every record", "re-key",
            "create over a file", "copy over a file",     "rewrite 3",    "first record",        "append",
            "delete the last 2"};
        for (int op = 0; op < 11; ++op)
            for (int error : {EACCES, ENOSPC})
                QTest::addRow("%s, %s", names[op], error == EACCES ? "folder not writable" : "no room")
                    << op << error << (op >= 9 ? StoreCode::Ok : refused);
    }
    void noSafeCopyChangesNothing() {
        QFETCH(int, operation);
        QFETCH(int, error);
        QFETCH(StoreCode, result);
        const QString key = GetKeyDigest(QStringLiteral("pw"));
        const QString p =
            makeFile(QStringLiteral("nocopy.qlt"), operation == 8 ? 0 : 25, QStringLiteral("pw"));
        const QString source = makeFile(QStringLiteral("source.qlt"), 3);
        const KeyFileTarget t(p, key);
        const QByteArray before = ReadFile(p);
        // Only creating the temporary file fails, with the row's error; all other calls go
        // through.
        SetWriteCallHook([error](const WriteCallInfo &info) {
            return info.call == WriteCall::CreateTemp ? WriteFault{error, false} : WriteFault{};
        });
        QString newKey;
        StoreResult rc;
        switch (operation) {
            case 0: rc = DeleteRecord(t, 1); break;
            case 1: rc = DeleteRecord(t, 12); break;
            case 2: rc = DeleteRecords(t, {2, 3, 11, 20, 21}); break;
            case 3: {
                std::vector<int> all(25);
                std::iota(all.begin(), all.end(), 1);
                rc = DeleteRecords(t, all);
                break;
            }
            case 4: rc = ChangeKeyPassword(t, QStringLiteral("new"), newKey); break;
            case 5: rc = CreateKeyFile(p); break;
            case 6: {
                KeyFileHold hold;
                QCOMPARE(hold.open(source), StoreCode::Ok);
                rc = CopyKeyFile(hold, p);
                break;
            }
            case 7: rc = RewriteRecord(t, 3, MakeRecord(QStringLiteral("x"))); break;
            case 8:
            case 9: rc = AppendRecord(t, MakeRecord(QStringLiteral("r26"))); break;
            default: rc = DeleteRecords(t, {24, 25}); break;
        }
        SetWriteCallHook(nullptr);
        QCOMPARE(rc, result);
        if (rc == StoreCode::NoSafeCopy) {
            // The refusal carries the system error of the failed create, and only then is the file
            // checked to be byte-identical.
            QCOMPARE(rc.systemError(), error);
            QCOMPARE(ReadFile(p), before);
        }
    }

    // ---- the name changed while a write is under way ----

    // The file is moved away, another file is moved onto its name, or the name
    // becomes a link to another file, at the first call that changes the disk:
    // the write says the file changed, takes nothing of the name's new file,
    // and takes back what it put into the moved file where it can.
    void nameChangedDuringAWrite_data() {
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("change");
        const char *operations[] = {"append", "batch", "delete the last", "delete 1", "rewrite", "re-key"};
        const char *changes[] = {"moved away", "another file moved onto the name", "name made a link"};
        for (int op = 0; op < 6; ++op)
            for (int change = 0; change < 3; ++change)
                QTest::addRow("%s, %s", operations[op], changes[change]) << op << change;
    }
    void nameChangedDuringAWrite() {
        QFETCH(int, operation);
        QFETCH(int, change);
        const QString p = makeFile(QStringLiteral("moving.qlt"), 5, QStringLiteral("pw"));
        const QString away = path(QStringLiteral("moved-away.qlt"));
        const QString other = makeFile(QStringLiteral("other.qlt"), 2, QStringLiteral("pw"));
        QFile::remove(away);
        const QByteArray before = ReadFile(p), otherBytes = ReadFile(other);
        const KeyFileTarget t(p, GetKeyDigest(QStringLiteral("pw")));
        bool changed = false;
        // Acts once, at the first call that is neither creating the temporary file nor a sync: p
        // is moved to away, then, depending on the row, another file is moved onto p or p becomes
        // a symlink to that file.
        SetWriteCallHook([&](const WriteCallInfo &info) {
            if (changed || info.call == WriteCall::CreateTemp || info.call == WriteCall::Sync)
                return WriteFault{};
            changed = true;
            const QByteArray name = QFile::encodeName(p);
            if (::rename(name.constData(), QFile::encodeName(away).constData()) != 0) qFatal("rename");
            if (change == 1) ::rename(QFile::encodeName(other).constData(), name.constData());
            if (change == 2) ::symlink(QFile::encodeName(other).constData(), name.constData());
            return WriteFault{};
        });
        QString newKey;
        StoreResult rc;
        switch (operation) {
            case 0: rc = AppendRecord(t, MakeRecord(QStringLiteral("r6"))); break;
            case 1: {
                RecordAppender appender(t);
                QCOMPARE(appender.begin(), StoreCode::Ok);
                for (int i = 0; i < 3; ++i)
                    QCOMPARE(appender.append(MakeRecord(QStringLiteral("b"))), StoreCode::Ok);
                rc = appender.finish();
                break;
            }
            case 2: rc = DeleteRecord(t, 5); break;
            case 3: rc = DeleteRecord(t, 1); break;
            case 4: rc = RewriteRecord(t, 2, MakeRecord(QStringLiteral("x"))); break;
            default: rc = ChangeKeyPassword(t, QStringLiteral("new"), newKey); break;
        }
        SetWriteCallHook(nullptr);
        QVERIFY(changed);
        // Every operation must notice the change and report Changed.
        QCOMPARE(rc, StoreCode::Changed);
        // The name's new file (or nothing) is as it was.
        if (change == 0) QVERIFY(!QFileInfo::exists(p) && !QFileInfo(p).isSymLink());
        if (change == 1) QCOMPARE(ReadFile(p), otherBytes);
        if (change == 2) QCOMPARE(ReadFile(other), otherBytes);
        // The moved file: a cut at its end cannot be taken back; anything else is.
        if (operation != 2) QCOMPARE(ReadFile(away), before);
        // p may be a file or a symlink by now; removing it clears the name for other tests.
        QFile::remove(p);
    }

    // ---- owner, mode and kinds of file ----

    void ownerGroupAndModeSurvive() {
        // Gives the file to uid and gid 65534, which only root can do. Delete, re-key, create and
        // copy must each leave owner, group and mode 0640 as they were.
        if (::geteuid() != 0) QSKIP("giving a file to another owner needs root");
        const QString p = makeFile(QStringLiteral("owned.qlt"), 5, QStringLiteral("pw"));
        QVERIFY(::chown(p.toLocal8Bit().constData(), 65534, 65534) == 0);
        QVERIFY(QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        const KeyFileTarget t(p, GetKeyDigest(QStringLiteral("pw")));
        auto check = [&] {
            struct stat st;
            QVERIFY(::stat(p.toLocal8Bit().constData(), &st) == 0);
            QCOMPARE(st.st_uid, uid_t(65534));
            QCOMPARE(st.st_gid, gid_t(65534));
            QCOMPARE(st.st_mode & 07777, mode_t(0640));
        };
        QCOMPARE(DeleteRecord(t, 1), StoreCode::Ok);
        check();
        QString newKey;
        QCOMPARE(ChangeKeyPassword(t, QStringLiteral("pw"), newKey), StoreCode::Ok);
        check();
        QCOMPARE(CreateKeyFile(p), StoreCode::Ok);
        check();
        const QString source = makeFile(QStringLiteral("owned-source.qlt"), 2);
        QVERIFY(QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QVERIFY(CopyKeyFile(source, p).ok());
        check();
    }

    void createRefusesAReadOnlyFile() {
        const QString p = makeFile(QStringLiteral("keep.qlt"), 3);
        // 0444: CreateKeyFile must not empty a file nobody may write. It fails with EACCES and
        // leaves the bytes alone.
        QVERIFY(QFile::setPermissions(p, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        const QByteArray before = ReadFile(p);
        QCOMPARE(CreateKeyFile(p), StoreCode::Failure);
        QCOMPARE(LastSystemError(), EACCES);
        QCOMPARE(ReadFile(p), before);
    }

    // A FIFO or a device is refused at once: nothing waits on it, nothing
    // replaces it.
    void onlyRegularFiles() {
        const QString fifo = path(QStringLiteral("fifo.qlt"));
        QVERIFY(::mkfifo(fifo.toLocal8Bit().constData(), 0600) == 0);
        StoreHost host;
        QString key;
        // Reading a FIFO returns NotAKeyFile before any prompt.
        QCOMPARE(ReadKeyFile(fifo, host, key), StoreCode::NotAKeyFile);
        QCOMPARE(host.prompts, 0);
        QVERIFY(!FileExists(fifo));
        QCOMPARE(GetFileLength(fifo), FileLengthUnknown);
        QCOMPARE(ValidateKeyFile(fifo), StoreCode::NotAKeyFile);
        KeyFileHold hold;
        QCOMPARE(hold.open(fifo), StoreCode::NotAKeyFile);
        QCOMPARE(AppendRecord(KeyFileTarget(fifo, EmptyPasswordDigest), MakeRecord(QStringLiteral("x"))),
                 StoreCode::NotAKeyFile);
        QCOMPARE(CreateKeyFile(fifo), StoreCode::Failure);
        const QString good = makeFile(QStringLiteral("good.qlt"), 1);
        QVERIFY(!CopyKeyFile(good, fifo).ok());
        QVERIFY(!CopyKeyFile(fifo, path(QStringLiteral("from-fifo.qlt"))).ok());
        struct stat st;
        // After all these calls the FIFO is still a FIFO: nothing replaced it.
        QVERIFY(::stat(fifo.toLocal8Bit().constData(), &st) == 0 && S_ISFIFO(st.st_mode));

        QCOMPARE(CreateKeyFile(QStringLiteral("/dev/null")), StoreCode::Failure);
        QVERIFY(!CopyKeyFile(good, QStringLiteral("/dev/null")).ok());
        // /dev/null is likewise left a character device.
        QVERIFY(::stat("/dev/null", &st) == 0 && S_ISCHR(st.st_mode));
    }

    // ---- the batch of an import ----

    void appenderFlushesOnce() {
        const QString p = makeFile(QStringLiteral("batch.qlt"), 1, QStringLiteral("pw"));
        const KeyFileTarget t(p, GetKeyDigest(QStringLiteral("pw")));
        // Counts syncs: five appends and a finish in one batch must sync only once.
        int syncs = 0;
        SetWriteCallHook([&](const WriteCallInfo &info) {
            if (info.call == WriteCall::Sync) ++syncs;
            return WriteFault{};
        });
        {
            RecordAppender appender(t);
            QCOMPARE(appender.begin(), StoreCode::Ok);
            for (int i = 1; i <= 5; ++i)
                QCOMPARE(appender.append(MakeRecord(QStringLiteral("r%1").arg(i))), StoreCode::Ok);
            QCOMPARE(appender.appended(), 5);
            QCOMPARE(appender.finish(), StoreCode::Ok);
        }
        QCOMPARE(syncs, 1);
        // makeFile's r1 comes first, followed by the batch's r1..r5.
        QCOMPARE(readTitles(p, QStringLiteral("pw")), QStringList({"r1"}) + titles(1, 5));

        // A batch whose flush fails is undone, the first record's place included
        // (the new file of one record that took the empty file's place was
        // flushed, file and folder, before the batch went on).
        const QString empty = makeFile(QStringLiteral("batch-undone.qlt"), 0, QStringLiteral("pw"));
        const QByteArray before = ReadFile(empty);
        // Per the comment above, the first record's new file and its folder are flushed first, two
        // syncs, so the third sync is the batch's own flush, and that one fails with EIO.
        SetWriteCallHook([syncs = 0](const WriteCallInfo &info) mutable {
            return info.call == WriteCall::Sync && ++syncs == 3 ? WriteFault{EIO, false} : WriteFault{};
        });
        RecordAppender appender(KeyFileTarget(empty, t.key));
        QCOMPARE(appender.begin(), StoreCode::Ok);
        QCOMPARE(appender.append(MakeRecord(QStringLiteral("a"))), StoreCode::Ok);
        QCOMPARE(appender.append(MakeRecord(QStringLiteral("b"))), StoreCode::Ok);
        QCOMPARE(appender.finish(), StoreCode::Failure);
        SetWriteCallHook(nullptr);
        // The failed finish undoes the batch entirely, leaving the empty file's bytes.
        QCOMPARE(ReadFile(empty), before);
    }

    // An import reserves room for the records it expects (its text's lines,
    // more than its records where notes run over lines) in one step. On a
    // disk without that much room the file system keeps what it allocated
    // before it ran out: that goes back at once, and the records that fit go
    // in with room reserved in steps, leaving none taken past the file's end.
    void appenderGivesBackAFailedReservation() {
        const QString p = makeFile(QStringLiteral("reserve.qlt"), 1, QStringLiteral("pw"));
        const KeyFileTarget t(p, GetKeyDigest(QStringLiteral("pw")));
        const QByteArray name = QFile::encodeName(p);
        // st_blocks counts 512-byte units, so this is the space the file really takes on disk,
        // reservations past its end included.
        const auto allocated = [&name] {
            struct stat st {};
            return ::stat(name.constData(), &st) == 0 ? std::int64_t(st.st_blocks) * 512 : -1;
        };
        // Reserves bytes past the end with FALLOC_FL_KEEP_SIZE, so the file's length stays the
        // same while its allocation grows.
        const auto takeRoom = [&name](std::int64_t bytes) {
            const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
            struct stat st {};
            const bool taken = fd >= 0 && ::fstat(fd, &st) == 0 &&
                               ::fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, bytes) == 0;
            if (fd >= 0) ::close(fd);
            return taken;
        };
        if (!takeRoom(4096)) QSKIP("the file system reserves no room");
        // Truncating to the current size releases the test reservation, so before measures the
        // file alone.
        QVERIFY(::truncate(name.constData(), QFileInfo(p).size()) == 0);  // gives it back
        const std::int64_t before = allocated();
        // A disk with room for 1 MB more: a larger reservation takes that, and fails.
        constexpr std::int64_t Room = 1 << 20;
        int refused = 0;
        // Imitates a disk with Room bytes free. An allocation larger than what is left takes the
        // remainder, as a file system that runs out does, and fails with ENOSPC.
        SetWriteCallHook([&](const WriteCallInfo &info) {
            if (info.call != WriteCall::Allocate) return WriteFault{};
            const std::int64_t left = Room - (allocated() - before);
            if (info.bytes <= left) return WriteFault{};
            ++refused;
            if (left > 0) takeRoom(left);
            return WriteFault{ENOSPC, false};
        });
        {
            RecordAppender appender(t);
            // Asks to reserve room for 100000 records in one step, far more than the 1 MiB Room,
            // so that first reservation is refused.
            appender.expect(100000);
            QCOMPARE(appender.begin(), StoreCode::Ok);
            for (int i = 1; i <= 50; ++i)
                QCOMPARE(appender.append(MakeRecord(QStringLiteral("r%1").arg(i))), StoreCode::Ok);
            QCOMPARE(appender.finish(), StoreCode::Ok);
        }
        SetWriteCallHook(nullptr);
        QCOMPARE(refused, 1);  // the rest of the batch asks for less
        QCOMPARE(readTitles(p, QStringLiteral("pw")), QStringList({"r1"}) + titles(1, 50));
        // The growth must stay under what the 51 records need (51 * 4116 = 209916 bytes) plus 64
        // KiB, showing the refused reservation's leftover was given back.
        QVERIFY2(allocated() - before < 51 * std::int64_t(RecordSize) + 65536,
                 qPrintable(QStringLiteral("%1 bytes allocated, %2 before").arg(allocated()).arg(before)));
    }

    // Room that a batch reserved and never used, because it was killed before
    // its end, goes back with the next records appended.
    void appenderGivesBackRoomLeftByAKilledBatch() {
        const QString p = makeFile(QStringLiteral("left.qlt"), 1, QStringLiteral("pw"));
        const QByteArray name = QFile::encodeName(p);
        const auto allocated = [&name] {
            struct stat st {};
            return ::stat(name.constData(), &st) == 0 ? std::int64_t(st.st_blocks) * 512 : -1;
        };
        const std::int64_t before = allocated();
        {
            const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
            QVERIFY(fd >= 0);
            // Reserves 8 MiB past the end without changing the length, as a batch killed before
            // its end would leave behind.
            const bool reserved = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, QFileInfo(p).size(), 8 << 20) == 0;
            ::close(fd);
            if (!reserved) QSKIP("the file system reserves no room");
        }
        QCOMPARE(AppendRecord(p, GetKeyDigest(QStringLiteral("pw")), MakeRecord(QStringLiteral("r1"))),
                 StoreCode::Ok);
        QCOMPARE(readTitles(p, QStringLiteral("pw")), QStringList({"r1", "r1"}));
        // One ordinary append must give the reservation back, leaving less than 64 KiB of growth.
        QVERIFY2(allocated() - before < 65536,
                 qPrintable(QStringLiteral("%1 bytes allocated, %2 before").arg(allocated()).arg(before)));
    }

    // A host that reads only the texts, the type and the times gets them as a
    // host of whole records does, for texts of every length, a full field
    // (without terminator) included.
    void textsOnlyReading() {
        const QString p = makeFile(QStringLiteral("texts.qlt"), 0, QStringLiteral("pw"));
        const QString key = GetKeyDigest(QStringLiteral("pw"));
        QList<PasswordRecord> written;
        // Lengths on both sides of 16, 32 and 256 characters. The type cycles through the record
        // types, notes run four times as long, and each record gets its own creation time.
        for (int length : {0, 1, 15, 16, 17, 31, 32, 255, 256, 300}) {
            PasswordRecord r = MakeRecord(QString(length, u'标'), QString(length, u'p'),
                                          TypeOfCode(length % RecordTypeCount));
            SetField(r.Account, QString(length, u'a'));
            SetField(r.URL, QStringLiteral("u%1").arg(length));
            SetField(r.Notes, QString(length * 4, u'n'));
            r.Created = RecordTime::fromValue(130000000000000000ULL + length);
            QCOMPARE(AppendRecord(p, key, r), StoreCode::Ok);
            written << r;
        }
        struct TextsHost : StoreHost {
            // Reports that the host reads only texts, type and times, which sends the reader down
            // its texts-only path.
            bool readsTextsOnly() const override { return true; }
        } texts;
        texts.passwords << QStringLiteral("pw");
        QString opened;
        QCOMPARE(ReadKeyFile(p, texts, opened), StoreCode::Ok);
        QCOMPARE(texts.records.size(), std::size_t(written.size()));
        for (qsizetype i = 0; i < written.size(); ++i) {
            // a is the record the texts-only reader produced and b the record written; each text,
            // the type and both times must match.
            const PasswordRecord &a = texts.records[std::size_t(i)].second, &b = written[i];
            QCOMPARE(GetField(a.Title), GetField(b.Title));
            QCOMPARE(GetField(a.Account), GetField(b.Account));
            QCOMPARE(GetField(a.Password), GetField(b.Password));
            QCOMPARE(GetField(a.URL), GetField(b.URL));
            QCOMPARE(GetField(a.Notes), GetField(b.Notes));
            QCOMPARE(a.Type, b.Type);
            QCOMPARE(a.Created, b.Created);
            QCOMPARE(a.Modified, b.Modified);
        }
    }

    // Records go down a group at a time: a group that cannot be written is
    // not in the file, the append that wrote it says so, and the groups before
    // it stay.
    void appenderWritesGroups() {
        const QString p = makeFile(QStringLiteral("groups.qlt"), 0, QStringLiteral("pw"));
        int groups = 0;
        SetWriteCallHook([&](const WriteCallInfo &info) {
            // The first record takes the empty block's place; then each group
            // first sets the file's new length: the second group's fails.
            return info.call == WriteCall::Truncate && info.needsSpace && ++groups == 2
                       ? WriteFault{EIO, false}
                       : WriteFault{};
        });
        // The loop appends until the first non-Ok result, capped at 1000. Record 1 takes the empty
        // block's place, the first group of 64 goes in, and the second group's growth fails, at
        // record 129.
        RecordAppender appender(KeyFileTarget(p, GetKeyDigest(QStringLiteral("pw"))));
        QCOMPARE(appender.begin(), StoreCode::Ok);
        int n = 0;
        StoreResult rc;
        while (rc == StoreCode::Ok && n < 1000)
            rc = appender.append(MakeRecord(QStringLiteral("r%1").arg(++n)));
        SetWriteCallHook(nullptr);
        QCOMPARE(rc, StoreCode::Failure);
        // The failure carries the EIO set by the hook.
        QCOMPARE(LastSystemError(), EIO);
        QCOMPARE(n, 129);  // 1 + 64 + 64
        // Only 1 + 64 records count as appended: the failed group left nothing in the file.
        QCOMPARE(appender.appended(), 65);
        QCOMPARE(appender.finish(), StoreCode::Ok);
        QCOMPARE(readTitles(p, QStringLiteral("pw")), titles(1, 65));
    }

    // Names up to the system's limit: the temporary file's name is short.
    void longestFileNames_data() {
        QTest::addColumn<bool>("namedTemporary");
        QTest::newRow("unnamed temporary file") << false;
        QTest::newRow("named temporary file") << true;
    }
    void longestFileNames() {
        QFETCH(bool, namedTemporary);
        QTemporaryDir folder;
        // 251 characters plus ".qlt" make a 255-character name, the longest Linux allows for one
        // name. A temporary name built by adding to it would be too long.
        const QString name = QString(251, namedTemporary ? u'n' : u'u') + QStringLiteral(".qlt");
        const QString p = folder.filePath(name);
        QVERIFY(QFile::copy(makeFile(QStringLiteral("long-source.qlt"), 3, QStringLiteral("pw")), p));
        // This row forces named temporary files, the other lets the store use an unnamed one.
        if (namedTemporary) SetWriteCallHook(vc::test::NamedTemporaryFilesOnly());
        QCOMPARE(DeleteRecord(KeyFileTarget(p, GetKeyDigest(QStringLiteral("pw"))), 1), StoreCode::Ok);
        SetWriteCallHook(nullptr);
        QCOMPARE(readTitles(p, QStringLiteral("pw")), QStringList({"r2", "r3"}));
        // Afterwards the folder holds only the key file; no temporary file is left.
        QCOMPARE(folderEntries(folder.path()), QStringList{name});
    }
};

// Runs the tests without a GUI application object. The moc include below supplies the Q_OBJECT
// code for a class defined in this .cpp file.
QTEST_GUILESS_MAIN(TestKeyFile)
#include "tst_keyfile.moc"
