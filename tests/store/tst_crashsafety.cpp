// Crash safety of every writing operation: each is failed, run out of disk, or
// killed at each of its write calls in turn, and the file must then hold exactly
// the old records or exactly the new ones, with nothing left in the folder.
//
// A case is one row of the table below. The write calls of an operation are
// counted on a clean run through the fault hook (every pwrite, ftruncate,
// fallocate, fsync, link, rename, chmod, chown and new temporary file), then:
// - fault:     the k-th call fails once (ENOSPC; a write puts half its bytes
//              down first), in this process;
// - full disk: from the k-th call on, every call that needs room fails so;
// - kill:      a child process is killed with SIGKILL just before the k-th call.
// Each runs with the unnamed temporary files of the file system and again with
// named ones (as where the file system has no unnamed files); the in-place
// fallback (no temporary file can be made) is run for its figures only, since
// an in-place move or re-key cut short cannot be whole.

#include "dialogs/csv.h"
#include "files.h"
#include "keyfiles/filecopy.h"
#include "platform/codepage.h"
#include "platform/fileio.h"
#include "store/crypto.h"
#include "store/keyfile.h"
#include "storehost.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <map>

using namespace vc;
using vc::test::ReadFile;
using vc::test::StoreHost;

namespace {

const QString kPassword = QStringLiteral("pw");
const QString kNewPassword = QStringLiteral("new");
const QString kFile = QStringLiteral("k.qlt");
const QString kCsv = QStringLiteral("import.csv");

QString key(const QString &password) { return GetKeyDigest(password); }

// Records whose bytes do not depend on the clock.
PasswordRecord fixedRecord(const QString &title) {
    PasswordRecord r = vc::test::MakeRecord(title, title + QStringLiteral("-secret"), 2);
    SetField(r.Account, title + QStringLiteral("@example.com"));
    r.Created = r.Modified = RecordTime::fromValue(133000000000000000ULL);
    return r;
}

bool makeFile(const QString &path, int count, const QString &password) {
    if (CreateKeyFile(path) != StoreOk) return false;
    QString k = EmptyPasswordDigest;
    if (!password.isEmpty() && ChangeKeyPassword(path, k, password, k) != StoreOk) return false;
    for (int i = 1; i <= count; ++i)
        if (AppendRecord(path, k, fixedRecord(QStringLiteral("r%1").arg(i))) != StoreOk) return false;
    return true;
}

KeyFileTarget target(const QDir &dir, const QString &password = kPassword) {
    return KeyFileTarget(dir.filePath(kFile), key(password));
}

struct Scenario {
    QString name;
    std::function<bool(const QDir &)> setup;
    // Runs the operation; limit is how many records a batch appends (-1: all).
    std::function<int(const QDir &, int limit)> run;
    QString watched = kFile;  // the file whose bytes must be old or new
    QStringList alsoKept{};   // further files the case keeps in the folder
    QString oldPassword = kPassword;
    QString newPassword = kPassword;
    int batch = 0;  // records a batch appends; the files after each are valid too
};

QList<Scenario> scenarios() {
    auto file = [](int count) {
        return [=](const QDir &d) { return makeFile(d.filePath(kFile), count, kPassword); };
    };
    auto create = [](const QDir &d, int) { return CreateKeyFile(d.filePath(kFile)); };
    auto rewrite = [](int n) {
        return
            [=](const QDir &d, int) { return RewriteRecord(target(d), n, fixedRecord(QStringLiteral("x"))); };
    };
    auto remove = [](std::vector<int> numbers) {
        return [=](const QDir &d, int) { return DeleteRecords(target(d), numbers); };
    };
    auto append = [](const QDir &d, int) {
        return AppendRecord(target(d), fixedRecord(QStringLiteral("new")));
    };

    QList<Scenario> s;
    s.append({QStringLiteral("create over a key file"), file(5), create});
    s.last().newPassword = QString();
    s.append({QStringLiteral("create a new file"), [](const QDir &) { return true; }, create});
    s.last().newPassword = QString();
    s.append({QStringLiteral("append"), file(5), append});
    s.append({QStringLiteral("first append"), file(0), append});
    s.append({QStringLiteral("rewrite 1"), file(5), rewrite(1)});
    s.append({QStringLiteral("rewrite n"), file(5), rewrite(3)});
    s.append({QStringLiteral("delete last"), file(5), remove({5})});
    s.append({QStringLiteral("delete n"), file(5), remove({2})});
    s.append({QStringLiteral("delete 1"), file(5), remove({1})});
    s.append({QStringLiteral("delete the only record"), file(1), remove({1})});
    s.append({QStringLiteral("delete set"), file(25), remove({1, 3, 4, 12, 13, 14, 24})});
    s.append({QStringLiteral("delete trailing set"), file(5), remove({4, 5})});
    s.append({QStringLiteral("re-key"), file(25), [](const QDir &d, int) {
                  QString k;
                  return ChangeKeyPassword(target(d), kNewPassword, k);
              }});
    s.last().newPassword = kNewPassword;
    s.append({QStringLiteral("copy"),
              [](const QDir &d) {
                  return makeFile(d.filePath(QStringLiteral("src.qlt")), 5, kPassword) &&
                         makeFile(d.filePath(QStringLiteral("copy.qlt")), 2, QString());
              },
              [](const QDir &d, int) {
                  return CopyKeyFile(d.filePath(QStringLiteral("src.qlt")),
                                     d.filePath(QStringLiteral("copy.qlt")))
                             ? StoreOk
                             : StoreFailure;
              }});
    s.last().watched = QStringLiteral("copy.qlt");
    s.last().oldPassword = QString();
    s.append({QStringLiteral("batched append"), file(3), [](const QDir &d, int limit) {
                  RecordAppender appender(target(d));
                  if (const int rc = appender.begin()) return rc;
                  for (int i = 1; i <= (limit < 0 ? 3 : limit); ++i)
                      if (const int rc = appender.append(fixedRecord(QStringLiteral("b%1").arg(i)))) {
                          appender.finish();
                          return rc;
                      }
                  return appender.finish();
              }});
    s.last().batch = 3;
    // A CSV import: the records go in through one RecordAppender, as the window
    // and the command-line tool import them.
    s.append({QStringLiteral("CSV import"),
              [](const QDir &d) {
                  const QByteArray csv = ToAnsi(QStringLiteral(
                      "标题,账号,密码,网址,类型,备注,创建时间,修改时间\r\n"
                      "c1,c1@example.com,c1-secret,,E-Mail,,2022-06-30 08:00:00,2022-06-30 08:00:00\r\n"
                      "c2,c2@example.com,c2-secret,,银行卡,\"a\r\nb\",2022-06-30 08:00:01,\"\"\r\n"
                      "c3,c3@example.com,密码,,其它,,2022-06-30 08:00:02,2022-06-30 08:00:03\r\n"));
                  QFile f(d.filePath(kCsv));
                  return makeFile(d.filePath(kFile), 3, kPassword) && f.open(QIODevice::WriteOnly) &&
                         f.write(csv) == csv.size();
              },
              [](const QDir &d, int limit) {
                  // A batch cut after limit records: the ones after it are passed over.
                  class LimitedSink : public CsvKeyFileSink {
                  public:
                      LimitedSink(const KeyFileTarget &t, int limit) : CsvKeyFileSink(t), left_(limit) {}
                      int addRecord(const CsvImportedRecord &imported) override {
                          if (left_ == 0) return StoreFailure;
                          --left_;
                          return CsvKeyFileSink::addRecord(imported);
                      }

                  private:
                      int left_;
                  } sink(target(d), limit);
                  const int result = ImportCsv(d.filePath(kCsv), true, sink);
                  const int flushed = sink.finish();
                  if (flushed != StoreOk) return flushed;
                  if (sink.stoppedBy() != StoreOk) return sink.stoppedBy();
                  // A record the store could not append is passed over: the case fails.
                  return result == (limit < 0 ? 3 : limit) ? StoreOk : StoreFailure;
              }});
    s.last().batch = 3;
    s.last().alsoKept = {kCsv};
    return s;
}

// How a case's write calls are disturbed.
enum class Mode { NoRoom, IoError, FullDisk, Kill };
enum class Temp { Unnamed, Named, None };

struct Plan {
    Mode mode = Mode::NoRoom;
    Temp temp = Temp::Unnamed;
    int at = 0;  // the call (1-based) where it strikes; 0: never
    int calls = 0;
    bool tempAsked = false;  // the operation makes a temporary file

    WriteFault operator()(const WriteCallInfo &info) {
        if (info.call == WriteCall::CreateTemp) {
            // The file system's kind of temporary files, before any counting.
            const bool first = !tempAsked;
            tempAsked = true;
            if (temp == Temp::None) return {EACCES, false};
            if (temp == Temp::Named && first) return {EOPNOTSUPP, false};
        }
        ++calls;
        const WriteFault noRoom{ENOSPC, info.call == WriteCall::Write};
        switch (mode) {
            case Mode::NoRoom:
                if (calls == at) return noRoom;
                break;
            case Mode::IoError:
                if (calls == at) return {EIO, info.call == WriteCall::Write};
                break;
            case Mode::FullDisk:
                if (at > 0 && calls >= at && info.needsSpace) return noRoom;
                break;
            case Mode::Kill:
                if (calls == at) ::raise(SIGKILL);
                break;
        }
        return {};
    }
};

const char *const kModeNames[] = {"no room once", "I/O error once", "full disk", "kill"};

enum Outcome { Old, New, Prefix, Damaged };

struct Figures {
    int tried = 0, old = 0, fresh = 0, prefix = 0, damaged = 0, leftovers = 0;
};

// The files of a folder other than the ones a case keeps there.
QStringList leftovers(const QDir &dir, const QStringList &expected) {
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : expected) names.removeAll(name);
    return names;
}

}  // namespace

class TestCrashSafety : public QObject {
    Q_OBJECT

    // Thousands of runs, each flushing its file: in memory when the machine has a
    // tmpfs for it (it has unnamed files, locks and everything else the store uses).
    QTemporaryDir root{QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                           ? QStringLiteral("/dev/shm/tst_crashsafety-XXXXXX")
                           : QDir::tempPath() + QStringLiteral("/tst_crashsafety-XXXXXX")};
    int folders = 0;
    std::map<QString, Figures> figures;

    QDir freshFolder() {
        QDir dir(root.path());
        const QString name = QString::number(++folders);
        dir.mkdir(name);
        dir.cd(name);
        return dir;
    }

    // The watched file's bytes after a clean run with limit records (a batch).
    QByteArray cleanResult(const Scenario &s, int limit) {
        const QDir dir = freshFolder();
        if (!s.setup(dir) || s.run(dir, limit) != StoreOk) return "clean run failed";
        return ReadFile(dir.filePath(s.watched));
    }

    static QStringList keptNames(const Scenario &s) {
        return (s.watched == kFile ? QStringList{kFile}
                                   : QStringList{QStringLiteral("src.qlt"), QStringLiteral("copy.qlt")}) +
               s.alsoKept;
    }

private slots:
    void cleanup() { SetWriteCallHook(nullptr); }

    void writeCalls_data() {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("temp");
        const QList<Scenario> all = scenarios();
        const char *tempNames[] = {"unnamed temp", "named temp", "no temp (in place)"};
        for (int i = 0; i < all.size(); ++i)
            for (int m = 0; m < 4; ++m)
                for (int t = 0; t < 3; ++t)
                    QTest::addRow("%s, %s, %s", qPrintable(all[i].name), kModeNames[m], tempNames[t])
                        << i << m << t;
    }
    void writeCalls() {
        QFETCH(int, scenario);
        QFETCH(int, mode);
        QFETCH(int, temp);
        const Scenario s = scenarios()[scenario];
        const Mode m = static_cast<Mode>(mode);
        const Temp t = static_cast<Temp>(temp);

        // The old and the new file, and the calls of a clean run.
        const QDir reference = freshFolder();
        QVERIFY(s.setup(reference));
        const QByteArray oldBytes = ReadFile(reference.filePath(s.watched));
        Plan counting{m, t, 0};
        SetWriteCallHook(std::ref(counting));
        const int cleanRc = s.run(reference, -1);
        SetWriteCallHook(nullptr);
        if (t != Temp::Unnamed && !counting.tempAsked) QSKIP("works in place: no temporary file to vary");
        if (t == Temp::None && cleanRc != StoreOk)
            QSKIP("a new file cannot be made in place where no file can be made");
        QCOMPARE(cleanRc, StoreOk);
        const QByteArray newBytes = ReadFile(reference.filePath(s.watched));
        QVERIFY(newBytes != oldBytes);
        QList<QByteArray> prefixes;
        for (int j = 1; j < s.batch; ++j) prefixes << cleanResult(s, j);
        const bool judged = t != Temp::None;  // in place cut short is reported, not judged

        Figures &f = figures[QTest::currentDataTag()];
        for (int at = 1; at <= counting.calls; ++at) {
            const QDir dir = freshFolder();
            QVERIFY(s.setup(dir));
            Plan plan{m, t, at};
            int rc = StoreOk;
            if (m == Mode::Kill) {
                const pid_t child = ::fork();
                if (child == 0) {
                    SetWriteCallHook(std::ref(plan));
                    s.run(dir, -1);
                    ::_exit(0);
                }
                int status = 0;
                QCOMPARE(::waitpid(child, &status, 0), child);
                QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the child was not killed");
            } else {
                SetWriteCallHook(std::ref(plan));
                rc = s.run(dir, -1);
                SetWriteCallHook(nullptr);
            }

            const QString path = dir.filePath(s.watched);
            const QByteArray bytes = QFileInfo::exists(path) ? ReadFile(path) : QByteArray();
            const Outcome outcome = bytes == oldBytes          ? Old
                                    : bytes == newBytes        ? New
                                    : prefixes.contains(bytes) ? Prefix
                                                               : Damaged;
            ++f.tried;
            (outcome == Old ? f.old : outcome == New ? f.fresh : outcome == Prefix ? f.prefix : f.damaged)++;
            QStringList left = leftovers(dir, keptNames(s));
            f.leftovers += static_cast<int>(left.size());
            if (!judged) continue;

            const QString where = QStringLiteral("call %1 of %2").arg(at).arg(counting.calls);
            QVERIFY2(outcome != Damaged, qPrintable(where));
            if (m == Mode::Kill) {
                // A copy killed between its link and its rename keeps its name;
                // the next write to the file (or in the folder) removes it.
                if (QFileInfo::exists(path)) {
                    const QString password = outcome == Old ? s.oldPassword : s.newPassword;
                    QCOMPARE(DeleteRecords(KeyFileTarget(path, key(password)), {}), StoreOk);
                }
                QVERIFY(makeFile(dir.filePath(QStringLiteral("tidy.qlt")), 0, {}));
                left = leftovers(dir, keptNames(s) << QStringLiteral("tidy.qlt"));
                QVERIFY2(left.isEmpty(), qPrintable(where + QStringLiteral(": ") + left.join(u' ')));
            } else {
                // Success means the new file; a failure leaves the old one.
                QVERIFY2((rc == StoreOk) == (outcome == New), qPrintable(where));
                if (s.batch == 0) QVERIFY2(outcome != Prefix, qPrintable(where));
                QVERIFY2(left.isEmpty(), qPrintable(where + QStringLiteral(": ") + left.join(u' ')));
            }
        }
        qInfo("%-24s %-14s %-18s tried %3d  old %3d  new %3d  prefix %2d  damaged %2d  leftovers %2d",
              qPrintable(s.name), kModeNames[mode],
              t == Temp::Unnamed ? "unnamed temp"
              : t == Temp::Named ? "named temp"
                                 : "no temp (in place)",
              f.tried, f.old, f.fresh, f.prefix, f.damaged, f.leftovers);
    }

    // A real full disk: a small tmpfs filled to the brim. Needs the right to
    // mount, which test machines and containers often do not give.
    void realFullDisk() {
        const QString mountPoint = root.filePath(QStringLiteral("tmpfs"));
        QDir().mkpath(mountPoint);
        if (::mount("tmpfs", mountPoint.toLocal8Bit().constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP(qPrintable(
                QStringLiteral("cannot mount a 1 MB tmpfs here (%1); the fault hook covers full disks")
                    .arg(QString::fromLocal8Bit(strerror(errno)))));
        struct Unmount {
            QString at;
            ~Unmount() { ::umount2(at.toLocal8Bit().constData(), MNT_DETACH); }
        } unmount{mountPoint};
        const QDir dir(mountPoint);
        const QString path = dir.filePath(kFile);
        QVERIFY(makeFile(path, 40, kPassword));
        // Fill the rest of the file system.
        {
            QFile filler(dir.filePath(QStringLiteral("filler")));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        const QByteArray before = ReadFile(path);
        const KeyFileTarget t(path, key(kPassword));

        // Appending needs room there is none of: refused, the file as it was.
        QCOMPARE(AppendRecord(t, fixedRecord(QStringLiteral("more"))), StoreFailure);
        QCOMPARE(LastSystemError(), ENOSPC);
        QCOMPARE(ReadFile(path), before);
        RecordAppender appender(t);
        QCOMPARE(appender.begin(), StoreOk);
        QCOMPARE(appender.append(fixedRecord(QStringLiteral("more"))), StoreFailure);
        QCOMPARE(appender.finish(), StoreOk);
        QCOMPARE(ReadFile(path), before);

        // Deleting and re-keying cannot make a whole copy: they work in place.
        QCOMPARE(DeleteRecords(t, {2, 5}), StoreOk);
        QString k;
        QCOMPARE(ChangeKeyPassword(t, kNewPassword, k), StoreOk);
        StoreHost host;
        host.passwords << kNewPassword;
        QString opened;
        QCOMPARE(ReadKeyFile(path, host, opened), StoreOk);
        QCOMPARE(host.records.size(), 38u);
        QCOMPARE(leftovers(dir, {kFile, QStringLiteral("filler")}), QStringList());
        qInfo("real 1 MB tmpfs, full: append refused (file unchanged), delete and re-key done in place");
    }
};

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "tst_crashsafety.moc"
