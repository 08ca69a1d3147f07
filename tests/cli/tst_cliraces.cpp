// The command-line tool against files that change under it while it works:
// links flipped, files moved onto or away from the name, by real processes.
// Whatever the timing, a command writes only into the file its path named when
// it started, never into another, and says so when it could not.

#include "files.h"
#include "platform/fileio.h"
#include "store/crypto.h"
#include "store/keyfile.h"
#include "storehost.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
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

// Whether the process is blocked reading its standard input (the password
// prompt), by what the system says it is waiting in.
bool readingStandardInput(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QList<QByteArray> words = f.readAll().simplified().split(' ');
    bool ok1 = false, ok2 = false;
    return words.size() >= 2 && words[0].toLong(&ok1) == SYS_read && words[1].toULong(&ok2, 16) == 0 && ok1 &&
           ok2;
}

// The tool started with its standard input a pipe that the test feeds: once
// start() returns, the tool waits at its password prompt, and whatever the
// test changes then happens "during the prompt".
class PromptedRun {
public:
    bool start(const QStringList &args) {
        p_.start(QStringLiteral(VC_CLI_PATH), args);
        if (!p_.waitForStarted()) return false;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            if (readingStandardInput(p_.processId())) return true;
            if (p_.state() != QProcess::Running) return false;
            ::usleep(5000);
        }
        return false;
    }
    Run finish(const QByteArray &input) {
        p_.write(input);
        p_.closeWriteChannel();
        p_.waitForFinished(60000);
        return {p_.exitCode(), QString::fromUtf8(p_.readAllStandardError())};
    }

private:
    QProcess p_;
};

// Points link at target in one step (a new link renamed over it).
bool pointLink(const QString &link, const QString &target) {
    const QByteArray temp = native(link) + ".new";
    ::unlink(temp.constData());
    return ::symlink(native(target).constData(), temp.constData()) == 0 &&
           ::rename(temp.constData(), native(link).constData()) == 0;
}

QString linkTarget(const QString &link) { return QFile::symLinkTarget(link); }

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

    // Key files with the password "pw" (classic or sealed), made once and
    // written afresh for each case.
    QByteArray keyFileBytes(bool sealed, const QString &prefix) {
        const QString key = QStringLiteral("%1-%2").arg(sealed).arg(prefix);
        if (!fixtures_.contains(key)) {
            const QString f = file(QStringLiteral("fixture-") + prefix + (sealed ? ".qlts" : ".qlt"));
            if (sealed) {
                if (cli({QStringLiteral("create"), f}, "pw\npw\n").exit != 0 ||
                    cli({QStringLiteral("add"), f, QStringLiteral("--title"), prefix + u'1'}, "pw\nrecord\n")
                            .exit != 0)
                    return {};
            } else if (!makeKeyFile(f, 3, prefix, QStringLiteral("pw"))) {
                return {};
            }
            fixtures_[key] = ReadFile(f);
        }
        return fixtures_[key];
    }
    QHash<QString, QByteArray> fixtures_;

private slots:
    void outputHeldDuringThePrompt_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("sealed");
        QTest::addColumn<int>("change");
        const char *changes[] = {
            "the link flipped onto the key file", "the link flipped onto another key file",
            "a link to the key file put at a new name", "another key file moved onto the name"};
        for (const char *command : {"export", "convert", "create"}) {
            for (bool sealed : {false, true}) {
                // A classic file is created without any prompt.
                if (!sealed && qstrcmp(command, "create") == 0) continue;
                for (int change = 0; change < 4; ++change)
                    QTest::addRow("%s, %s: %s", command, sealed ? "sealed" : "classic", changes[change])
                        << QString::fromLatin1(command) << sealed << change;
            }
        }
    }
    // The output is resolved before the password prompt: a link flipped during
    // the prompt onto the key file being read, or onto another key file, does
    // not lead the new file there (it goes where the link led at the start),
    // and a name that names another file by the time the new file would take
    // it is refused (exit 9). Every key file stays byte for byte as it was.
    void outputHeldDuringThePrompt() {
        QFETCH(QString, command);
        QFETCH(bool, sealed);
        QFETCH(int, change);
        QTemporaryDir folder;
        const QString ext = sealed ? QStringLiteral(".qlts") : QStringLiteral(".qlt");
        const QString k = folder.filePath("k" + ext), victim = folder.filePath("victim" + ext),
                      moved = folder.filePath("moved" + ext);
        const QByteArray kBytes = keyFileBytes(sealed, QStringLiteral("k")),
                         victimBytes = keyFileBytes(sealed, QStringLiteral("v"));
        QVERIFY(!kBytes.isEmpty() && !victimBytes.isEmpty());
        QVERIFY(vc::test::WriteFile(k, kBytes) && vc::test::WriteFile(victim, victimBytes) &&
                vc::test::WriteFile(moved, victimBytes));
        // Export writes CSV; convert turns a sealed file into a classic one and
        // a classic one into a sealed one; create makes a sealed file.
        const QString outExt = command == u"export"              ? QStringLiteral(".csv")
                               : command == u"create" || !sealed ? QStringLiteral(".qlts")
                                                                 : QStringLiteral(".qlt");
        const QString out = folder.filePath("out" + outExt), old = folder.filePath("old" + outExt);
        const QByteArray previous = "previous content";
        QVERIFY(vc::test::WriteFile(old, previous));
        if (change != 2) QVERIFY(QFile::link(old, out));

        QStringList args{command};
        QByteArray input;
        if (command == u"export") {
            args << k << out;
            input = "pw\n";
        } else if (command == u"convert") {
            args << k << out << QStringLiteral("--force");
            input = "pw\nnew\nnew\n";
        } else {
            args << out << QStringLiteral("--force");
            input = "new\nnew\n";
        }
        PromptedRun run;
        QVERIFY(run.start(args));
        switch (change) {
            case 0: QVERIFY(pointLink(out, k)); break;
            case 1: QVERIFY(pointLink(out, victim)); break;
            case 2: QVERIFY(QFile::link(k, out)); break;
            default: QVERIFY(::rename(native(moved).constData(), native(old).constData()) == 0);
        }
        const Run r = run.finish(input);

        QCOMPARE(ReadFile(k), kBytes);
        QCOMPARE(ReadFile(victim), victimBytes);
        QCOMPARE(linkTarget(out), change == 1 ? victim : change == 3 ? old : k);
        if (change <= 1) {
            // Written where the link led when the command started.
            QVERIFY2(r.exit == 0, qPrintable(r.err));
            const QByteArray written = ReadFile(old);
            QVERIFY(written != previous && !written.isEmpty());
            if (command == u"export") QVERIFY(written.contains("k1"));
        } else {
            QVERIFY2(r.exit == ExitChanged, qPrintable(r.err));
            QVERIFY2(r.err.contains(QStringLiteral("别的文件")), qPrintable(r.err));
            QCOMPARE(ReadFile(old), change == 3 ? victimBytes : previous);
        }
        // Nothing else is left in the folder.
        QStringList expected{QFileInfo(k).fileName(), QFileInfo(victim).fileName(), QFileInfo(out).fileName(),
                             QFileInfo(old).fileName()};
        if (change != 3) expected << QFileInfo(moved).fileName();
        expected.sort();
        QCOMPARE(
            QDir(folder.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
            expected);
    }

    void fifoAtTheOutputName_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("export") << QStringLiteral("export");
        QTest::newRow("convert") << QStringLiteral("convert");
    }
    // A FIFO put at the output's name during the prompt is refused with the
    // words (and status) of a FIFO given at the start; nothing waits on it.
    void fifoAtTheOutputName() {
        QFETCH(QString, command);
        QTemporaryDir folder;
        const QString k = folder.filePath(QStringLiteral("k.qlt"));
        QVERIFY(vc::test::WriteFile(k, keyFileBytes(false, QStringLiteral("k"))));
        const QString out =
            folder.filePath(command == u"export" ? QStringLiteral("out.csv") : QStringLiteral("out.qlt"));
        const QStringList args{command, k, out, QStringLiteral("--force")};
        const QStringList exportArgs{command, k, out};
        const QStringList &used = command == u"export" ? exportArgs : args;
        const QByteArray input = command == u"export" ? "pw\n" : "pw\n\n\n";

        QVERIFY(::mkfifo(native(out).constData(), 0600) == 0);
        const Run direct = cli(used, input);
        QVERIFY(::unlink(native(out).constData()) == 0);

        for (bool existed : {false, true}) {
            if (existed) QVERIFY(vc::test::WriteFile(out, "previous"));
            PromptedRun run;
            QVERIFY(run.start(used));
            ::unlink(native(out).constData());
            QVERIFY(::mkfifo(native(out).constData(), 0600) == 0);
            const Run swapped = run.finish(input);
            QCOMPARE(swapped.exit, direct.exit);
            QCOMPARE(swapped.err, direct.err);
            QVERIFY(QFileInfo(out).exists() && !QFileInfo(out).isFile());
            QVERIFY(::unlink(native(out).constData()) == 0);
        }
        QCOMPARE(direct.exit, 7);
        QVERIFY2(direct.err.contains(QStringLiteral("不是一个普通文件")), qPrintable(direct.err));
    }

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
    // theirs (or theirs with root's): root does not follow the user's link at
    // all, and owners, modes and records stay each file's own.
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
        QVERIFY(::lchown(native(link).constData(), user, user) == 0);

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
        QStringList unexpected;
        for (int run = 0; run < 20; ++run) {
            const Run r = cli({QStringLiteral("rm"), link, QStringLiteral("1")});
            if (r.exit != 7 || !r.err.contains(QStringLiteral("为安全起见不跟随")))
                unexpected << QStringLiteral("%1: %2").arg(r.exit).arg(r.err);
        }
        ::kill(flipper, SIGKILL);
        ::waitpid(flipper, nullptr, 0);
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(u'\n')));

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
        QCOMPARE(rootTitles.size() + userTitles.size(), 1000);
    }

    void rootRefusesAnotherUsersLink_data() {
        QTest::addColumn<QStringList>("args");  // {link}: the link, {key}: the key file
        QTest::addColumn<QString>("target");    // what the link names
        QTest::addColumn<bool>("named");        // the owner has a user name
        QTest::addColumn<bool>("english");
        const QString link = QStringLiteral("{link}"), key = QStringLiteral("{key}");
        QTest::newRow("list: the key file through the link")
            << QStringList{"list", link} << QStringLiteral("k.qlt") << true << false;
        QTest::newRow("rm: the key file through the link, owner without a name")
            << QStringList{"rm", link, "1"} << QStringLiteral("k.qlt") << false << false;
        QTest::newRow("passwd: the key file through the link")
            << QStringList{"passwd", link} << QStringLiteral("k.qlt") << true << false;
        QTest::newRow("show: a sealed key file through the link, in English")
            << QStringList{"show", link, "1"} << QStringLiteral("s.qlts") << true << true;
        QTest::newRow("export: the output through the link")
            << QStringList{"export", key, link} << QStringLiteral("old.csv") << true << false;
        QTest::newRow("convert --force: the output through the link, in English")
            << QStringList{"convert", key, link, "--force"} << QStringLiteral("s.qlts") << false << true;
        QTest::newRow("create --force: the output through the link")
            << QStringList{"create", link, "--force"} << QStringLiteral("k.qlt") << true << false;
    }
    // As root, a path whose last component is a link another user owns is
    // refused before anything is read (no password is asked for: none is
    // given), with the link and its owner named; every file stays as it was.
    // Root's own links are followed as before.
    void rootRefusesAnotherUsersLink() {
        if (::geteuid() != 0) QSKIP("needs root");
        QFETCH(QStringList, args);
        QFETCH(QString, target);
        QFETCH(bool, named);
        QFETCH(bool, english);
        // nobody, or a number no user has.
        uid_t owner = 65534;
        if (!named)
            for (owner = 54321; ::getpwuid(owner); ++owner) {
            }
        QString ownerName = QString::number(owner);
        if (named) {
            const passwd *entry = ::getpwuid(owner);
            if (!entry) QSKIP("no user 65534 here");
            ownerName = QString::fromLocal8Bit(entry->pw_name);
        }
        QTemporaryDir folder;
        const QString k = folder.filePath(QStringLiteral("k.qlt")),
                      sealed = folder.filePath(QStringLiteral("s.qlts"));
        QVERIFY(vc::test::WriteFile(k, keyFileBytes(false, QStringLiteral("k"))));
        QVERIFY(vc::test::WriteFile(sealed, keyFileBytes(true, QStringLiteral("k"))));
        QVERIFY(vc::test::WriteFile(folder.filePath(QStringLiteral("old.csv")), "previous"));
        const QString link = folder.filePath(QStringLiteral("link") + target.mid(target.indexOf(u'.')));
        QVERIFY(QFile::link(folder.filePath(target), link));
        QVERIFY(::lchown(native(link).constData(), owner, owner) == 0);
        QHash<QString, QByteArray> before;
        for (const QString &name : QDir(folder.path()).entryList(QDir::Files))
            before[name] = ReadFile(folder.filePath(name));
        for (QString &a : args) {
            a.replace(QStringLiteral("{link}"), link);
            a.replace(QStringLiteral("{key}"), k);
        }

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANGUAGE"), english ? QStringLiteral("en") : QStringLiteral("zh_CN"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VC_CLI_PATH), args);
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(p.exitCode() == 7, qPrintable(err));
        const QString expected =
            english ? QStringLiteral("The link %1 belongs to the user %2; it is not followed, for safety.")
                          .arg(link, ownerName)
                    : QStringLiteral("链接 %1 属于用户 %2，为安全起见不跟随。").arg(link, ownerName);
        QVERIFY2(err.contains(expected), qPrintable(err));
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(ReadFile(folder.filePath(it.key())), it.value());
        QCOMPARE(QDir(folder.path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                     .size(),
                 before.size());

        // The same link as root's own is followed.
        QVERIFY(::lchown(native(link).constData(), 0, 0) == 0);
        QByteArray input = "pw\n";
        if (args[0] == u"passwd" || args[0] == u"convert") input += "new\nnew\n";
        if (args[0] == u"create") input = {};
        const Run own = cli(args, input);
        QVERIFY2(own.exit == 0, qPrintable(own.err));
    }
};

QTEST_GUILESS_MAIN(TestCliRaces)
#include "tst_cliraces.moc"
