// The real programs run non-dumpable: no core dump of theirs holds the key or
// the passwords, and no other process of the user can read their memory.
//
// The kernel shows it in the owner of the files under /proc/PID: they belong to
// the process's user while it is dumpable and to root once it is not (the
// folder /proc/PID itself keeps the user's). As root every process's files
// belong to root, so the programs then run as an unprivileged user.

#include "keyfilefixture.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace vc;

namespace {

uid_t programUser() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }
gid_t programGroup() { return ::geteuid() == 0 ? 65534 : ::getegid(); }

// A program started on a terminal of its own, as programUser().
struct Started {
    pid_t pid = -1;
    int terminal = -1;  // our side of it
    QByteArray shown;   // what the program wrote to it

    ~Started() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (terminal >= 0) ::close(terminal);
    }
    bool start(const QByteArray &program, const QList<QByteArray> &args) {
        int other = -1;
        if (::openpty(&terminal, &other, nullptr, nullptr, nullptr) != 0) return false;
        std::vector<QByteArray> owned{program};
        for (const QByteArray &a : args) owned.push_back(a);
        std::vector<char *> argv;
        for (QByteArray &a : owned) argv.push_back(a.data());
        argv.push_back(nullptr);
        const uid_t user = programUser();
        const gid_t group = programGroup();
        const bool drop = ::geteuid() == 0;
        pid = ::fork();
        if (pid == 0) {
            ::setsid();
            ::ioctl(other, TIOCSCTTY, 0);
            ::dup2(other, 0);
            ::dup2(other, 1);
            ::dup2(other, 2);
            if (drop && (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 ||
                         ::setresuid(user, user, user) != 0))
                ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(other);
        return pid > 0;
    }
    // Reads what the program shows until ready() or it ends; false when it ended.
    bool waitUntil(const std::function<bool()> &ready) {
        QElapsedTimer waited;
        waited.start();
        // A bound only for a program that never gets there, generous for
        // sanitizer builds on a busy machine.
        while (waited.elapsed() < 120000) {
            pollfd p{terminal, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                char buffer[512];
                const ssize_t n = ::read(terminal, buffer, sizeof buffer);
                if (n > 0) shown.append(buffer, n);
            }
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            if (ready()) return true;
        }
        return false;
    }
};

// Owner of a file under /proc/PID, or -1.
qint64 procOwner(pid_t pid, const char *entry) {
    struct stat st;
    const QByteArray path = "/proc/" + QByteArray::number(pid) + entry;
    return ::stat(path.constData(), &st) == 0 ? qint64(st.st_uid) : -1;
}

// A folder the programs' user may write, for their settings and runtime files.
bool makeFolder(const QString &path) {
    if (!QDir().mkpath(path)) return false;
    if (::chmod(QFile::encodeName(path).constData(), 0700) != 0) return false;
    return ::geteuid() != 0 ||
           ::chown(QFile::encodeName(path).constData(), programUser(), programGroup()) == 0;
}

}  // namespace

class TestDumpable : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
    // The program as the unprivileged user can run it: as root, a copy in the
    // test's own folder, since the build folder may be closed to other users.
    QByteArray runnable(const char *built) const {
        if (::geteuid() != 0) return QByteArray(built);
        const QString copy =
            path(QStringLiteral("bin/") + QFileInfo(QString::fromLocal8Bit(built)).fileName());
        if (!QFileInfo::exists(copy) && (!QDir().mkpath(path(QStringLiteral("bin"))) ||
                                         !QFile::copy(QString::fromLocal8Bit(built), copy) ||
                                         ::chmod(QFile::encodeName(copy).constData(), 0755) != 0))
            return {};
        return QFile::encodeName(copy);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        for (const char *sub : {"home", "program", "config", "data", "runtime"})
            QVERIFY(makeFolder(path(QString::fromLatin1(sub))));
        qputenv("HOME", QFile::encodeName(path(QStringLiteral("home"))));
        qputenv("VELLUMCASK_PROGRAM_DIR", QFile::encodeName(path(QStringLiteral("program"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("data"))));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path(QStringLiteral("runtime"))));
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const QString key = path(QStringLiteral("locked.qlt"));
        QVERIFY(test::MakeKeyFile(key, test::Titled({QStringLiteral("a")}), QStringLiteral("pw")));
        QVERIFY(::chmod(QFile::encodeName(key).constData(), 0644) == 0);
    }

    void runningProgram_data() {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QList<QByteArray>>("args");
        QTest::addColumn<QString>("readyWhen");  // "exec", "prompt" or "socket"
        QTest::addColumn<bool>("dumpable");
        // Without it the check would prove nothing: an ordinary program is dumpable.
        QTest::newRow("an ordinary program")
            << QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("sleep")))
            << QList<QByteArray>{"600"} << QStringLiteral("exec") << true;
        QTest::newRow("the tool at its password prompt")
            << runnable(VC_CLI_PATH) << QList<QByteArray>{"list", QFile::encodeName(path("locked.qlt"))}
            << QStringLiteral("prompt") << false;
#ifdef VC_APP_PATH
        QTest::newRow("the window") << runnable(VC_APP_PATH) << QList<QByteArray>{}
                                    << QStringLiteral("socket") << false;
#endif
    }
    void runningProgram() {
        QFETCH(QByteArray, program);
        QFETCH(QList<QByteArray>, args);
        QFETCH(QString, readyWhen);
        QFETCH(bool, dumpable);
        QVERIFY(!program.isEmpty());
        Started p;
        QVERIFY(p.start(program, args));
        const QDir runtime(path(QStringLiteral("runtime")));
        const bool ready = p.waitUntil([&] {
            if (readyWhen == u"exec") {
                QFile comm(QStringLiteral("/proc/%1/comm").arg(p.pid));
                return comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "sleep";
            }
            if (readyWhen == u"prompt") return p.shown.contains("密码");
            // The window listens for a second copy once it has started.
            for (const QFileInfo &f : runtime.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
                struct stat st;
                if (::stat(QFile::encodeName(f.filePath()).constData(), &st) == 0 && S_ISSOCK(st.st_mode))
                    return true;
            }
            return false;
        });
        QVERIFY2(ready, p.shown.constData());
        QCOMPARE(procOwner(p.pid, ""), qint64(programUser()));
        QCOMPARE(procOwner(p.pid, "/status") == qint64(programUser()), dumpable);
        QCOMPARE(procOwner(p.pid, "/environ") == qint64(programUser()), dumpable);
    }
};

QTEST_GUILESS_MAIN(TestDumpable)
#include "tst_dumpable.moc"
