// The real program on a real X server (Xvfb, no window manager): the titles the
// window system sees, the hand-over to a running copy after a second copy came
// and went, and a logout (SIGTERM) while a dialog is open. Skipped where Xvfb
// or xdotool is not installed (scripts/deps.sh installs both).

#include "files.h"
#include "guitest.h"
#include "store/crypto.h"
#include "store/keyfile.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace vc;
using vc::test::KillAll;
using vc::test::PrivateFolders;
using vc::test::ReadFile;
using vc::test::WaitUntil;
using vc::test::WriteFile;

class TestRealX : public QObject {
    Q_OBJECT
    PrivateFolders folders;
    QString server;
    QProcess xvfb;
    QString display;
    QString xdotool;
    QList<QProcess *> running;

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("LC_ALL", "C.UTF-8");  // xdotool's names in UTF-8
        env.remove("WAYLAND_DISPLAY");
        // Under the sanitizers: what system libraries keep to the end on xcb.
        env.insert("LSAN_OPTIONS", env.value("LSAN_OPTIONS") + ":suppressions=" VC_LSAN_SUPPRESSIONS);
        return env;
    }
    QProcess *start(const QStringList &args, const QProcessEnvironment &env = {}) {
        auto *p = new QProcess(this);
        p->setProcessEnvironment(env.isEmpty() ? environment() : env);
        p->start(QStringLiteral(VC_APP_PATH), args);
        running << p;
        return p;
    }
    // The names of the process's visible windows, as the X server has them.
    QStringList titles(const QProcess *p) const {
        QProcess x;
        x.setProcessEnvironment(environment());
        x.start(xdotool, {"search", "--onlyvisible", "--pid", QString::number(p->processId()), "--name", ".",
                          "getwindowname", "%@"});
        if (!x.waitForFinished(5000)) return {};
        return QString::fromUtf8(x.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
    // The ids of the process's visible windows whose name is exactly title
    // (the search also matches other names of a window, such as its icon's).
    QStringList windowIds(const QProcess *p, const QString &title) const {
        QProcess x;
        x.setProcessEnvironment(environment());
        x.start(xdotool, {"search", "--onlyvisible", "--pid", QString::number(p->processId()), "--name",
                          "^" + QRegularExpression::escape(title) + "$"});
        if (!x.waitForFinished(5000)) return {};
        QStringList ids;
        for (const QString &id :
             QString::fromLatin1(x.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
            QProcess name;
            name.setProcessEnvironment(environment());
            name.start(xdotool, {"getwindowname", id});
            if (name.waitForFinished(5000) &&
                QString::fromUtf8(name.readAllStandardOutput()).trimmed() == title)
                ids << id;
        }
        return ids;
    }
    bool showsWindow(const QProcess *p, const QString &title) const {
        return WaitUntil([&] { return titles(p).contains(title); });
    }
    // Gives the named window of the process the keyboard and types keys into it.
    void pressKeys(const QProcess *p, const QString &title, const QString &keys) {
        QProcess x;
        x.setProcessEnvironment(environment());
        x.start(xdotool, {"search", "--onlyvisible", "--pid", QString::number(p->processId()), "--name",
                          "^" + QRegularExpression::escape(title) + "$", "windowfocus", "--sync", "%1", "key",
                          "--clearmodifiers", keys});
        QVERIFY(x.waitForFinished(10000));
    }
    void writeSettings(bool severalCopies) {
        QVERIFY(WriteFile(folders.path("program/Set.ini"),
                          "[Install]\r\nInstalled=1\r\n[Options]\r\nMultiInstance=" +
                              QByteArray(severalCopies ? "1" : "0") + "\r\n"));
    }
    QString keyFile(const QString &name, const QString &password = {}) {
        const QString path = folders.path(name);
        QString key;
        if (CreateKeyFile(path) != StoreCode::Ok) return {};
        if (!password.isEmpty() &&
            ChangeKeyPassword(path, EmptyPasswordDigest, password, key) != StoreCode::Ok)
            return {};
        return path;
    }
    // Ends the process as a logout does and checks that it closed as the user
    // would have closed it: at once, writing its settings.
    void logOut(QProcess *p) {
        QFile::remove(folders.path("program/Set.ini"));
        p->terminate();
        QVERIFY2(p->waitForFinished(10000), "still running after SIGTERM");
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        QVERIFY(ReadFile(folders.path("program/Set.ini")).contains("Installed=1"));
    }

private slots:
    void initTestCase() {
        server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (server.isEmpty() || xdotool.isEmpty())
            QSKIP(
                "Xvfb or xdotool is not installed (scripts/deps.sh installs them): "
                "the program is not tried on a real X server");
    }
    // A server of its own for each test, so that nothing one test leaves in it
    // (a window, the keyboard's state) meets the next. The server picks a free
    // display and writes its number to standard output. -noreset: by default
    // it starts afresh whenever its last client leaves, and refuses
    // connections meanwhile, so that the program started next (or xdotool)
    // would find no display.
    void init() {
        xvfb.start(server,
                   {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
        QVERIFY(WaitUntil([&] { return xvfb.canReadLine() || xvfb.state() == QProcess::NotRunning; }, 15000));
        const QByteArray number = xvfb.readLine().trimmed();
        QVERIFY2(!number.isEmpty(), "Xvfb did not start");
        display = ":" + QString::fromLatin1(number);
    }
    void cleanup() {
        KillAll(running);
        if (xvfb.state() == QProcess::NotRunning) return;
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }

    // Captions are exactly the program's own: nothing of the application is
    // added to them by the toolkit.
    void titlesAsTheWindowSystemSeesThem() {
        writeSettings(true);
        const QString path = keyFile("name.qlt");
        QProcess *a = start({path});
        QVERIFY(showsWindow(a, QStringLiteral("青枢宝匣 - name.qlt")));
        pressKeys(a, QStringLiteral("青枢宝匣 - name.qlt"), QStringLiteral("ctrl+t"));
        QVERIFY(showsWindow(a, QStringLiteral("选项")));
        QCOMPARE(titles(a).size(), 2);
        logOut(a);  // with the options dialog open

        const QString damaged = keyFile("damaged.qlt");
        QFile f(damaged);  // block 1 no longer matches the header
        QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(100));
        f.write("x");
        f.close();
        QProcess *b = start({damaged});
        QVERIFY(showsWindow(b, QStringLiteral("Vellumcask")));
        QVERIFY(titles(b).contains(QStringLiteral("青枢宝匣")));
        logOut(b);  // with a message box open
    }

    // The legacy window name (WM_NAME, which older window managers and tools
    // read, in the program's locale encoding) is the caption also where the
    // user's locale is C.UTF-8 and the system has no Chinese locale: the
    // program sets no locale category the system lacks.
    void legacyWindowNameInTheUsersLocale() {
        const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
        if (xprop.isEmpty()) QSKIP("xprop is not installed (x11-utils)");
        writeSettings(true);
        QProcessEnvironment env = environment();
        env.remove("LC_ALL");
        for (const char *category : {"LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_MESSAGES"})
            env.remove(category);
        env.insert("LANG", "C.UTF-8");
        QProcess *a = start({}, env);
        QVERIFY(showsWindow(a, QStringLiteral("青枢宝匣")));
        QProcess search;
        search.setProcessEnvironment(environment());
        search.start(xdotool,
                     {"search", "--onlyvisible", "--pid", QString::number(a->processId()), "--name", "."});
        QVERIFY(search.waitForFinished(5000));
        QString names;
        for (const QByteArray &id : search.readAllStandardOutput().split('\n')) {
            if (id.trimmed().isEmpty()) continue;
            QProcess x;
            x.setProcessEnvironment(environment());  // xprop decodes into C.UTF-8
            x.start(xprop, {"-id", QString::fromLatin1(id.trimmed()), "WM_NAME"});
            QVERIFY(x.waitForFinished(5000));
            names += QString::fromUtf8(x.readAllStandardOutput());
        }
        QVERIFY2(names.contains(QStringLiteral("= \"青枢宝匣\"")), qPrintable(names));
        logOut(a);
    }

    void logoutWhileThePasswordPromptIsOpen() {
        writeSettings(true);
        QProcess *a = start({keyFile("locked.qlt", "pw")});
        QVERIFY(showsWindow(a, QStringLiteral("密码")));
        logOut(a);
        QVERIFY(!ReadFile(folders.path("program/Set.ini")).contains("locked.qlt"));  // never opened
    }

    // A copy that ran beside the first one and ended leaves the first one able
    // to receive a later copy's file.
    void handOverAfterASecondCopyClosed() {
        writeSettings(false);
        QProcess *a = start({keyFile("h1.qlt")});
        QVERIFY(showsWindow(a, QStringLiteral("青枢宝匣 - h1.qlt")));
        writeSettings(true);
        QProcess *b = start({keyFile("h2.qlt")});
        QVERIFY(showsWindow(b, QStringLiteral("青枢宝匣 - h2.qlt")));
        b->terminate();
        QVERIFY(b->waitForFinished(10000));

        writeSettings(false);
        QProcess *c = start({keyFile("h3.qlt")});
        QVERIFY(c->waitForFinished(10000));
        QCOMPARE(c->exitCode(), 0);
        QVERIFY(showsWindow(a, QStringLiteral("青枢宝匣 - h3.qlt")));
        QCOMPARE(titles(a), QStringList{QStringLiteral("青枢宝匣 - h3.qlt")});
    }

    // Three files handed over in a row while the running copy shows the message
    // box about a file handed over before them: every second copy is answered at
    // once and ends, and once the box is closed the files are opened in the
    // order they came, each box after the one before; the copy runs on with the
    // last file open.
    void handOversWhileAMessageBoxIsShown() {
        writeSettings(false);
        QProcess *a = start({keyFile("first.qlt")});
        QVERIFY(showsWindow(a, QStringLiteral("青枢宝匣 - first.qlt")));
        const QString damaged = folders.path("damaged.qlts"), other = folders.path("other.qlts"),
                      empty = folders.path("empty.qlt"), last = keyFile("last.qlt");
        QVERIFY(WriteFile(damaged, QByteArray(300, 'x')));
        QVERIFY(WriteFile(other, QByteArray(5000, 'Z')));
        QVERIFY(WriteFile(empty, QByteArray()));
        const QString box = QStringLiteral("Vellumcask");
        for (const QString &path : {damaged, other, empty, last}) {
            QProcess *b = start({path});
            QVERIFY(b->waitForFinished(10000));
            QCOMPARE(b->exitCode(), 0);
            if (path == damaged) QVERIFY(showsWindow(a, box));
        }
        // The box of each file that cannot be opened, one after another.
        for (int shown = 0; shown < 3; ++shown) {
            const QStringList before = windowIds(a, box);
            QCOMPARE(before.size(), 1);
            QProcess press;
            press.setProcessEnvironment(environment());
            press.start(xdotool, {"windowfocus", "--sync", before[0], "key", "--clearmodifiers", "Return"});
            QVERIFY(press.waitForFinished(10000));
            QVERIFY2(WaitUntil([&] {
                         const QStringList now = windowIds(a, box);
                         return now != before && (now.size() == 1 || shown == 2);
                     }),
                     qPrintable(QStringLiteral("box %1").arg(shown + 1)));
            QCOMPARE(a->state(), QProcess::Running);
        }
        QVERIFY(showsWindow(a, QStringLiteral("青枢宝匣 - last.qlt")));
        QCOMPARE(titles(a), QStringList{QStringLiteral("青枢宝匣 - last.qlt")});
        QCOMPARE(a->state(), QProcess::Running);
        logOut(a);
    }
};

QTEST_GUILESS_MAIN(TestRealX)
#include "tst_realx.moc"
