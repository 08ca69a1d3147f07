// The clipboard on a real X server (Xvfb), where programs own the selections:
// the countdown empties the program's text on CLIPBOARD and PRIMARY but leaves
// another program's; the tool's clip command offers a field, empties it when
// its time is up, and ends when another program takes the clipboard. Another
// program is this test run again as a helper (--own TEXT, --read). Skipped
// where Xvfb is not installed.

#include "files.h"
#include "keyfilefixture.h"
#include "kit/clipboard.h"
#include "waituntil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>

using namespace vc;
using namespace vc::test;

namespace {

QString g_self;

// Another program's view of the clipboard: "CLIPBOARD|PRIMARY". This process
// keeps serving its own selections meanwhile (the other program asks it).
QString readThroughAnotherProgram() {
    QProcess p;
    p.start(g_self, {QStringLiteral("--read")});
    if (!WaitUntil([&] { return p.state() == QProcess::NotRunning; })) {
        p.kill();
        p.waitForFinished(5000);
        return QStringLiteral("(no answer)");
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

class TestClipboardX : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QProcess *startOwner(const QString &text) {
        auto *p = new QProcess(this);
        p->start(g_self, {QStringLiteral("--own"), text});
        WaitUntil([p] { return p->canReadLine() || p->state() == QProcess::NotRunning; });
        return p;
    }
    static void endOwner(QProcess *p) {
        p->closeWriteChannel();
        if (!p->waitForFinished(5000)) p->kill();
        p->waitForFinished(5000);
        delete p;
    }
    QString keyFile() {
        const QString path = dir.filePath(QStringLiteral("clip.qlt"));
        QFile::remove(path);
        return MakeKeyFile(path, {{"t", "acc", "pw123", "", ""}}) ? path : QString();
    }

private slots:
    void countdownEmptiesOurTextOnBothSelections() {
        PutSecretText(QStringLiteral("s3cret"), true);
        QCOMPARE(readThroughAnotherProgram(), QStringLiteral("s3cret|s3cret"));
        ClipboardCountdown countdown;
        countdown.setTickMs(50);
        countdown.copied(2, true);
        QVERIFY(WaitUntil([&] { return !countdown.state().running(); }));
        QCOMPARE(readThroughAnotherProgram(), QStringLiteral("|"));
    }

    void anotherProgramsTextStays() {
        PutSecretText(QStringLiteral("s3cret"), true);
        ClipboardCountdown countdown;
        countdown.setTickMs(50);
        countdown.copied(20, true);
        QProcess *owner = startOwner(QStringLiteral("other"));
        QVERIFY(WaitUntil([&] { return !countdown.state().running(); }));
        QVERIFY(!ClearClipboardIfOurs());
        QCOMPARE(readThroughAnotherProgram(), QStringLiteral("other|other"));
        endOwner(owner);
    }

    void toolOffersAndEmpties() {
        const QString path = keyFile();
        QVERIFY(!path.isEmpty());
        QProcess tool;
        tool.start(QStringLiteral(VC_CLI_PATH), {"clip", path, "1", "--seconds", "3", "--primary"});
        tool.closeWriteChannel();
        QVERIFY(WaitUntil([&] { return readThroughAnotherProgram() == u"pw123|pw123"; }));
        QVERIFY(tool.waitForFinished(20000));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(readThroughAnotherProgram(), QStringLiteral("|"));
    }

    void toolEndsWhenTheClipboardIsTaken() {
        const QString path = keyFile();
        QProcess tool;
        tool.start(QStringLiteral(VC_CLI_PATH),
                   {"clip", path, "1", "--field", "account", "--seconds", "120"});
        tool.closeWriteChannel();
        QVERIFY(WaitUntil([&] { return readThroughAnotherProgram().startsWith(u"acc|"); }));
        QProcess *owner = startOwner(QStringLiteral("mine"));
        QVERIFY(WaitUntil([&] { return tool.state() == QProcess::NotRunning; }));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(readThroughAnotherProgram(), QStringLiteral("mine|mine"));
        endOwner(owner);
    }
};

// The helper: owns both selections with a text until its input closes, or
// prints what they hold.
static int helper(int argc, char **argv) {
    QApplication app(argc, argv);
    QClipboard *clipboard = QApplication::clipboard();
    if (std::strcmp(argv[1], "--read") == 0) {
        const QString line =
            clipboard->text(QClipboard::Clipboard) + u'|' + clipboard->text(QClipboard::Selection);
        std::printf("%s\n", line.toUtf8().constData());
        return 0;
    }
    clipboard->setText(QString::fromUtf8(argv[2]), QClipboard::Clipboard);
    clipboard->setText(QString::fromUtf8(argv[2]), QClipboard::Selection);
    std::printf("owned\n");
    std::fflush(stdout);
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    QSocketNotifier closed(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&closed, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    return app.exec();
}

int main(int argc, char **argv) {
    if (argc >= 2 &&
        (std::strcmp(argv[1], "--read") == 0 || (argc >= 3 && std::strcmp(argv[1], "--own") == 0))) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return helper(argc, argv);
    }
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        std::puts("SKIP: Xvfb is not installed");
        return 0;
    }
    // Xvfb picks a free display and names it on the pipe. Another test that
    // starts a server at the same moment may take the same one: this server
    // then ends, and the next try picks another.
    pid_t server = -1;
    QByteArray display;
    for (int attempt = 0; attempt < 5 && display.isEmpty(); ++attempt) {
        int fds[2];
        if (::pipe(fds) != 0) return 1;
        server = ::fork();
        if (server < 0) return 1;  // (a kill of -1 below would reach every process of the user)
        if (server == 0) {
            ::close(fds[0]);
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[1]);
            const QByteArray program = xvfb.toLocal8Bit();
            // -noreset: the server stays up between clients (a reset refuses
            // the next one for a moment).
            ::execl(program.constData(), "Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten",
                    "tcp", "-noreset", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char number[32] = {};
        const ssize_t got = ::read(fds[0], number, sizeof number - 1);
        ::close(fds[0]);
        ::usleep(300000);
        // A server that has ended is reaped here, and its number may be
        // another process's by now: only one still running is stopped.
        const bool running = ::waitpid(server, nullptr, WNOHANG) == 0;
        if (got > 0 && running) {
            display = QByteArray(":") + QByteArray(number).trimmed();
        } else if (running) {
            ::kill(server, SIGTERM);
            ::waitpid(server, nullptr, 0);
        }
    }
    if (display.isEmpty()) {
        std::puts("SKIP: Xvfb did not start");
        return 0;
    }
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    int rc = 1;
    {
        QApplication app(argc, argv);
        g_self = QCoreApplication::applicationFilePath();
        TestClipboardX test;
        rc = QTest::qExec(&test, argc, argv);
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return rc;
}

#include "tst_clipboardx.moc"
