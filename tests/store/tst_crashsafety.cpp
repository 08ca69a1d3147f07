// Crash safety of every writing operation: each is failed, run out of disk, or
// killed before or inside each of its write calls in turn, and the file must
// then hold exactly the old records or exactly the new ones (an import: the old
// ones and whole records of its batch), with nothing left in the folder once
// the next write has run.
//
// A case is one row of the table below. The write calls of an operation are
// counted on a clean run through the fault hook (every pwrite, ftruncate,
// fallocate, fsync, link, rename, chmod, chown, unlink and new temporary file),
// then:
// - fault:     the k-th call fails once (ENOSPC or EIO; a write puts half its
//              bytes down first), in this process;
// - full disk: from the k-th call on, every call that needs room fails so;
// - kill:      a child process is killed with SIGKILL just before the k-th call;
// - torn:      a child process is killed inside the k-th call, a write: its
//              bytes up to a page boundary of the file are down (where the
//              system stops a write that a signal interrupts), at every
//              boundary inside it (a long write: the first, middle and last).
// Each runs with the unnamed temporary files of the file system, with named
// ones (as where the file system has no unnamed files) and with none at all (a
// folder that cannot be written): then the writes that need a copy must refuse
// and change nothing.
//
// What a kill leaves is judged as a reader sees it and as the next write
// leaves it: blocks an append had not finished are passed over by readers and
// cut off by the next write, so the bytes are compared after that write.
//
// Sealed key files (.qlts) are compared by what they hold (the password that
// opens them and their records), not by their bytes: every write seals them
// under a fresh stream header.

#include "core/csv.h"
#include "files.h"
#include "platform/codepage.h"
#include "platform/fileio.h"
#include "platform/outputfile.h"
#include "store/crypto.h"
#include "store/filecopy.h"
#include "store/keyfile.h"
#include "store/sealedfile.h"
#include "storehost.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <map>
#include <random>

using namespace vc;
using vc::test::ReadFile;
using vc::test::StoreHost;

namespace {

const QString kPassword = QStringLiteral("pw");
const QString kNewPassword = QStringLiteral("new");
const QString kFile = QStringLiteral("k.qlt");
const QString kSealedFile = QStringLiteral("k.qlts");
const QString kCsv = QStringLiteral("import.csv");

QString key(const QString &password) { return GetKeyDigest(password); }

// Records whose bytes do not depend on the clock.
PasswordRecord fixedRecord(const QString &title) {
    PasswordRecord r = vc::test::MakeRecord(title, title + QStringLiteral("-secret"), RecordType::Email);
    SetField(r.Account, title + QStringLiteral("@example.com"));
    r.Created = r.Modified = RecordTime::fromValue(133000000000000000ULL);
    return r;
}

bool makeFile(const QString &path, int count, const QString &password) {
    if (CreateKeyFile(path) != StoreCode::Ok) return false;
    QString k = EmptyPasswordDigest;
    if (!password.isEmpty() && ChangeKeyPassword(path, k, password, k) != StoreCode::Ok) return false;
    for (int i = 1; i <= count; ++i)
        if (AppendRecord(path, k, fixedRecord(QStringLiteral("r%1").arg(i))) != StoreCode::Ok) return false;
    return true;
}

KeyFileTarget target(const QDir &dir, const QString &password = kPassword) {
    return KeyFileTarget(dir.filePath(kFile), key(password));
}

bool makeSealed(const QString &path, int count, const QString &password) {
    SealedRecords records;
    for (int i = 1; i <= count; ++i) records.append(fixedRecord(QStringLiteral("r%1").arg(i)));
    return CreateSealedFile(path, password, records) == StoreCode::Ok;
}

// A sealed file's target under a password: its key derived with the file's salt and cost.
KeyFileTarget sealedTarget(const QString &path, const QString &password) {
    KeyFileTarget t(path, SealedKeyMarker);
    SealedHeader header;
    auto sealedKey = std::make_shared<SealedKey>();
    if (ReadSealedHeader(path, header) == StoreCode::Ok &&
        sealedKey->derive(password, header.salt, header.cost) == StoreCode::Ok)
        t.sealed = sealedKey;
    return t;
}
KeyFileTarget sealedTarget(const QDir &dir, const QString &password = kPassword) {
    return sealedTarget(dir.filePath(kSealedFile), password);
}

struct Scenario {
    QString name;
    std::function<bool(const QDir &)> setup;
    // Runs the operation; limit is how many records a batch appends (-1: all).
    std::function<StoreResult(const QDir &, int limit)> run;
    QString watched = kFile;  // the file whose bytes must be old or new
    QStringList alsoKept{};   // further files the case keeps in the folder
    QString oldPassword = kPassword;
    QString newPassword = kPassword;
    int batch = 0;        // records a batch appends; the files after each are valid too
    bool sealed = false;  // the watched file is a sealed key file
};

// What a file holds for comparing: its bytes; for a sealed file the password
// (old or new) that opens it and its records, or its bytes when none does.
QByteArray contentOf(const Scenario &s, const QString &path) {
    const QByteArray bytes = ReadFile(path);
    if (!s.sealed || !StartsSealed(path)) return bytes;
    for (const QString &password : {s.oldPassword, s.newPassword}) {
        StoreHost host;
        host.passwords << password;
        QString k;
        if (ReadKeyFile(path, host, k) != StoreCode::Ok) continue;
        QByteArray content = "sealed under " + password.toUtf8() + ':';
        for (const auto &[n, r] : host.records)
            content += QByteArray(reinterpret_cast<const char *>(&r), sizeof r);
        return content;
    }
    return bytes;
}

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
                  KeyFileHold source;
                  if (const StoreResult rc = source.open(d.filePath(QStringLiteral("src.qlt"))); !rc.ok())
                      return rc;
                  return CopyKeyFile(source, d.filePath(QStringLiteral("copy.qlt")));
              }});
    s.last().watched = QStringLiteral("copy.qlt");
    s.last().oldPassword = QString();
    auto batch = [](int count) {
        return [=](const QDir &d, int limit) {
            RecordAppender appender(target(d));
            if (const StoreResult rc = appender.begin(); !rc.ok()) return rc;
            for (int i = 1; i <= (limit < 0 ? count : limit); ++i)
                if (const StoreResult rc = appender.append(fixedRecord(QStringLiteral("b%1").arg(i)));
                    !rc.ok()) {
                    (void)appender.finish();
                    return rc;
                }
            return appender.finish();
        };
    };
    s.append({QStringLiteral("batched append"), file(3), batch(3)});
    s.last().batch = 3;
    // Past record 100 the page boundaries fall early enough in some blocks for
    // them to be written front to back in one write: writes a kill can cut.
    s.append({QStringLiteral("batch on a long file"), file(120), batch(80)});
    s.last().batch = 80;
    s.append({QStringLiteral("append to a long file"), file(140), append});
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
                      StoreResult addRecord(const CsvImportedRecord &imported) override {
                          if (left_ == 0) return StoreCode::Failure;
                          --left_;
                          return CsvKeyFileSink::addRecord(imported);
                      }

                  private:
                      int left_;
                  } sink(target(d), limit);
                  const int result = ImportCsv(d.filePath(kCsv), true, sink);
                  const StoreResult flushed = sink.finish();
                  if (!flushed.ok()) return flushed;
                  if (!sink.stoppedBy().ok()) return sink.stoppedBy();
                  // A record the store could not append is passed over: the case fails.
                  return StoreResult(result == (limit < 0 ? 3 : limit) ? StoreCode::Ok : StoreCode::Failure);
              }});
    s.last().batch = 3;
    s.last().alsoKept = {kCsv};
    // Cutting off the cut-off piece of a block a copy ended in.
    s.append({QStringLiteral("repair a cut-off end"),
              [](const QDir &d) {
                  QFile f(d.filePath(kFile));
                  return makeFile(d.filePath(kFile), 3, kPassword) && f.open(QIODevice::Append) &&
                         f.write(QByteArray(100, 'x')) == 100;
              },
              [](const QDir &d, int) { return RepairKeyFile(target(d)); }});

    // Sealed key files: every write makes the whole file anew.
    auto sealedFile = [](int count) {
        return [=](const QDir &d) { return makeSealed(d.filePath(kSealedFile), count, kPassword); };
    };
    auto sealedBatch = [](int count) {
        return [=](const QDir &d, int limit) {
            RecordAppender appender(sealedTarget(d));
            if (const StoreResult rc = appender.begin(); !rc.ok()) return rc;
            for (int i = 1; i <= (limit < 0 ? count : limit); ++i)
                if (const StoreResult rc = appender.append(fixedRecord(QStringLiteral("b%1").arg(i)));
                    !rc.ok()) {
                    (void)appender.finish();
                    return rc;
                }
            return appender.finish();
        };
    };
    const qsizetype firstSealed = s.size();
    s.append({QStringLiteral("sealed create over"), sealedFile(5),
              [](const QDir &d, int) { return CreateSealedFile(d.filePath(kSealedFile), kPassword); }});
    s.append({QStringLiteral("sealed create"), [](const QDir &) { return true; },
              [](const QDir &d, int) { return CreateSealedFile(d.filePath(kSealedFile), kPassword); }});
    s.append({QStringLiteral("sealed append"), sealedFile(5), [](const QDir &d, int) {
                  return AppendRecord(sealedTarget(d), fixedRecord(QStringLiteral("new")));
              }});
    s.append({QStringLiteral("sealed rewrite"), sealedFile(5), [](const QDir &d, int) {
                  return RewriteRecord(sealedTarget(d), 3, fixedRecord(QStringLiteral("x")));
              }});
    s.append({QStringLiteral("sealed delete set"), sealedFile(25), [](const QDir &d, int) {
                  return DeleteRecords(sealedTarget(d), {1, 3, 4, 12, 25});
              }});
    s.append({QStringLiteral("sealed re-key"), sealedFile(25), [](const QDir &d, int) {
                  QString k;
                  return ChangeKeyPassword(sealedTarget(d), kNewPassword, k);
              }});
    s.last().newPassword = kNewPassword;
    s.append({QStringLiteral("sealed batched append"), sealedFile(3), sealedBatch(3)});
    s.last().batch = 3;
    for (qsizetype i = firstSealed; i < s.size(); ++i) {
        s[i].watched = kSealedFile;
        s[i].sealed = true;
    }
    // A sealed file's records saved as a classic file: one whole new file.
    s.append({QStringLiteral("classic file of records"),
              [](const QDir &d) { return makeFile(d.filePath(kFile), 2, QString()); },
              [](const QDir &d, int) {
                  return WriteKeyFile(d.filePath(kFile), kPassword, 5, [](int n, PasswordRecord &r) {
                      r = fixedRecord(QStringLiteral("w%1").arg(n));
                      return true;
                  });
              }});
    s.last().oldPassword = QString();
    // An output resolved before a prompt and put in place by its held name.
    s.append({QStringLiteral("held output over a key file"), file(5), [](const QDir &d, int) {
                  OutputLocation target;
                  if (!target.resolve(d.filePath(kFile))) return StoreResult(StoreCode::Failure);
                  return CreateKeyFile(target);
              }});
    s.last().newPassword = QString();
    return s;
}

// How a case's write calls are disturbed.
enum class Mode { NoRoom, IoError, FullDisk, Kill, Torn };
enum class Temp { Unnamed, Named, None };

struct Plan {
    Mode mode = Mode::NoRoom;
    Temp temp = Temp::Unnamed;
    int at = 0;  // the call (1-based) where it strikes; 0: never
    int tearAtPage = 0;
    int calls = 0;
    bool tempAsked = false;         // the operation makes a temporary file
    std::vector<int> boundaries{};  // of each call counted (0 for calls that are no writes)

    WriteFault operator()(const WriteCallInfo &info) {
        if (info.call == WriteCall::CreateTemp) {
            // The file system's kind of temporary files, before any counting.
            const bool first = !tempAsked;
            tempAsked = true;
            if (temp == Temp::None) return {EACCES, false};
            if (temp == Temp::Named && first) return {EOPNOTSUPP, false};
        }
        ++calls;
        boundaries.push_back(info.call == WriteCall::Write ? info.pageBoundaries : 0);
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
            case Mode::Torn:
                if (calls == at) return {0, false, tearAtPage};
                break;
        }
        return {};
    }
};

const char *const kModeNames[] = {"no room once", "I/O error once", "full disk", "kill", "torn"};
const char *const kTempNames[] = {"unnamed temp", "named temp", "no temp"};

enum Outcome { Old, New, Prefix, Damaged };

struct Figures {
    int tried = 0, old = 0, fresh = 0, prefix = 0, damaged = 0, leftovers = 0, refused = 0;
    Figures &operator+=(const Figures &o) {
        tried += o.tried, old += o.old, fresh += o.fresh, prefix += o.prefix, damaged += o.damaged;
        leftovers += o.leftovers, refused += o.refused;
        return *this;
    }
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
    std::map<std::pair<QString, int>, Figures> figures;  // operation, way of disturbing it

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
        if (!s.setup(dir) || s.run(dir, limit) != StoreCode::Ok) return "clean run failed";
        return contentOf(s, dir.filePath(s.watched));
    }

    static QStringList keptNames(const Scenario &s) {
        return (s.watched == kFile || s.watched == kSealedFile
                    ? QStringList{s.watched}
                    : QStringList{QStringLiteral("src.qlt"), QStringLiteral("copy.qlt")}) +
               s.alsoKept;
    }

    // What the watched file holds once readers and the next write have had
    // their say: the file as the operation left it, or, when that is neither
    // old nor new, after a write that cuts off what an append had not finished
    // (under either key). A reader must see the same records before and after.
    Outcome judge(const Scenario &s, const QDir &dir, const QByteArray &oldBytes, const QByteArray &newBytes,
                  const QList<QByteArray> &prefixes, QString &why) {
        const QString path = dir.filePath(s.watched);
        auto classify = [&](const QByteArray &bytes) {
            return bytes == oldBytes          ? Old
                   : bytes == newBytes        ? New
                   : prefixes.contains(bytes) ? Prefix
                                              : Damaged;
        };
        const QByteArray bytes = QFileInfo::exists(path) ? contentOf(s, path) : QByteArray();
        const Outcome raw = classify(bytes);
        if (raw != Damaged || bytes.isEmpty()) return raw;
        if (s.sealed) {
            // Nothing of a sealed file is ever cut off or passed over.
            why = QStringLiteral("neither old nor new, %1 bytes").arg(QFileInfo(path).size());
            return Damaged;
        }
        // Only whole blocks: a key file cut inside a block is damaged, whatever
        // a repair could make of it.
        if ((bytes.size() - qsizetype(HeaderSize)) % qsizetype(RecordSize) != 0) {
            why = QStringLiteral("%1 bytes: not a whole number of blocks").arg(bytes.size());
            return Damaged;
        }
        const std::optional<int> seen = RecordCount(path);
        for (const QString &password : {s.oldPassword, s.newPassword}) {
            const StoreResult rc = RepairKeyFile(KeyFileTarget(path, key(password)));
            if (rc != StoreCode::Ok) continue;
            const Outcome repaired = classify(ReadFile(path));
            if (repaired != Damaged && RecordCount(path) != seen) {
                why = QStringLiteral("a reader saw %1 records, the next write left %2")
                          .arg(seen.value_or(-1))
                          .arg(RecordCount(path).value_or(-1));
                return Damaged;
            }
            return repaired;
        }
        why = QStringLiteral("neither old nor new, %1 bytes").arg(bytes.size());
        return Damaged;
    }

    // The pages a torn write is cut at: every boundary inside it, or for a
    // long write (a copy's chunk) the first, the middle and the last.
    static QList<int> tearPages(int boundaries) {
        QList<int> pages;
        if (boundaries <= 64) {
            for (int page = 1; page <= boundaries; ++page) pages << page;
            return pages;
        }
        for (int page : {1, (boundaries + 1) / 2, boundaries})
            if (!pages.contains(page)) pages << page;
        return pages;
    }

private slots:
    // Sealed files are made and opened at the least cost: thousands of them.
    void initTestCase() {
        SetSealedCostForTests({1, 8192});
        SetCloseInBackgroundForTests(false);  // the runs fork
    }
    void cleanup() { SetWriteCallHook(nullptr); }

    void cleanupTestCase() {
        // The table of the whole run, one line per operation and way of
        // disturbing it (the three kinds of temporary file summed).
        std::map<std::pair<QString, int>, Figures> byOperation;
        for (const auto &[tag, f] : figures) byOperation[{tag.first, tag.second}] += f;
        qInfo("%-24s %-15s %6s %5s %5s %6s %7s %7s %9s", "operation", "disturbed", "tried", "old", "new",
              "prefix", "refused", "damaged", "leftovers");
        Figures total;
        for (const auto &[key, f] : byOperation) {
            qInfo("%-24s %-15s %6d %5d %5d %6d %7d %7d %9d", qPrintable(key.first), kModeNames[key.second],
                  f.tried, f.old, f.fresh, f.prefix, f.refused, f.damaged, f.leftovers);
            total += f;
        }
        qInfo("%-24s %-15s %6d %5d %5d %6d %7d %7d %9d", "all", "", total.tried, total.old, total.fresh,
              total.prefix, total.refused, total.damaged, total.leftovers);
    }

    void writeCalls_data() {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("temp");
        const QList<Scenario> all = scenarios();
        for (int i = 0; i < all.size(); ++i)
            for (int m = 0; m < 5; ++m)
                for (int t = 0; t < 3; ++t)
                    QTest::addRow("%s, %s, %s", qPrintable(all[i].name), kModeNames[m], kTempNames[t])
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
        const QByteArray oldBytes = contentOf(s, reference.filePath(s.watched));
        Plan counting{m, t, 0};
        SetWriteCallHook(std::ref(counting));
        const StoreResult cleanRc = s.run(reference, -1);
        SetWriteCallHook(nullptr);
        if (t != Temp::Unnamed && !counting.tempAsked) QSKIP("works in place: no temporary file to vary");
        if (t == Temp::None && !QFileInfo::exists(reference.filePath(s.watched)))
            QSKIP("a new file cannot be made where no file can be made");
        // Without a temporary file, what needs a copy is refused and changes nothing.
        const bool refusedHere = t == Temp::None && cleanRc == StoreCode::NoSafeCopy;
        if (!refusedHere) QCOMPARE(cleanRc, StoreCode::Ok);
        const QByteArray newBytes = refusedHere ? oldBytes : contentOf(s, reference.filePath(s.watched));
        if (!refusedHere) QVERIFY(newBytes != oldBytes);
        if (refusedHere) QCOMPARE(contentOf(s, reference.filePath(s.watched)), oldBytes);
        QList<QByteArray> prefixes;
        for (int j = 1; j < s.batch; ++j) prefixes << cleanResult(s, j);

        // The runs: one per call, and for torn writes one per boundary tried.
        QList<std::pair<int, int>> runs;  // call, page
        for (int at = 1; at <= counting.calls; ++at) {
            if (m != Mode::Torn) {
                runs.append({at, 0});
                continue;
            }
            for (int page : tearPages(counting.boundaries[static_cast<std::size_t>(at - 1)]))
                runs.append({at, page});
        }

        Figures f;
        for (const auto &[at, page] : runs) {
            const QDir dir = freshFolder();
            QVERIFY(s.setup(dir));
            Plan plan{m, t, at, page};
            StoreResult rc;
            const bool killed = m == Mode::Kill || m == Mode::Torn;
            if (killed) {
                const pid_t child = ::fork();
                if (child == 0) {
                    SetWriteCallHook(std::ref(plan));
                    (void)s.run(dir, -1);
                    ::_exit(0);
                }
                int status = 0;
                QCOMPARE(::waitpid(child, &status, 0), child);
                QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL,
                         qPrintable(QStringLiteral("the child was not killed (%1)").arg(status)));
            } else {
                SetWriteCallHook(std::ref(plan));
                rc = s.run(dir, -1);
                SetWriteCallHook(nullptr);
            }

            const QString where =
                QStringLiteral("call %1 of %2%3")
                    .arg(at)
                    .arg(counting.calls)
                    .arg(page ? QStringLiteral(", cut at page boundary %1").arg(page) : QString());
            QString why;
            const Outcome outcome = judge(s, dir, oldBytes, newBytes, prefixes, why);
            ++f.tried;
            (outcome == Old ? f.old : outcome == New ? f.fresh : outcome == Prefix ? f.prefix : f.damaged)++;
            if (!killed && rc == StoreCode::NoSafeCopy) ++f.refused;
            QVERIFY2(outcome != Damaged, qPrintable(where + QStringLiteral(": ") + why));
            if (!killed) {
                // Success means the new file; a failure leaves the old one.
                const bool made = rc.made();
                QVERIFY2(made == (outcome == New) || refusedHere, qPrintable(where));
                if (refusedHere) QVERIFY2(outcome == Old, qPrintable(where));
                if (s.batch == 0) QVERIFY2(outcome != Prefix, qPrintable(where));
            }
            // Whatever was left over in the folder, the next write to the file
            // (or in the folder) removes it.
            QStringList left = leftovers(dir, keptNames(s));
            f.leftovers += static_cast<int>(left.size());
            const QString path = dir.filePath(s.watched);
            if (QFileInfo::exists(path)) {
                const QString password = outcome == Old ? s.oldPassword : s.newPassword;
                QCOMPARE(RepairKeyFile(s.sealed ? sealedTarget(path, password)
                                                : KeyFileTarget(path, key(password))),
                         StoreCode::Ok);
            }
            QVERIFY(makeFile(dir.filePath(QStringLiteral("tidy.qlt")), 0, {}));
            left = leftovers(dir, keptNames(s) << QStringLiteral("tidy.qlt"));
            QVERIFY2(left.isEmpty(), qPrintable(where + QStringLiteral(": ") + left.join(u' ')));
        }
        figures[{s.name, mode}] += f;
        qInfo(
            "%-24s %-15s %-12s tried %3d  old %3d  new %3d  prefix %2d  refused %2d  damaged %2d  leftovers "
            "%2d",
            qPrintable(s.name), kModeNames[mode], kTempNames[temp], f.tried, f.old, f.fresh, f.prefix,
            f.refused, f.damaged, f.leftovers);
    }

    // Real kills at random moments of a large batch of appends (the import's
    // way): the system may stop a write anywhere it likes. The file then holds
    // the old records and the first records of the batch, whole, in order.
    void realKillsDuringAnImport() {
        constexpr int kRecords = 3000, kTrials = 40;
        auto run = [](const QDir &d) {
            RecordAppender appender(target(d));
            if (appender.begin() != StoreCode::Ok) ::_exit(1);
            for (int i = 1; i <= kRecords; ++i)
                if (appender.append(fixedRecord(QStringLiteral("b%1").arg(i))) != StoreCode::Ok) ::_exit(2);
            ::_exit(appender.finish() == StoreCode::Ok ? 0 : 3);
        };
        // How long a whole batch takes here, to spread the kills over it.
        QElapsedTimer timer;
        {
            const QDir d = freshFolder();
            QVERIFY(makeFile(d.filePath(kFile), 2, kPassword));
            timer.start();
            const pid_t child = ::fork();
            if (child == 0) run(d);
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const qint64 spanUs = std::max<qint64>(timer.nsecsElapsed() / 1000, 1000);
        std::mt19937 random(12345);
        int whole = 0, untouched = 0, done = 0, cut = 0;
        for (int trial = 0; trial < kTrials; ++trial) {
            const QDir d = freshFolder();
            QVERIFY(makeFile(d.filePath(kFile), 2, kPassword));
            const pid_t child = ::fork();
            if (child == 0) run(d);
            ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<qint64>(0, spanUs)(random)));
            ::kill(child, SIGKILL);
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            const QString path = d.filePath(kFile);
            const std::int64_t length = QFileInfo(path).size();
            QCOMPARE((length - std::int64_t(HeaderSize)) % std::int64_t(RecordSize), std::int64_t(0));
            StoreHost host;
            host.passwords << kPassword;
            QString opened;
            QCOMPARE(ReadKeyFile(path, host, opened), StoreCode::Ok);
            const QStringList titles = host.titles();
            QVERIFY(titles.size() >= 2);
            QCOMPARE(titles.mid(0, 2), QStringList({"r1", "r2"}));
            for (qsizetype i = 2; i < titles.size(); ++i)
                QCOMPARE(titles[i], QStringLiteral("b%1").arg(i - 1));
            const int blocks = int((length - std::int64_t(HeaderSize)) / std::int64_t(RecordSize));
            if (blocks > titles.size()) ++cut;
            // The next write cuts what was not finished.
            QCOMPARE(DeleteRecords(target(d), {}), StoreCode::Ok);
            QCOMPARE(RecordCount(path), int(titles.size()));
            ++whole;
            if (titles.size() == 2) ++untouched;
            if (titles.size() == kRecords + 2) ++done;
        }
        qInfo(
            "real kills during a batch of %d appends: %d trials, %d whole (%d before the first group, %d "
            "after "
            "the last, %d with unfinished blocks passed over), 0 damaged",
            kRecords, kTrials, whole, untouched, done, cut);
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
        QCOMPARE(AppendRecord(t, fixedRecord(QStringLiteral("more"))), StoreCode::Failure);
        QCOMPARE(LastSystemError(), ENOSPC);
        QCOMPARE(ReadFile(path), before);
        RecordAppender appender(t);
        QCOMPARE(appender.begin(), StoreCode::Ok);
        QCOMPARE(appender.append(fixedRecord(QStringLiteral("more"))), StoreCode::Failure);
        QCOMPARE(appender.finish(), StoreCode::Ok);
        QCOMPARE(ReadFile(path), before);

        // Deleting and re-keying cannot make a whole copy: refused, nothing changed.
        QCOMPARE(DeleteRecords(t, {2, 5}), StoreCode::NoSafeCopy);
        QCOMPARE(LastSystemError(), ENOSPC);
        QString k;
        QCOMPARE(ChangeKeyPassword(t, kNewPassword, k), StoreCode::NoSafeCopy);
        QCOMPARE(RewriteRecord(t, 3, fixedRecord(QStringLiteral("x"))), StoreCode::NoSafeCopy);
        QCOMPARE(ReadFile(path), before);
        // Deleting the last records needs no room.
        QCOMPARE(DeleteRecords(t, {39, 40}), StoreCode::Ok);
        StoreHost host;
        host.passwords << kPassword;
        QString opened;
        QCOMPARE(ReadKeyFile(path, host, opened), StoreCode::Ok);
        QCOMPARE(host.records.size(), 38u);
        QCOMPARE(leftovers(dir, {kFile, QStringLiteral("filler")}), QStringList());
        qInfo(
            "real 1 MB tmpfs, full: append, delete inside, rewrite and re-key refused (file unchanged); "
            "delete of the last records done");
    }
};

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "tst_crashsafety.moc"
