// The command-line tool end to end: real processes on real key files.

#include "files.h"
#include "keyfilefixture.h"
#include "platform/codepage.h"
#include "platform/fileio.h"
#include "store/keyfile.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimeZone>

namespace {

// Drives the command-line tool as separate processes against key files in a temporary folder, and
// checks exit statuses, standard output and standard error, often byte for byte. Small helpers
// start the tool with text for standard input (cli, cliBytes, shell, cliTogether) and collect a
// Run. listJson reads a file back through the tool's own list --json, so most checks go through
// the tool rather than the store. Each private slot is a test case, the *_data slots feed rows to
// the slot of the same name, and initTestCase sets LANGUAGE to zh_CN first so the Chinese messages
// compared below hold.
struct Run {
    // Stays -1 only in a Run built without a process; every helper fills it from the process's
    // exit code.
    int exit = -1;
    // Both streams are decoded as UTF-8, which replaces bytes that are not UTF-8, so checks on raw
    // bytes use cliBytes or read the process directly.
    QString out, err;
};

// Starts the tool with args, writes input and closes standard input, so a prompt that reads past
// the given lines sees end of input instead of waiting; the wait is capped at 30 seconds.
Run cli(const QStringList &args, const QString &input = {}) {
    QProcess p;
    p.start(QStringLiteral(VC_CLI_PATH), args);
    // Buffered by QProcess and fed to the tool's pipe while waitForFinished runs.
    p.write(input.toUtf8());
    // Closing the write channel is what lets the tool see end of input; the cancelled-password
    // checks depend on that empty read rather than a hang.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Starts every command at once with its input ready: the commands race for the
// file as they would in a script that runs them in the background.
QList<Run> cliTogether(const QList<QStringList> &commands, const QString &input) {
    // The input goes through a file so every process has all of it from the start and none waits
    // on the test to write; the file is destroyed on return, after every process has finished.
    QTemporaryFile inputFile;
    // Returns an empty list when no temporary file can be opened.
    if (!inputFile.open()) return {};
    inputFile.write(input.toUtf8());
    // Flushed so the bytes are in the file before any process opens it as standard input.
    inputFile.flush();
    // unique_ptr owns each QProcess and keeps it at a fixed address while the others are started.
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList &args : commands) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->setStandardInputFile(inputFile.fileName());
        // start returns at once, so the loop launches every command before waiting on any; that is
        // what makes them race for the key file.
        processes.back()->start(QStringLiteral(VC_CLI_PATH), args);
    }
    QList<Run> runs;
    // Results come back in the order the commands were given, not the order they finished; callers
    // that need the winner sort by exit status.
    for (auto &p : processes) {
        p->waitForFinished(30000);
        runs.append({p->exitCode(), QString::fromUtf8(p->readAllStandardOutput()),
                     QString::fromUtf8(p->readAllStandardError())});
    }
    return runs;
}

// Runs a shell command line with the tool as $0: for arguments that are bytes
// rather than text.
Run shell(const QString &commandLine) {
    QProcess p;
    // With sh -c the word after the command line becomes $0, so the command line calls the tool as
    // "$0"; printf inside it can then build argument bytes that a QString could not carry.
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), commandLine, QStringLiteral(VC_CLI_PATH)});
    // Standard input is closed at once: what a shell command reads comes from inside the command
    // line, such as a printf piped into the tool.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The bytes a command writes to standard output, unconverted.
QByteArray cliBytes(const QStringList &args, const QString &input, int *exit = nullptr) {
    QProcess p;
    p.start(QStringLiteral(VC_CLI_PATH), args);
    p.write(input.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(30000);
    if (exit) *exit = p.exitCode();
    return p.readAllStandardOutput();
}

// Lists file as a JSON array through the tool; input carries the key password line when the file
// has one, and show adds --show-passwords so the password field holds the text rather than the
// mask.
QJsonArray listJson(const QString &file, const QString &input = {}, bool show = false) {
    QStringList args{QStringLiteral("list"), file, QStringLiteral("--json")};
    if (show) args << QStringLiteral("--show-passwords");
    const Run r = cli(args, input);
    // A failed list is only logged here: the array parsed from its output is then empty, and the
    // caller's size or field check fails instead.
    if (r.exit != 0) qWarning() << r.err;
    // fromJson of text that is not a JSON array yields an empty array, so a failed run reads like
    // a file of no records.
    return QJsonDocument::fromJson(r.out.toUtf8()).array();
}

}  // namespace

// Holds one temporary folder for the whole run; cases use their own file names in it, and a few
// data-driven slots reuse one file across their rows.
class TestCli : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Path of name inside the run's temporary folder, which is removed with the test object.
    QString file(const QString &name) const { return dir.filePath(name); }
    // A CSV text file of the header and one record, to import.
    static bool oneRecordCsv(const QString &path) {
        // The text goes through vc::ToAnsi, the same encoding the tool's plain export writes and
        // import reads without --from; the type column holds a type name and the last field is an
        // empty quoted text.
        return vc::test::WriteFile(
            path, vc::ToAnsi(QStringLiteral("标题,账号,密码,网址,类型,备注,创建时间,修改时间\r\n"
                                            "a,b,c,d,网站信息,e,,\"\"\r\n")));
    }

private slots:
    // The tool speaks Chinese here, whatever the environment of the run
    // (language() sets its own).
    void initTestCase() { qputenv("LANGUAGE", "zh_CN"); }

    // Creates a file, adds two records, and checks the fields of list --json, the password mask,
    // an edit that keeps what it is not given, and the tab-separated table; record numbers are
    // 1-based.
    void recordLifecycle() {
        const QString f = file("life.qlt");
        QCOMPARE(cli({"create", f}).exit, 0);
        // A fresh key file has this size; infoReadsAFileAWriterHolds sees the same size after one
        // record and a password are added.
        QCOMPARE(QFileInfo(f).size(), 4146);
        QCOMPARE(listJson(f), QJsonArray());

        // The record password is the one line of standard input; --type 2 lists below as the name
        // E-Mail, and the notes hold a quote and a newline that JSON must escape.
        QCOMPARE(cli({"add", f, "--title", "邮箱", "--account", "me@x", "--type", "2", "--notes", "a\"b\nc"},
                     "密码ab\n")
                     .exit,
                 0);
        // The type is given by name, and the empty line stores an empty password, which lists as
        // an empty text instead of the mask.
        QCOMPARE(cli({"add", f, "--title", "bank", "--type", "银行卡"}, "\n").exit, 0);

        QJsonArray records = listJson(f);
        QCOMPARE(records.size(), 2);
        const QJsonObject first = records[0].toObject();
        // Sorted before comparing so the check does not hang on key order; the list pins every
        // field list --json writes.
        QStringList keys = first.keys();
        keys.sort();
        QCOMPARE(keys, QStringList({"account", "created", "created_iso", "modified", "modified_iso", "notes",
                                    "number", "password", "title", "type", "type_name", "url"}));
        QCOMPARE(first["number"].toInt(), 1);
        QCOMPARE(first["title"].toString(), QStringLiteral("邮箱"));
        // A hidden password tells nothing of its length (6 bytes in GBK here).
        QCOMPARE(first["password"].toString(), QStringLiteral("********"));
        QCOMPARE(first["type"].toInt(), 2);
        QCOMPARE(first["type_name"].toString(), QStringLiteral("E-Mail"));
        QCOMPARE(first["notes"].toString(), QStringLiteral("a\"b\nc"));
        // A new record has equal created and modified times.
        QCOMPARE(first["created"].toString(), first["modified"].toString());
        // The type name given to the second add was stored as code 4.
        QCOMPARE(records[1].toObject()["type"].toInt(), 4);
        QCOMPARE(records[1].toObject()["password"].toString(), QString());
        // With --show-passwords the stored password comes back as typed.
        QCOMPARE(listJson(f, {}, true)[0].toObject()["password"].toString(), QStringLiteral("密码ab"));

        // Edit keeps what is not given and the created time.
        QCOMPARE(cli({"edit", f, "1", "--url", "https://x", "--password"}, "new\n").exit, 0);
        // Listed with passwords shown, to see that --password without a value read the new
        // password from standard input.
        records = listJson(f, {}, true);
        QCOMPARE(records[0].toObject()["title"].toString(), QStringLiteral("邮箱"));
        QCOMPARE(records[0].toObject()["url"].toString(), QStringLiteral("https://x"));
        QCOMPARE(records[0].toObject()["password"].toString(), QStringLiteral("new"));
        QCOMPARE(records[0].toObject()["created"], first["created"]);

        const Run table = cli({"list", f});
        QCOMPARE(table.exit, 0);
        // In the table the newline in the notes becomes a space, fields are separated by tabs, and
        // the password stays masked without --show-passwords.
        QVERIFY(table.out.contains(QStringLiteral("1\t邮箱\tme@x\t********\thttps://x\tE-Mail\ta\"b c\t")));
    }

    // rm takes several numbers at once; they refer to the records as numbered before the removal,
    // so removing 2 and 4 from records 1 to 5 leaves 1, 3 and 5.
    void removeSeveralNumbersAsBefore() {
        const QString f = file("rm.qlt");
        QCOMPARE(cli({"create", f}).exit, 0);
        for (int i = 1; i <= 5; ++i) QCOMPARE(cli({"add", f, "--title", QString::number(i)}, "\n").exit, 0);
        // The repeated 2 counts once and is not an error.
        QCOMPARE(cli({"rm", f, "2", "4", "2"}).exit, 0);
        const QJsonArray records = listJson(f);
        QStringList titles;
        for (const auto &r : records) titles << r.toObject()["title"].toString();
        QCOMPARE(titles, QStringList({"1", "3", "5"}));
        // Record 4 no longer exists in a file of three records: status 64 and the file keeps its
        // three records.
        const Run bad = cli({"rm", f, "4"});
        QCOMPARE(bad.exit, 64);
        QCOMPARE(listJson(f).size(), 3);
    }

    // Walks the key password through being set, checked on open, changed and removed, the tool
    // reading each answer as one line of standard input.
    void keyPasswordFlow() {
        const QString f = file("pw.qlt");
        QCOMPARE(cli({"create", f}).exit, 0);
        QCOMPARE(cli({"add", f, "--title", "t"}, "p\n").exit, 0);
        // No password yet: only the new one twice.
        QCOMPARE(cli({"passwd", f}, "秘密\n秘密\n").exit, 0);
        const Run info = cli({"info", f});
        QCOMPARE(info.exit, 0);
        // info needs no password, so it is run without input.
        QVERIFY(info.out.contains(QStringLiteral("records: 1")));
        QVERIFY(info.out.contains(QStringLiteral("password: yes")));

        Run r = cli({"list", f}, "wrong\n");
        QCOMPARE(r.exit, 3);
        // A failure prints the command name and message on one line, then the file's path on the
        // next.
        QCOMPARE(r.err, QStringLiteral("vellumcask-cli list: 无法打开文件: 密码错误。\n") + f + u'\n');
        QCOMPARE(cli({"list", f}).exit, 4);  // no password given: cancelled
        // An empty line is a given but empty password: still status 4, with a message of its own.
        r = cli({"list", f}, "\n");
        QCOMPARE(r.exit, 4);
        QVERIFY(r.err.contains(QStringLiteral("密码不能为空。")));
        QCOMPARE(listJson(f, "秘密\n").size(), 1);

        // With a password set, passwd reads the old one first; a wrong old password fails with 3
        // before the new lines are compared.
        r = cli({"passwd", f}, "bad\nx\nx\n");
        QCOMPARE(r.exit, 3);
        QVERIFY(r.err.contains(QStringLiteral("旧密码错误。")));
        // The old password is right but the two new lines differ in case: status 7.
        r = cli({"passwd", f}, "秘密\nabc\nABC\n");
        QCOMPARE(r.exit, 7);
        QVERIFY(r.err.contains(QStringLiteral("两次密码输入不一致。")));
        // The same two-byte character 128 times: one byte past the limit.
        const QString tooLong = QString(128, QChar(0x5BC6));  // 256 bytes
        r = cli({"passwd", f}, "秘密\n" + tooLong + "\n" + tooLong + "\n");
        QCOMPARE(r.exit, 7);
        QVERIFY(r.err.contains(QStringLiteral("密码最长不能超过255个字符。")));
        const QString longest = QString(127, QChar(0x5BC6)) + u'a';  // 255 bytes
        // The limit counts stored bytes, not characters: 127 two-byte characters and one ASCII
        // letter make exactly 255 and are taken.
        QCOMPARE(cli({"passwd", f}, "秘密\n" + longest + "\n" + longest + "\n").exit, 0);
        // The old password, then two empty new lines: an empty new password takes the key password
        // away instead of being refused.
        QCOMPARE(cli({"passwd", f}, longest + "\n\n\n").exit, 0);  // removed
        QVERIFY(cli({"info", f}).out.contains(QStringLiteral("password: no")));
        // The record survives every password change.
        QCOMPARE(listJson(f).size(), 1);
    }

    // add refuses a record with no field at all and a title over the byte limit; a title of 254
    // bytes and notes of 1023 characters are taken.
    void refusedRecordTexts() {
        const QString f = file("texts.qlt");
        QCOMPARE(cli({"create", f}).exit, 0);
        // No field options and an empty password line: nothing to store, status 7.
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

    // Exit statuses by cause: a missing file 5, a file that is not a key file 1, an existing
    // target for create 7, usage errors 64, help 0.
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
        // 5000 filler bytes make no key file: info, which asks no password, fails with status 1.
        r = cli({"info", junk});
        QCOMPARE(r.exit, 1);
        QVERIFY(r.err.startsWith(QStringLiteral("vellumcask-cli info: 不是一个有效的钥匙文件。\n")));

        const QString f = file("exists.qlt");
        QCOMPARE(cli({"create", f}).exit, 0);
        QCOMPARE(cli({"add", f, "--title", "keep"}, "\n").exit, 0);
        QCOMPARE(cli({"create", f}).exit, 7);  // not replaced without --force
        QCOMPARE(listJson(f).size(), 1);
        // --force replaces the file with an empty one, so its record is gone.
        QCOMPARE(cli({"create", f, "--force"}).exit, 0);
        QCOMPARE(listJson(f).size(), 0);

        // No command, an unknown command, no file, an unknown option, a record number that is no
        // number, a type code out of range: each is a usage error.
        QCOMPARE(cli({}).exit, 64);
        QCOMPARE(cli({"frobnicate"}).exit, 64);
        QCOMPARE(cli({"list"}).exit, 64);
        QCOMPARE(cli({"list", f, "--bogus"}).exit, 64);
        QCOMPARE(cli({"edit", f, "x"}).exit, 64);
        QCOMPARE(cli({"add", f, "--type", "9"}, "\n").exit, 64);
        r = cli({"--help"});
        QCOMPARE(r.exit, 0);
        QVERIFY(r.out.contains(QStringLiteral("passwd 文件")));
        // Each of these commands prints its own usage on --help, on standard output, with status
        // 0.
        for (const char *command :
             {"create", "info", "list", "export", "import", "add", "edit", "rm", "passwd"}) {
            r = cli({command, "--help"});
            QCOMPARE(r.exit, 0);
            QVERIFY(r.out.startsWith(QStringLiteral("用法：vellumcask-cli ") + command));
        }
    }

    // Titles of f's records in list order; input gives the key password when f has one.
    QStringList titles(const QString &f, const QString &input = {}) {
        QStringList out;
        for (const auto &r : listJson(f, input)) out << r.toObject()["title"].toString();
        return out;
    }

    // Writers take turns: no change is lost, and a change that no longer fits
    // the file is refused with a clear message.
    void concurrentWriters() {
        // Three trials, since a race may or may not overlap in one run; each trial has its own
        // file.
        for (int trial = 0; trial < 3; ++trial) {
            const QString f = file(QStringLiteral("race%1.qlt").arg(trial));
            QCOMPARE(cli({"create", f}).exit, 0);
            // A key password k, so every racing command reads a password line before it changes
            // anything.
            QCOMPARE(cli({"passwd", f}, "k\nk\n").exit, 0);
            QList<QStringList> adds;
            for (int i = 1; i <= 8; ++i) adds << QStringList{"add", f, "--title", QString::number(i)};
            // Each add reads k and then an empty record password; all eight must succeed, none
            // being turned away by another holding the file.
            for (const Run &r : cliTogether(adds, "k\n\n")) QCOMPARE(r.exit, 0);
            QStringList added = titles(f, "k\n");
            // Sorted because the adds land in whatever order they got the file.
            added.sort();
            QCOMPARE(added, QStringList({"1", "2", "3", "4", "5", "6", "7", "8"}));

            // Two removals of record 2: each removes the record 2 it finds.
            QList<Run> runs = cliTogether({{"rm", f, "2"}, {"rm", f, "2"}}, "k\n");
            QCOMPARE(runs[0].exit, 0);
            QCOMPARE(runs[1].exit, 0);
            // Eight became six: each removal found a record 2, the second one removing what had
            // been record 3.
            QCOMPARE(titles(f, "k\n").size(), 6);
            // Two removals of the last record: the second finds no record 6.
            runs = cliTogether({{"rm", f, "6"}, {"rm", f, "6"}}, "k\n");
            // Sorted by exit status so the successful run comes first, whichever process it was.
            std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.exit < b.exit; });
            QCOMPARE(runs[0].exit, 0);
            QCOMPARE(runs[1].exit, 64);
            // After the first removal the file has five records, so the second finds no record 6;
            // its message names the number and then the file.
            QCOMPARE(runs[1].err, QStringLiteral("vellumcask-cli rm: 没有这个记录: 6\n") + f + u'\n');
            QCOMPARE(titles(f, "k\n").size(), 5);
            // An add and a removal at once: both land.
            runs = cliTogether({{"add", f, "--title", "late"}, {"rm", f, "1"}}, "k\n\n");
            QCOMPARE(runs[0].exit, 0);
            QCOMPARE(runs[1].exit, 0);
            const QStringList after = titles(f, "k\n");
            // Five before, one added, one removed: still five, with late among them.
            QCOMPARE(after.size(), 5);
            QVERIFY(after.contains(QStringLiteral("late")));
        }
    }

    // A file another program keeps open (as the window does) is not changed;
    // the writer says so after a short wait.
    void heldFileIsNotChanged() {
        // A KeyFileHold in this process plays the other program; while it is open, writing
        // commands exit 8 and the file's bytes stay as they were.
        const QString f = file(QStringLiteral("held.qlt"));
        QCOMPARE(cli({"create", f}).exit, 0);
        vc::KeyFileHold hold;
        QCOMPARE(hold.open(f), vc::StoreCode::Ok);
        // The bytes before any attempt, to show the refused add and import wrote nothing.
        const QByteArray before = vc::test::ReadFile(f);
        const Run r = cli({"add", f, "--title", "x"}, "\n");
        QCOMPARE(r.exit, 8);
        QCOMPARE(r.err,
                 QStringLiteral("vellumcask-cli add: 钥匙文件正被其他程序使用，请稍后再试。\n") + f + u'\n');
        QFile in(f);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), before);
        const QString csv = file(QStringLiteral("held.csv"));
        QVERIFY(oneRecordCsv(csv));
        // import is refused the same way, with status 8.
        QCOMPARE(cli({"import", f, csv}).exit, 8);
        QCOMPARE(vc::test::ReadFile(f), before);
        QCOMPARE(cli({"info", f}).exit, 0);  // reading is fine
        hold.close();
        // Once the hold is closed the same add goes through.
        QCOMPARE(cli({"add", f, "--title", "x"}, "\n").exit, 0);
    }

    // Waits until a command holds the file (nobody else can read-lock it).
    // A key file of one record under the password "pw".
    static bool makeOneRecordFile(const QString &f) {
        // Creates the file, adds record one with an empty password and sets the key password pw;
        // the chain stops at the first step that does not exit 0.
        return cli({"create", f}).exit == 0 && cli({"add", f, "--title", "one"}, "\n").exit == 0 &&
               cli({"passwd", f}, "pw\npw\n").exit == 0;
    }
    // Starts command on f (the file goes after the command's name) and waits
    // until it holds the file, at its password prompt.
    static bool startHolding(QProcess &p, QStringList command, const QString &f) {
        // The data rows list the command name first and its options after it; the file goes
        // between them.
        command.insert(1, f);
        p.start(QStringLiteral(VC_CLI_PATH), command);
        // Waits in two steps, until the command holds a lock on f and then until it sits reading
        // standard input; either wait gives up after two minutes and reports false.
        return p.waitForStarted() && waitUntilHeld(f) && waitUntilReadingInput(p.processId());
    }
    // Holding the file comes before the command's checks of it; only once it
    // waits for its input on standard input has it made them all.
    static bool waitUntilReadingInput(qint64 pid) {
        // /proc/PID/syscall gives the system call a process is blocked in, its number first and
        // then its arguments in hex; a read on descriptor 0 is the wait for the key password.
        QFile state(QStringLiteral("/proc/%1/syscall").arg(pid));
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 120000) {
            // Where the file cannot be opened the state is unknown, and the wait ends as if the
            // command were reading.
            if (!state.open(QIODevice::ReadOnly)) return true;  // not told here: go on as before
            const QList<QByteArray> fields = state.readAll().trimmed().split(' ');
            state.close();
            // fields[1] is the first argument, the descriptor, printed as 0x0 for standard input.
            if (fields.size() >= 2 && fields[0] == QByteArray::number(SYS_read) && fields[1] == "0x0")
                return true;
            // qWait keeps the event loop turning between looks.
            QTest::qWait(10);
        }
        return false;
    }
    static bool waitUntilHeld(const QString &f) {
        // A descriptor of this process's own on the same file, to probe for the command's lock.
        vc::File probe;
        // A file that cannot be opened for reading counts as never held.
        if (!probe.open(f, vc::File::ReadOnly)) return false;
        // Under the sanitizers on a busy machine a start can take long; going
        // on before the command has the file would change it before it is read.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 120000) {
            // A shared lock refused at once (timeout 0) means a writer holds the file.
            if (!probe.lock(vc::File::Shared, 0)) return true;
            // A shared lock that was granted is released straight away, so the probe never holds
            // the file against the command it waits for.
            probe.lock(vc::File::Unlocked, 0);
            QTest::qWait(10);
        }
        return false;
    }

    // The key file is moved away while a command waits for its password: the
    // message names the command's own operation.
    void fileMovedAwayNamesTheOperation_data() {
        // Each row: the command with its options, the lines for its prompts with the key password
        // first, and the message after the command's name.
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("message");
        // add reads the key password and then the record's, hence two lines.
        QTest::newRow("add") << QStringList{"add", "--title", "x"} << QStringLiteral("pw\n\n")
                             << QStringLiteral("添加失败。找不到指定文件。");
        QTest::newRow("edit") << QStringList{"edit", "1", "--title", "y"} << QStringLiteral("pw\n")
                              << QStringLiteral("修改失败。找不到指定文件。");
        QTest::newRow("rm") << QStringList{"rm", "1"} << QStringLiteral("pw\n")
                            << QStringLiteral("删除失败。找不到指定文件。");
        // passwd reads the old password and then the new one twice.
        QTest::newRow("passwd") << QStringList{"passwd"} << QStringLiteral("pw\nnew\nnew\n")
                                << QStringLiteral("修改密码失败。找不到指定文件。");
        // The CSV to import lies in the shared folder, apart from the key file that is moved.
        const QString csv = file(QStringLiteral("moved.csv"));
        QVERIFY(oneRecordCsv(csv));
        QTest::newRow("import") << QStringList{"import", csv} << QStringLiteral("pw\n")
                                << QStringLiteral("导入失败。找不到指定文件。");
    }
    // Renames the key file while the command waits at its prompt, then answers it: the command
    // exits 5 with a message naming its operation and the old path, and the moved file keeps its
    // bytes.
    void fileMovedAwayNamesTheOperation() {
        QFETCH(QStringList, command);
        QFETCH(QString, input);
        QFETCH(QString, message);
        // A file per command, so rows do not share one.
        const QString f = file(QStringLiteral("moving-%1.qlt").arg(command[0]));
        QVERIFY(makeOneRecordFile(f));
        QProcess p;
        QVERIFY2(startHolding(p, command, f), "the command never took the file");
        const QString moved = f + QStringLiteral(".moved");
        // rename keeps the same file under a new name, so the command's open descriptor still
        // reaches it; only the path it was given is gone.
        QVERIFY(::rename(QFile::encodeName(f).constData(), QFile::encodeName(moved).constData()) == 0);
        // Read before the command goes on, to show afterwards that nothing was written to the
        // moved file.
        const QByteArray bytes = vc::test::ReadFile(moved);
        p.write(input.toUtf8());
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 5);
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
                 QStringLiteral("vellumcask-cli %1: ").arg(command[0]) + message + u'\n' + f + u'\n');
        // The command did not make a new file at the old path.
        QVERIFY(!QFileInfo::exists(f));
        QCOMPARE(vc::test::ReadFile(moved), bytes);
    }

    // On a read-only bind mount the key file opens for reading only; a write
    // then says that the file system is read-only.
    void readOnlyMount_data() {
        // Rows of commands that would write the key file; the CSV for import lies outside the
        // folder made read-only so it can still be read.
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("exactWords");  // rm and passwd make a copy first, and may say why it failed
        const QString csv = file(QStringLiteral("read-only.csv"));  // outside the read-only folder
        QVERIFY(oneRecordCsv(csv));
        QTest::newRow("add") << QStringList{"add", "--title", "x"} << QStringLiteral("\n") << true;
        // edit reads no input here: the file has no key password and no new record password is
        // asked for.
        QTest::newRow("edit") << QStringList{"edit", "1", "--title", "y"} << QString() << true;
        QTest::newRow("import") << QStringList{"import", csv} << QString() << true;
        QTest::newRow("rm") << QStringList{"rm", "1"} << QString() << false;
        QTest::newRow("passwd") << QStringList{"passwd"} << QStringLiteral("new\nnew\n") << false;
    }
    // Runs the command in a new mount namespace where the key file's folder is bound read-only
    // onto itself; the command must exit 7 and leave the file's bytes as they were.
    void readOnlyMount() {
        QFETCH(QStringList, command);
        QFETCH(QString, input);
        QFETCH(bool, exactWords);
        // A folder of its own, so only it is made read-only.
        QTemporaryDir folder;
        const QString f = folder.filePath(QStringLiteral("k.qlt"));
        QCOMPARE(cli({"create", f}).exit, 0);
        QCOMPARE(cli({"add", f, "--title", "one"}, "\n").exit, 0);
        const QByteArray before = vc::test::ReadFile(f);
        // The folder bound read-only over itself, in a mount namespace of the
        // command's own (a user namespace too where the tests do not run as root).
        QStringList args;
        // Without root, --map-root-user maps the test user to root in a new user namespace, which
        // is what permits the mounts there.
        if (::geteuid() != 0) args << "--map-root-user";
        // sh runs both mounts on $1, the folder, exits 99 if either fails, then drops the folder
        // with shift and execs the tool with the remaining words.
        args << "--mount"
             << "/bin/sh"
             << "-c"
             << "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" || exit 99\nshift; exec \"$@\""
             << "sh" << folder.path() << VC_CLI_PATH << command[0] << f;
        // The command's options follow the key file.
        args += command.mid(1);
        QProcess p;
        p.start(QStringLiteral("unshare"), args);
        // unshare that does not start is not installed: the case is skipped, not failed.
        if (!p.waitForStarted()) QSKIP("no unshare(1) here");
        p.write(input.toUtf8());
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // 99 from the script or a message of unshare's own means no namespace or mount could be
        // made here: skipped.
        if (p.exitCode() == 99 || err.startsWith(QStringLiteral("unshare:")))
            QSKIP("no read-only bind mount can be made here");
        QCOMPARE(p.exitCode(), 7);
        // Checked for every row, those without fixed wording included.
        QVERIFY2(!err.contains(QStringLiteral("Bad file descriptor")), qPrintable(err));
        if (exactWords)
            QCOMPARE(err,
                     QStringLiteral("vellumcask-cli %1: 文件系统是只读的，无法写入。\n").arg(command[0]) + f +
                         u'\n');
        // No row changes the file's bytes.
        QCOMPARE(vc::test::ReadFile(f), before);
    }

    // info only reads: a file that a writer holds (here for as long as it
    // likes, as a command waiting at its prompt does) is read all the same.
    void infoReadsAFileAWriterHolds() {
        // Takes an exclusive lock through vc::File directly, as a writer waiting at its prompt
        // holds it, then runs info, which must still read the whole file with nothing on standard
        // error.
        const QString f = file(QStringLiteral("info-held.qlt"));
        QCOMPARE(cli({"create", f}).exit, 0);
        QCOMPARE(cli({"add", f, "--title", "one"}, "\n").exit, 0);
        QCOMPARE(cli({"passwd", f}, "pw\npw\n").exit, 0);
        vc::File writer;
        QVERIFY(writer.open(f, vc::File::ReadWrite));
        // Timeout 0: the lock must be granted at once, the file being free.
        QVERIFY(writer.lock(vc::File::Exclusive, 0));
        const Run r = cli({"info", f});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exit, 0);
        // The whole output is compared: path, the fixed size, the type, one record and a password,
        // a line each.
        QCOMPARE(r.out,
                 QStringLiteral("path: %1\nsize: 4146\ntype: classic\nrecords: 1\npassword: yes\n").arg(f));
    }

    // The file is replaced while the command waits for its password: it
    // changes nothing and says so.
    void fileReplacedDuringThePrompt_data() {
        // Rows of writing commands and their prompt lines; each must give the one message for a
        // changed file.
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("input");
        QTest::newRow("add") << QStringList{"add", "--title", "x"} << QStringLiteral("pw\n\n");
        QTest::newRow("passwd") << QStringList{"passwd"} << QStringLiteral("pw\nnew\nnew\n");
        QTest::newRow("rm") << QStringList{"rm", "1"} << QStringLiteral("pw\n");
        QTest::newRow("edit") << QStringList{"edit", "1", "--title", "y"} << QStringLiteral("pw\n");
        const QString csv = file(QStringLiteral("swap.csv"));
        QVERIFY(oneRecordCsv(csv));
        QTest::newRow("import") << QStringList{"import", csv} << QStringLiteral("pw\n");
    }
    // Replaces the path with another key file while the command waits at its prompt: the command
    // finds the change, exits 9, and the replacement keeps its bytes.
    void fileReplacedDuringThePrompt() {
        QFETCH(QStringList, command);
        QFETCH(QString, input);
        const QString f = file(QStringLiteral("swapped-%1.qlt").arg(command[0]));
        const QString other = file(QStringLiteral("other-%1.qlt").arg(command[0]));
        // Both files are valid and take the password pw, so the input answers the prompt whichever
        // file the command ends up reading.
        QVERIFY(makeOneRecordFile(f) && makeOneRecordFile(other));
        QProcess p;
        QVERIFY2(startHolding(p, command, f), "the command never took the file");
        // rename over f replaces the path in one step while the command still has the old file
        // open.
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(f).constData()) == 0);
        QFile replacement(f);
        QVERIFY(replacement.open(QIODevice::ReadOnly));
        // The replacement's bytes, to show the command wrote nothing to it.
        const QByteArray bytes = replacement.readAll();

        p.write(input.toUtf8());
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 9);
        QCOMPARE(
            QString::fromUtf8(p.readAllStandardError()),
            QStringLiteral("vellumcask-cli %1: 钥匙文件已被其他程序修改，请重新打开。\n").arg(command[0]) +
                f + u'\n');
        QFile after(f);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
    }

    // add and edit with --json read one JSON object from standard input, which may span lines,
    // before the password lines; objects that break a rule are refused as usage errors.
    void jsonFields() {
        const QString f = file(QStringLiteral("json.qlt"));
        QCOMPARE(cli({"create", f}).exit, 0);
        QCOMPARE(cli({"passwd", f}, "k\nk\n").exit, 0);
        // The object (over several lines), then the key password, then the record's.
        const QString object = QStringLiteral(
            "\n{\"title\": \"银行 {卡}\",\n \"account\": \"6222 0000\", \"notes\": \"a \\\"b\\\"\\nc\",\n "
            "\"type\": 4}\n");
        // The object, then k for the key password, then secret for the record's.
        Run r = cli({"add", f, "--json"}, object + "k\nsecret\n");
        QCOMPARE(r.exit, 0);
        QJsonObject rec = listJson(f, "k\n", true)[0].toObject();
        QCOMPARE(rec["title"].toString(), QStringLiteral("银行 {卡}"));
        QCOMPARE(rec["account"].toString(), QStringLiteral("6222 0000"));
        QCOMPARE(rec["notes"].toString(), QStringLiteral("a \"b\"\nc"));
        QCOMPARE(rec["type"].toInt(), 4);
        QCOMPARE(rec["password"].toString(), QStringLiteral("secret"));

        // edit --json changes only the keys given, takes a type's name for type, and with
        // --password reads the new record password after the key password.
        r = cli({"edit", f, "1", "--json", "--password"},
                "{\"url\": \"https://bank\", \"type\": \"E-Mail\"}\nk\nnew\n");
        QCOMPARE(r.exit, 0);
        rec = listJson(f, "k\n", true)[0].toObject();
        QCOMPARE(rec["url"].toString(), QStringLiteral("https://bank"));
        // The name E-Mail maps to code 2, as --type 2 listed as E-Mail in recordLifecycle.
        QCOMPARE(rec["type"].toInt(), 2);
        // The title from the add stays.
        QCOMPARE(rec["title"].toString(), QStringLiteral("银行 {卡}"));
        QCOMPARE(rec["password"].toString(), QStringLiteral("new"));

        // A password key, an unknown key, a title that is no text, a type out of range, an array,
        // text after the object, an unclosed object, no input at all, and --json with a field
        // option.
        const QList<QPair<QStringList, QString>> refused = {
            {{"add", f, "--json"}, "{\"title\": \"t\", \"password\": \"p\"}\nk\n\n"},
            {{"add", f, "--json"}, "{\"colour\": \"red\"}\nk\n\n"},
            {{"add", f, "--json"}, "{\"title\": 5}\nk\n\n"},
            {{"add", f, "--json"}, "{\"type\": 9}\nk\n\n"},
            {{"add", f, "--json"}, "[1, 2]\nk\n\n"},
            {{"add", f, "--json"}, "{\"title\": \"t\"} {}\nk\n\n"},
            {{"add", f, "--json"}, "{\"title\": \"t\"\n"},
            {{"add", f, "--json"}, ""},
            {{"add", f, "--json", "--title", "t"}, "{}\nk\n\n"},
        };
        // Each is a usage error from add; afterwards the file still has its one record.
        for (const auto &[args, input] : refused) {
            r = cli(args, input);
            QVERIFY2(r.exit == 64, qPrintable(input));
            QVERIFY2(r.err.startsWith(QStringLiteral("vellumcask-cli add: ")), qPrintable(r.err));
        }
        QCOMPARE(listJson(f, "k\n").size(), 1);
    }

    // What would be stored other than given is refused as a usage error that
    // names the key: a type that is no whole code from 0 to 5 nor a type's
    // name, a text holding NUL (a field ends at its first NUL), a key given
    // twice (the parser would keep one of them silently).
    void jsonRefusesWhatWouldBeStoredChanged_data() {
        // Each row: extra arguments for add, its standard input, and the key the first error line
        // must name.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("named");
        const QStringList json{"--json"};
        QTest::newRow("type 1.5") << json << "{\"type\": 1.5}"
                                  << "type";
        // A whole number only in the sense of a double, far outside 0 to 5.
        QTest::newRow("type 1e308") << json << "{\"type\": 1e308}"
                                    << "type";
        QTest::newRow("type -1") << json << "{\"type\": -1}"
                                 << "type";
        QTest::newRow("type 6") << json << "{\"type\": 6}"
                                << "type";
        QTest::newRow("type \"2.5\"") << json << "{\"type\": \"2.5\"}"
                                      << "type";
        QTest::newRow("type \"abc\"") << json << "{\"type\": \"abc\", \"title\": \"t\"}"
                                      << "type";
        QTest::newRow("type \"3abc\"") << json << "{\"type\": \"3abc\", \"title\": \"t\"}"
                                       << "type";
        QTest::newRow("type, a name the program does not know")
            << json << "{\"type\": \"电子邮箱\", \"title\": \"t\"}"
            << "type";
        // The same rule holds for --type on the command line, without --json.
        QTest::newRow("--type abc") << QStringList{"--type", "abc", "--title", "t"} << QString() << "type";
        QTest::newRow("title twice") << json << "{\"title\": \"a\", \"title\": \"b\"}"
                                     << "title";
        QTest::newRow("type twice") << json << "{\"type\": 1,\n \"title\": \"a\", \"type\": 2}"
                                    << "type";
        QTest::newRow("title twice, once written with an escape")
            << json << "{\"notes\": \"{\\\"title\\\": 1}\", \"t\\u0069tle\": \"a\", \"title\": \"b\"}"
            << "title";
        QTest::newRow("--type 1.5") << QStringList{"--type", "1.5"} << QString() << "type";
        QTest::newRow("--type -0.5") << QStringList{"--type", "-0.5"} << QString() << "type";
        // One row per text key, each holding an escaped NUL followed by more text.
        for (const char *key : {"title", "account", "url", "notes"})
            QTest::newRow(qPrintable(QStringLiteral("%1 with NUL").arg(key)))
                << json << QStringLiteral("{\"%1\": \"a\\u0000hidden\"}").arg(key)
                << QString::fromLatin1(key);
        // A NUL after a type name is refused too, so the name before it is not taken.
        QTest::newRow("type name with NUL") << json << "{\"type\": \"E-Mail\\u0000\"}"
                                            << "type";
    }
    // Every row adds to one file, created by the first row; each add must fail with 64, its first
    // error line naming the key, and the file must stay empty.
    void jsonRefusesWhatWouldBeStoredChanged() {
        QFETCH(QStringList, args);
        QFETCH(QString, input);
        QFETCH(QString, named);
        const QString f = file(QStringLiteral("json-refused.qlt"));
        if (!QFileInfo::exists(f)) QCOMPARE(cli({"create", f}).exit, 0);
        // The two newlines end the JSON text and answer a record-password prompt; the file has no
        // key password.
        const Run r = cli(QStringList{"add", f} + args, input + "\n\n");
        QCOMPARE(r.exit, 64);
        QVERIFY2(r.err.startsWith(QStringLiteral("vellumcask-cli add: ")), qPrintable(r.err));
        // section(u'\n', 0, 0) is the first line, where the key must be named.
        QVERIFY2(r.err.section(u'\n', 0, 0).contains(named), qPrintable(r.err));
        QCOMPARE(listJson(f).size(), 0);
    }

    // Whole codes and type names still go in, and a key in a text is no key.
    void jsonTypesThatAreTaken_data() {
        // Rows of type forms add accepts, with the code each must store.
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("type");
        QTest::newRow("0") << "{\"type\": 0, \"title\": \"t\"}" << 0;
        // 4.0 is a whole number and is stored as 4.
        QTest::newRow("4.0") << "{\"type\": 4.0, \"title\": \"t\"}" << 4;
        QTest::newRow("\"3\"") << "{\"type\": \"3\", \"title\": \"t\"}" << 3;
        QTest::newRow("a name") << "{\"type\": \"银行卡\", \"title\": \"t\"}" << 4;
        QTest::newRow("the last name") << "{\"type\": \"其它密码\", \"title\": \"t\"}" << 5;
        // The notes text looks like two type keys but is parsed only as a string: the one type is
        // 2.
        QTest::newRow("keys inside a text")
            << "{\"notes\": \"{\\\"type\\\": 1, \\\"type\\\": 2}\", \"type\": 2, \"title\": \"t\"}" << 2;
    }
    // Starts each row from a new file, so the record added is the first listed.
    void jsonTypesThatAreTaken() {
        QFETCH(QString, input);
        QFETCH(int, type);
        const QString f = file(QStringLiteral("json-taken.qlt"));
        // Removed first so create succeeds without --force.
        QFile::remove(f);
        QCOMPARE(cli({"create", f}).exit, 0);
        QCOMPARE(cli({"add", f, "--json"}, input + "\n\n").exit, 0);
        QCOMPARE(listJson(f)[0].toObject()["type"].toInt(), type);
    }

    // Every message names the operation and the file; a missing password says so.
    void clearMessages() {
        // Pins exact messages for cancelled prompts, a folder given as a file, and characters the
        // key file's code page cannot hold.
        const QString f = file(QStringLiteral("messages.qlt"));
        QCOMPARE(cli({"create", f}).exit, 0);
        QCOMPARE(cli({"passwd", f}, "k\nk\n").exit, 0);
        // No input for a file with a key password: status 4, naming the key file's password.
        Run r = cli({"rm", f, "1"});
        QCOMPARE(r.exit, 4);
        QCOMPARE(r.err,
                 QStringLiteral("vellumcask-cli rm: 没有输入钥匙文件的密码，操作已取消。\n") + f + u'\n');
        // add reads k, then finds no line for the record password: status 4, with the record's
        // message.
        r = cli({"add", f}, "k\n");
        QCOMPARE(r.exit, 4);
        QCOMPARE(r.err, QStringLiteral("vellumcask-cli add: 没有输入记录的密码，操作已取消。\n") + f + u'\n');

        // create on the test folder itself: status 7, with the folder's path.
        r = cli({"create", dir.path()});
        QCOMPARE(r.exit, 7);
        QCOMPARE(r.err,
                 QStringLiteral("vellumcask-cli create: 这是一个文件夹，不是文件。\n") + dir.path() + u'\n');
        // list on a folder exits 5, as for a missing file.
        r = cli({"list", dir.path()});
        QCOMPARE(r.exit, 5);
        QVERIFY(r.err.contains(QStringLiteral("这是一个文件夹")));

        // Text the key file cannot hold is refused before anything is written.
        r = cli({"add", f, "--title", "a😀"}, "k\n\n");
        QCOMPARE(r.exit, 7);
        QCOMPARE(r.err,
                 QStringLiteral("vellumcask-cli add: 标题含有无法保存的字符「😀」，请删除或替换它。\n") + f +
                     u'\n');
        // The key password, then a record password holding the same emoji.
        r = cli({"add", f, "--title", "t"}, "k\npass😀\n");
        QCOMPARE(r.exit, 7);
        QVERIFY(r.err.contains(QStringLiteral("密码含有无法保存的字符，")));
        QVERIFY(!r.err.contains(QStringLiteral("😀")));  // a secret is not shown back
        // The new password twice, both holding it: refused before anything changes.
        r = cli({"passwd", f}, "k\n钥匙😀\n钥匙😀\n");
        QCOMPARE(r.exit, 7);
        QVERIFY(r.err.contains(QStringLiteral("新密码含有无法保存的字符")));
        // The refused commands added nothing, and info still reads the file.
        QCOMPARE(listJson(f, "k\n").size(), 0);
        QCOMPARE(cli({"info", f}).exit, 0);
    }

    // Another keeper's export is recognised, named on standard error and read
    // by its rules; --from forces a format; --utf8 writes the same columns in
    // UTF-8 with a byte-order mark, which imports back as it was.
    void peerImportAndUtf8Export() {
        // Imports a file in another program's export format, found from its header, then exports
        // the result in the code page and in UTF-8 and imports the UTF-8 copy into a new file.
        const QString g = file(QStringLiteral("peers.qlt"));
        QCOMPARE(cli({"create", g}).exit, 0);
        const QString chrome = file(QStringLiteral("chrome.csv"));
        // The title is written as raw UTF-8 bytes, the password holds a comma and a doubled quote,
        // and the note spans two lines inside quotes.
        QVERIFY(vc::test::WriteFile(chrome,
                                    "name,url,username,password,note\n"
                                    "\xE7\xAB\x99,https://a.example/,me,\"p,\"\"w\",\"n1\nn2\"\n"));
        Run r = cli({"import", g, chrome});
        QCOMPARE(r.exit, 0);
        // The format found goes to standard error, the import summary to standard output.
        QCOMPARE(r.err, QStringLiteral("识别为：Chrome 导出的CSV\n"));
        QCOMPARE(r.out, QStringLiteral("导入完成。共导入1个记录。\n"));
        QJsonObject record = listJson(g, {}, true)[0].toObject();
        QCOMPARE(record["title"].toString(), QStringLiteral("站"));
        QCOMPARE(record["account"].toString(), QStringLiteral("me"));
        QCOMPARE(record["password"].toString(), QStringLiteral("p,\"w"));
        QCOMPARE(record["url"].toString(), QStringLiteral("https://a.example/"));
        QCOMPARE(record["type_name"].toString(), QStringLiteral("网站信息"));
        QCOMPARE(record["notes"].toString(), QStringLiteral("n1\nn2"));

        // A header of another case is ours unless --from says otherwise.
        const QString other = file(QStringLiteral("other.csv"));
        QVERIFY(vc::test::WriteFile(other, "Name,URL,Username,Password\nt,,u,p\n"));
        // With its header's case changed, the tool's own format is assumed and the file is refused
        // with 7.
        QCOMPARE(cli({"import", g, other}).exit, 7);
        r = cli({"import", g, other, "--from", "chrome"});
        QCOMPARE(r.exit, 0);
        QCOMPARE(r.err, QStringLiteral("识别为：Chrome 导出的CSV\n"));
        // The second record is the one imported with --from.
        QCOMPARE(listJson(g, {}, true)[1].toObject()["password"].toString(), QStringLiteral("p"));
        // An unknown --from value is a usage error.
        QCOMPARE(cli({"import", g, other, "--from", "lastpass"}).exit, 64);

        // --utf8: the byte-order mark, then the text the code page 936 export holds.
        const QString ansi = file(QStringLiteral("ansi.csv"));
        const QString utf8 = file(QStringLiteral("utf8.csv"));
        // Two exports of the same file, one per encoding.
        QCOMPARE(cli({"export", g, ansi}).exit, 0);
        QCOMPARE(cli({"export", g, utf8, "--utf8"}).exit, 0);
        const QByteArray bytes = vc::test::ReadFile(utf8);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // Past its first three bytes, the UTF-8 file holds the same text the code page export
        // decodes to.
        QCOMPARE(QString::fromUtf8(bytes.sliced(3)), vc::FromAnsi(vc::test::ReadFile(ansi)));
        // Neither group nor others may read the export.
        QCOMPARE(QFileInfo(utf8).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        const QString h = file(QStringLiteral("again.qlt"));
        QCOMPARE(cli({"create", h}).exit, 0);
        // --dates keeps the file's times instead of the import's; no detection line is printed for
        // the tool's own format.
        r = cli({"import", h, utf8, "--dates"});
        QCOMPARE(r.exit, 0);
        QCOMPARE(r.err, QString());
        // Whole records with shown passwords compared: the trip through UTF-8 lost nothing.
        QCOMPARE(listJson(h, {}, true), listJson(g, {}, true));
    }

    // Export writes what the window's export writes; import reads it back into
    // another file, with the times from the file or the time of the import.
    void exportAndImport() {
        // Adds a record with a comma and quotes in its title and CR LF in its notes, checks the
        // exported CSV byte for byte, then imports it in several ways and walks through what
        // import refuses or passes over.
        const QString f = file(QStringLiteral("export.qlt"));
        QCOMPARE(cli({"create", f}).exit, 0);
        QCOMPARE(cli({"passwd", f}, "k\nk\n").exit, 0);
        QCOMPARE(
            cli({"add", f, "--title", "银行,\"卡\"", "--account", "me", "--type", "4", "--notes", "a\r\nb"},
                "k\n密码1\n")
                .exit,
            0);
        QCOMPARE(cli({"add", f, "--title", "plain"}, "k\n\n").exit, 0);
        const QJsonArray records = listJson(f, "k\n", true);
        // The created time as list prints it; export writes the same text.
        const QString created = records[0].toObject()["created"].toString();

        const QString out = file(QStringLiteral("out.csv"));
        Run r = cli({"export", f, out}, "k\n");
        QCOMPARE(r.exit, 0);
        // An export to a file prints nothing on standard output.
        QCOMPARE(r.out, QString());
        QFileInfo info(out);
        // Group and others may not read, and group may not write.
        QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup),
                 QFile::Permissions());
        // Fields with a comma, quote or line end are quoted with inner quotes doubled, lines end
        // in CR LF, and the record given no type exports with the type name shown and an empty
        // password.
        const QString expected = QStringLiteral(
                                     "标题,账号,密码,网址,类型,备注,创建时间,修改时间\r\n"
                                     "\"银行,\"\"卡\"\"\",me,密码1,,银行卡,\"a\r\nb\",%1,%1\r\n"
                                     "plain,,,,其它密码,,%2,%2\r\n")
                                     .arg(created, records[1].toObject()["created"].toString());
        QCOMPARE(vc::test::ReadFile(out), vc::ToAnsi(expected));
        int exit = -1;
        // "-" writes the same bytes to standard output.
        QCOMPARE(cliBytes({"export", f, "-"}, "k\n", &exit), vc::ToAnsi(expected));
        QCOMPARE(exit, 0);

        // A wrong password leaves an existing file as it was.
        QVERIFY(vc::test::WriteFile(out, "keep"));
        // A wrong key password exits 3 and the old output file keeps its text.
        QCOMPARE(cli({"export", f, out}, "wrong\n").exit, 3);
        QCOMPARE(vc::test::ReadFile(out), QByteArray("keep"));
        // Never over the key file itself.
        const QByteArray keyBytes = vc::test::ReadFile(f);
        r = cli({"export", f, f}, "k\n");
        QCOMPARE(r.exit, 7);
        QVERIFY(r.err.contains(QStringLiteral("不能导出到钥匙文件本身")));
        QCOMPARE(vc::test::ReadFile(f), keyBytes);
        // A target in a folder that does not exist: status 7, the system's reason after the
        // tool's.
        r = cli({"export", f, file(QStringLiteral("no/such/x.csv"))}, "k\n");
        QCOMPARE(r.exit, 7);
        QVERIFY(
            r.err.startsWith(QStringLiteral("vellumcask-cli export: 导出失败。发生未知错误。系统找不到")));

        const QString g = file(QStringLiteral("import.qlt"));
        QCOMPARE(cli({"create", g}).exit, 0);
        QCOMPARE(cli({"passwd", g}, "g\ng\n").exit, 0);
        // The exported text is written back over the file that now says keep.
        QVERIFY(vc::test::WriteFile(out, vc::ToAnsi(expected)));
        // g has its own password g; --dates keeps the file's times.
        r = cli({"import", g, out, "--dates"}, "g\n");
        QCOMPARE(r.exit, 0);
        QCOMPARE(r.out, QStringLiteral("导入完成。共导入2个记录。\n"));
        // With --dates the records come back equal to the first file's, times included.
        QCOMPARE(listJson(g, "g\n", true), records);
        r = cli({"import", g, out}, "g\n");
        QCOMPARE(r.exit, 0);
        // The second import makes records at indexes 2 and 3; index 3 is plain again, both its
        // times set at import.
        const QJsonObject now = listJson(g, "g\n")[3].toObject();
        QCOMPARE(now["title"].toString(), QStringLiteral("plain"));
        QCOMPARE(now["created"].toString(), now["modified"].toString());
        // Compared as text: the format sorts as time does, so a later import never compares
        // smaller.
        QVERIFY(now["created"].toString() >= created);

        // A ninth field stops it; the records before stay.
        QVERIFY(vc::test::WriteFile(
            out, vc::ToAnsi(QStringLiteral("h\r\na,b,c,d,e,f,g,\"\"\r\n1,2,3,4,5,6,7,8,9\r\n"))));
        r = cli({"import", g, out}, "g\n");
        QCOMPARE(r.exit, 7);
        QCOMPARE(r.err, QStringLiteral("vellumcask-cli import: 导入失败。请检查数据是否完整或有效。"
                                       "第3行的记录多于八个字段。此前的1个记录已导入。\n") +
                            out + u'\n');
        // Four before plus the one imported ahead of the stop: five.
        QCOMPARE(listJson(g, "g\n").size(), 5);
        QVERIFY(vc::test::WriteFile(out, QByteArray()));
        // An empty file is refused with its own message.
        r = cli({"import", g, out}, "g\n");
        QCOMPARE(r.exit, 7);
        QVERIFY(r.err.contains(QStringLiteral("文件是空的。")));
        // Lines passed over are counted on standard error, with their first numbers;
        // LF line ends are read as such in a file without CR LF.
        QVERIFY(vc::test::WriteFile(
            out, vc::ToAnsi(QStringLiteral("h\nlf,b,c,d,e,f,g,\"\"\nx,y\n\n1,2,3,4,5,6,7,\n"))));
        r = cli({"import", g, out}, "g\n");
        QCOMPARE(r.exit, 0);
        QCOMPARE(r.out, QStringLiteral("导入完成。共导入1个记录。\n"));
        QCOMPARE(r.err, QStringLiteral("vellumcask-cli import: 另有2行不是完整的记录，未导入。(第3, 5行)\n") +
                            g + u'\n');
        // Five plus the one record taken: six.
        QCOMPARE(listJson(g, "g\n").size(), 6);
        // Data lines without a record: a failure, not 0 records imported.
        QVERIFY(vc::test::WriteFile(out, vc::ToAnsi(QStringLiteral("h\nx,y\n"))));
        r = cli({"import", g, out}, "g\n");
        QCOMPARE(r.exit, 7);
        QVERIFY(r.err.contains(QStringLiteral("文件中的1行都不是完整的记录。")));
        // What code page 936 cannot hold: "?" and counted, but it stops at a password.
        QVERIFY(vc::test::WriteFile(
            out, "\xEF\xBB\xBF" +
                     QStringLiteral("h\r\nt😀,a\u00A0,p,u,x,n,,\"\"\r\nt,a,p😀,u,x,n,,\"\"\r\n").toUtf8()));
        r = cli({"import", g, out}, "g\n");
        QCOMPARE(r.exit, 7);
        QCOMPARE(r.err, QStringLiteral("vellumcask-cli import: 导入失败。请检查数据是否完整或有效。"
                                       "第3行的密码含有无法保存的字符「😀」。此前的1个记录已导入。\n") +
                            out + u'\n');
        QCOMPARE(listJson(g, "g\n")[6].toObject()["title"].toString(), QStringLiteral("t?"));
        // A title with two raw bytes the import cannot keep: each is replaced with ? and the count
        // reported on standard error.
        QVERIFY(
            vc::test::WriteFile(out, vc::ToAnsi(QStringLiteral("h\r\n")) + "p\xFFw\x81,a,p,u,x,n,,\"\"\r\n"));
        r = cli({"import", g, out}, "g\n");
        QCOMPARE(r.exit, 0);
        QCOMPARE(r.err, QStringLiteral("vellumcask-cli import: 1个记录中的2个字符无法保存，已替换为“?”。\n") +
                            g + u'\n');
        QCOMPARE(listJson(g, "g\n")[7].toObject()["title"].toString(), QStringLiteral("p?w?"));
        QVERIFY(vc::test::WriteFile(out, vc::ToAnsi(expected)));
        // Three removals of record 6 take out the three records this part added, leaving five.
        for (int i = 0; i < 3; ++i) QCOMPARE(cli({"rm", g, "6"}, "g\n").exit, 0);

        // A missing import source: status 5.
        r = cli({"import", g, file(QStringLiteral("missing.csv"))}, "g\n");
        QCOMPARE(r.exit, 5);
        QVERIFY(r.err.startsWith(QStringLiteral("vellumcask-cli import: 指定文件不存在。\n")));

        // A file in use is not written; the store says so.
        QVERIFY(vc::test::WriteFile(out, vc::ToAnsi(expected)));
        // While another holder has g, import exits 8 and g keeps its five records.
        vc::KeyFileHold hold;
        QCOMPARE(hold.open(g), vc::StoreCode::Ok);
        r = cli({"import", g, out}, "g\n");
        QCOMPARE(r.exit, 8);
        hold.close();
        QCOMPARE(listJson(g, "g\n").size(), 5);
    }

    // Edges of the text: lines that end in CR alone are read, a NUL stops the
    // import at its line (a record would keep the field only up to it), and
    // fields longer than a record holds are counted with the first record's line.
    void importEdges_data() {
        // Each row: the CSV bytes, the exit status, standard output, the first error line, and the
        // records in the file afterwards.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("said");  // the first line on standard error
        QTest::addColumn<int>("records");
        const QByteArray header =
            vc::ToAnsi(QStringLiteral("标题,账号,密码,网址,类型,备注,创建时间,修改时间"));
        QTest::newRow("CR line ends")
            << header + "\rt1,a,p,u,E-Mail,n,,\"\"\rt2,a,p,u,E-Mail,\"l1\rl2\",,\"\"\r" << 0
            << QStringLiteral("导入完成。共导入2个记录。\n") << QString() << 2;
        // The explicit length keeps the NUL inside the data, where a C string would end.
        QTest::newRow("a NUL") << header + "\r\nt1,a,p,u,x,n,,\"\"\r\n" +
                                      QByteArray("t2,a\0b,p,u,x,n,,\"\"\r\n", 19)
                               << 7 << QString()
                               << QStringLiteral(
                                      "vellumcask-cli import: 导入失败。请检查数据是否完整或有效。"
                                      "第3行含有空字符 (NUL)，记录不能保存它。此前的1个记录已导入。")
                               << 1;
        // A 300-byte title and 1100 bytes of notes: both cut, counted as two fields, and the
        // import still succeeds.
        QTest::newRow("long fields")
            << header + "\r\nt1,a,p,u,x,n,,\"\"\r\n" + QByteArray(300, 't') + ",a,p,u,x," +
                   QByteArray(1100, 'n') + ",,\"\"\r\n"
            << 0 << QStringLiteral("导入完成。共导入2个记录。\n")
            << QStringLiteral("vellumcask-cli import: 2个字段超过长度，已截断 (最先在第3行的记录中)。") << 2;
    }
    void importEdges() {
        QFETCH(QByteArray, text);
        QFETCH(int, exit);
        QFETCH(QString, out);
        QFETCH(QString, said);
        QFETCH(int, records);
        // Each row starts from a new key file without a password, so import asks for none.
        const QString f = file(QStringLiteral("edges.qlt")), csv = file(QStringLiteral("edges.csv"));
        QFile::remove(f);
        QCOMPARE(cli({"create", f}).exit, 0);
        QVERIFY(vc::test::WriteFile(csv, text));
        const Run r = cli({"import", f, csv});
        QCOMPARE(r.exit, exit);
        QCOMPARE(r.out, out);
        // Only the first error line is compared; the next names the file.
        QCOMPARE(r.err.section(u'\n', 0, 0), said);
        QCOMPARE(listJson(f).size(), records);
    }

    // An import that the key file stops part way (here the system's limit on a
    // file's size) prints nothing of a finished import: standard error says
    // why it stopped and how many records went in, and those are in the file.
    void importStoppedPartWay() {
        // Writes 3000 records of CSV and imports them under a shell limit on file size, so the key
        // file's writes fail part way.
        const QString f = file(QStringLiteral("limited.qlt")), csv = file(QStringLiteral("limited.csv"));
        QByteArray text = "h\r\n";
        for (int i = 0; i < 3000; ++i) text += "t" + QByteArray::number(i) + ",a,p,u,E-Mail,n,,\"\"\r\n";
        QVERIFY(vc::test::WriteFile(csv, text));
        QCOMPARE(cli({"create", f}).exit, 0);
        // Writes past a few megabytes fail (EFBIG) instead of ending the process.
        const Run r =
            shell(QStringLiteral("trap '' XFSZ; ulimit -f 4096; exec \"$0\" import '%1' '%2'").arg(f, csv));
        QCOMPARE(r.exit, 7);
        QCOMPARE(r.out, QString());
        const qsizetype kept = listJson(f).size();
        // Some records went in, but not all of them.
        QVERIFY2(kept > 0 && kept < 3000, qPrintable(r.err));
        QVERIFY2(r.err.startsWith(QStringLiteral("vellumcask-cli import: ")), qPrintable(r.err));
        // The first error line ends with the count that is really in the file.
        QVERIFY2(r.err.section(u'\n', 0, 0).endsWith(QStringLiteral("此前的%1个记录已导入。").arg(kept)),
                 qPrintable(r.err));
        QVERIFY(!r.err.contains(QStringLiteral("导入完成")));
    }

    // A key file of many records without a password, made by an import.
    bool manyRecords(const QString &f, int count) {
        // The CSV lies beside the key file; every record has the same times and --dates keeps
        // them, so an export of these ends with a known line.
        const QString csv = f + QStringLiteral(".csv");
        QByteArray text = "h\r\n";
        for (int i = 0; i < count; ++i)
            text += "title " + QByteArray::number(i) + ",account,password " + QByteArray::number(i) +
                    ",https://vellum.test,E-Mail,notes,2024-01-02 03:04:05,2024-01-02 03:04:05\r\n";
        return vc::test::WriteFile(csv, text) && cli({"create", f}).exit == 0 &&
               cli({"import", f, csv, "--dates"}).exit == 0;
    }
    QStringList entries(const QString &folder) const {
        // Every entry but . and .., hidden and system ones included, to catch any file an export
        // leaves behind.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // Targets that are no file to write are refused at once, before the
    // password is asked for; nothing waits on a FIFO nobody reads.
    void exportRefusesWhatIsNoFile_data() {
        // Each row: what kind of target to make, and the message export must give.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        const QString notRegular = QStringLiteral("这不是一个普通文件 (而是设备、管道或套接字)。");
        QTest::newRow("a FIFO nobody reads") << QStringLiteral("fifo") << notRegular;
        QTest::newRow("a link to a FIFO") << QStringLiteral("link") << notRegular;
        QTest::newRow("a device") << QStringLiteral("device") << notRegular;
        QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("这是一个文件夹，不是文件。");
    }
    // Makes the target in a temporary folder, or uses /dev/null for a device; export must refuse
    // it with 7 without asking for the key password, and the folder's entries stay the same.
    void exportRefusesWhatIsNoFile() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir folder;
        const QString f = folder.filePath(QStringLiteral("k.qlt"));
        QCOMPARE(cli({"create", f}).exit, 0);
        QCOMPARE(cli({"passwd", f}, "k\nk\n").exit, 0);
        QString target = folder.filePath(QStringLiteral("out"));
        if (kind == u"folder") {
            QVERIFY(QDir().mkpath(target));
        } else if (kind == u"device") {
            target = QStringLiteral("/dev/null");
        } else {
            const QString fifo = folder.filePath(QStringLiteral("fifo"));
            // A FIFO with no reader, which blocks whoever opens it for writing.
            QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
            if (kind == u"link")
                QVERIFY(QFile::link(fifo, target));
            else
                target = fifo;
        }
        const QStringList before = entries(folder.path());
        const Run r = cli({"export", f, target});  // no password given: it is not asked for
        QCOMPARE(r.exit, 7);
        QVERIFY2(r.err.startsWith(QStringLiteral("vellumcask-cli export: ") + message), qPrintable(r.err));
        // The message ends with the target's path on its own line.
        QVERIFY(r.err.endsWith(target + u'\n'));
        QCOMPARE(entries(folder.path()), before);
    }

    // An export replaces the file whole and makes it its owner's only,
    // whatever the mode of the file it replaces.
    void exportIsPrivate() {
        // Replaces a 0644 backup holding a longer text: the new file is 0600, holds the record's
        // password and none of the old text, and no other file is left in the folder.
        QTemporaryDir folder;
        const QString f = folder.filePath(QStringLiteral("k.qlt"));
        QCOMPARE(cli({"create", f}).exit, 0);
        QCOMPARE(cli({"add", f, "--title", "t"}, "secret\n").exit, 0);
        const QString out = folder.filePath(QStringLiteral("backup.csv"));
        QVERIFY(vc::test::WriteFile(out, "an older backup, longer than the new one will be"));
        QVERIFY(::chmod(QFile::encodeName(out).constData(), 0644) == 0);
        QCOMPARE(cli({"export", f, out}).exit, 0);
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(out).constData(), &st) == 0);
        // Only the permission bits, masked with 07777, are compared.
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QVERIFY(vc::test::ReadFile(out).contains(",secret,"));
        QVERIFY(!vc::test::ReadFile(out).contains("older"));
        QCOMPARE(entries(folder.path()), QStringList({"backup.csv", "k.qlt"}));
    }

    // Killed while it writes, an export leaves the old backup whole and nothing
    // beside it.
    void exportKilledLeavesTheOldFile() {
        // Exports a large file and sends SIGKILL as soon as the tool has a file open in the folder
        // other than the key file; the old backup must stay whole and the folder unchanged.
        QTemporaryDir folder;
        const QString f = folder.filePath(QStringLiteral("k.qlt"));
        // 20000 records make the export long enough to be caught writing.
        QVERIFY(manyRecords(f, 20000));
        // The CSV behind the records is removed so the folder holds only the key file and the
        // backup.
        QFile::remove(f + QStringLiteral(".csv"));
        const QString out = folder.filePath(QStringLiteral("backup.csv"));
        const QByteArray old = "the last good backup";
        QVERIFY(vc::test::WriteFile(out, old));
        const QStringList before = entries(folder.path());
        bool killedWhileWriting = false;
        // Up to 20 tries, since a fast export may finish before it is seen.
        for (int attempt = 0; attempt < 20 && !killedWhileWriting; ++attempt) {
            QProcess p;
            p.start(QStringLiteral(VC_CLI_PATH), {"export", f, out});
            QVERIFY(p.waitForStarted());
            const QDir fds(QStringLiteral("/proc/%1/fd").arg(p.processId()));
            // The tool is not dumpable: only root may see its descriptors.
            while (p.state() == QProcess::Running && !killedWhileWriting) {
                // An unreadable /proc/PID/fd means the process has gone or is not dumpable.
                if (::access(QFile::encodeName(fds.path()).constData(), R_OK) != 0) {
                    if (p.state() == QProcess::Running && ::geteuid() != 0)
                        QSKIP("only root may see which files the tool has open");
                    // Otherwise the process's state is checked again.
                    continue;
                }
                for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
                    // A descriptor on a file in the folder that is not k.qlt is the export's
                    // output, so the kill lands while it writes.
                    if (QFile::symLinkTarget(fds.filePath(fd)).startsWith(folder.path() + u'/') &&
                        !QFile::symLinkTarget(fds.filePath(fd)).endsWith(QStringLiteral("k.qlt"))) {
                        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
                        killedWhileWriting = true;
                        break;
                    }
                }
            }
            p.waitForFinished(30000);
            QCOMPARE(vc::test::ReadFile(out), old);
            QCOMPARE(entries(folder.path()), before);
        }
        QVERIFY2(killedWhileWriting, "the export never had its output open when looked at");
    }

    // Standard output that waits (a pipe nobody reads yet) does not keep the
    // key file held: the text is written once the file is let go, and a writer
    // gets in meanwhile.
    void exportToAWaitingPipeLetsWritersIn() {
        // Runs export to standard output through a pipe the test does not read yet; after the
        // first bytes arrive, the test takes an exclusive lock on the key file and adds a record,
        // then drains the pipe and checks the export that finished.
        QTemporaryDir folder;
        const QString f = folder.filePath(QStringLiteral("k.qlt"));
        QVERIFY(manyRecords(f, 3000));  // far more text than a pipe holds
        int pipeFds[2];
        // O_CLOEXEC on both ends, so the tool keeps only the end dup2 gives it as standard output.
        QVERIFY(::pipe2(pipeFds, O_CLOEXEC) == 0);
        const QByteArray program = VC_CLI_PATH, path = QFile::encodeName(f);
        // fork and execl instead of QProcess, so the test reads the pipe only when it chooses.
        const pid_t child = ::fork();
        // The child dup2s the write end onto standard output and execs the tool; a failed exec
        // ends the child with status 127.
        if (child == 0) {
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::execl(program.constData(), program.constData(), "export", path.constData(), "-",
                    static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        // A tool that never lets go is not left behind when a check fails.
        struct Reaped {
            // Process to kill and reap on leaving scope; set to -1 once it is reaped normally.
            pid_t pid;
            // Read end of the pipe, closed on leaving scope.
            int fd;
            ~Reaped() {
                if (fd >= 0) ::close(fd);
                // SIGKILL then waitpid, so no child is left running or unreaped.
                if (pid > 0) ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
            }
        } reaped{child, pipeFds[0]};
        // Once text has come, the tool waits on the pipe.
        pollfd readable{pipeFds[0], POLLIN, 0};
        // Up to a minute for the first bytes: poll returns 1 once the read end is readable.
        QCOMPARE(::poll(&readable, 1, 60000), 1);
        vc::File probe;
        QVERIFY(probe.open(f, vc::File::ReadWrite));
        // Asked for with no wait: it must be granted although the export has not finished.
        QVERIFY2(probe.lock(vc::File::Exclusive, 0), "the export holds the key file while it waits");
        probe.close();
        // WNOHANG returns 0 while the child still runs.
        QCOMPARE(::waitpid(child, nullptr, WNOHANG), 0);  // still waiting on the pipe
        // A writing command goes through meanwhile.
        QCOMPARE(cli({"add", f, "--title", "late"}, "\n").exit, 0);

        QByteArray text;
        char buffer[65536];
        // Reads until end of file, which comes when the tool exits and its end of the pipe closes.
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // Reaped here, so the guard neither kills nor waits again.
        reaped.pid = -1;
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        // 3000 records plus the header; the record added meanwhile is not in this export.
        QCOMPARE(text.count("\r\n"), 3001);  // the header and the records it read
        QVERIFY(text.endsWith("2024-01-02 03:04:05,2024-01-02 03:04:05\r\n"));
    }

    // A character outside the basic plane (in a record an older import kept
    // as it was) is listed as itself, in the table and in JSON.
    void charactersOutsideTheBasicPlane() {
        const QString f = file(QStringLiteral("emoji.qlt"));
        // The key file is built by vc::test::MakeKeyFile, not by the tool, to hold characters an
        // import through the tool would replace.
        QVERIFY(vc::test::MakeKeyFile(
            f, {{QStringLiteral("a😀b"), QStringLiteral("\U0001F600"), QStringLiteral("p"),
                 QStringLiteral("u"), QStringLiteral("x\ty"), vc::RecordType::Other}}));
        int exit = -1;
        // Raw bytes, to see how the character is written.
        const QByteArray json = cliBytes({"list", f, "--json"}, {}, &exit);
        QCOMPARE(exit, 0);
        // The title's character is written as raw UTF-8 in the JSON, not as escapes.
        QVERIFY(
            json.contains("\"title\":\"a\xF0\x9F\x98\x80"
                          "b\""));
        // The tab in the notes is escaped as \t.
        QVERIFY(json.contains("\"notes\":\"x\\ty\""));
        const QJsonObject record = QJsonDocument::fromJson(json).array()[0].toObject();
        QCOMPARE(record["title"].toString(), QStringLiteral("a😀b"));
        QCOMPARE(record["account"].toString(), QStringLiteral("😀"));
        // The table shows title and account as they are, separated by tabs.
        QVERIFY(cliBytes({"list", f}, {})
                    .contains("\ta\xF0\x9F\x98\x80"
                              "b\t\xF0\x9F\x98\x80\t"));
    }

    // JSON texts are written eight units at a time where those are plain
    // ASCII: whatever lies where eight units end (a Hanzi, a pair of a
    // character outside the basic plane, a quote, a backslash, a control
    // character, DEL), every text reads back as itself.
    void jsonTextsAcrossEightUnitSteps() {
        // Each piece is put at every offset from 0 to 17 inside plain letters, so it lands at each
        // position around an eight-unit boundary, across the one at 16 as well.
        const QStringList pieces = {QStringLiteral("标"),  QStringLiteral("😀"),  QStringLiteral("\""),
                                    QStringLiteral("\\"),  QStringLiteral("\t"), QStringLiteral("\x7f"),
                                    QStringLiteral("\x01")};
        QList<vc::test::FixtureRecord> records;
        QStringList notes;
        for (const QString &piece : pieces)
            for (int at = 0; at <= 17; ++at) {
                // left(at) keeps the first at letters; with at = 8 the piece starts the second
                // group of eight.
                const QString text = QStringLiteral("abcdefghijklmnopq").left(at) + piece +
                                     QStringLiteral("rstuvwxyz0123456标题");
                notes << text;
                // Only the notes vary; the title t keeps each record non-empty.
                records << vc::test::FixtureRecord{QStringLiteral("t"),  {}, {}, {}, text,
                                                   vc::RecordType::Other};
            }
        const QString f = file(QStringLiteral("steps.qlt"));
        QVERIFY(vc::test::MakeKeyFile(f, records));
        int exit = -1;
        const QByteArray json = cliBytes({"list", f, "--json"}, {}, &exit);
        QCOMPARE(exit, 0);
        QJsonParseError error;
        const QJsonArray listed = QJsonDocument::fromJson(json, &error).array();
        // A parse error anywhere in the output fails here.
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(listed.size(), notes.size());
        // Each record's notes read back equal to what was stored, in order.
        for (qsizetype i = 0; i < notes.size(); ++i)
            QCOMPARE(listed[i].toObject()["notes"].toString(), notes[i]);
    }

    // A FIFO or a device is refused at once instead of waiting for a writer.
    // A copy cut short: the reading commands read the whole records and warn,
    // the writing ones refuse (exit 2) until repair cuts the piece off.
    void cutOffTailAndRepair() {
        // Appends 100 stray bytes to a valid key file: reading commands warn with the count and
        // point to repair, add exits 2 and writes nothing, and repair cuts off exactly those
        // bytes.
        const QString f = file("cut-off.qlt");
        QCOMPARE(cli({"create", f}).exit, 0);
        QCOMPARE(cli({"add", f, "--title", "a"}, "\n").exit, 0);
        QCOMPARE(cli({"add", f, "--title", "b"}, "\n").exit, 0);
        {
            QFile out(f);
            QVERIFY(out.open(QIODevice::Append));
            out.write(QByteArray(100, 'x'));
        }
        const QByteArray cut = vc::test::ReadFile(f);
        const Run list = cli({"list", f});
        QCOMPARE(list.exit, 0);
        // Both records still list.
        QVERIFY(list.out.contains("a") && list.out.contains("b"));
        QVERIFY2(list.err.contains(QStringLiteral("100字节")) && list.err.contains("repair"),
                 qPrintable(list.err));
        QVERIFY(cli({"info", f}).out.contains("cut-off: 100 bytes"));
        const Run add = cli({"add", f, "--title", "c"}, "\n");
        QCOMPARE(add.exit, 2);
        QVERIFY2(add.err.contains("repair"), qPrintable(add.err));
        // The refused add left the bytes as they were.
        QCOMPARE(vc::test::ReadFile(f), cut);
        const Run repair = cli({"repair", f});
        QCOMPARE(repair.exit, 0);
        QCOMPARE(repair.out, QStringLiteral("已截去100字节。\n"));
        // repair leaves the file as it was before the 100 bytes.
        QCOMPARE(vc::test::ReadFile(f), cut.left(cut.size() - 100));
        // A second repair finds nothing to cut.
        QCOMPARE(cli({"repair", f}).out, QStringLiteral("文件完好，无需修复。\n"));
        QCOMPARE(cli({"add", f, "--title", "c"}, "\n").exit, 0);
        QCOMPARE(listJson(f).size(), 3);
    }

    // A FIFO given as the key file: each of these commands exits 1 with the not-a-regular-file
    // message instead of waiting for a writer.
    void notRegularFiles() {
        const QString fifo = file(QStringLiteral("fifo.qlt"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        for (const char *command : {"info", "list", "add", "rm"}) {
            QStringList args{command, fifo};
            // rm needs a record number to get as far as the file.
            if (QByteArray(command) == "rm") args << "1";
            const Run r = cli(args, "\n");
            QVERIFY2(r.exit == 1, command);
            QCOMPARE(r.err,
                     QStringLiteral("vellumcask-cli %1: 这不是一个普通文件 (而是设备、管道或套接字)。\n")
                             .arg(command) +
                         fifo + u'\n');
        }
        // create --force over a FIFO or /dev/null is refused with 7.
        QCOMPARE(cli({"create", fifo, "--force"}).exit, 7);
        QCOMPARE(cli({"create", "/dev/null", "--force"}).exit, 7);
        struct stat st;
        // /dev/null is still a character device: create did not replace it.
        QVERIFY(::stat("/dev/null", &st) == 0 && S_ISCHR(st.st_mode));
    }

    // A file name that is not UTF-8 reaches the file system byte for byte.
    void fileNamesOfAnyBytes() {
        // printf turns the octal escape in the command line into the byte 0xE9, which alone is no
        // UTF-8, so the name can only be built in the shell.
        const QByteArray folder = QFile::encodeName(dir.path());
        Run r = shell(QStringLiteral("\"$0\" create \"$(printf '%s/caf\\351.qlt' '%1')\"").arg(dir.path()));
        QCOMPARE(r.exit, 0);
        struct stat st;
        QVERIFY(::stat((folder + "/caf\xE9.qlt").constData(), &st) == 0);
        // add with an empty record password piped from printf.
        r = shell(QStringLiteral("printf '\\n' | \"$0\" add \"$(printf '%s/caf\\351.qlt' '%1')\" --title x")
                      .arg(dir.path()));
        QCOMPARE(r.exit, 0);
        // info's output is read as bytes, since the path in it is not UTF-8.
        QProcess p;
        p.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("\"$0\" info \"$(printf '%s/caf\\351.qlt' '%1')\"").arg(dir.path()),
                 QStringLiteral(VC_CLI_PATH)});
        QVERIFY(p.waitForFinished(30000));
        const QByteArray out = p.readAllStandardOutput();
        QVERIFY(out.contains("path: " + folder + "/caf\xE9.qlt\n"));  // printed as the bytes they are
        QVERIFY(out.contains("records: 1\n"));
        QVERIFY(::unlink((folder + "/caf\xE9.qlt").constData()) == 0);  // Qt's own clean-up cannot name it
    }

    // Ctrl-C at a password prompt gives the terminal its echo back.
    void interruptedPromptRestoresEcho() {
        // Runs list with a pseudo-terminal as its controlling terminal, waits for the prompt with
        // echo off, sends Ctrl-C, and checks that the tool died of SIGINT with echo back on.
        const QString f = file(QStringLiteral("tty.qlt"));
        QCOMPARE(cli({"create", f}).exit, 0);
        QCOMPARE(cli({"passwd", f}, "k\nk\n").exit, 0);
        int master = -1, terminal = -1;
        // openpty gives the master end, which the test reads and writes, and the terminal end the
        // child uses.
        QVERIFY(::openpty(&master, &terminal, nullptr, nullptr, nullptr) == 0);
        termios before;
        QVERIFY(::tcgetattr(terminal, &before) == 0);
        // Echo starts on, so finding it off later shows the tool turned it off.
        QVERIFY(before.c_lflag & ECHO);
        const QByteArray program = VC_CLI_PATH;
        const QByteArray path = QFile::encodeName(f);
        const pid_t child = ::fork();
        // The child starts a new session, makes the terminal its controlling one so the terminal's
        // Ctrl-C reaches it, and takes it as all three standard streams.
        if (child == 0) {
            ::setsid();
            ::ioctl(terminal, TIOCSCTTY, 0);
            ::dup2(terminal, 0);
            ::dup2(terminal, 1);
            ::dup2(terminal, 2);
            ::execl(program.constData(), program.constData(), "list", path.constData(),
                    static_cast<char *>(nullptr));
            ::_exit(127);
        }
        // Wait for the prompt, then for the echo to go off.
        QByteArray shown;
        QElapsedTimer waited;
        waited.start();
        termios during{};
        // Up to 20 seconds, 50 ms a poll, collecting output and reading the terminal's flags each
        // time.
        while (waited.elapsed() < 20000) {
            char buffer[256];
            pollfd poll{master, POLLIN, 0};
            if (::poll(&poll, 1, 50) > 0) {
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n > 0) shown.append(buffer, n);
            }
            ::tcgetattr(terminal, &during);
            // Both are needed: the prompt alone may show before echo is switched off.
            if (shown.contains("密码") && !(during.c_lflag & ECHO)) break;
        }
        QVERIFY2(shown.contains("密码"), shown.constData());
        QVERIFY(!(during.c_lflag & ECHO));
        // The terminal turns this byte into SIGINT for the child.
        QVERIFY(::write(master, "\x03", 1) == 1);  // Ctrl-C
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // The tool ended by the signal itself, not with an exit status.
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGINT);
        termios after;
        QVERIFY(::tcgetattr(terminal, &after) == 0);
        QVERIFY(after.c_lflag & ECHO);
        ::close(master);
        ::close(terminal);
    }

    // generate: the classes and lengths each choice gives, one password a line.
    void generate_data() {
        // Each row: the options, how many lines, the length of each and a pattern every line must
        // match.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("default") << QStringList{} << 1 << 16 << "^[A-Za-z0-9]+$";
        QTest::newRow("count and length")
            << QStringList{"--count", "5", "--length", "40"} << 5 << 40 << "^[A-Za-z0-9]+$";
        // The ranges cover the printable ASCII characters that are neither letters nor digits.
        QTest::newRow("symbols only") << QStringList{"--symbols"} << 1 << 16 << "^[!-/:-@\\[-`{-~]+$";
        QTest::newRow("lower and digits, no ambiguous")
            << QStringList{"--lower", "--digits", "--no-ambiguous", "--count", "20"} << 20 << 16
            << "^[a-km-z2-9]+$";
        QTest::newRow("pin") << QStringList{"--pin"} << 1 << 6 << "^[0-9]+$";
        QTest::newRow("long pin") << QStringList{"--pin", "--length", "8"} << 1 << 8 << "^[0-9]+$";
        QTest::newRow("shortest, every class")
            << QStringList{"--length", "4", "--upper", "--lower", "--digits", "--symbols", "--count", "50"}
            << 50 << 4 << "^[!-~]+$";
    }
    void generate() {
        QFETCH(QStringList, args);
        QFETCH(int, count);
        QFETCH(int, length);
        QFETCH(QString, pattern);
        // generate needs no key file and no input.
        const Run r = cli(QStringList{"generate"} + args);
        QCOMPARE(r.exit, 0);
        // SkipEmptyParts drops the empty piece after the last newline.
        const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), count);
        const QRegularExpression allowed(pattern);
        for (const QString &line : lines) {
            QCOMPARE(line.size(), length);
            QVERIFY2(allowed.match(line).hasMatch(), qPrintable(line));
        }
        // Applies only to the row giving every class.
        if (args.contains("--symbols") && args.contains("--upper")) {
            // Four places, four classes: each one present.
            for (const QString &line : lines)
                for (const char *cls : {"[A-Z]", "[a-z]", "[0-9]", "[^A-Za-z0-9]"})
                    QVERIFY2(line.contains(QRegularExpression(QLatin1String(cls))), qPrintable(line));
        }
    }
    void generateRefuses_data() {
        QTest::addColumn<QStringList>("args");
        // Length 3 and 256 out of range, a count of 0, a file argument generate does not take, and
        // three places for four classes.
        QTest::newRow("too short") << QStringList{"--length", "3"};
        QTest::newRow("too long") << QStringList{"--length", "256"};
        QTest::newRow("no count") << QStringList{"--count", "0"};
        QTest::newRow("a file") << QStringList{"x.qlt"};
        QTest::newRow("too short for every class")
            << QStringList{"--length", "3", "--upper", "--lower", "--digits", "--symbols"};
    }
    void generateRefuses() {
        QFETCH(QStringList, args);
        const Run r = cli(QStringList{"generate"} + args);
        // Each is a usage error and prints no password.
        QCOMPARE(r.exit, 64);
        QVERIFY(r.out.isEmpty());
    }

    // add and edit with --generate: a password is stored without one being
    // typed, and shown once on standard error only with --print.
    void addAndEditGenerate() {
        const QString f = file("gen.qlt");
        QCOMPARE(cli({"create", f}).exit, 0);
        // Empty input: --generate=24 makes the record password, so none is read, and --print
        // writes it to standard error.
        const Run added = cli({"add", f, "--title", "g", "--generate=24", "--print"}, "");
        QCOMPARE(added.exit, 0);
        QVERIFY(added.out.isEmpty());
        const QString printed = added.err.trimmed();
        QCOMPARE(printed.size(), 24);
        QCOMPARE(listJson(f, {}, true)[0].toObject()["password"].toString(), printed);

        // edit --generate without a length makes 16 letters and digits, and prints nothing without
        // --print.
        const Run edited = cli({"edit", f, "1", "--generate"}, "");
        QCOMPARE(edited.exit, 0);
        QVERIFY(edited.err.isEmpty());
        const QString now = listJson(f, {}, true)[0].toObject()["password"].toString();
        QCOMPARE(now.size(), 16);
        // The new password differs from the one printed before.
        QVERIFY(now != printed);
        QVERIFY(QRegularExpression("^[A-Za-z0-9]+$").match(now).hasMatch());

        // With a key password, only that line is read.
        QCOMPARE(cli({"passwd", f}, "k\nk\n").exit, 0);
        // Only k is given: with --generate, add reads the key password and no record password.
        QCOMPARE(cli({"add", f, "--title", "h", "--generate"}, "k\n").exit, 0);
        QCOMPARE(listJson(f, "k\n", true)[1].toObject()["password"].toString().size(), 16);

        // A length of 3, --print without --generate, --generate with --password, and a length that
        // is no number: usage errors, and no record is added.
        for (const QStringList &bad :
             {QStringList{"add", f, "--generate=3"}, QStringList{"add", f, "--print"},
              QStringList{"edit", f, "1", "--generate", "--password"}, QStringList{"add", f, "--generate=x"}})
            QCOMPARE(cli(bad, "k\n").exit, 64);
        QCOMPARE(listJson(f, "k\n").size(), 2);
    }

    // clip needs a display: without one it says so and stops with status 7
    // before it asks for the key password.
    void clipWithoutADisplay() {
        const QString f = file("clip.qlt");
        QCOMPARE(cli({"create", f}).exit, 0);
        QCOMPARE(cli({"add", f, "--title", "t"}, "secret\n").exit, 0);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With neither display variable, clip has no clipboard: status 7, naming DISPLAY.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VC_CLI_PATH), {"clip", f, "1"});
        // No input: clip fails before any prompt.
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 7);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("DISPLAY")));
        // A Wayland session without wl-copy (and no X beside it) is no better.
        QTemporaryDir emptyPath;
        env.insert("WAYLAND_DISPLAY", "wayland-vc-none");
        // PATH is an empty folder, so no clipboard program is found.
        env.insert("PATH", emptyPath.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VC_CLI_PATH), {"clip", f, "1"});
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 7);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("wl-copy")));
        // Usage errors come first.
        QCOMPARE(cli({"clip", f, "1", "--field", "pin"}).exit, 64);
        QCOMPARE(cli({"clip", f, "1", "--seconds", "0"}).exit, 64);
    }

    // Under Wayland clip hands the field to wl-copy through its standard input.
    // A stand-in wl-copy on PATH keeps its arguments, its input and how it
    // ended: it holds the text until an empty text replaces it (as a
    // compositor cancels the older offer) or it is ended, lets another program
    // take the clipboard (it ends by itself with status 0), or finds no
    // compositor. tst_clipwayland runs clip on a real compositor.
    void clipUnderWayland_data() {
        // Each row: how the script on PATH behaves, clip's options, and the results expected.
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("copies");      // selections the field went to: 2 with --primary
        QTest::addColumn<int>("emptied");     // selections emptied at the end
        QTest::addColumn<QString>("ending");  // how each wl-copy holding the field ended
        QTest::newRow("time up") << "hold" << QStringList{"--seconds", "1"} << 0 << 1 << 1 << "cancelled";
        QTest::newRow("primary too") << "hold" << QStringList{"-s", "1", "--primary"} << 0 << 2 << 2
                                     << "cancelled";
        QTest::newRow("taken by another")
            << "taken" << QStringList{"--seconds", "60"} << 0 << 1 << 0 << "taken";
        QTest::newRow("no compositor") << "fail" << QStringList{"--seconds", "60"} << 7 << 1 << 0 << "";
    }
    // Puts a shell script named wl-copy in a temporary folder at the head of PATH; each run of it
    // records its arguments, its input and how it ended under out/, keyed by its process id.
    void clipUnderWayland() {
        QFETCH(QString, behaviour);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(int, copies);
        QFETCH(int, emptied);
        QFETCH(QString, ending);
        const QString f = file("wlclip.qlt");
        QFile::remove(f);
        QCOMPARE(cli({"create", f}).exit, 0);
        // The record password holds a space and Hanzi, to be compared byte for byte on the other
        // side.
        QCOMPARE(cli({"add", f, "--title", "t"}, "pa55 密码\n").exit, 0);
        QTemporaryDir bin;
        const QString standIn = bin.filePath("wl-copy");
        // An empty text sends USR1 to the last holder of that selection, which records cancelled;
        // WL_STANDIN makes the script fail, end by itself, or wait until signalled.
        QVERIFY(vc::test::WriteFile(standIn,
                                    "#!/bin/sh\n"
                                    "out=${0%/*}/out; mkdir -p \"$out\"\n"
                                    "sel=clipboard; for a; do [ \"$a\" = --primary ] && sel=primary; done\n"
                                    "printf '%s\\n' \"$@\" > \"$out/args.$$\"\n"
                                    "trap 'echo term > \"$out/end.$$\"; exit 0' TERM\n"
                                    "trap 'echo cancelled > \"$out/end.$$\"; exit 0' USR1\n"
                                    "cat > \"$out/text.$$\"\n"
                                    "[ -s \"$out/text.$$\" ] || kill -USR1 \"$(cat \"$out/holder.$sel\")\"\n"
                                    "echo $$ > \"$out/holder.$sel\"\n"
                                    "case $WL_STANDIN in\n"
                                    "  fail) exit 1 ;;\n"
                                    "  taken) sleep 0.3; echo taken > \"$out/end.$$\"; exit 0 ;;\n"
                                    "esac\n"
                                    "while :; do sleep 0.05; done\n"));
        // Owner read, write and execute, so the PATH lookup can run it.
        QFile(standIn).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        // A display name that no compositor serves; only the script is talked to.
        env.insert("WAYLAND_DISPLAY", "wayland-vc-test");
        env.insert("PATH", bin.path() + ":" + env.value("PATH"));
        env.insert("WL_STANDIN", behaviour);
        p.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        p.start(QStringLiteral(VC_CLI_PATH), QStringList{"clip", f, "1"} + options);
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), exitCode);
        // taken: the tool must notice the script ended by itself and not sit out its 60 seconds.
        if (behaviour == u"taken") QVERIFY(timer.elapsed() < 20000);
        // hold: the tool waits the second asked for before emptying the selection.
        if (behaviour == u"hold") QVERIFY(timer.elapsed() >= 1000);
        const QDir out(bin.filePath("out"));
        int held = 0, blanks = 0;
        for (const QString &name : out.entryList({"args.*"}, QDir::Files)) {
            // The name after "args." is the script's process id.
            const QString pid = name.mid(5);
            const QByteArray args = vc::test::ReadFile(out.filePath(name));
            // Each run of the script is started with --foreground first.
            QVERIFY2(args.startsWith("--foreground\n"), args.constData());
            QVERIFY(!args.contains("pa55"));  // never on the command line
            // Gone with the tool, however it ended: the field does not stay behind.
            QVERIFY(!QFileInfo::exists("/proc/" + pid));
            const QByteArray text = vc::test::ReadFile(out.filePath("text." + pid));
            // An empty text is a run that emptied a selection.
            if (text.isEmpty()) {
                ++blanks;
                continue;
            }
            ++held;
            QCOMPARE(text, QByteArray("pa55 密码"));
            // The ending is checked when the row names one, leaving out in the taken row any run
            // given --primary.
            if (!ending.isEmpty() && (behaviour != u"taken" || !args.contains("--primary")))
                QCOMPARE(vc::test::ReadFile(out.filePath("end." + pid)).trimmed(), ending.toUtf8());
        }
        // Runs holding the field and runs emptying a selection, against the row.
        QCOMPARE(held, copies);
        QCOMPARE(blanks, emptied);
    }

    // --password-file FILE gives the key password, from FILE's first line,
    // only when FILE is the user's own and no other user may read or write it.
    void passwordFile_data() {
        // Each row: the file's bytes, its mode (-1 for no file), and the exit status of add.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("first line") << QByteArray("k\nnot this\n") << 0600 << 0;
        QTest::newRow("CR LF, no other line") << QByteArray("k\r\n") << 0600 << 0;
        // 0400, owner read only, is still taken.
        QTest::newRow("no line end") << QByteArray("k") << 0400 << 0;
        QTest::newRow("wrong password") << QByteArray("x\n") << 0600 << 3;
        // An empty file gives no password: status 4, as when none is typed.
        QTest::newRow("empty") << QByteArray() << 0600 << 4;
        QTest::newRow("group may read") << QByteArray("k\n") << 0640 << 7;
        QTest::newRow("others may read") << QByteArray("k\n") << 0604 << 7;
        QTest::newRow("group may write") << QByteArray("k\n") << 0620 << 7;
        QTest::newRow("others may write") << QByteArray("k\n") << 0602 << 7;
        QTest::newRow("missing") << QByteArray() << -1 << 7;
    }
    // Rows share one key file with password k; each row writes the password file with its own mode
    // and runs add with it.
    void passwordFile() {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(int, exitCode);
        const QString f = file("pwfile.qlt");
        if (!QFileInfo::exists(f)) {
            QCOMPARE(cli({"create", f}).exit, 0);
            QCOMPARE(cli({"passwd", f}, "k\nk\n").exit, 0);
        }
        const QString pw = file("pwfile.key");
        // Removed first, so the missing row finds none and chmod applies to a new file.
        QFile::remove(pw);
        if (mode >= 0) {
            QFile out(pw);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
            out.close();
            // chmod after writing, since the mode a new file gets depends on the umask.
            QCOMPARE(::chmod(QFile::encodeName(pw).constData(), static_cast<mode_t>(mode)), 0);
        }
        // Standard input holds only the record's password: the key password
        // comes from the file.
        const Run r = cli({"add", f, "--password-file", pw, "-t", "from script"}, "rec-pw\n");
        QCOMPARE(r.exit, exitCode);
        // A refused password file is named in the message.
        if (exitCode == 7) QVERIFY2(r.err.contains(pw), qPrintable(r.err));
        if (exitCode != 0) return;
        // The =value form works as well, for list.
        const Run listed = cli({"list", f, "--json", "--show-passwords", "--password-file=" + pw});
        QCOMPARE(listed.exit, 0);
        const QJsonArray records = QJsonDocument::fromJson(listed.out.toUtf8()).array();
        // The record just added is the last one listed.
        QCOMPARE(records.last().toObject()["password"].toString(), QStringLiteral("rec-pw"));
    }

    // A password file of another user is refused even when its mode is right
    // (as root, which may give a file away).
    void passwordFileOfAnotherUser() {
        if (::geteuid() != 0) QSKIP("only root can give a file to another user");
        const QString f = file("pwother.qlt");
        QCOMPARE(cli({"create", f}).exit, 0);
        QCOMPARE(cli({"passwd", f}, "k\nk\n").exit, 0);
        const QString pw = file("pwother.key");
        QFile out(pw);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("k\n");
        out.close();
        QCOMPARE(::chmod(QFile::encodeName(pw).constData(), 0600), 0);
        // Given to uid and gid 65534 with mode 0600 kept, so only the owner is wrong.
        QCOMPARE(::chown(QFile::encodeName(pw).constData(), 65534, 65534), 0);
        const Run r = cli({"list", f, "--password-file", pw});
        QCOMPARE(r.exit, 7);
        QVERIFY(r.err.contains(pw));
        // Commands that read no key password do not take the option.
        QCOMPARE(cli({"info", f, "--password-file", pw}).exit, 64);
        QCOMPARE(cli({"generate", "--password-file", pw}).exit, 64);
        QCOMPARE(cli({"list", f, "--password-file"}).exit, 64);
    }

    // --format keepassxc writes KeePassXC's columns, which our import takes
    // back with every field, the type and the times.
    void keepassxcExportRoundTrip() {
        // A zone away from UTC, so that the times are seen to go to UTC and back.
        const QByteArray zone = qgetenv("TZ");
        // Set in this process, so every child started below inherits it; the guard restores the
        // old value, or unsets it, when the slot ends.
        qputenv("TZ", "Europe/Berlin");
        const auto restore = qScopeGuard([&zone] {
            if (zone.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", zone);
        });
        const QString f = file(QStringLiteral("kx.qlt"));
        QCOMPARE(cli({"create", f}).exit, 0);
        // -t title, -a account, -u url, -n notes, -T type; the record password holds a quote, a
        // comma and a Hanzi.
        QCOMPARE(cli({"add", f, "-t", "邮箱 \"家\"", "-a", "me@x", "-u", "https://mail.example/", "-n",
                      "第一行\r\n第二行, \"引号\"", "-T", "2"},
                     "p\",w中\n")
                     .exit,
                 0);
        // A second record with only a title, in the = form.
        QCOMPARE(cli({"add", f, "--title=空"}, "\n").exit, 0);
        const QString out = file(QStringLiteral("kx.csv"));
        QCOMPARE(cli({"export", f, out, "--format", "keepassxc"}).exit, 0);
        QCOMPARE(QFileInfo(out).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        const QByteArray bytes = vc::test::ReadFile(out);
        // Every field is quoted, lines end in LF, and the group column is Root/ followed by the
        // type name.
        QVERIFY(
            bytes.startsWith("\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\","
                             "\"Icon\",\"Last Modified\",\"Created\"\n\"Root/E-Mail\",\"邮箱 \"\"家\"\"\""));
        // Output to "-" is the file byte for byte.
        QCOMPARE(cliBytes({"export", f, "-", "--format=keepassxc"}, {}), bytes);
        const QJsonObject first = listJson(f)[0].toObject();
        // The record's time is Berlin's wall-clock time; the file has it in UTC.
        const QString created = first["created"].toString();
        // The listed created time read in the zone set above, converted to UTC, must appear before
        // a line end, where the last column lies.
        const QDateTime berlin(QDate::fromString(created.left(10), Qt::ISODate),
                               QTime::fromString(created.mid(11), Qt::ISODate), QTimeZone("Europe/Berlin"));
        QVERIFY(berlin.isValid());
        QVERIFY(bytes.contains(
            (u',' + berlin.toUTC().toString(QStringLiteral("\"yyyy-MM-ddTHH:mm:ss'Z'\"")) + u'\n').toUtf8()));

        // Imported back into a new file, with the format found from its header.
        const QString back = file(QStringLiteral("kxback.qlt"));
        QCOMPARE(cli({"create", back}).exit, 0);
        const Run r = cli({"import", back, out});
        QCOMPARE(r.exit, 0);
        QCOMPARE(r.err, QStringLiteral("识别为：KeePassXC 导出的CSV\n"));
        const QJsonArray before = listJson(f, {}, true), after = listJson(back, {}, true);
        QCOMPARE(after.size(), 2);
        // Each listed field of both records matches, times included.
        for (int i = 0; i < 2; ++i)
            for (const char *key :
                 {"title", "account", "password", "url", "type", "notes", "created", "modified"})
                QVERIFY2(after[i].toObject()[key] == before[i].toObject()[key], key);
        // csv is no --format value.
        QCOMPARE(cli({"export", f, out, "--format", "csv"}).exit, 64);
    }

    // KeePassXC's own command-line tool, where it is installed, reads the export.
    void keepassxcReadsTheExport() {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("keepassxc-cli"));
        // Skipped where that program's command-line tool is missing or its import help mentions no
        // CSV.
        if (tool.isEmpty()) QSKIP("keepassxc-cli is not installed: the export is not tried in KeePassXC");
        QProcess help;
        help.start(tool, {QStringLiteral("import"), QStringLiteral("--help")});
        help.waitForFinished(30000);
        if (!QString::fromUtf8(help.readAll()).contains(QLatin1String("csv"), Qt::CaseInsensitive))
            QSKIP("this keepassxc-cli imports no CSV");
        const QString f = file(QStringLiteral("kxc.qlt"));
        QCOMPARE(cli({"create", f}).exit, 0);
        QCOMPARE(cli({"add", f, "-t", "站", "-a", "me", "-u", "https://a.example/"}, "pw\n").exit, 0);
        const QString csv = file(QStringLiteral("kxc.csv"));
        QCOMPARE(cli({"export", f, csv, "--format", "keepassxc"}).exit, 0);
        const QString kdbx = file(QStringLiteral("kxc.kdbx"));
        QProcess p;
        // Imports the CSV into a new database, its password given twice on standard input.
        p.start(tool,
                {QStringLiteral("import"), QStringLiteral("--format"), QStringLiteral("csv"), csv, kdbx});
        p.write("k\nk\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QProcess show;
        // Exports the database back as CSV with the password once, and looks for the record's four
        // fields in order.
        show.start(tool, {QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"), kdbx});
        show.write("k\n");
        show.closeWriteChannel();
        QVERIFY(show.waitForFinished(60000));
        const QString text = QString::fromUtf8(show.readAllStandardOutput());
        QVERIFY2(text.contains(QStringLiteral("\"站\",\"me\",\"pw\",\"https://a.example/\"")),
                 qPrintable(text));
    }

    // show, search and info --json; list --json's ISO times.
    void showSearchAndInfo() {
        // One passworded file with two records is read through show, search and info --json.
        const QString f = file(QStringLiteral("find.qlt"));
        QCOMPARE(cli({"create", f}).exit, 0);
        QCOMPARE(cli({"passwd", f}, "k\nk\n").exit, 0);
        QCOMPARE(cli({"add", f, "-t", "Mail", "-a", "Bob", "-n", "a\nb"}, "k\nsecret\n").exit, 0);
        QCOMPARE(cli({"add", f, "-t", "银行", "-a", "alice"}, "k\nBOB-pw\n").exit, 0);

        // show prints a field a line, the password masked.
        Run r = cli({"show", f, "1"}, "k\n");
        QCOMPARE(r.exit, 0);
        QVERIFY2(r.out.contains(QStringLiteral("title: Mail\naccount: Bob\npassword: ********\n")),
                 qPrintable(r.out));
        // Lines of the notes after the first are indented two spaces.
        QVERIFY(r.out.contains(QStringLiteral("notes: a\n  b\n")));
        r = cli({"show", f, "2", "--json"}, "k\n");
        QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object()["password"].toString(),
                 QStringLiteral("********"));
        r = cli({"show", f, "2", "--json", "--show-password"}, "k\n");
        QCOMPARE(r.exit, 0);
        const QJsonObject two = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(two["password"].toString(), QStringLiteral("BOB-pw"));
        // show --json --show-password gives the same object as list --json for that record.
        QCOMPARE(two, listJson(f, "k\n", true)[1].toObject());
        // The ISO time is the same moment as the plain one, with the local offset.
        const QDateTime iso = QDateTime::fromString(two["created_iso"].toString(), Qt::ISODate);
        QVERIFY(iso.isValid());
        // In local time and the plain format, the ISO time gives back the plain text.
        QCOMPARE(iso.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                 two["created"].toString());
        QVERIFY(QRegularExpression(QStringLiteral("[+-]\\d\\d:\\d\\d$"))
                    .match(two["created_iso"].toString())
                    .hasMatch());
        // No record 3: usage error; a wrong key password: 3.
        QCOMPARE(cli({"show", f, "3"}, "k\n").exit, 64);
        QCOMPARE(cli({"show", f, "1"}, "wrong\n").exit, 3);

        // Case folds unless --case; passwords only with --show-passwords.
        struct Case {
            QStringList args;
            int exit;
            QString out;
        } cases[] = {
            {{"bob"}, 0, "1\tMail\n"},
            {{"bob", "--case"}, 1, ""},
            {{"Bob", "-c"}, 0, "1\tMail\n"},
            {{"BOB"}, 0, "1\tMail\n"},
            {{"BOB", "--show-passwords"}, 0, "1\tMail\n2\t银行\n"},
            {{"secret"}, 1, ""},
            {{"secret", "-s"}, 0, "1\tMail\n"},
            {{"bob", "--field", "title"}, 1, ""},
            {{"银", "--field=title"}, 0, "2\t银行\n"},
            {{"pw", "-f", "password", "-s"}, 0, "2\t银行\n"},
            {{"", "-f", "notes"}, 0, "1\tMail\n2\t银行\n"},
        };
        for (const Case &c : cases) {
            r = cli(QStringList{"search", f} + c.args, "k\n");
            QVERIFY2(r.exit == c.exit, qPrintable(c.args.join(u' ') + r.err));
            QCOMPARE(r.out, c.out);
        }
        // The password field without --show-passwords is a usage error.
        QCOMPARE(cli({"search", f, "pw", "--field", "password"}, "k\n").exit, 64);
        // The text from standard input, before the key password.
        r = cli({"search", f, "-", "-sf", "password"}, "B-p\nk\n");
        QCOMPARE(r.exit, 0);
        QCOMPARE(r.out, QStringLiteral("2\t银行\n"));
        // Empty input gives no search text: status 4.
        QCOMPARE(cli({"search", f, "-"}, "").exit, 4);
        QCOMPARE(cli({"search", f, "x", "--field", "pin"}, "k\n").exit, 64);
        r = cli({"search", f, "ALICE", "--json"}, "k\n");
        QCOMPARE(r.exit, 0);
        const QJsonArray found = QJsonDocument::fromJson(r.out.toUtf8()).array();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].toObject()["password"].toString(), QStringLiteral("********"));
        // No match still prints an empty array, with status 1.
        r = cli({"search", f, "nothing", "--json"}, "k\n");
        QCOMPARE(r.exit, 1);
        QCOMPARE(r.out, QStringLiteral("[]\n"));

        r = cli({"info", f, "--json"});
        QCOMPARE(r.exit, 0);
        const QJsonObject info = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(info["records"].toInt(), 2);
        QCOMPARE(info["password"].toBool(), true);
        QCOMPARE(info["type"].toString(), QStringLiteral("classic"));
        // toInteger, the size being a JSON number.
        QCOMPARE(info["size"].toInteger(), QFileInfo(f).size());
        QCOMPARE(info["path"].toString(), f);
    }

    // import FILE - reads the text from standard input, after the key password's line.
    void importFromStandardInput() {
        const QString f = file(QStringLiteral("stdin.qlt"));
        QCOMPARE(cli({"create", f}).exit, 0);
        const QString text = QStringLiteral(
            "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\","
            "\"Icon\",\"Last Modified\",\"Created\"\n"
            "\"Root\",\"站\",\"u\",\"p\",\"\",\"\",\"\",\"0\",\"\",\"\"\n");
        // No key password yet, so standard input is the CSV alone; the format is found from its
        // header.
        Run r = cli({"import", f, "-"}, text);
        QCOMPARE(r.exit, 0);
        QCOMPARE(r.out, QStringLiteral("导入完成。共导入1个记录。\n"));
        QCOMPARE(cli({"passwd", f}, "k\nk\n").exit, 0);
        // Now k comes first and the CSV after it; --from names the format.
        r = cli({"import", f, "-", "--from", "keepassxc"}, "k\n" + text);
        QCOMPARE(r.exit, 0);
        const QJsonArray records = listJson(f, "k\n", true);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[1].toObject()["password"].toString(), QStringLiteral("p"));
        // A wrong key password exits 3 and imports nothing.
        QCOMPARE(cli({"import", f, "-"}, "wrong\n" + text).exit, 3);
        QCOMPARE(listJson(f, "k\n").size(), 2);
    }

    // The command line as other tools take it: each row is one command line
    // and what it must do.
    void argumentForms() {
        // One file takes every case; each success adds one record, each usage error adds none.
        const QString f = file(QStringLiteral("args.qlt"));
        QCOMPARE(cli({"create", f}).exit, 0);
        struct Case {
            // The command line after the program's name.
            QStringList args;
            int exit;
            QString title;  // of the record added; empty when none is
            QString err;    // the start of standard error
        } cases[] = {
            {{"add", f, "--title", "a"}, 0, "a", ""},
            {{"add", f, "--title=b=c"}, 0, "b=c", ""},
            {{"add", f, "-t", "d"}, 0, "d", ""},
            {{"add", f, "-te"}, 0, "e", ""},
            {{"add", f, "--title", "-x"}, 0, "-x", ""},
            {{"add", "-t", "f", f}, 0, "f", ""},
            {{"add", "-t", "g", "--", f}, 0, "g", ""},
            {{"add", f, "--", "--title"}, 64, "", "vellumcask-cli add: 参数过多\n"},
            {{"add", f, "--title"}, 64, "", "vellumcask-cli add: 选项 --title 需要一个值\n"},
            {{"add", f, "-t"}, 64, "", "vellumcask-cli add: 选项 -t 需要一个值\n"},
            {{"add", f, "--bogus"}, 64, "", "vellumcask-cli add: 未知的选项：--bogus\n"},
            {{"add", f, "-x"}, 64, "", "vellumcask-cli add: 未知的选项：-x\n"},
            {{"add", f, "--json=1"}, 64, "", "vellumcask-cli add: 选项 --json 不带值\n"},
            {{"add", f, "-T", "9"}, 64, "", "vellumcask-cli add: 类型（type）须为0到5：9\n"},
            {{"list", f, "-p"}, 64, "", "vellumcask-cli list: 未知的选项：-p\n"},
            {{"frobnicate"}, 64, "", "vellumcask-cli: 未知的命令：frobnicate\n"},
            {{"-x"}, 64, "", "vellumcask-cli: 未知的选项：-x\n"},
            {{"help", "frobnicate"}, 64, "", "vellumcask-cli: 未知的命令：frobnicate\n"},
        };
        // Records the file should hold so far.
        int records = 0;
        for (const Case &c : cases) {
            // The newline answers a record-password prompt with an empty password.
            const Run r = cli(c.args, "\n");
            QVERIFY2(r.exit == c.exit, qPrintable(c.args.join(u' ') + u'\n' + r.err));
            QVERIFY2(c.err.isEmpty() || r.err.startsWith(c.err),
                     qPrintable(c.args.join(u' ') + u'\n' + r.err));
            if (c.exit == 64) {
                // One line of what is wrong, one of where the help is.
                QCOMPARE(r.err.count(u'\n'), 2);
                QVERIFY(r.err.endsWith(QStringLiteral(" --help' 查看用法。\n")));
                // A usage error adds nothing.
                QCOMPARE(listJson(f).size(), records);
                continue;
            }
            const QJsonArray list = listJson(f);
            QCOMPARE(list.size(), ++records);
            QCOMPARE(list.last().toObject()["title"].toString(), c.title);
        }

        // Help for one command, three ways; the version two ways.
        const QString help = cli({"show", "--help"}).out;
        QVERIFY(help.startsWith(QStringLiteral("用法：vellumcask-cli show")));
        QCOMPARE(cli({"show", "-h"}).out, help);
        QCOMPARE(cli({"help", "show"}).out, help);
        // --help after other options prints the help and adds no record.
        QCOMPARE(cli({"add", f, "--title", "x", "--help"}).out, cli({"help", "add"}).out);
        // -V, -v and --version print the same.
        QCOMPARE(cli({"-V"}).out, cli({"--version"}).out);
        QCOMPARE(cli({"-v"}).out, cli({"--version"}).out);
        QVERIFY(cli({"-V"}).out.startsWith(QStringLiteral("vellumcask-cli ")));
        QCOMPARE(listJson(f).size(), records);
    }

    // A failing command says why in the language asked for, and its exit
    // status does not depend on the language.
    void failuresInEitherLanguage() {
        // Each case runs once in Chinese and once in English; the first error line must be the
        // expected one in that language, and the exit status the same in both.
        const QString plain = file(QStringLiteral("words.qlt"));
        const QString locked = file(QStringLiteral("words-pw.qlt"));
        const QString junk = file(QStringLiteral("words-junk.qlt"));
        const QString wide = file(QStringLiteral("words-wide.csv"));
        for (const QString &f : {plain, locked}) {
            QCOMPARE(cli({"create", f}).exit, 0);
            QCOMPARE(cli({"add", f, "--title", "t"}, "p\n").exit, 0);
        }
        QCOMPARE(cli({"passwd", locked}, "pw\npw\n").exit, 0);
        // 5000 filler bytes: not a key file.
        QVERIFY(vc::test::WriteFile(junk, QByteArray(5000, 'j')));
        QVERIFY(vc::test::WriteFile(
            wide, vc::ToAnsi(QStringLiteral("标题,账号,密码,网址,类型,备注,创建时间,修改时间\r\n"
                                            "a,b,c,d,网站信息,e,,,x\r\n"))));
        // zh and en are compared with what follows the command's name on the first line of
        // standard error.
        const struct {
            QStringList args;
            const char *input;
            int exit;
            const char *zh, *en;  // the first line of standard error, after "vellumcask-cli COMMAND: "
        } cases[] = {
            {{"list", locked},
             "wrong\n",
             3,
             "无法打开文件: 密码错误。",
             "Cannot open the file: wrong password."},
            {{"list", locked},
             "",
             4,
             "没有输入钥匙文件的密码，操作已取消。",
             "The key file's password was not given; nothing was done."},
            {{"list", locked}, "\n", 4, "密码不能为空。", "The password cannot be empty."},
            {{"passwd", locked},
             "pw\nabc\nABC\n",
             7,
             "两次密码输入不一致。",
             "The two passwords do not match."},
            {{"list", file(QStringLiteral("words-missing.qlt"))},
             "",
             5,
             "系统找不到指定文件。",
             "The system cannot find the file."},
            {{"info", junk}, "", 1, "不是一个有效的钥匙文件。", "Not a valid key file."},
            {{"list", dir.path()}, "", 5, "这是一个文件夹，不是文件。", "This is a folder, not a file."},
            {{"show", plain, "9"}, "", 64, "没有这个记录: 9", "No such record: 9"},
            {{"rm", plain, "1", "9"}, "", 64, "没有这个记录: 9", "No such record: 9"},
            {{"add", plain}, "\n", 7, "至少输入一项信息。", "Enter at least one field."},
            {{"add", plain, "--title", "t"},
             "",
             4,
             "没有输入记录的密码，操作已取消。",
             "No record password was given; nothing was done."},
            {{"add", plain, "--title", QString(128, QChar(0x5BC6))},
             "\n",
             7,
             "标题不能超过255个字符。",
             "Title cannot be longer than 255 characters."},
            {{"edit", plain, "1", "--url", QStringLiteral("a\u00A0b")},
             "",
             7,
             "网址含有无法保存的字符「U+00A0」，请删除或替换它。",
             "URL holds a character that cannot be saved \"U+00A0\"; delete or replace it."},
            {{"create", plain},
             "",
             7,
             "文件已存在 (用 --force 覆盖)。",
             "The file exists (replace it with --force)."},
            {{"import", plain, file(QStringLiteral("words-missing.csv"))},
             "",
             5,
             "指定文件不存在。",
             "The file does not exist."},
            {{"import", plain, wide},
             "",
             7,
             "导入失败。请检查数据是否完整或有效。第2行的记录多于八个字段。",
             "Import failed. Check that the data is complete and valid. The record on line 2 has more than "
             "eight fields."},
            {{"export", plain, plain},
             "",
             7,
             "不能导出到钥匙文件本身，请选择另一个文件。",
             "Cannot export to the key file itself; choose another file."},
        };
        for (const auto &c : cases) {
            for (const bool english : {false, true}) {
                QProcess p;
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                // LANGUAGE alone picks the language here, since it comes first among the variables
                // the tool reads.
                env.insert(QStringLiteral("LANGUAGE"),
                           english ? QStringLiteral("en") : QStringLiteral("zh_CN"));
                p.setProcessEnvironment(env);
                p.start(QStringLiteral(VC_CLI_PATH), c.args);
                p.write(c.input);
                p.closeWriteChannel();
                QVERIFY(p.waitForFinished(30000));
                const QString err = QString::fromUtf8(p.readAllStandardError());
                const QString expected = QStringLiteral("vellumcask-cli ") + c.args[0] +
                                         QStringLiteral(": ") + QString::fromUtf8(english ? c.en : c.zh);
                const QString what =
                    c.args.join(u' ') + QString::fromUtf8(english ? " (en)\n" : " (zh)\n") + err;
                // The whole first line, prefix included, must match.
                QVERIFY2(err.section(u'\n', 0, 0) == expected, qPrintable(what));
                QVERIFY2(p.exitCode() == c.exit, qPrintable(what));
            }
        }
        // None of the cases changed plain: it still holds its one record.
        QCOMPARE(listJson(plain).size(), 1);  // nothing was changed
    }

    // The language: Chinese unless the environment asks for English, the
    // first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set deciding.
    void language() {
        // Each case: the variables set, and whether the message must be English.
        struct Case {
            QStringList environment;
            bool english;
        } cases[] = {
            {{}, false},
            {{"LANG=C.UTF-8"}, false},
            {{"LANG=en_US.UTF-8"}, true},
            {{"LANG=zh_CN.UTF-8"}, false},
            {{"LANG=zh_CN.UTF-8", "LC_MESSAGES=en_GB.UTF-8"}, true},
            {{"LC_ALL=zh_CN.UTF-8", "LC_MESSAGES=en_GB.UTF-8"}, false},
            {{"LC_ALL=C", "LANGUAGE=en"}, true},
            {{"LANG=en_US.UTF-8", "LANGUAGE=zh_CN:en"}, false},
            {{"LANG=en_US.UTF-8", "LANGUAGE="}, true},
            {{"LANG=eng"}, false},
        };
        // LANGUAGE=zh_CN:en beats LANG=en_US because its first entry decides; an empty LANGUAGE
        // counts as unset so LANG decides; LANG=eng is not taken as English.
        for (const Case &c : cases) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // All four are removed first, so the host's settings play no part.
            for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) env.remove(name);
            for (const QString &setting : c.environment)
                env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
            p.setProcessEnvironment(env);
            // list --bogus fails on the option before any file, so the message alone shows the
            // language.
            p.start(QStringLiteral(VC_CLI_PATH), {QStringLiteral("list"), QStringLiteral("--bogus")});
            p.waitForFinished(30000);
            const QString err = QString::fromUtf8(p.readAllStandardError());
            QCOMPARE(p.exitCode(), 64);
            QVERIFY2(err == (c.english ? QStringLiteral("vellumcask-cli list: unknown option: --bogus\n"
                                                        "See 'vellumcask-cli list --help' for usage.\n")
                                       : QStringLiteral("vellumcask-cli list: 未知的选项：--bogus\n"
                                                        "用 'vellumcask-cli list --help' 查看用法。\n")),
                     qPrintable(c.environment.join(u' ') + u'\n' + err));
        }
    }

    // The ISO times carry the offset local time had at each time: both sides
    // of a change to summer time, and an offset of half an hour.
    void isoTimesFollowTheZone() {
        // Imports three records with fixed times, then lists them under three TZ values;
        // created_iso and modified_iso must carry the offset each time had in that zone, and an
        // empty modified time stays empty.
        const QString f = file(QStringLiteral("zones.qlt"));
        const QString csv = file(QStringLiteral("zones.csv"));
        QCOMPARE(cli({"create", f}).exit, 0);
        QVERIFY(vc::test::WriteFile(
            csv, vc::ToAnsi(QStringLiteral("标题,账号,密码,网址,类型,备注,创建时间,修改时间\r\n"
                                           "a,,,,其它密码,,2024-01-15 12:00:00,2024-07-15 12:00:00\r\n"
                                           "b,,,,其它密码,,2024-03-31 01:30:00,2024-03-31 03:30:00\r\n"
                                           "c,,,,其它密码,,2024-01-15 12:00:00,\"\"\r\n"))));
        // --dates keeps the file's times; record c's empty quoted modified time lists as empty.
        QCOMPARE(cli({"import", f, csv, "--dates"}).exit, 0);
        const struct {
            const char *zone;
            QStringList times;  // created_iso and modified_iso of a, b and c
        } zones[] = {
            {"Europe/Berlin",
             {"2024-01-15T12:00:00+01:00", "2024-07-15T12:00:00+02:00", "2024-03-31T01:30:00+01:00",
              "2024-03-31T03:30:00+02:00", "2024-01-15T12:00:00+01:00", ""}},
            {"America/St_Johns",
             {"2024-01-15T12:00:00-03:30", "2024-07-15T12:00:00-02:30", "2024-03-31T01:30:00-02:30",
              "2024-03-31T03:30:00-02:30", "2024-01-15T12:00:00-03:30", ""}},
            {"UTC",
             {"2024-01-15T12:00:00+00:00", "2024-07-15T12:00:00+00:00", "2024-03-31T01:30:00+00:00",
              "2024-03-31T03:30:00+00:00", "2024-01-15T12:00:00+00:00", ""}},
        };
        for (const auto &zone : zones) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // TZ is set only in the child's environment, so this process's zone is untouched.
            env.insert(QStringLiteral("TZ"), QString::fromLatin1(zone.zone));
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(VC_CLI_PATH), {QStringLiteral("list"), f, QStringLiteral("--json")});
            p.closeWriteChannel();
            QVERIFY(p.waitForFinished(30000));
            QStringList times;
            for (const auto &record : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
                times << record.toObject()["created_iso"].toString()
                      << record.toObject()["modified_iso"].toString();
            QCOMPARE(times, zone.times);
        }
    }
};

// Runs the test object without a GUI application; the .moc include gives Q_OBJECT its generated
// code.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
