// A file written for the user takes its target's place whole, readable by its
// owner only, or not at all; targets that are not regular files are refused
// before anything is opened.

#include "files.h"
#include "platform/fileio.h"
#include "platform/outputfile.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

using namespace vc;
using namespace vc::test;

namespace {

// True only when a single write call puts down every byte; a short write and a failed write (-1)
// both compare unequal to the size.
bool writeAll(int fd, const QByteArray &bytes) {
    return ::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())) == bytes.size();
}

// lstat reports a link's own mode rather than its target's. Masking with 07777 keeps the
// permission, setuid, setgid and sticky bits, so a file created as 0600 compares equal to 0600.
// When the path cannot be examined, the result is -1.
int modeOf(const QString &path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

}  // namespace

// All slots work inside one QTemporaryDir, and init empties it before each test function, so each
// one starts in an empty folder.
class TestOutputFile : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
    // Everything in the folder, hidden files too.
    QStringList entries() const {
        // Hidden and system entries are included, so a leftover dot-named temporary or a FIFO
        // shows up in the comparisons.
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private slots:
    // entries() does not say what kind each name is, so both removals are tried: QFile::remove
    // takes files, links and FIFOs, and removeRecursively takes folders.
    void init() {
        for (const QString &name : entries()) {
            QFile::remove(path(name));
            QDir(path(name)).removeRecursively();
        }
    }

    // unnamed is passed to OutputFile's constructor, and umask is in force while create runs. The
    // rows with umask 0 or an old mode of 0644 or 0666 show that the result is 0600 all the same.
    void written_data() {
        QTest::addColumn<bool>("unnamed");
        QTest::addColumn<int>("oldMode");  // -1: no file there yet
        QTest::addColumn<int>("umask");
        QTest::newRow("a new file") << true << -1 << 022;
        QTest::newRow("over a file others may read") << true << 0644 << 022;
        QTest::newRow("over a file anyone may write") << true << 0666 << 0;
        QTest::newRow("named temporary: a new file") << false << -1 << 022;
        QTest::newRow("named temporary: over a file others may read") << false << 0644 << 0;
    }
    // The bytes land whole under the target's name, the owner's only, and no
    // temporary name is left.
    void written() {
        QFETCH(bool, unnamed);
        QFETCH(int, oldMode);
        QFETCH(int, umask);
        const QString target = path(QStringLiteral("backup.csv"));
        // chmod runs after WriteFile, so the old file gets exactly oldMode whatever the process
        // umask is.
        if (oldMode >= 0) {
            QVERIFY(WriteFile(target, "old"));
            QVERIFY(::chmod(QFile::encodeName(target).constData(), mode_t(oldMode)) == 0);
        }
        // The mask is set only around create and put back before the QVERIFY. A failing QVERIFY
        // returns at once, so checking before restoring could leave the whole test process with
        // the changed mask.
        const mode_t previousMask = ::umask(mode_t(umask));
        OutputFile out(unnamed);
        const bool created = out.create(target);
        ::umask(previousMask);
        QVERIFY(created);
        QVERIFY(writeAll(out.fd(), "new text"));
        // Until it is put in place the old file is as it was.
        QCOMPARE(ReadFile(target), QByteArray(oldMode >= 0 ? "old" : ""));
        QVERIFY(out.commit());
        QCOMPARE(ReadFile(target), QByteArray("new text"));
        // 0600 whatever the old file's mode and whatever umask was set.
        QCOMPARE(modeOf(target), 0600);
        // Only the target name remains: no named temporary or other file is left beside it.
        QCOMPARE(entries(), QStringList{QStringLiteral("backup.csv")});
    }

    // A link is followed to the file it names, which is replaced; the link stays.
    void throughALink() {
        // The real file sits in its own subfolder, so the check below can see that no temporary
        // was left beside it.
        QVERIFY(QDir().mkpath(path(QStringLiteral("real"))));
        const QString real = path(QStringLiteral("real/backup.csv"));
        QVERIFY(WriteFile(real, "old"));
        const QString link = path(QStringLiteral("link.csv"));
        QVERIFY(QFile::link(real, link));
        OutputFile out;
        QVERIFY(out.create(link));
        QVERIFY(writeAll(out.fd(), "new"));
        QVERIFY(out.commit());
        QCOMPARE(ReadFile(real), QByteArray("new"));
        // The link is still a link: the real file behind it was replaced, not the link's own name.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QDir(path(QStringLiteral("real")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("backup.csv")});
    }

    void dropped_data() {
        QTest::addColumn<bool>("unnamed");
        QTest::newRow("unnamed") << true;
        QTest::newRow("named temporary") << false;
    }
    // A file dropped unfinished (a failed write, an error) leaves the old file
    // and nothing else.
    void dropped() {
        QFETCH(bool, unnamed);
        const QString target = path(QStringLiteral("backup.csv"));
        QVERIFY(WriteFile(target, "old"));
        {
            OutputFile out(unnamed);
            QVERIFY(out.create(target));
            QVERIFY(writeAll(out.fd(), "half of the new"));
            // Only a named temporary shows in the folder, making two entries with the target. An
            // unnamed one has no name to count.
            if (!unnamed) QCOMPARE(entries().size(), 2);  // the temporary name is there meanwhile
        }
        QCOMPARE(ReadFile(target), QByteArray("old"));
        QCOMPARE(entries(), QStringList{QStringLiteral("backup.csv")});
    }

    // kind chooses what is set up at the target name, error is the expected LastSystemError, and
    // examined is the expected ExamineOutputTarget result. The link row shows that the link is
    // followed: a link to a FIFO is refused like the FIFO itself.
    void refused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("examined");
        QTest::newRow("a folder") << QStringLiteral("folder") << EISDIR << int(OutputTarget::Folder);
        QTest::newRow("a FIFO nobody reads")
            << QStringLiteral("fifo") << EPERM << int(OutputTarget::NotRegularFile);
        QTest::newRow("a link to a FIFO")
            << QStringLiteral("link") << EPERM << int(OutputTarget::NotRegularFile);
        QTest::newRow("a device") << QStringLiteral("device") << EPERM << int(OutputTarget::NotRegularFile);
    }
    // Refused at once, before anything is opened or made, and left as it was.
    void refused() {
        QFETCH(QString, kind);
        QFETCH(int, error);
        QFETCH(int, examined);
        QString target = path(QStringLiteral("out"));
        if (kind == u"folder") {
            QVERIFY(QDir().mkpath(target));
        } else if (kind == u"device") {
            // /dev/null lies outside the test folder, so entries() can show only that nothing was
            // made in the test folder.
            target = QStringLiteral("/dev/null");
        } else {
            // Opening a FIFO for writing blocks until a reader comes, so this test would hang if
            // create opened the target before refusing it.
            QVERIFY(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600) == 0);
            if (kind == u"link")
                QVERIFY(QFile::link(path(QStringLiteral("fifo")), target));
            else
                target = path(QStringLiteral("fifo"));
        }
        const QStringList before = entries();
        struct stat was;
        // stat follows links, so for the link row the FIFO's inode and mode are recorded.
        QVERIFY(::stat(QFile::encodeName(target).constData(), &was) == 0);
        QCOMPARE(int(ExamineOutputTarget(target)), examined);
        OutputFile out;
        // create must fail, give the expected error and hand out no descriptor.
        QVERIFY(!out.create(target));
        QCOMPARE(LastSystemError(), error);
        QCOMPARE(out.fd(), -1);
        QCOMPARE(entries(), before);
        struct stat now;
        QVERIFY(::stat(QFile::encodeName(target).constData(), &now) == 0);
        // The same inode shows the object was not replaced; the same mode shows it was not
        // changed.
        QCOMPARE(now.st_ino, was.st_ino);
        QCOMPARE(now.st_mode, was.st_mode);
    }

    // A missing file and a file in a missing folder are both Other, not a failure; only an
    // existing regular file is RegularFile.
    void examined_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("examined");
        QTest::newRow("nothing there") << QStringLiteral("none.csv") << int(OutputTarget::Other);
        QTest::newRow("in a missing folder") << QStringLiteral("none/x.csv") << int(OutputTarget::Other);
        QTest::newRow("a file") << QStringLiteral("file.csv") << int(OutputTarget::RegularFile);
    }
    void examined() {
        QFETCH(QString, name);
        QFETCH(int, examined);
        // file.csv is made in every row, but only the "a file" row examines it.
        QVERIFY(WriteFile(path(QStringLiteral("file.csv")), "x"));
        QCOMPARE(int(ExamineOutputTarget(path(name))), examined);
    }

    // change selects a case of the switch in heldTarget. Row 1 is still Same because the held
    // location names the file the link reached at resolve time, not the link. Row 2 is Changed
    // because a different file now has the name.
    void heldTarget_data() {
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("now");  // what check() says afterwards
        QTest::newRow("nothing changed") << 0 << int(OutputLocation::Now::Same);
        QTest::newRow("the link flipped to another file") << 1 << int(OutputLocation::Now::Same);
        QTest::newRow("another file moved onto the name") << 2 << int(OutputLocation::Now::Changed);
        QTest::newRow("the file removed") << 3 << int(OutputLocation::Now::Changed);
        QTest::newRow("a FIFO put at the name") << 4 << int(OutputLocation::Now::NotRegularFile);
        QTest::newRow("a folder put at the name") << 5 << int(OutputLocation::Now::Folder);
    }
    // A target resolved before a wait: the file goes where the link led then,
    // and only while the name still names what it named then; otherwise
    // nothing is replaced and nameChanged() says why.
    void heldTarget() {
        QFETCH(int, change);
        QFETCH(int, now);
        const QString real = path(QStringLiteral("backup.csv")), other = path(QStringLiteral("other.csv")),
                      link = path(QStringLiteral("link.csv"));
        QVERIFY(WriteFile(real, "old") && WriteFile(other, "other"));
        QVERIFY(QFile::link(real, link));
        OutputLocation target;
        // The link is resolved before anything changes; the later create and commit use this held
        // result.
        QVERIFY(target.resolve(link));
        QCOMPARE(int(target.kind()), int(OutputTarget::RegularFile));
        const QByteArray native = QFile::encodeName(real);
        // 1 points the link at other.csv; 2 renames other.csv onto backup.csv; 3 removes
        // backup.csv; 4 puts a FIFO at its name; 5 puts a folder there.
        switch (change) {
            case 1: QVERIFY(QFile::remove(link) && QFile::link(other, link)); break;
            case 2: QVERIFY(::rename(QFile::encodeName(other).constData(), native.constData()) == 0); break;
            case 3: QVERIFY(::unlink(native.constData()) == 0); break;
            case 4:
                QVERIFY(::unlink(native.constData()) == 0 && ::mkfifo(native.constData(), 0600) == 0);
                break;
            case 5:
                QVERIFY(::unlink(native.constData()) == 0 && ::mkdir(native.constData(), 0700) == 0);
                break;
            default: break;
        }
        OutputFile out;
        // create succeeds in every row, even with a FIFO or a folder at the name; the change is
        // only acted on at commit.
        QVERIFY(out.create(target));
        QVERIFY(writeAll(out.fd(), "new"));
        QCOMPARE(int(target.check()), now);
        const bool done = out.commit();
        // commit puts the file in place only when check() says Same; otherwise nameChanged()
        // reports the refusal.
        QCOMPARE(done, now == int(OutputLocation::Now::Same));
        QCOMPARE(out.nameChanged(), !done);
        if (done) QCOMPARE(ReadFile(real), QByteArray("new"));
        // After the link flipped, other.csv is untouched because the write went to the file
        // resolved earlier.
        if (change == 1) QCOMPARE(ReadFile(other), QByteArray("other"));
        // The file moved onto the name keeps its own bytes; it is not overwritten.
        if (change == 2) QCOMPARE(ReadFile(real), QByteArray("other"));
        // No temporary name is left behind.
        for (const QString &name : entries()) QVERIFY2(!name.startsWith(u'.'), qPrintable(name));
    }

    // A link to nothing is replaced by the file; one put at a new name
    // meanwhile is left as it is.
    void linkToNothingAndNewNames() {
        const QString dangling = path(QStringLiteral("dangling.csv"));
        // The link points at a name that was never created.
        QVERIFY(QFile::link(path(QStringLiteral("nowhere")), dangling));
        OutputFile out;
        QVERIFY(out.create(dangling));
        QVERIFY(writeAll(out.fd(), "new"));
        QVERIFY(out.commit());
        // The dangling link's own name now holds a regular file with the new bytes.
        QVERIFY(!QFileInfo(dangling).isSymLink());
        QCOMPARE(ReadFile(dangling), QByteArray("new"));

        const QString fresh = path(QStringLiteral("fresh.csv"));
        OutputLocation target;
        // resolve succeeds for a name that does not exist yet, and found() is not valid because
        // nothing was there.
        QVERIFY(target.resolve(fresh));
        QVERIFY(!target.found().valid());
        QVERIFY(WriteFile(path(QStringLiteral("theirs")), "theirs"));
        // After the resolution, something else is put at the name before the commit.
        QVERIFY(QFile::link(path(QStringLiteral("theirs")), fresh));
        OutputFile late;
        QVERIFY(late.create(target));
        QVERIFY(writeAll(late.fd(), "mine"));
        // Nothing was there at resolve time but something is now, so commit refuses and the other
        // file and link are left as they are.
        QVERIFY(!late.commit());
        QVERIFY(late.nameChanged());
        QCOMPARE(ReadFile(path(QStringLiteral("theirs"))), QByteArray("theirs"));
        QVERIFY(QFileInfo(fresh).isSymLink());
    }

    // A folder that is not there: the system's words.
    void missingFolder() {
        OutputFile out;
        QVERIFY(!out.create(path(QStringLiteral("no/such/x.csv"))));
        QCOMPARE(LastSystemError(), ENOENT);
        // Nothing was created, so a commit has nothing to put in place and fails.
        QVERIFY(!out.commit());
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_outputfile.moc"
