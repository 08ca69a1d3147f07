// The command-line tool against files that change under it while it works:
// links flipped, files moved onto or away from the name, by real processes.
// Whatever the timing, a command writes only into the file its path named when
// it started, never into another, and says so when it could not.

#include "files.h"
#include "platform/fileio.h"
#include "store/crypto.h"
#include "store/keyfile.h"
#include "storehost.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <random>
#include <thread>

using namespace vc;
using vc::test::ReadFile;

namespace {

constexpr int ExitChanged = 9;

QByteArray native(const QString &path) { return QFile::encodeName(path); }

// A key file whose records are titled prefix1, prefix2, …, made in one batch.
bool makeKeyFile(const QString &path, int count, const QString &prefix, const QString &password = {}) {
    if (CreateKeyFile(path) != StoreCode::Ok) return false;
    QString key = EmptyPasswordDigest;
    if (!password.isEmpty() && ChangeKeyPassword(path, key, password, key) != StoreCode::Ok) return false;
    RecordAppender appender(KeyFileTarget(path, key));
    if (appender.begin() != StoreCode::Ok) return false;
    for (int i = 1; i <= count; ++i)
        if (appender.append(vc::test::MakeRecord(prefix + QString::number(i))) != StoreCode::Ok) return false;
    return appender.finish() == StoreCode::Ok;
}

QStringList titlesOf(const QString &path, const QString &password = {}) {
    vc::test::StoreHost host;
    host.passwords << password;
    QString key;
    if (ReadKeyFile(path, host, key) != StoreCode::Ok) return {QStringLiteral("(unreadable)")};
    return host.titles();
}

struct Run {
    int exit = -1;
    QString err;
};

Run cli(const QStringList &args, const QByteArray &input = {}) {
    QProcess p;
    p.start(QStringLiteral(VC_CLI_PATH), args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

// Points link at one target, then the other, as fast as it can, until stopped:
// each flip is one rename, so the link always names one of them.
class LinkFlipper {
public:
    LinkFlipper(const QString &link, const QString &a, const QString &b) {
        thread_ = std::thread([=, this] {
            const QByteArray temp = native(link) + ".flip";
            bool toA = false;
            while (!stop_) {
                ::unlink(temp.constData());
                if (::symlink(native(toA ? a : b).constData(), temp.constData()) == 0)
                    ::rename(temp.constData(), native(link).constData());
                toA = !toA;
                ++flips_;
            }
        });
    }
    ~LinkFlipper() {
        stop_ = true;
        thread_.join();
    }
    int flips() const { return flips_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> flips_{0};
    std::thread thread_;
};

}  // namespace

class TestCliRaces : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString file(const QString &name) const { return dir.filePath(name); }

private slots:
    // rm through a link that flips between two key files all the while: each
    // run takes record 1 out of the file the link named when it started, and
    // out of nothing else; no record of one file ever lands in the other.
    void linkFlippedDuringRemoval() {
        const QString a = file("flip-a.qlt"), b = file("flip-b.qlt"), link = file("flip.qlt");
        QVERIFY(makeKeyFile(a, 2000, QStringLiteral("a")));
        QVERIFY(makeKeyFile(b, 2000, QStringLiteral("b")));
        QVERIFY(QFile::link(a, link));
        QStringList titlesA = titlesOf(a), titlesB = titlesOf(b);
        int removedA = 0, removedB = 0, flips = 0;
        for (int run = 0; run < 30; ++run) {
            Run r;
            {
                LinkFlipper flipper(link, a, b);
                r = cli({QStringLiteral("rm"), link, QStringLiteral("1")});
                flips += flipper.flips();
            }
            const QStringList nowA = titlesOf(a), nowB = titlesOf(b);
            for (const QString &t : nowA) QVERIFY2(t.startsWith(u'a'), qPrintable(t));
            for (const QString &t : nowB) QVERIFY2(t.startsWith(u'b'), qPrintable(t));
            const bool tookA = nowA == titlesA.mid(1), tookB = nowB == titlesB.mid(1);
            QVERIFY(tookA || nowA == titlesA);
            QVERIFY(tookB || nowB == titlesB);
            // Success means exactly one record went, from one file.
            QVERIFY2((r.exit == 0) == (tookA != tookB) && !(tookA && tookB), qPrintable(r.err));
            QVERIFY2(r.exit == 0 || r.exit == ExitChanged || r.exit == 8 || r.exit == 5, qPrintable(r.err));
            removedA += tookA, removedB += tookB;
            titlesA = nowA, titlesB = nowB;
        }
        QVERIFY(flips > 0);
        qInfo(
            "30 removals through a link flipped %d times meanwhile: %d from one file, %d from the other, "
            "no record in the wrong file",
            flips, removedA, removedB);
    }

    // Another key file moved onto the name while passwd re-keys 10,000 records:
    // the moved-in file is never replaced by the re-keyed copy of the old one.
    void fileMovedOntoTheNameDuringPasswd() {
        const QString k = file("passwd.qlt"), other = file("passwd-other.qlt");
        QVERIFY(makeKeyFile(k, 10000, QStringLiteral("k"), QStringLiteral("old")));
        const QByteArray original = ReadFile(k);
        std::mt19937 random(7);
        int refused = 0, doneBefore = 0, metOther = 0, samples = 0;
        for (int trial = 0; trial < 8; ++trial) {
            QVERIFY(vc::test::WriteFile(k, original));
            QVERIFY(makeKeyFile(other, 3, QStringLiteral("o")));
            const QByteArray otherBytes = ReadFile(other);
            QProcess p;
            p.start(QStringLiteral(VC_CLI_PATH), {QStringLiteral("passwd"), k});
            p.write("old\nnew\nnew\n");
            p.closeWriteChannel();
            QVERIFY(p.waitForStarted());
            ::usleep(std::uniform_int_distribution<useconds_t>(20000, 200000)(random));
            QVERIFY(::rename(native(other).constData(), native(k).constData()) == 0);
            QVERIFY(p.waitForFinished(60000));
            ++samples;
            // The file moved there is there, whole.
            QCOMPARE(ReadFile(k), otherBytes);
            if (p.exitCode() == 0)
                ++doneBefore;  // the re-key was in place before the move
            else if (p.exitCode() == ExitChanged)
                ++refused;
            else
                ++metOther;  // the move came first and the command met the other file
        }
        qInfo(
            "%d runs of passwd on 10,000 records with another file moved onto the name: %d refused (exit 9), "
            "%d done before the move, %d met the moved-in file; the moved-in file intact in every run",
            samples, refused, doneBefore, metOther);
    }

    // As root: a user who flips a link in their own folder while root removes
    // a record through it cannot make root replace root's file with a copy of
    // theirs (or theirs with root's): owners, modes and records stay each
    // file's own.
    void rootThroughAUsersLink() {
        if (::geteuid() != 0) QSKIP("needs root");
        constexpr uid_t user = 65534;
        QTemporaryDir rootOnly, users;
        QVERIFY(::chmod(native(rootOnly.path()).constData(), 0700) == 0);
        QVERIFY(::chown(native(users.path()).constData(), user, user) == 0);
        const QString mine = QDir(rootOnly.path()).filePath(QStringLiteral("root.qlt"));
        const QString theirs = QDir(users.path()).filePath(QStringLiteral("user.qlt"));
        const QString link = QDir(users.path()).filePath(QStringLiteral("link.qlt"));
        QVERIFY(makeKeyFile(mine, 500, QStringLiteral("r")));
        QVERIFY(::chmod(native(mine).constData(), 0600) == 0);
        QVERIFY(makeKeyFile(theirs, 500, QStringLiteral("u")));
        QVERIFY(::chown(native(theirs).constData(), user, user) == 0 &&
                ::chmod(native(theirs).constData(), 0644) == 0);
        QVERIFY(::symlink(native(theirs).constData(), native(link).constData()) == 0);

        // The user's flipper, a process of theirs.
        const pid_t flipper = ::fork();
        if (flipper == 0) {
            if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(1);
            const QByteArray temp = native(link) + ".flip";
            for (bool toMine = true;; toMine = !toMine) {
                ::unlink(temp.constData());
                if (::symlink(native(toMine ? mine : theirs).constData(), temp.constData()) == 0)
                    ::rename(temp.constData(), native(link).constData());
            }
        }
        for (int run = 0; run < 20; ++run) cli({QStringLiteral("rm"), link, QStringLiteral("1")});
        ::kill(flipper, SIGKILL);
        ::waitpid(flipper, nullptr, 0);

        struct stat st;
        QVERIFY(::stat(native(mine).constData(), &st) == 0);
        QCOMPARE(st.st_uid, uid_t(0));
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QVERIFY(::stat(native(theirs).constData(), &st) == 0);
        QCOMPARE(st.st_uid, user);
        QCOMPARE(st.st_mode & 07777, mode_t(0644));
        const QStringList rootTitles = titlesOf(mine), userTitles = titlesOf(theirs);
        for (const QString &t : rootTitles) QVERIFY2(t.startsWith(u'r'), qPrintable(t));
        for (const QString &t : userTitles) QVERIFY2(t.startsWith(u'u'), qPrintable(t));
        QCOMPARE(rootTitles.size() + userTitles.size(), 1000 - 20);
    }
};

QTEST_GUILESS_MAIN(TestCliRaces)
#include "tst_cliraces.moc"
