#include "files.h"
#include "platform/fileio.h"
#include "store/crypto.h"
#include "store/keyfile.h"
#include "storehost.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

using namespace vc;
using vc::test::MakeRecord;
using vc::test::ReadFile;
using vc::test::StoreHost;
using vc::test::WriteFile;

namespace {

void patchByte(const QString &path, qint64 offset, char value) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    f.seek(offset);
    f.write(&value, 1);
}

QString headerDigest(const QString &path) {
    const QByteArray bytes = ReadFile(path);
    return BytesToHex(reinterpret_cast<const std::uint8_t *>(bytes.constData()) + 5, 16);
}

// The digest of a record's plain bytes, as the header must hold for block 1.
QString plainDigest(const PasswordRecord &r) {
    RecordBlock b;
    RecordToBlock(r, b);
    return GetDigestHex(b.data(), b.size());
}

int failAtBlock = -1;
bool failingHook(std::int64_t blockIndex) { return failAtBlock < 0 || blockIndex < failAtBlock; }

}  // namespace

class TestKeyFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

    // A key file of count records titled r1, r2, ..., under the password.
    QString makeFile(const QString &name, int count, const QString &password = {}) {
        const QString p = path(name);
        if (CreateKeyFile(p) != StoreOk) return {};
        QString key = EmptyPasswordDigest;
        if (!password.isEmpty() && ChangeKeyPassword(p, key, password, key) != StoreOk) return {};
        for (int i = 1; i <= count; ++i)
            if (AppendRecord(p, key,
                             MakeRecord(QStringLiteral("r%1").arg(i), QStringLiteral("pw%1").arg(i))) !=
                StoreOk)
                return {};
        return p;
    }

    QStringList readTitles(const QString &p, const QString &password = {}, int *rc = nullptr) {
        StoreHost host;
        if (!password.isEmpty()) host.passwords << password;
        QString key;
        const int r = ReadKeyFile(p, host, key);
        if (rc) *rc = r;
        return host.titles();
    }

    static QStringList titles(int from, int to, int skip = 0) {
        QStringList out;
        for (int i = from; i <= to; ++i)
            if (i != skip) out << QStringLiteral("r%1").arg(i);
        return out;
    }

private slots:
    void cleanup() {
        SetStoreWriteHook(nullptr);
        failAtBlock = -1;
    }

    void newFileShape() {
        const QString p = path("new.qlt");
        QCOMPARE(CreateKeyFile(p), StoreOk);
        QCOMPARE(QFileInfo(p).size(), 4146);
        QCOMPARE(QFile::permissions(p) &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        const QByteArray bytes = ReadFile(p);
        QCOMPARE(bytes.left(4), QByteArray("QLT\0", 4));
        QCOMPARE(bytes.mid(21, 8), QByteArray("QLTINFO\0", 8));
        QCOMPARE(bytes[4], '\0');
        QCOMPARE(bytes[29], '\0');
        QCOMPARE(headerDigest(p), EmptyBlockDigest);

        StoreHost host;
        QString key;
        QCOMPARE(ReadKeyFile(p, host, key), StoreOk);
        QCOMPARE(host.prompts, 0);
        QCOMPARE(host.begins, 1);
        QVERIFY(host.records.empty());
        QCOMPARE(key, EmptyPasswordDigest);
    }

    void appendKeepsShapes() {
        const QString p = makeFile("append.qlt", 0);
        const PasswordRecord first = MakeRecord(QStringLiteral("标题"), QStringLiteral("密码pw"), 2);
        QCOMPARE(AppendRecord(p, EmptyPasswordDigest, first), StoreOk);
        QCOMPARE(QFileInfo(p).size(), 4146);
        QCOMPARE(ReadFile(p)[29], '\1');
        QCOMPARE(headerDigest(p), plainDigest(first));
        QCOMPARE(AppendRecord(p, EmptyPasswordDigest, MakeRecord(QStringLiteral("two"))), StoreOk);
        QCOMPARE(QFileInfo(p).size(), 8262);

        StoreHost host;
        QString key;
        QCOMPARE(ReadKeyFile(p, host, key), StoreOk);
        QCOMPARE(host.records.size(), 2u);
        QCOMPARE(host.records[0].first, 1);
        QCOMPARE(host.records[1].first, 2);
        QCOMPARE(std::memcmp(&host.records[0].second, &first, sizeof first), 0);
        QCOMPARE(SubstitutePassword(GetField(host.records[0].second.Password), false),
                 QStringLiteral("密码pw"));
        QCOMPARE(host.ends, 1);
    }

    void rewriteRecord() {
        const QString p = makeFile("rewrite.qlt", 3, QStringLiteral("k"));
        const QString key = GetKeyDigest(QStringLiteral("k"));
        const PasswordRecord r = MakeRecord(QStringLiteral("new1"));
        QCOMPARE(RewriteRecord(p, key, 1, r), StoreOk);
        QCOMPARE(headerDigest(p), plainDigest(r));
        QCOMPARE(RewriteRecord(p, key, 3, MakeRecord(QStringLiteral("new3"))), StoreOk);
        QCOMPARE(readTitles(p, QStringLiteral("k")), QStringList({"new1", "r2", "new3"}));
        PasswordRecord back;
        QCOMPARE(ReadRecord(p, key, 3, back), StoreOk);
        QCOMPARE(GetField(back.Title), QStringLiteral("new3"));
        QCOMPARE(RewriteRecord(path("missing.qlt"), key, 1, r), StoreNotFound);
        QCOMPARE(AppendRecord(path("missing.qlt"), key, r), StoreNotFound);
    }

    void passwordLifecycle() {
        const QString p = makeFile("pw.qlt", 3);
        QString key = EmptyPasswordDigest;
        QCOMPARE(ChangeKeyPassword(p, key, QStringLiteral("密码x"), key), StoreOk);
        QCOMPARE(key, GetKeyDigest(QStringLiteral("密码x")));
        QCOMPARE(ReadFile(p)[4], '\1');

        int rc = 0;
        QCOMPARE(readTitles(p, QStringLiteral("密码x"), &rc), titles(1, 3));
        QCOMPARE(rc, StoreOk);
        readTitles(p, QStringLiteral("wrong"), &rc);
        QCOMPARE(rc, StoreWrongPassword);
        StoreHost cancel;
        QString unused;
        QCOMPARE(ReadKeyFile(p, cancel, unused), StoreCancelled);
        QCOMPARE(cancel.prompts, 1);
        QCOMPARE(cancel.begins, 0);

        // The same password again rewrites every block under the same key.
        const QByteArray before = ReadFile(p);
        QCOMPARE(ChangeKeyPassword(p, key, QStringLiteral("密码x"), key), StoreOk);
        QCOMPARE(ReadFile(p), before);

        QCOMPARE(ChangeKeyPassword(p, key, QString(), key), StoreOk);
        QCOMPARE(key, EmptyPasswordDigest);
        StoreHost host;
        QCOMPARE(ReadKeyFile(p, host, unused), StoreOk);
        QCOMPARE(host.prompts, 0);
        QCOMPARE(host.titles(), titles(1, 3));
    }

    void deleteOnlyRecordUnderPassword() {
        const QString p = makeFile("only.qlt", 1, QStringLiteral("pw"));
        QVERIFY(DeleteRecord(p, GetKeyDigest(QStringLiteral("pw")), 1));
        QCOMPARE(QFileInfo(p).size(), 4146);
        QCOMPARE(ReadFile(p)[29], '\0');
        QCOMPARE(headerDigest(p), EmptyBlockDigest);
        StoreHost host;
        host.passwords << QStringLiteral("pw");
        QString key;
        QCOMPARE(ReadKeyFile(p, host, key), StoreOk);
        QCOMPARE(host.prompts, 1);
        QVERIFY(host.records.empty());
        int rc = 0;
        readTitles(p, QStringLiteral("other"), &rc);
        QCOMPARE(rc, StoreWrongPassword);
    }

    void deleteRecords_data() {
        QTest::addColumn<int>("n");
        QTest::newRow("first of 25") << 1;
        QTest::newRow("middle of 25") << 13;
        QTest::newRow("last of 25") << 25;
    }
    void deleteRecords() {
        QFETCH(int, n);
        const QString p = makeFile(QStringLiteral("del%1.qlt").arg(n), 25, QStringLiteral("pw"));
        const QString key = GetKeyDigest(QStringLiteral("pw"));
        PasswordRecord second;
        QCOMPARE(ReadRecord(p, key, 2, second), StoreOk);
        const QByteArray before = ReadFile(p);

        QVERIFY(DeleteRecord(p, key, n));
        const QByteArray after = ReadFile(p);
        QCOMPARE(after.size(), before.size() - 4116);
        QCOMPARE(readTitles(p, QStringLiteral("pw")), titles(1, 25, n));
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
        QVERIFY(DeleteRecord(p, EmptyPasswordDigest, 1));
        QCOMPARE(FileMode(p), 0640);
    }

    void readOnlyFileStaysReadOnly() {
        const QString p = makeFile("ro.qlt", 12, QStringLiteral("pw"));
        QString key = GetKeyDigest(QStringLiteral("pw"));
        QVERIFY(QFile::setPermissions(p, QFile::ReadOwner | QFile::ReadGroup));
        QCOMPARE(AppendRecord(p, key, MakeRecord(QStringLiteral("r13"))), StoreOk);
        QCOMPARE(FileMode(p), 0440);
        QCOMPARE(RewriteRecord(p, key, 2, MakeRecord(QStringLiteral("x2"))), StoreOk);
        QCOMPARE(FileMode(p), 0440);
        QVERIFY(DeleteRecord(p, key, 13));  // cut
        QCOMPARE(FileMode(p), 0440);
        QVERIFY(DeleteRecord(p, key, 1));  // moved
        QCOMPARE(FileMode(p), 0440);
        QCOMPARE(ChangeKeyPassword(p, key, QStringLiteral("new"), key), StoreOk);
        QCOMPARE(FileMode(p), 0440);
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
            QString newKey = QStringLiteral("unchanged");
            QCOMPARE(ChangeKeyPassword(p, key, QStringLiteral("other"), newKey), StoreFailure);
            QCOMPARE(newKey, QStringLiteral("unchanged"));
        } else {
            QVERIFY(!DeleteRecord(p, key, 1));
        }
        QCOMPARE(ReadFile(p), before);
        QCOMPARE(readTitles(p, QStringLiteral("pw")), titles(1, 25));
        QCOMPARE(QDir(dir.path()).entryList({name + QStringLiteral(".tmp-*")}), QStringList());
    }

    void validation_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("result");
        QByteArray valid(4146, '\0');
        std::memcpy(valid.data(), "QLT\0", 4);
        std::memcpy(valid.data() + 21, "QLTINFO\0", 8);
        QTest::newRow("4145 bytes") << valid.left(4145) << int(StoreNotAKeyFile);
        QTest::newRow("4146 bytes") << valid << int(StoreOk);
        QTest::newRow("one more block") << valid + QByteArray(4116, 'x') << int(StoreOk);
        QTest::newRow("damaged length") << valid + QByteArray(4116 * 2 + 1, 'x') << int(StoreDamaged);
        QByteArray magic = valid;
        magic[3] = 'X';
        QTest::newRow("wrong magic") << magic << int(StoreNotAKeyFile);
        QByteArray tag = valid;
        tag[28] = 'X';
        QTest::newRow("wrong tag") << tag << int(StoreNotAKeyFile);
        QByteArray tagAndLength = tag + QByteArray(5, 'x');
        QTest::newRow("wrong tag beats damaged length") << tagAndLength << int(StoreNotAKeyFile);
    }
    void validation() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, result);
        const QString p = path("validate.qlt");
        QVERIFY(WriteFile(p, bytes));
        QCOMPARE(ValidateKeyFile(p), result);
    }

    void damagedFileFailsBeforePrompt() {
        const QString p = makeFile("damaged.qlt", 2, QStringLiteral("pw"));
        QFile f(p);
        QVERIFY(f.open(QIODevice::Append));
        f.write("x");
        f.close();
        StoreHost host;
        QString key;
        QCOMPARE(ReadKeyFile(p, host, key), StoreDamaged);
        QCOMPARE(host.prompts, 0);
    }

    void alteredFirstBlock() {
        const QString p = makeFile("altered.qlt", 2);
        patchByte(p, 100, 'Z');
        int rc = 0;
        readTitles(p, {}, &rc);
        QCOMPARE(rc, StoreDamaged);
        patchByte(p, 4, 1);  // now it claims a password: any password is wrong
        StoreHost host;
        host.passwords << QStringLiteral("anything");
        QString key;
        QCOMPARE(ReadKeyFile(p, host, key), StoreWrongPassword);
        QCOMPARE(host.prompts, 1);
        QCOMPARE(key, QString());
    }

    void noRecordsFlagListsNothing() {
        const QString p = makeFile("flag.qlt", 3);
        patchByte(p, 29, 0);
        StoreHost host;
        QString key;
        QCOMPARE(ReadKeyFile(p, host, key), StoreOk);
        QVERIFY(host.records.empty());
        QCOMPARE(host.ends, 0);
    }

    void missingAndFolders() {
        StoreHost host;
        QString key;
        QCOMPARE(ReadKeyFile(path("none.qlt"), host, key), StoreNotFound);
        QCOMPARE(ReadKeyFile(dir.path(), host, key), StoreNotFound);
        QVERIFY(!FileExists(dir.path()));
        QVERIFY(!FileExists(path("none.qlt")));
        QVERIFY(!DeleteRecord(path("none.qlt"), key, 1));
        QCOMPARE(ChangeKeyPassword(path("none.qlt"), EmptyPasswordDigest, {}, key), StoreFailure);
        QCOMPARE(CreateKeyFile(dir.path()), StoreFailure);
        QCOMPARE(GetFileLength(path("none.qlt")), StoreFailure);
    }

    void attributes() {
        const QString p = path("attr.qlt");
        QVERIFY(WriteFile(p, "x"));
        QVERIFY(FileExists(p));
        QVERIFY(ClearFileAttributes(p, FileAttributeReadOnly));  // nothing to clear
        QCOMPARE(FileMode(p) & 0200, 0200);
        QVERIFY(QFile::setPermissions(p, QFile::ReadOwner));
        QVERIFY(FileExists(p));
        QVERIFY(ClearFileAttributes(p, FileAttributeReadOnly));
        QCOMPARE(FileMode(p), 0600);
        QVERIFY(!ClearFileAttributes(path("none"), FileAttributeReadOnly));
    }

    void createEmptiesAnExistingFile() {
        const QString p = makeFile("reuse.qlt", 5);
        QCOMPARE(CreateKeyFile(p), StoreOk);
        QCOMPARE(QFileInfo(p).size(), 4146);
        QCOMPARE(readTitles(p), QStringList());
    }

    void lengthLimits() {
        const QString p = path("huge.qlt");
        QVERIFY(TruncateFile(p, 0x7FFFFFFFu));
        QCOMPARE(GetFileLength(p), 0x7FFFFFFFLL);
        QVERIFY(TruncateFile(p, 0x80000000u));
        QCOMPARE(GetFileLength(p), -1);
        StoreHost host;
        QString key;
        QCOMPARE(ReadKeyFile(p, host, key), StoreTooLarge);
        QFile::remove(p);
    }

    void truncateWhileAnotherHandleIsOpen() {
        const QString p = makeFile("hold.qlt", 3);
        File hold;
        QVERIFY(hold.open(p, File::ReadWrite));
        QVERIFY(DeleteRecord(p, EmptyPasswordDigest, 3));
        QVERIFY(DeleteRecord(p, EmptyPasswordDigest, 1));
        QCOMPARE(readTitles(p), QStringList({"r2"}));
    }
};

QTEST_GUILESS_MAIN(TestKeyFile)
#include "tst_keyfile.moc"
