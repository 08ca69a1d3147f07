// Two real copies of the program: the second hands its command line to the first
// and ends, unless several copies are allowed.

#include "app/singleinstance.h"
#include "files.h"
#include "guitest.h"
#include "store/keyfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

using namespace vc;
using vc::test::KillAll;
using vc::test::PrivateFolders;
using vc::test::ReadFile;
using vc::test::WaitUntil;

namespace {

// Whether this process may list the descriptors of process pid. The program is
// not dumpable: only root (or a tracer's right) may.
bool descriptorsVisible(qint64 pid) {
    return ::access(QStringLiteral("/proc/%1/fd").arg(pid).toLocal8Bit().constData(), R_OK) == 0;
}

// Whether process pid holds an open descriptor on the file. Where its
// descriptors cannot be listed, whether any program holds the file's lock.
bool holds(qint64 pid, const QString &file) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    if (!descriptorsVisible(pid)) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool locked = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
        ::close(fd);
        return locked;
    }
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        if (QFile::symLinkTarget(fds.filePath(fd)) == file) return true;
    return false;
}

bool serverUp() {
    QLocalSocket s;
    s.connectToServer(InstanceServerName());
    return s.waitForConnected(200);
}

}  // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
    PrivateFolders folders;
    QList<QProcess *> running;

    QProcess *start(const QStringList &args, const QString &workingFolder = {},
                    const QList<std::pair<QString, QString>> &variables = {}) {
        auto *p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const auto &[name, value] : variables) env.insert(name, value);
        p->setProcessEnvironment(env);
        if (!workingFolder.isEmpty()) p->setWorkingDirectory(workingFolder);
        p->start(QStringLiteral(VC_APP_PATH), args);
        running << p;
        return p;
    }
    void allowSeveralCopies(bool allow) {
        QFile ini(folders.path("program/Set.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Install]\r\nInstalled=1\r\n[Options]\r\nMultiInstance=" + QByteArray(allow ? "1" : "0") +
                  "\r\n");
    }
    QString keyFile(const QString &name) {
        const QString path = folders.path(name);
        if (CreateKeyFile(path) != StoreCode::Ok) return {};
        return path;
    }

private slots:
    void cleanup() {
        KillAll(running);
        QFile::remove(folders.path("program/Set.ini"));
    }

    void messageFormat() {
        const QByteArray m = EncodeHandOver(HandOverCommandLine, QStringLiteral("/a/密.qlt"));
        QCOMPARE(m.left(8), QByteArray("\x01\0\0\0\x10\0\0\0", 8));
        QCOMPARE(m.mid(8, 2), QByteArray("/\0", 2));
        quint32 kind = 0;
        QString path;
        QVERIFY(!DecodeHandOver(m.left(10), kind, path));
        QVERIFY(DecodeHandOver(m, kind, path));
        QCOMPARE(kind, HandOverCommandLine);
        QCOMPARE(path, QStringLiteral("/a/密.qlt"));
    }

    // The name is the user's and the display's, in a folder only the user can
    // enter, also without a runtime folder: a copy on another display (another
    // login, a remote session) runs on its own.
    void namePerUserAndDisplay() {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), display = qgetenv("DISPLAY"),
                         wayland = qgetenv("WAYLAND_DISPLAY"), tmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(folders.path("tmp")));
        QVERIFY(QDir().mkpath(folders.path("tmp")));
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("DISPLAY", ":5");
        const QString onFive = InstanceServerName();
        qputenv("DISPLAY", ":5.1");
        QCOMPARE(InstanceServerName(), onFive);  // the screen is no other display
        qputenv("DISPLAY", ":6");
        const QString onSix = InstanceServerName();
        QVERIFY(onSix != onFive);
        QVERIFY(onFive.endsWith(QStringLiteral("-%1-_5").arg(::getuid())));
        const QString folder = folders.path("tmp") + QStringLiteral("/vellumcask-%1").arg(::getuid());
        QCOMPARE(QFileInfo(onFive).path(), folder);
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        // A folder open to others is closed; a link in its place is not used.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        QVERIFY(!InstanceServerName().isEmpty());
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QFile::link(folders.path("tmp"), folder));
        QCOMPARE(InstanceServerName(), QString());
        QVERIFY(QFile::remove(folder));
        // With a runtime folder, the name lies there, with the display too.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folders.path("runtime")));
        QCOMPARE(QFileInfo(InstanceServerName()).path(), folders.path("runtime"));
        QVERIFY(InstanceServerName().endsWith(QStringLiteral("-_6")));

        auto restore = [](const char *name, const QByteArray &value) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        restore("XDG_RUNTIME_DIR", runtime);
        restore("DISPLAY", display);
        restore("WAYLAND_DISPLAY", wayland);
        restore("TMPDIR", tmp);
    }

    // Only the receiver that owns the name listens on it and removes it.
    void onlyTheOwnerRemovesTheName() {
        const QString name = folders.path("runtime/owner-test");
        QStringList received;
        auto *owner = new HandOverReceiver([&](quint32, const QString &path) { received << path; });
        QVERIFY(owner->listen(name));
        {
            HandOverReceiver beside([](quint32, const QString &) {});
            QVERIFY(!beside.listen(name));
        }
        QVERIFY(QFile::exists(name));
        // Sent from this thread, so the answer cannot come before the time is up;
        // the message is received once the event loop runs.
        QVERIFY(SendCommandLine(name, QStringLiteral("/a.qlt"), 300));
        QTRY_COMPARE(received, QStringList{QStringLiteral("/a.qlt")});
        delete owner;
        QVERIFY(!QFile::exists(name));
        HandOverReceiver next([](quint32, const QString &) {});
        QVERIFY(next.listen(name));
    }

    // Every sender is answered as soon as its request is whole, before the
    // request is handled (opening a file may show dialogs for a long time):
    // the handler runs from the event loop, once per request and in order,
    // and senders that go before their request is whole are let go.
    void sendersAnsweredBeforeTheirRequestIsHandled() {
        const QString name = folders.path("runtime/answer-test");
        const QStringList paths{QStringLiteral("/a.qlts"), QStringLiteral("/b.qlts"),
                                QStringLiteral("/c.qlt")};
        QStringList received;
        std::atomic<int> answered{0};
        HandOverReceiver receiver([&](quint32 kind, const QString &path) {
            QCOMPARE(kind, HandOverCommandLine);
            received << path;
            if (received.size() > 1) return;
            // The first one shows "a message box" until every sender has had its answer.
            QEventLoop box;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &box, [&] {
                if (answered == paths.size()) box.quit();
            });
            poll.start(20);
            QTimer::singleShot(10000, &box, &QEventLoop::quit);
            box.exec();
        });
        QVERIFY(receiver.listen(name));
        std::thread senders([&] {
            {  // half a request, then gone
                QLocalSocket s;
                s.connectToServer(name);
                if (s.waitForConnected(3000)) {
                    s.write(EncodeHandOver(HandOverCommandLine, paths[0]).left(9));
                    s.waitForBytesWritten(3000);
                }
            }
            {  // nothing at all
                QLocalSocket s;
                s.connectToServer(name);
                s.waitForConnected(3000);
            }
            for (const QString &path : paths) {
                QLocalSocket s;
                s.connectToServer(name);
                if (!s.waitForConnected(3000)) return;
                s.write(EncodeHandOver(HandOverCommandLine, path));
                s.waitForBytesWritten(3000);
                if (s.waitForReadyRead(5000) && s.read(1) == "\1") ++answered;
            }
        });
        QVERIFY(WaitUntil([&] { return received.size() == paths.size(); }, 20000));
        senders.join();
        QCOMPARE(answered.load(), static_cast<int>(paths.size()));
        QCOMPARE(received, paths);
    }

    void secondCopyHandsOverAndEnds() {
        const QString first = keyFile("first.qlt"), second = keyFile("second key.qlt");
        QProcess *a = start({first});
        QVERIFY(WaitUntil([&] { return serverUp(); }));
        QVERIFY(WaitUntil([&] { return holds(a->processId(), first); }));

        // The line saying where the file went is in the user's language.
        QProcess *b = start({second}, {}, {{"LANGUAGE", "zh_CN:en"}, {"LC_ALL", "zh_CN.UTF-8"}});
        QVERIFY(b->waitForFinished(30000));
        QCOMPARE(b->exitCode(), 0);
        QVERIFY(QString::fromUtf8(b->readAllStandardError())
                    .contains(QStringLiteral("vellumcask: 已交给本显示上正在运行的程序")));
        // The first copy opened the handed-over file (a path with a space) and
        // dropped its hold on the other one.
        QVERIFY(WaitUntil([&] { return holds(a->processId(), second); }));
        QVERIFY(!holds(a->processId(), first));

        QProcess *empty = start({}, {}, {{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", "en_GB.UTF-8"}});
        QVERIFY(empty->waitForFinished(30000));
        QCOMPARE(empty->exitCode(), 0);
        QVERIFY(
            empty->readAllStandardError().contains("vellumcask: handed over to the copy already running"));
        QCOMPARE(a->state(), QProcess::Running);
    }

    void logoutClosesTheWindowProperly() {
        const QString path = keyFile("logout.qlt");
        QProcess *a = start({path});
        QVERIFY(WaitUntil([&] { return holds(a->processId(), path); }));
        QVERIFY(WaitUntil([&] { return serverUp(); }));
        a->terminate();  // SIGTERM, as a logout sends
        QVERIFY(a->waitForFinished(30000));
        QCOMPARE(a->exitStatus(), QProcess::NormalExit);
        // Nothing of the copy stays in the runtime folder: neither its socket
        // nor its lock file.
        QVERIFY(!QFileInfo::exists(InstanceServerName()));
        QVERIFY(!QFileInfo::exists(InstanceServerName() + QStringLiteral(".lock")));
        const QByteArray ini = ReadFile(folders.path("program/Set.ini"));
        QVERIFY(ini.contains("Installed=1"));
        QVERIFY(ini.contains("File1=" + path.toUtf8()));
    }

    void severalCopiesWhenAllowed() {
        allowSeveralCopies(true);
        const QString first = keyFile("m1.qlt"), second = keyFile("m2.qlt");
        QProcess *a = start({first});
        QVERIFY(WaitUntil([&] { return holds(a->processId(), first); }));
        QProcess *b = start({second});
        QVERIFY(WaitUntil([&] { return holds(b->processId(), second); }));
        QCOMPARE(b->state(), QProcess::Running);
        QVERIFY(holds(a->processId(), first));
        if (descriptorsVisible(a->processId())) QVERIFY(!holds(a->processId(), second));
    }

    // A copy that ran beside the first one while several copies were allowed
    // leaves the first copy's name alone; a later copy still hands over to it,
    // here a path relative to the later copy's own working folder.
    void handOverAfterASecondCopyEnded() {
        allowSeveralCopies(false);
        const QString first = keyFile("h1.qlt"), second = keyFile("h2.qlt"), third = keyFile("h3.qlt");
        QProcess *a = start({first});
        QVERIFY(WaitUntil([&] { return serverUp(); }));
        QVERIFY(WaitUntil([&] { return holds(a->processId(), first); }));

        allowSeveralCopies(true);
        QProcess *b = start({second});
        QVERIFY(WaitUntil([&] { return holds(b->processId(), second); }));
        b->terminate();
        QVERIFY(b->waitForFinished(30000));
        QVERIFY(serverUp());

        allowSeveralCopies(false);
        QVERIFY(QDir().mkpath(folders.path("work")));
        QProcess *c = start({QStringLiteral("../h3.qlt")}, folders.path("work"));
        QVERIFY(c->waitForFinished(30000));
        QCOMPARE(c->exitCode(), 0);
        QVERIFY(WaitUntil([&] { return holds(a->processId(), third); }));
    }

    // A copy that was killed leaves its name behind; the next copy takes it over.
    void nameOfAKilledCopyIsTakenOver() {
        allowSeveralCopies(false);
        const QString first = keyFile("k1.qlt"), second = keyFile("k2.qlt"), third = keyFile("k3.qlt");
        QProcess *a = start({first});
        QVERIFY(WaitUntil([&] { return holds(a->processId(), first); }));
        QVERIFY(serverUp());
        a->kill();
        QVERIFY(a->waitForFinished(30000));
        QVERIFY(QFile::exists(InstanceServerName()));  // left behind

        QProcess *b = start({second});
        QVERIFY(WaitUntil([&] { return holds(b->processId(), second); }));
        QVERIFY(WaitUntil([&] { return serverUp(); }));
        QProcess *c = start({third});
        QVERIFY(c->waitForFinished(30000));
        QVERIFY(WaitUntil([&] { return holds(b->processId(), third); }));
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
