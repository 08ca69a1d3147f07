// The command-line tool end to end: real processes on real key files.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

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
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QJsonArray listJson(const QString &file, const QString &input = {}, bool show = false) {
    QStringList args{QStringLiteral("list"), file, QStringLiteral("--json")};
    if (show) args << QStringLiteral("--show-passwords");
    const Run r = cli(args, input);
    if (r.exit != 0) qWarning() << r.err;
    return QJsonDocument::fromJson(r.out.toUtf8()).array();
}

}  // namespace

class TestCli : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString file(const QString &name) const { return dir.filePath(name); }

private slots:
    void recordLifecycle() {
        const QString f = file("life.qlt");
        QCOMPARE(cli({"create", f}).exit, 0);
        QCOMPARE(QFileInfo(f).size(), 4146);
        QCOMPARE(listJson(f), QJsonArray());

        QCOMPARE(cli({"add", f, "--title", "邮箱", "--account", "me@x", "--type", "2", "--notes", "a\"b\nc"},
                     "密码ab\n")
                     .exit,
                 0);
        QCOMPARE(cli({"add", f, "--title", "bank", "--type", "银行卡"}, "\n").exit, 0);

        QJsonArray records = listJson(f);
        QCOMPARE(records.size(), 2);
        const QJsonObject first = records[0].toObject();
        QStringList keys = first.keys();
        keys.sort();
        QCOMPARE(keys, QStringList({"account", "created", "modified", "notes", "number", "password", "title",
                                    "type", "type_name", "url"}));
        QCOMPARE(first["number"].toInt(), 1);
        QCOMPARE(first["title"].toString(), QStringLiteral("邮箱"));
        QCOMPARE(first["password"].toString(), QStringLiteral("******"));  // 6 bytes in GBK
        QCOMPARE(first["type"].toInt(), 2);
        QCOMPARE(first["type_name"].toString(), QStringLiteral("E-Mail"));
        QCOMPARE(first["notes"].toString(), QStringLiteral("a\"b\nc"));
        QCOMPARE(first["created"].toString(), first["modified"].toString());
        QCOMPARE(records[1].toObject()["type"].toInt(), 4);
        QCOMPARE(records[1].toObject()["password"].toString(), QString());
        QCOMPARE(listJson(f, {}, true)[0].toObject()["password"].toString(), QStringLiteral("密码ab"));

        // Edit keeps what is not given and the created time.
        QCOMPARE(cli({"edit", f, "1", "--url", "https://x", "--password"}, "new\n").exit, 0);
        records = listJson(f, {}, true);
        QCOMPARE(records[0].toObject()["title"].toString(), QStringLiteral("邮箱"));
        QCOMPARE(records[0].toObject()["url"].toString(), QStringLiteral("https://x"));
        QCOMPARE(records[0].toObject()["password"].toString(), QStringLiteral("new"));
        QCOMPARE(records[0].toObject()["created"], first["created"]);

        const Run table = cli({"list", f});
        QCOMPARE(table.exit, 0);
        QVERIFY(table.out.contains(QStringLiteral("1\t邮箱\tme@x\t***\thttps://x\tE-Mail\ta\"b c\t")));
    }

    void removeSeveralNumbersAsBefore() {
        const QString f = file("rm.qlt");
        QCOMPARE(cli({"create", f}).exit, 0);
        for (int i = 1; i <= 5; ++i) QCOMPARE(cli({"add", f, "--title", QString::number(i)}, "\n").exit, 0);
        QCOMPARE(cli({"rm", f, "2", "4", "2"}).exit, 0);
        const QJsonArray records = listJson(f);
        QStringList titles;
        for (const auto &r : records) titles << r.toObject()["title"].toString();
        QCOMPARE(titles, QStringList({"1", "3", "5"}));
        const Run bad = cli({"rm", f, "4"});
        QCOMPARE(bad.exit, 64);
        QCOMPARE(listJson(f).size(), 3);
    }

    void keyPasswordFlow() {
        const QString f = file("pw.qlt");
        QCOMPARE(cli({"create", f}).exit, 0);
        QCOMPARE(cli({"add", f, "--title", "t"}, "p\n").exit, 0);
        // No password yet: only the new one twice.
        QCOMPARE(cli({"passwd", f}, "秘密\n秘密\n").exit, 0);
        const Run info = cli({"info", f});
        QCOMPARE(info.exit, 0);
        QVERIFY(info.out.contains(QStringLiteral("records: 1")));
        QVERIFY(info.out.contains(QStringLiteral("password: yes")));

        Run r = cli({"list", f}, "wrong\n");
        QCOMPARE(r.exit, 3);
        QCOMPARE(r.err, QStringLiteral("vellumcask-cli list: 无法打开文件: 密码错误。\n") + f + u'\n');
        QCOMPARE(cli({"list", f}).exit, 4);  // no password given: cancelled
        r = cli({"list", f}, "\n");
        QCOMPARE(r.exit, 4);
        QVERIFY(r.err.contains(QStringLiteral("密码不能为空。")));
        QCOMPARE(listJson(f, "秘密\n").size(), 1);

        r = cli({"passwd", f}, "bad\nx\nx\n");
        QCOMPARE(r.exit, 3);
        QVERIFY(r.err.contains(QStringLiteral("旧密码错误。")));
        r = cli({"passwd", f}, "秘密\nabc\nABC\n");
        QCOMPARE(r.exit, 7);
        QVERIFY(r.err.contains(QStringLiteral("两次密码输入不一致。")));
        const QString tooLong = QString(128, QChar(0x5BC6));  // 256 bytes
        r = cli({"passwd", f}, "秘密\n" + tooLong + "\n" + tooLong + "\n");
        QCOMPARE(r.exit, 7);
        QVERIFY(r.err.contains(QStringLiteral("密码最长不能超过255个字符。")));
        const QString longest = QString(127, QChar(0x5BC6)) + u'a';  // 255 bytes
        QCOMPARE(cli({"passwd", f}, "秘密\n" + longest + "\n" + longest + "\n").exit, 0);
        QCOMPARE(cli({"passwd", f}, longest + "\n\n\n").exit, 0);  // removed
        QVERIFY(cli({"info", f}).out.contains(QStringLiteral("password: no")));
        QCOMPARE(listJson(f).size(), 1);
    }

    void refusedRecordTexts() {
        const QString f = file("texts.qlt");
        QCOMPARE(cli({"create", f}).exit, 0);
        Run r = cli({"add", f}, "\n");
        QCOMPARE(r.exit, 7);
        QVERIFY(r.err.contains(QStringLiteral("至少输入一项信息。")));
        r = cli({"add", f, "--title", QString(128, QChar(0x5BC6))}, "\n");
        QCOMPARE(r.exit, 7);
        QVERIFY(r.err.contains(QStringLiteral("标题不能超过255个字符。")));
        QCOMPARE(cli({"add", f, "--title", QString(127, QChar(0x5BC6))}, "\n").exit, 0);
        QCOMPARE(cli({"add", f, "--notes", QString(1023, u'n')}, "\n").exit, 0);
        QCOMPARE(listJson(f).size(), 2);
    }

    void errorsAndExitCodes() {
        const QString missing = file("missing.qlt");
        Run r = cli({"list", missing});
        QCOMPARE(r.exit, 5);
        QCOMPARE(r.err, QStringLiteral("vellumcask-cli list: 系统找不到指定文件。\n") + missing + u'\n');

        const QString junk = file("junk.qlt");
        QFile j(junk);
        QVERIFY(j.open(QIODevice::WriteOnly));
        j.write(QByteArray(5000, 'j'));
        j.close();
        r = cli({"info", junk});
        QCOMPARE(r.exit, 1);
        QVERIFY(r.err.startsWith(QStringLiteral("vellumcask-cli info: 不是一个有效的钥匙文件。\n")));

        const QString f = file("exists.qlt");
        QCOMPARE(cli({"create", f}).exit, 0);
        QCOMPARE(cli({"add", f, "--title", "keep"}, "\n").exit, 0);
        QCOMPARE(cli({"create", f}).exit, 7);  // not replaced without --force
        QCOMPARE(listJson(f).size(), 1);
        QCOMPARE(cli({"create", f, "--force"}).exit, 0);
        QCOMPARE(listJson(f).size(), 0);

        QCOMPARE(cli({}).exit, 64);
        QCOMPARE(cli({"frobnicate"}).exit, 64);
        QCOMPARE(cli({"list"}).exit, 64);
        QCOMPARE(cli({"list", f, "--bogus"}).exit, 64);
        QCOMPARE(cli({"edit", f, "x"}).exit, 64);
        QCOMPARE(cli({"add", f, "--type", "9"}, "\n").exit, 64);
        r = cli({"--help"});
        QCOMPARE(r.exit, 0);
        QVERIFY(r.out.contains(QStringLiteral("passwd FILE")));
        for (const char *command : {"create", "info", "list", "add", "edit", "rm", "passwd"}) {
            r = cli({command, "--help"});
            QCOMPARE(r.exit, 0);
            QVERIFY(r.out.startsWith(QStringLiteral("Usage: vellumcask-cli ") + command));
        }
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
