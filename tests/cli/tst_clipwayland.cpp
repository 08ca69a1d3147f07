// The tool's clip command on a real Wayland compositor (weston on its X11
// backend, inside a private Xvfb): the field reaches the clipboard through
// wl-copy, is there while the time runs, is gone when it is up, and the
// command ends at once when another program takes the clipboard. Skipped where
// Xvfb, weston or wl-clipboard is not installed.

#include "files.h"
#include "waituntil.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

QTemporaryDir *g_runtime = nullptr;  // XDG_RUNTIME_DIR of the compositor and its clients
const char *const kSocket = "wayland-vc-test";

QProcessEnvironment waylandEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));  // the tool must not fall back to X
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QLatin1String(kSocket));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), g_runtime->path());
    return env;
}

// What the clipboard holds; empty when nothing does.
QByteArray paste() {
    QProcess p;
    p.setProcessEnvironment(waylandEnvironment());
    p.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
    p.closeWriteChannel();
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return {};
    return p.readAllStandardOutput();
}

}  // namespace

class TestClipWayland : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString keyFile;

    // Starts clip on record 1 and waits until it says the field is on the clipboard.
    bool startClip(QProcess &clip, const QStringList &options) {
        clip.setProcessEnvironment(waylandEnvironment());
        clip.start(QStringLiteral(VC_CLI_PATH),
                   QStringList{QStringLiteral("clip"), keyFile, QStringLiteral("1")} + options);
        clip.closeWriteChannel();
        return vc::test::WaitUntil(
            [&clip] { return !clip.readAllStandardError().isEmpty() || clip.state() != QProcess::Running; });
    }

private slots:
    void initTestCase() {
        keyFile = dir.filePath(QStringLiteral("wl.qlt"));
        QProcess p;
        p.start(QStringLiteral(VC_CLI_PATH), {QStringLiteral("create"), keyFile});
        QVERIFY(p.waitForFinished(30000) && p.exitCode() == 0);
        p.start(QStringLiteral(VC_CLI_PATH),
                {QStringLiteral("add"), keyFile, QStringLiteral("-t"), QStringLiteral("t")});
        p.write("wl 密码 pw\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000) && p.exitCode() == 0);
    }

    // The field is on the clipboard while the time runs and gone after it.
    void heldThenEmptied() {
        QProcess clip;
        QVERIFY(startClip(clip, {QStringLiteral("--seconds"), QStringLiteral("4")}));
        // wl-copy takes the clipboard a moment after it took the text.
        QVERIFY(vc::test::WaitUntil([] { return paste() == "wl 密码 pw"; }, 3000));
        QVERIFY(clip.waitForFinished(20000));
        QCOMPARE(clip.exitCode(), 0);
        QVERIFY(vc::test::WaitUntil([] { return paste().isEmpty(); }, 5000));
    }

    // Ended by a signal, the command empties the clipboard before it goes.
    void emptiedWhenEnded() {
        QProcess clip;
        QVERIFY(startClip(clip, {QStringLiteral("--seconds"), QStringLiteral("120")}));
        QVERIFY(vc::test::WaitUntil([] { return paste() == "wl 密码 pw"; }, 3000));
        clip.terminate();
        QVERIFY(clip.waitForFinished(20000));
        QCOMPARE(clip.exitStatus(), QProcess::CrashExit);
        QVERIFY(paste().isEmpty());
    }

    // Another program's copy ends the command at once and stays.
    void takenByAnother() {
        QProcess clip;
        QVERIFY(startClip(clip, {QStringLiteral("--seconds"), QStringLiteral("120")}));
        QVERIFY(vc::test::WaitUntil([] { return paste() == "wl 密码 pw"; }, 3000));
        QElapsedTimer clock;
        clock.start();
        QProcess other;
        other.setProcessEnvironment(waylandEnvironment());
        other.start(QStringLiteral("wl-copy"),
                    {QStringLiteral("--foreground"), QStringLiteral("another text")});
        other.closeWriteChannel();
        QVERIFY(clip.waitForFinished(20000));
        QCOMPARE(clip.exitCode(), 0);
        QVERIFY(clock.elapsed() < 20000);
        QCOMPARE(paste(), QByteArray("another text"));
        other.terminate();
        other.waitForFinished(5000);
    }
};

int main(int argc, char **argv) {
    for (const char *tool : {"Xvfb", "weston", "wl-copy", "wl-paste"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            std::printf("SKIP: %s is not installed\n", tool);
            return 0;
        }
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir runtime;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    g_runtime = &runtime;
    // Xvfb names the display it picked; weston draws its output there and
    // takes its keyboard and pointer (a headless weston has no seat, and
    // without one no client may set the clipboard).
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!xvfb.waitForReadyRead(20000)) {
        std::puts("SKIP: Xvfb did not start");
        return 0;
    }
    const QByteArray display = ":" + xvfb.readAllStandardOutput().trimmed();
    QProcess weston;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    weston.setProcessEnvironment(env);
    weston.setStandardOutputFile(QProcess::nullDevice());
    weston.setStandardErrorFile(runtime.filePath(QStringLiteral("weston.log")));
    weston.start(
        QStringLiteral("weston"),
        {QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--socket=") + QLatin1String(kSocket),
         QStringLiteral("--idle-time=0"), QStringLiteral("--width=320"), QStringLiteral("--height=240")});
    const bool up = vc::test::WaitUntil(
        [&] { return QFileInfo::exists(runtime.filePath(QLatin1String(kSocket))); }, 20000);
    QTest::qWait(500);  // its shell and seat come up after the socket
    int rc = 0;
    if (!up || weston.state() != QProcess::Running) {
        std::puts("SKIP: weston did not start");
    } else {
        TestClipWayland test;
        rc = QTest::qExec(&test, argc, argv);
    }
    weston.terminate();
    weston.waitForFinished(10000);
    xvfb.terminate();
    xvfb.waitForFinished(10000);
    return rc;
}

#include "tst_clipwayland.moc"
