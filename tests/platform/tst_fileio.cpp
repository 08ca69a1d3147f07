/*
 * Exercises the platform file layer on real temporary folders. It covers file names that keep any
 * bytes, File opening, locking and positioned reads and writes, a FileLocation that is resolved
 * once, and ReplacementFile. ReplacementFile writes a temporary beside the target and commits it
 * only while the name still names the file it was made for. A write-call hook injects faults into
 * calls that change the disk. The helpers use QFile, so what lands on disk is checked apart from
 * the code under test.
 */
#include "platform/errortext.h"
#include "platform/fileio.h"
#include "writefaults.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace vc;

namespace {

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QStringList entries(const QString &dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// The result of resolve is dropped, so a name that does not exist yet still gives a location;
// newNameIsNeverReplaced relies on this.
FileLocation locate(const QString &path) {
    FileLocation location;
    location.resolve(path);
    return location;
}

// Writes a replacement for target with the given bytes and puts it in place.
bool replace(const QString &target, const QByteArray &bytes) {
    const FileLocation location = locate(target);
    ReplacementFile r;
    bool flushed = false;
    // Succeeds only if every step does and commit also reports the data flushed; the identity
    // passed to create is the one commit compares the name against.
    return r.create(location, location.identity()) && r.file().writeAt(0, bytes.constData(), bytes.size()) &&
           r.commit(flushed) == ReplacementFile::Commit::Done && flushed;
}

}  // namespace

class TestFileIo : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // The folder lives as long as the test object and is shared by every test that uses this
    // helper, so those tests must pick distinct names.
    QString path(const QString &name) const { return dir.filePath(name); }

private slots:
    // Qt Test runs cleanup after each test function, so a hook left set by a test that failed
    // before clearing it cannot inject faults into the next test.
    void cleanup() { SetWriteCallHook(nullptr); }

    // Any bytes make a name, and come back unchanged.
    void fileNamesRoundTrip_data() {
        QTest::addColumn<QByteArray>("native");
        QTest::addColumn<bool>("utf8");
        // The second column says whether the bytes are valid UTF-8; only those rows must also
        // decode like plain UTF-8. The other rows (overlong forms, encoded surrogates, cut
        // sequences, stray high bytes) must still come back byte for byte.
        QTest::newRow("ascii") << QByteArray("/tmp/a.qlt") << true;
        QTest::newRow("chinese") << QByteArray("/tmp/\xE5\xAF\x86\xE7\xA0\x81.qlt") << true;
        QTest::newRow("emoji") << QByteArray("/tmp/\xF0\x9F\x98\x80.qlt") << true;
        QTest::newRow("latin-1 bytes") << QByteArray("/tmp/Passw\xF6rter.qlt") << false;
        QTest::newRow("gbk bytes") << QByteArray("/tmp/\xC3\xDC\xC2\xEB.qlt") << false;
        QTest::newRow("lone continuation") << QByteArray("a\x80z") << false;
        QTest::newRow("overlong slash") << QByteArray("a\xC0\xAFz") << false;
        QTest::newRow("encoded surrogate") << QByteArray("a\xED\xA0\x80z") << false;
        QTest::newRow("cut at the end") << QByteArray("a\xE5\xAF") << false;
        QTest::newRow("every high byte") << [] {
            QByteArray all;
            for (int b = 0x80; b <= 0xFF; ++b) all += char(b);
            return all;
        }() << false;
    }
    void fileNamesRoundTrip() {
        QFETCH(QByteArray, native);
        QFETCH(bool, utf8);
        const QString name = DecodeFileName(native);
        // Decoding must lose nothing: NativePath gives back the exact original bytes, and no
        // replacement character stands in for a byte it could not read.
        QCOMPARE(NativePath(name), native);
        if (utf8) QCOMPARE(name, QString::fromUtf8(native));
        QVERIFY(!name.contains(QChar::ReplacementCharacter));
    }

    void fileWithABadName() {
        // A lone 0xE9 is not valid UTF-8, so this file can only be named through DecodeFileName.
        const QString name = DecodeFileName(QFile::encodeName(dir.path()) + "/caf\xE9.qlt");
        File f;
        QVERIFY(f.open(name, File::ReadWriteCreate));
        QVERIFY(f.writeAt(0, "x", 1));
        f.close();
        QVERIFY(PathIdentity(name).valid());
        struct stat st;
        // A stat on the raw bytes confirms the file was created under exactly those bytes and not
        // under some re-encoded form.
        QVERIFY(::stat((QFile::encodeName(dir.path()) + "/caf\xE9.qlt").constData(), &st) == 0);
        QVERIFY(replace(name, "new"));
        QCOMPARE(locate(name).path(), name);
        RemoveFile(name);  // Qt's own clean-up cannot name it
        QVERIFY(!PathIdentity(name).valid());
    }

    void onlyRegularFilesOpen() {
        const QString fifo = path(QStringLiteral("fifo"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QCOMPARE(GetFileAttributes(fifo) & FileAttributeDevice, FileAttributeDevice);
        File f;
        // A fifo is not a regular file, so opening it fails at once with EINVAL instead of waiting
        // for a writer; a folder fails with EISDIR.
        QVERIFY(!f.open(fifo, File::ReadOnly));  // at once: nobody writes to it
        QCOMPARE(LastSystemError(), EINVAL);
        QVERIFY(!f.open(dir.path(), File::ReadOnly));
        QCOMPARE(LastSystemError(), EISDIR);
        QCOMPARE(GetFileAttributes(QStringLiteral("/dev/null")) & FileAttributeDevice, FileAttributeDevice);
    }

    // Locks belong to a descriptor: a second descriptor in the same process is
    // another holder.
    void locks() {
        const QString p = path(QStringLiteral("locked"));
        QVERIFY(writeAll(p, "data"));
        File a, b;
        QVERIFY(a.open(p, File::ReadWrite));
        QVERIFY(b.open(p, File::ReadWrite));
        QVERIFY(a.lock(File::Shared, 0));
        QVERIFY(b.lock(File::Shared, 0));
        // While b still holds its shared lock, a's upgrade fails with EWOULDBLOCK even though the
        // second argument is not zero.
        QVERIFY(!a.lock(File::Exclusive, 30));
        QCOMPARE(LastSystemError(), EWOULDBLOCK);
        QCOMPARE(a.lockKind(), File::Shared);  // a refused change keeps the lock
        b.close();
        QVERIFY(a.lock(File::Exclusive, 0));
        // Reopened read-only while a holds the exclusive lock, b cannot take even a shared lock.
        QVERIFY(b.open(p, File::ReadOnly));
        QVERIFY(!b.lock(File::Shared, 0));
        // Closing some other descriptor of the file keeps a's lock.
        {
            // Leaving this scope closes c's descriptor. POSIX record locks would be released by
            // any close of the file in the process, but a's lock must survive it.
            File c;
            QVERIFY(c.open(p, File::ReadOnly));
        }
        QVERIFY(!b.lock(File::Shared, 0));
        // Once a steps down to a shared lock, b can take one as well.
        QVERIFY(a.lock(File::Shared, 0));
        QVERIFY(b.lock(File::Shared, 0));
    }

    void writableDescriptorOfAReadOnlyFile() {
        const QString p = path(QStringLiteral("readonly"));
        QVERIFY(writeAll(p, "abc"));
        // The file becomes owner-read-only. Its mode is checked after the write to still be 0400,
        // so reopenWritable must leave the permissions as they were.
        QVERIFY(QFile::setPermissions(p, QFile::ReadOwner));
        File ro;
        QVERIFY(ro.open(p, File::ReadOnly));
        QVERIFY(!ro.isWritable());
        File rw;
        QVERIFY(ro.reopenWritable(rw));
        QVERIFY(rw.isWritable());
        QVERIFY(rw.identity() == ro.identity());
        QVERIFY(rw.writeAt(0, "x", 1));
        QCOMPARE(FileMode(p), 0400);
        QCOMPARE(readAll(p), QByteArray("xbc"));
    }

    void replacementTakesThePlaceInOneStep() {
        const QString p = path(QStringLiteral("target"));
        QVERIFY(writeAll(p, "old"));
        const FileIdentity old = PathIdentity(p);
        File reader;
        QVERIFY(reader.open(p, File::ReadOnly));
        QVERIFY(replace(p, "new contents"));
        QCOMPARE(readAll(p), QByteArray("new contents"));
        // The identity changes because a new file now holds the name. The reader's descriptor
        // still reaches the old file, so it reads "old".
        QVERIFY(PathIdentity(p) != old);
        QByteArray still(3, '\0');
        QVERIFY(reader.readAt(0, still.data(), 3));  // an open reader keeps the old file
        QCOMPARE(still, QByteArray("old"));
        // After a commit, no temporary with the .vctmp- prefix is left beside the target.
        QCOMPARE(entries(dir.path()).filter(QStringLiteral(".vctmp-")), QStringList());
    }

    void unfinishedReplacementLeavesNothing_data() {
        QTest::addColumn<bool>("named");
        QTest::newRow("unnamed") << false;
        QTest::newRow("named") << true;
    }
    void unfinishedReplacementLeavesNothing() {
        QFETCH(bool, named);
        QTemporaryDir folder;
        const QString p = folder.filePath(QStringLiteral("t"));
        QVERIFY(writeAll(p, "old"));
        if (named)
            SetWriteCallHook([](const WriteCallInfo &i) {
                static bool first = true;
                if (i.call == WriteCall::CreateTemp && std::exchange(first, false))
                    return WriteFault{EOPNOTSUPP};
                return WriteFault{};
            });
        {
            const FileLocation location = locate(p);
            ReplacementFile r;
            QVERIFY(r.create(location, PathIdentity(p)));
            QVERIFY(r.file().writeAt(0, "half", 4));
            QCOMPARE(entries(folder.path()).size(), named ? 2 : 1);
        }
        QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("t")});
        QCOMPARE(readAll(p), QByteArray("old"));
    }

    void newNameIsNeverReplaced() {
        QTemporaryDir folder;
        const QString p = folder.filePath(QStringLiteral("fresh"));
        const FileLocation location = locate(p);
        ReplacementFile r;
        // An invalid FileIdentity says the name should not exist. Once someone else creates it,
        // commit refuses with NameChanged and EEXIST and leaves their file alone.
        QVERIFY(r.create(location, FileIdentity{}));
        QVERIFY(r.file().writeAt(0, "mine", 4));
        QVERIFY(writeAll(p, "theirs"));  // someone took the name meanwhile
        bool flushed = false;
        QVERIFY(r.commit(flushed) == ReplacementFile::Commit::NameChanged);
        QCOMPARE(LastSystemError(), EEXIST);
        QCOMPARE(readAll(p), QByteArray("theirs"));
    }

    // A replacement takes the name only while the name still names the file it
    // was made to replace: a file moved there, or a link put there, stays.
    void replacementChecksTheNameBeforeItTakesIt_data() {
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("named");
        for (bool named : {false, true}) {
            // Change 0 renames another file onto the name, 1 puts a symlink to that file in its
            // place, and 2 removes the name. Each change runs both with and without the
            // named-temporary hook.
            QTest::addRow("file moved onto the name%s", named ? ", named temp" : "") << 0 << named;
            QTest::addRow("link put at the name%s", named ? ", named temp" : "") << 1 << named;
            QTest::addRow("name removed%s", named ? ", named temp" : "") << 2 << named;
        }
    }
    void replacementChecksTheNameBeforeItTakesIt() {
        QFETCH(int, change);
        QFETCH(bool, named);
        QTemporaryDir folder;
        const QString p = folder.filePath(QStringLiteral("k.qlt"));
        const QString other = folder.filePath(QStringLiteral("other"));
        QVERIFY(writeAll(p, "old") && writeAll(other, "theirs"));
        const FileLocation location = locate(p);
        const FileIdentity old = location.identity();
        if (named) SetWriteCallHook(vc::test::NamedTemporaryFilesOnly());
        ReplacementFile r;
        QVERIFY(r.create(location, old));
        QVERIFY(r.file().writeAt(0, "new", 3));
        const QByteArray native = QFile::encodeName(p);
        switch (change) {
            case 0: QVERIFY(::rename(QFile::encodeName(other).constData(), native.constData()) == 0); break;
            case 1:
                QVERIFY(::unlink(native.constData()) == 0);
                QVERIFY(::symlink(QFile::encodeName(other).constData(), native.constData()) == 0);
                break;
            default: QVERIFY(::unlink(native.constData()) == 0);
        }
        bool flushed = false;
        // In every case commit reports NameChanged. The moved file, the link's target and the
        // absent name are all left just as the change made them.
        QVERIFY(r.commit(flushed) == ReplacementFile::Commit::NameChanged);
        SetWriteCallHook(nullptr);
        if (change == 0) QCOMPARE(readAll(p), QByteArray("theirs"));
        if (change == 1) QCOMPARE(readAll(other), QByteArray("theirs"));
        if (change == 2) QVERIFY(!QFileInfo::exists(p));
    }

    // As root, a path ending in a link that another user owns is neither
    // resolved nor opened, and the error's words name the link and its owner;
    // root's own link is followed. (Without root: nothing to refuse.)
    void rootFollowsNoOtherUsersLink() {
        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("k.qlt")),
                      link = folder.filePath(QStringLiteral("link.qlt"));
        QVERIFY(writeAll(target, "key"));
        QVERIFY(QFile::link(target, link));
        FileLocation location;
        File f;
        QVERIFY(location.resolve(link) && f.open(link, File::ReadOnly));
        // The link is first resolved and opened as the current user. The rest needs root, because
        // only root can hand the link to another owner with lchown.
        if (::geteuid() != 0) QSKIP("needs root");
        uid_t unnamed = 54321;
        while (::getpwuid(unnamed)) ++unnamed;
        QVERIFY(::lchown(QFile::encodeName(link).constData(), unnamed, unnamed) == 0);
        QVERIFY(!location.resolve(link));
        QCOMPARE(LastSystemError(), UntrustedLinkError);
        // A refused resolve leaves the location invalid instead of keeping the earlier result.
        QVERIFY(!location.isValid());
        ClearLastSystemError();
        QVERIFY(!f.open(link, File::ReadOnly));
        QCOMPARE(LastSystemError(), UntrustedLinkError);
        // The refusal's text carries the link's path and the owner's number, both in Chinese and
        // in English.
        QCOMPARE(SystemErrorText(UntrustedLinkError),
                 QStringLiteral("链接 %1 属于用户 %2，为安全起见不跟随。").arg(link).arg(unnamed));
        QCOMPARE(SystemErrorTextEnglish(UntrustedLinkError),
                 QStringLiteral("The link %1 belongs to the user %2; it is not followed, for safety.")
                     .arg(link)
                     .arg(unnamed));
        // The file itself, and the folder's other paths, are as usual.
        QVERIFY(location.resolve(target) && f.open(target, File::ReadOnly));
    }

    // The folder and the name are taken when the path is resolved: a link
    // flipped afterwards changes nothing about where the file is.
    void locationIsResolvedOnce() {
        QTemporaryDir folder;
        QDir d(folder.path());
        QVERIFY(d.mkdir(QStringLiteral("a")) && d.mkdir(QStringLiteral("b")));
        QVERIFY(writeAll(d.filePath(QStringLiteral("a/k.qlt")), "a") &&
                writeAll(d.filePath(QStringLiteral("b/k.qlt")), "b"));
        const QString link = d.filePath(QStringLiteral("link.qlt"));
        QVERIFY(QFile::link(d.filePath(QStringLiteral("a/k.qlt")), link));
        const FileLocation location = locate(link);
        // The location keeps the canonical target path taken when it was resolved. Even after the
        // link is pointed at b, opening the location reads a's byte.
        QCOMPARE(location.path(), QFileInfo(d.filePath(QStringLiteral("a/k.qlt"))).canonicalFilePath());
        QVERIFY(QFile::remove(link) && QFile::link(d.filePath(QStringLiteral("b/k.qlt")), link));
        File f;
        QVERIFY(f.open(location, File::ReadOnly));
        char c = 0;
        QVERIFY(f.readAt(0, &c, 1));
        QCOMPARE(c, 'a');
        // A link at the name itself is not followed.
        const FileLocation atLink = [&] {
            FileLocation l;
            // The name "missing" is resolved while nothing is there. A symlink created there
            // afterwards is refused on open and gives no valid identity.
            l.resolve(d.filePath(QStringLiteral("missing")));
            return l;
        }();
        QVERIFY(::symlink("a/k.qlt", QFile::encodeName(d.filePath(QStringLiteral("missing"))).constData()) ==
                0);
        QVERIFY(!f.open(atLink, File::ReadOnly));
        QVERIFY(!atLink.identity().valid());
    }

    // What a stopped program left behind goes; what another one is still
    // writing, and other files, stay.
    void staleReplacementsAreRemoved() {
        QTemporaryDir folder;
        const QString p = folder.filePath(QStringLiteral("k.qlt"));
        QVERIFY(writeAll(p, "key file"));
        const FileIdentity id = PathIdentity(p);
        // Temporary names take the form .vctmp-, the inode in hex, a dash and a suffix; forUs
        // names the key file's own inode. secondName is a second hard link to the key file.
        const QString forUs = folder.filePath(QStringLiteral(".vctmp-%1-aaaaaa").arg(id.inode, 0, 16));
        QVERIFY(writeAll(forUs, "stale copy"));
        const QString secondName = folder.filePath(QStringLiteral(".vctmp-0-bbbbbb"));
        QVERIFY(::link(QFile::encodeName(p).constData(), QFile::encodeName(secondName).constData()) == 0);
        const QString orphan = folder.filePath(QStringLiteral(".vctmp-123-cccccc"));
        QVERIFY(writeAll(orphan, "nobody holds me"));
        const QString busy = folder.filePath(QStringLiteral(".vctmp-456-dddddd"));
        QVERIFY(writeAll(busy, "being written"));
        File writer;
        QVERIFY(writer.open(busy, File::ReadWrite));
        QVERIFY(writer.lock(File::Exclusive, 0));
        QVERIFY(writeAll(folder.filePath(QStringLiteral(".vctmpfoo")), "not ours"));
        QVERIFY(writeAll(folder.filePath(QStringLiteral("notes.txt")), "not ours"));

        // Afterwards only the locked temporary, names without the exact prefix and the key file
        // remain. Removing the hard link leaves the key file's contents whole.
        RemoveStaleReplacements(locate(p), id);
        QStringList left = entries(folder.path());
        left.sort();
        QStringList expected{QStringLiteral(".vctmp-456-dddddd"), QStringLiteral(".vctmpfoo"),
                             QStringLiteral("k.qlt"), QStringLiteral("notes.txt")};
        QCOMPARE(left, expected);
        QCOMPARE(readAll(p), QByteArray("key file"));
    }

    // The fault hook sees every call that changes the disk, and a short write
    // puts half the bytes down before it fails.
    void faultHook() {
        const QString p = path(QStringLiteral("hooked"));
        QVERIFY(writeAll(p, QByteArray(8, '.')));
        QList<WriteCallInfo> seen;
        SetWriteCallHook([&](const WriteCallInfo &info) {
            seen << info;
            // The hook records every call and fails only writes marked as needing space, returning
            // ENOSPC with the flag that makes the write put half its bytes down first.
            return info.call == WriteCall::Write && info.needsSpace ? WriteFault{ENOSPC, true} : WriteFault{};
        });
        File f;
        QVERIFY(f.open(p, File::ReadWrite));
        // Writing over existing bytes needs no room. The write at 6 runs past the eight-byte end
        // and fails, while the write at 8 lands in room that reserve set aside, so it passes.
        QVERIFY(f.writeAt(0, "abcd", 4));   // over old bytes: needs no room
        QVERIFY(!f.writeAt(6, "wxyz", 4));  // past the end: refused after half
        QCOMPARE(LastSystemError(), ENOSPC);
        QVERIFY(f.reserve(8, 4096));
        QVERIFY(f.writeAt(8, "1234", 4));  // into reserved room
        QVERIFY(f.truncate(4) && f.dataSync() && f.setMode(0600));
        SetWriteCallHook(nullptr);
        // Seven calls are recorded: three writes, then the allocate, truncate, sync and chmod; the
        // open is not one of them.
        QCOMPARE(seen.size(), 7);
        QCOMPARE(seen[0].needsSpace, false);
        QCOMPARE(seen[1].needsSpace, true);
        QCOMPARE(seen[2].call, WriteCall::Allocate);
        QCOMPARE(seen[3].needsSpace, false);
        QCOMPARE(seen[4].call, WriteCall::Truncate);
        QCOMPARE(seen[5].call, WriteCall::Sync);
        QCOMPARE(seen[6].call, WriteCall::Chmod);
        f.close();
        // Truncating to four bytes drops the half-written bytes and the reserved write, leaving
        // "abcd".
        QCOMPARE(readAll(p), QByteArray("abcd"));
    }
};

QTEST_GUILESS_MAIN(TestFileIo)
#include "tst_fileio.moc"
