// The tool on sealed key files (.qlts): every command as on a classic file,
// create and convert, and the password a sealed file always keeps. Files made
// here use the least cost, so that only the tool's own new files pay for a
// calibrated derivation.

#include "files.h"
#include "store/crypto.h"
#include "store/keyfile.h"
#include "store/sealedfile.h"
#include "storehost.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace vc;

namespace {

struct Run {
    int exit = -1;
    QString out, err;
};

Run cli(const QStringList &args, const QString &input = {}) {
    QProcess p;
    p.start(QStringLiteral(VC_CLI_PATH), args);
    p.write(input.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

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
    QString file(const QString &name) const { return dir.filePath(name); }

    bool makeSealed(const QString &path, const QStringList &names, const QString &password) {
        SealedRecords records;
        for (const QString &t : names) records.append(vc::test::MakeRecord(t, QStringLiteral("pw")));
        return CreateSealedFile(path, password, records) == StoreCode::Ok;
    }

private slots:
    void initTestCase() { SetSealedCostForTests({1, 8192}); }

    void everyCommandWorksOnASealedFile() {
        const QString f = file("all.qlts");
        QVERIFY(makeSealed(f, {"a", "b", "c"}, "秘密"));
        QCOMPARE(titles(f, "秘密\n"), QStringList({"a", "b", "c"}));
        QCOMPARE(cli({"list", f}, "wrong\n").exit, 3);
        QCOMPARE(cli({"add", f, "--title", "d"}, "秘密\nrecord-pw\n").exit, 0);
        QCOMPARE(cli({"edit", f, "2", "--title", "B"}, "秘密\n").exit, 0);
        QCOMPARE(cli({"rm", f, "1", "3"}, "秘密\n").exit, 0);
        QCOMPARE(cli({"rm", f, "9"}, "秘密\n").exit, 64);
        QCOMPARE(titles(f, "秘密\n"), QStringList({"B", "d"}));
        const QString csv = file("all.csv");
        QCOMPARE(cli({"export", f, csv}, "秘密\n").exit, 0);
        QCOMPARE(cli({"import", f, csv}, "秘密\n").exit, 0);
        QCOMPARE(titles(f, "秘密\n"), QStringList({"B", "d", "B", "d"}));
        QCOMPARE(cli({"repair", f}, "秘密\n").exit, 0);
        const Run info = cli({"info", f});
        QCOMPARE(info.exit, 0);
        QVERIFY(info.out.contains("type: sealed\nkey cost: Argon2id, 1 passes, 8 KiB\nrecords: hidden\n"));
        // Nothing of the records is in the clear.
        QVERIFY(!vc::test::ReadFile(f).contains("record"));
    }

    void passwordIsKept() {
        const QString f = file("pw.qlts");
        QVERIFY(makeSealed(f, {"a"}, "old"));
        const Run removed = cli({"passwd", f}, "old\n\n\n");
        QCOMPARE(removed.exit, 7);
        QVERIFY(removed.err.contains(QStringLiteral("加密钥匙文件必须有密码")));
        QCOMPARE(cli({"passwd", f}, "wrong\nnew\nnew\n").exit, 3);
        QCOMPARE(cli({"passwd", f}, "old\nnew\nnew\n").exit, 0);
        QCOMPARE(titles(f, "new\n"), QStringList({"a"}));
        QCOMPARE(cli({"list", f}, "old\n").exit, 3);
    }

    void createAndConvert() {
        // A new sealed file asks its password twice and refuses none.
        const QString sealed = file("new.qlts");
        QCOMPARE(cli({"create", sealed}, "\n\n").exit, 7);
        QVERIFY(!QFileInfo::exists(sealed));
        QCOMPARE(cli({"create", sealed}, "one\ntwo\n").exit, 7);
        QVERIFY(!QFileInfo::exists(sealed));
        QCOMPARE(cli({"create", sealed}, "pw\npw\n").exit, 0);
        QVERIFY(cli({"info", sealed}).out.contains("type: sealed"));
        QCOMPARE(titles(sealed, "pw\n"), QStringList());

        // Classic to sealed and back.
        const QString classic = file("c.qlt");
        QCOMPARE(cli({"create", classic}).exit, 0);
        QCOMPARE(cli({"add", classic, "--title", "x", "--notes", "n"}, "\n").exit, 0);
        QCOMPARE(cli({"add", classic, "--title", "y"}, "\n").exit, 0);
        const QString out = file("c.qlts");
        QCOMPARE(cli({"convert", classic, out}, "s\ns\n").exit, 0);
        QCOMPARE(titles(out, "s\n"), QStringList({"x", "y"}));
        QCOMPARE(cli({"convert", classic, out}, "s\ns\n").exit, 7);  // exists
        QCOMPARE(cli({"convert", classic, file("nopw.qlts")}, "\n\n").exit, 7);
        const QString back = file("back.qlt");
        QCOMPARE(cli({"convert", out, back}, "s\n\n\n").exit, 0);
        QVERIFY(cli({"info", back}).out.contains("type: classic\nrecords: 2\npassword: no\n"));
        QCOMPARE(titles(back, {}), QStringList({"x", "y"}));
        QCOMPARE(cli({"convert", out, back, "--force"}, "s\nc\nc\n").exit, 0);
        QCOMPARE(titles(back, "c\n"), QStringList({"x", "y"}));
        // The records are the same, field for field.
        const Run a = cli({"list", classic, "--json", "--show-passwords"});
        const Run b = cli({"list", back, "--json", "--show-passwords"}, "c\n");
        QCOMPARE(a.out, b.out);
    }
};

QTEST_GUILESS_MAIN(TestCliSealed)
#include "tst_clisealed.moc"
