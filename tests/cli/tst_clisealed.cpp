// The tool on sealed key files (.qlts): every command as on a classic file,
// create and convert, and the password a sealed file always keeps. Files made
// here use the least cost, so that only the tool's own new files pay for a
// calibrated derivation.

#include "files.h"
#include "store/crypto.h"
#include "store/keyfile.h"
#include "store/sealedfile.h"
#include "storehost.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

using namespace vc;

namespace {

struct Run {
    int exit = -1;
    QString out, err;
};

// Runs the tool once with these arguments and writes the input to its standard input. It then
// closes that channel, so a prompt that reads past the given lines sees end of input instead of
// waiting. It waits at most 60 seconds.
Run cli(const QStringList &args, const QString &input = {}) {
    QProcess p;
    p.start(QStringLiteral(VC_CLI_PATH), args);
    p.write(input.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Runs list with --json, using input as the password lines, and returns each record's title in the
// array's order. A failing run is only warned about. If the output is not a JSON array, the
// returned list is empty.
QStringList titles(const QString &file, const QString &input) {
    const Run r = cli({QStringLiteral("list"), file, QStringLiteral("--json")}, input);
    if (r.exit != 0) qWarning() << r.exit << r.err;
    QStringList out;
    for (const auto &v : QJsonDocument::fromJson(r.out.toUtf8()).array())
        out << v.toObject()["title"].toString();
    return out;
}

}  // namespace

class TestCliSealed : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Paths lie inside the temporary directory, which QTemporaryDir removes together with the test
    // object.
    QString file(const QString &name) const { return dir.filePath(name); }

    // Builds the file through the store library rather than the tool, so it takes the cost set in
    // initTestCase. Every record gets the record password "pw". Returns true only when
    // CreateSealedFile reports Ok.
    bool makeSealed(const QString &path, const QStringList &names, const QString &password) {
        SealedRecords records;
        for (const QString &t : names) records.append(vc::test::MakeRecord(t, QStringLiteral("pw")));
        return CreateSealedFile(path, password, records) == StoreCode::Ok;
    }

private slots:
    void initTestCase() {
        // This must run before any makeSealed call, because every file made here takes its cost
        // from this setting, which info later reports as 1 pass and 8 KiB.
        SetSealedCostForTests({1, 8192});
        // The tool's own cost is the same, so that it neither measures the
        // machine nor seals the files made here anew.
        qputenv("VELLUMCASK_SEALED_COST", "1,8");
    }

    // Walks one file through every command. Records a, b, c; then add d; then edit position 2 to
    // B, giving a, B, c, d; then remove positions 1 and 3, leaving B, d. Exporting and importing
    // appends the same two, giving B, d, B, d.
    void everyCommandWorksOnASealedFile() {
        const QString f = file("all.qlts");
        QVERIFY(makeSealed(f, {"a", "b", "c"}, "秘密"));
        QCOMPARE(titles(f, "秘密\n"), QStringList({"a", "b", "c"}));
        // A wrong password exits 3, the status the results table gives WrongPassword.
        QCOMPARE(cli({"list", f}, "wrong\n").exit, 3);
        QCOMPARE(cli({"add", f, "--title", "d"}, "秘密\nrecord-pw\n").exit, 0);
        QCOMPARE(cli({"edit", f, "2", "--title", "B"}, "秘密\n").exit, 0);
        // Both positions count from the list as it stood before removal, so removing 1 and 3 from
        // a, B, c, d leaves B and d.
        QCOMPARE(cli({"rm", f, "1", "3"}, "秘密\n").exit, 0);
        // Only two records remain, so position 9 is out of range and the command exits 64.
        QCOMPARE(cli({"rm", f, "9"}, "秘密\n").exit, 64);
        QCOMPARE(titles(f, "秘密\n"), QStringList({"B", "d"}));
        const QString csv = file("all.csv");
        QCOMPARE(cli({"export", f, csv}, "秘密\n").exit, 0);
        QCOMPARE(cli({"import", f, csv}, "秘密\n").exit, 0);
        QCOMPARE(titles(f, "秘密\n"), QStringList({"B", "d", "B", "d"}));
        QCOMPARE(cli({"repair", f}, "秘密\n").exit, 0);
        // info gets no input and still exits 0: it reports type and cost without the password, but
        // not the number of records.
        const Run info = cli({"info", f});
        QCOMPARE(info.exit, 0);
        QVERIFY(info.out.contains(
            "type: sealed\nkey cost: Argon2id, 1 passes, 8 KiB\nkey cost below the floor: yes"));
        QVERIFY(info.out.contains("\nrecords: hidden\n"));
        const Run json = cli({"info", f, "--json"});
        QCOMPARE(QJsonDocument::fromJson(json.out.toUtf8()).object()["key_below_floor"].toBool(), true);
        // Nothing of the records is in the clear.
        QVERIFY(!vc::test::ReadFile(f).contains("record"));
    }

    // Each row overwrites bytes of a freshly made file at a fixed offset with the value its name
    // describes: four bytes at offset 12, eight bytes at offset 16.
    void tamperedCostIsRefusedAtOnce_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("1000 passes") << 12 << QByteArray("\xE8\x03\x00\x00", 4);
        QTest::newRow("65 passes") << 12 << QByteArray("\x41\x00\x00\x00", 4);
        QTest::newRow("1 GiB and a byte") << 16 << QByteArray("\x01\x00\x00\x40\x00\x00\x00\x00", 8);
        QTest::newRow("4 GiB") << 16 << QByteArray("\x00\x00\x00\x00\x01\x00\x00\x00", 8);
        QTest::newRow("all the memory there is") << 16 << QByteArray(8, '\xFF');
    }
    void tamperedCostIsRefusedAtOnce() {
        // Refused as damaged before the password is even asked: no derivation.
        QFETCH(int, offset);
        QFETCH(QByteArray, value);
        const QString f = file("tampered.qlts");
        QVERIFY(makeSealed(f, {"a"}, "pw"));
        QByteArray bytes = vc::test::ReadFile(f);
        // The replaced span has the value's own length, so the file keeps its size.
        bytes.replace(offset, value.size(), value);
        QVERIFY(vc::test::WriteFile(f, bytes));
        QElapsedTimer timer;
        timer.start();
        // Two reading commands and one writing command must all refuse the file in the same way,
        // with exit 2.
        for (const QString &command :
             {QStringLiteral("list"), QStringLiteral("add"), QStringLiteral("info")}) {
            // For add, all four items are kept, giving add f --title t; for list and info, only
            // the command and the file are kept.
            const QStringList args =
                QStringList{command, f, "--title", "t"}.mid(0, command == u"add" ? 4 : 2);
            // The input does hold a password and a record line, so the absence of any prompt text
            // in the error shows the tool stopped before asking.
            const Run r = cli(args, "pw\nrecord\n");
            QCOMPARE(r.exit, 2);
            QVERIFY2(r.err.contains(QStringLiteral("该文件已经损坏。")), qPrintable(r.err));
            QVERIFY2(!r.err.contains(QStringLiteral("密码")), qPrintable(r.err));  // never asked
        }
        // The time is only logged, never asserted.
        qInfo("three commands refused in %lld ms", static_cast<long long>(timer.elapsed()));
        // Even add leaves the tampered bytes exactly as they were.
        QCOMPARE(vc::test::ReadFile(f), bytes);
    }

    // Ten rounds of eight adds, plus the first record, make 81 titles. Each title, such as r3-5,
    // is unique, so a lost or doubled record shows in the sorted comparison.
    void concurrentAddsAllLand() {
        // Eight writers at once, ten rounds: each derives its key, then waits
        // for the lock; every record lands once.
        const QString f = file("crowd.qlts");
        QVERIFY(makeSealed(f, {"first"}, "pw"));
        QStringList expected{"first"};
        int refused = 0;
        for (int round = 0; round < 10; ++round) {
            // All eight processes start before any is waited on, so they overlap. The vector keeps
            // each QProcess alive until its round ends.
            std::vector<std::unique_ptr<QProcess>> adds;
            for (int i = 0; i < 8; ++i) {
                auto p = std::make_unique<QProcess>();
                const QString title = QStringLiteral("r%1-%2").arg(round).arg(i);
                expected << title;
                p->start(QStringLiteral(VC_CLI_PATH), {"add", f, "--title", title});
                p->write("pw\nrecord\n");
                p->closeWriteChannel();
                adds.push_back(std::move(p));
            }
            for (auto &p : adds) {
                QVERIFY(p->waitForFinished(60000));
                // Any non-zero exit is counted and its error logged, so a refused writer fails the
                // test with its reason visible.
                if (p->exitCode() != 0) {
                    ++refused;
                    qWarning() << p->exitCode() << p->readAllStandardError();
                }
            }
        }
        QCOMPARE(refused, 0);
        QStringList got = titles(f, "pw\n");
        QCOMPARE(got.size(), expected.size());
        got.sort();
        expected.sort();
        QCOMPARE(got, expected);  // none lost, none twice
    }

    void weakFileIsSealedAnewByAChange() {
        // The tool's cost is another one here: the first change raises the file's.
        const QString f = file("weak.qlts");
        QVERIFY(makeSealed(f, {"a"}, "pw"));
        const QByteArray before = vc::test::ReadFile(f);
        // Only the tool's cost changes; the library still makes files at the lower cost. This way
        // the file made here is weaker than what the tool would now write.
        qputenv("VELLUMCASK_SEALED_COST", "2,16");
        QCOMPARE(cli({"list", f}, "pw\n").exit, 0);
        QCOMPARE(vc::test::ReadFile(f), before);  // reading changes nothing
        QCOMPARE(cli({"add", f, "--title", "b"}, "pw\nx\n").exit, 0);
        const QJsonObject info = QJsonDocument::fromJson(cli({"info", f, "--json"}).out.toUtf8()).object();
        // The cost is restored before the checks below, which return from the test on failure, so
        // later runs and tests get 1,8 again.
        qputenv("VELLUMCASK_SEALED_COST", "1,8");
        QCOMPARE(info["key_passes"].toInt(), 2);
        QCOMPARE(info["key_memory_kib"].toInt(), 16);
        QVERIFY(vc::test::ReadFile(f).mid(24, 16) != before.mid(24, 16));  // a fresh salt
        QCOMPARE(titles(f, "pw\n"), QStringList({"a", "b"}));
        // passwd gives the new password the raised cost as well.
        const QString g = file("weak2.qlts");
        QVERIFY(makeSealed(g, {"a"}, "pw"));
        qputenv("VELLUMCASK_SEALED_COST", "2,16");
        // The input gives the current password, then the new one twice.
        QCOMPARE(cli({"passwd", g}, "pw\nnew\nnew\n").exit, 0);
        const QJsonObject after = QJsonDocument::fromJson(cli({"info", g, "--json"}).out.toUtf8()).object();
        qputenv("VELLUMCASK_SEALED_COST", "1,8");
        QCOMPARE(after["key_passes"].toInt(), 2);
        QCOMPARE(titles(g, "new\n"), QStringList({"a"}));
    }

    void passwordIsKept() {
        const QString f = file("pw.qlts");
        QVERIFY(makeSealed(f, {"a"}, "old"));
        // The two empty lines ask for no new password, which a sealed file refuses with exit 7.
        const Run removed = cli({"passwd", f}, "old\n\n\n");
        QCOMPARE(removed.exit, 7);
        QVERIFY(removed.err.contains(QStringLiteral("加密钥匙文件必须有密码")));
        QCOMPARE(cli({"passwd", f}, "wrong\nnew\nnew\n").exit, 3);
        QCOMPARE(cli({"passwd", f}, "old\nnew\nnew\n").exit, 0);
        QCOMPARE(titles(f, "new\n"), QStringList({"a"}));
        // After the change, the old password opens the file no more.
        QCOMPARE(cli({"list", f}, "old\n").exit, 3);
    }

    void createAndConvert() {
        // A new sealed file asks its password twice and refuses none.
        const QString sealed = file("new.qlts");
        // Empty passwords are refused, and so are two differing ones. In both cases no file is
        // left behind.
        QCOMPARE(cli({"create", sealed}, "\n\n").exit, 7);
        QVERIFY(!QFileInfo::exists(sealed));
        QCOMPARE(cli({"create", sealed}, "one\ntwo\n").exit, 7);
        QVERIFY(!QFileInfo::exists(sealed));
        QCOMPARE(cli({"create", sealed}, "pw\npw\n").exit, 0);
        QVERIFY(cli({"info", sealed}).out.contains("type: sealed"));
        QCOMPARE(titles(sealed, "pw\n"), QStringList());

        // Classic to sealed and back.
        const QString classic = file("c.qlt");
        // The classic file is made and filled without a password: each add answers its prompt with
        // an empty line.
        QCOMPARE(cli({"create", classic}).exit, 0);
        QCOMPARE(cli({"add", classic, "--title", "x", "--notes", "n"}, "\n").exit, 0);
        QCOMPARE(cli({"add", classic, "--title", "y"}, "\n").exit, 0);
        const QString out = file("c.qlts");
        QCOMPARE(cli({"convert", classic, out}, "s\ns\n").exit, 0);
        QCOMPARE(titles(out, "s\n"), QStringList({"x", "y"}));
        // An existing target is refused with exit 7 unless --force is given.
        QCOMPARE(cli({"convert", classic, out}, "s\ns\n").exit, 7);  // exists
        QCOMPARE(cli({"convert", classic, file("nopw.qlts")}, "\n\n").exit, 7);
        const QString back = file("back.qlt");
        // The input is the sealed password s, then two empty lines, so the classic copy has no
        // password. info confirms this.
        QCOMPARE(cli({"convert", out, back}, "s\n\n\n").exit, 0);
        QVERIFY(cli({"info", back}).out.contains("type: classic\nrecords: 2\npassword: no\n"));
        QCOMPARE(titles(back, {}), QStringList({"x", "y"}));
        // With --force, back is overwritten, this time with the password c given twice.
        QCOMPARE(cli({"convert", out, back, "--force"}, "s\nc\nc\n").exit, 0);
        QCOMPARE(titles(back, "c\n"), QStringList({"x", "y"}));
        // The records are the same, field for field.
        const Run a = cli({"list", classic, "--json", "--show-passwords"});
        // The classic original needs no input, while back needs c. Equal JSON output, with
        // passwords shown, means the round trip kept every field.
        const Run b = cli({"list", back, "--json", "--show-passwords"}, "c\n");
        QCOMPARE(a.out, b.out);
    }
};

QTEST_GUILESS_MAIN(TestCliSealed)
#include "tst_clisealed.moc"
