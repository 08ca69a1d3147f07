#pragma once
// Small stand-ins for the system file calls the store uses: a file handle that
// reads and writes whole buffers at offsets and takes advisory locks, the
// read-only attribute (the owner's write permission bit), the identity of a
// file (device and inode), a replacement file that is put in another file's
// place in one step, and the error text of the last failed system call.
//
// Every call that changes something on disk goes through one fault hook first,
// so that tests can fail it (a full disk, a short write) or stop the process at
// exactly that call.

#include <sys/types.h>
#include <QString>
#include <cstdint>
#include <functional>

namespace vc {

// The last system error seen by the program's file code on this thread, kept so
// that the error box can show the system's own words for a failure.
void ClearLastSystemError();
void SetLastSystemError(int errnum);
int LastSystemError();
QString LastSystemErrorText();  // empty when no error was recorded

constexpr std::uint32_t FileAttributeReadOnly = 0x01;
constexpr std::uint32_t FileAttributeDirectory = 0x10;
// Anything that is neither a regular file nor a folder: a FIFO, a device, a socket.
constexpr std::uint32_t FileAttributeDevice = 0x40;
constexpr std::uint32_t FileAttributeNormal = 0x80;
constexpr std::uint32_t InvalidFileAttributes = 0xFFFFFFFF;

// Attributes of a file: read-only when its owner may not write it, directory for
// folders, device for other non-regular files; InvalidFileAttributes when the
// path names nothing.
std::uint32_t GetFileAttributes(const QString &path);
// Sets or clears the read-only bit as the attributes say; the other bits are not
// kept in the file system and are ignored.
bool SetFileAttributes(const QString &path, std::uint32_t attributes);

// File names are bytes. Names that are valid UTF-8 become their text; every byte
// of a name that is not becomes one lone surrogate U+DC80..U+DCFF, which
// NativePath turns back into that byte, so any name survives the round trip.
QString DecodeFileName(const QByteArray &native);
QByteArray NativePath(const QString &path);

// A symbolic link that another user owns is not followed while the program runs
// as root, whatever folder it lies in: that user, not root, would choose which
// file root reads or writes (the kernel's protected-symlinks rule, made strict).
// Only the last component of a path is looked at; root's own links, and every
// link when the program does not run as root, are followed as usual. A refused
// path fails with this system error, whose text names the link and its owner.
constexpr int UntrustedLinkError = 0x10001;  // no errno has this value
// False (with UntrustedLinkError kept) when path may not be followed so.
bool MayFollowLink(const QString &path);
// The link last refused so, and the name of its owner (the number when the
// user has no name).
struct UntrustedLink {
    QString path;
    QString owner;
};
UntrustedLink LastUntrustedLink();

// Which file a descriptor or a path refers to, whatever its name.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool valid() const { return inode != 0; }
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};
// The identity of the file a path names now (following links); invalid when none.
FileIdentity PathIdentity(const QString &path);

// Where a file lives: its real folder, held open, and its name there. A path is
// resolved to this once, when an operation starts (symbolic links followed,
// the last one included); every later step works relative to the folder's
// descriptor and never looks the path up again, so that a folder renamed or a
// link flipped meanwhile cannot send a write to another file.
class FileLocation {
public:
    FileLocation() = default;
    ~FileLocation() { close(); }
    FileLocation(const FileLocation &) = delete;
    FileLocation &operator=(const FileLocation &) = delete;
    FileLocation(FileLocation &&other) noexcept;
    FileLocation &operator=(FileLocation &&other) noexcept;

    // False (with the system's error kept) when the folder cannot be opened,
    // or the path ends in a link that may not be followed (MayFollowLink).
    // The file itself need not exist.
    bool resolve(const QString &path);
    // Holds the same folder and name as another location (a second descriptor).
    bool duplicate(const FileLocation &other);
    void close();
    bool isValid() const { return folderFd_ >= 0; }
    int folder() const { return folderFd_; }
    const QByteArray &name() const { return name_; }
    // The resolved path, for messages and for comparing paths.
    QString path() const;
    // The file the name names now, without following a link there; invalid
    // when there is none (or it is a link).
    FileIdentity identity() const;
    // What the name names now, a link included (the link itself); invalid when
    // there is nothing.
    FileIdentity entryIdentity() const;

private:
    int folderFd_ = -1;
    QByteArray folderPath_;
    QByteArray name_;
};

// Writes all the bytes to a descriptor that is not a file of ours (standard
// output, a text file being written out); false with the system's error kept
// when a write fails. What was written before the failure stays.
bool WriteAllTo(int fd, const void *data, std::size_t size);

// Asks the system to make a large buffer ready in one step, in large pages where
// it has them, instead of one page fault per 4 KB as it is first written (which
// costs more than reading a file into it). Only advice: what the buffer holds
// does not change.
void PrepareLargeBuffer(void *data, std::size_t size);

// ---- the fault hook ----

enum class WriteCall { CreateTemp, Write, Truncate, Allocate, Sync, Link, Rename, Chmod, Chown, Unlink };

struct WriteCallInfo {
    WriteCall call;
    // A full disk would refuse this call: it needs new room on the disk (a write
    // past the end of what is there or reserved, a reservation, a new file or name).
    bool needsSpace;
    // A write: the page boundaries of the file inside it (where a kill can cut it).
    int pageBoundaries = 0;
    // A reservation: the bytes it asks for.
    std::int64_t bytes = 0;
};

struct WriteFault {
    int error = 0;            // 0: the call runs; otherwise it fails with this errno
    bool shortWrite = false;  // a write: half the bytes go down first, then the error
    // A write killed inside: the bytes up to the tearAtPage-th page boundary of
    // the file inside the write go down (a write stopped by a signal ends at a
    // page boundary), then the process is killed. 0: not torn. Past the last
    // boundary of the write: the process is killed after all of it.
    int tearAtPage = 0;
};

// The page boundaries of the file that lie strictly inside [offset, offset + size):
// the places where the system can stop a write that a signal interrupts.
int PageBoundariesInside(std::int64_t offset, std::int64_t size);
constexpr std::int64_t FilePageSize = 4096;

// Called before every call that changes a file or a folder. Tests only.
using WriteCallHook = std::function<WriteFault(const WriteCallInfo &)>;
void SetWriteCallHook(WriteCallHook hook);
// Tests that fork: File::closeInBackground closes at once on the calling
// thread, so that no closing thread can hold a lock of the allocator that a
// forked child would then wait on for ever.
void SetCloseInBackgroundForTests(bool inBackground);

// ---- files ----

// How long a writer waits for another program's lock before it gives up.
constexpr int DefaultLockWaitMs = 2000;

class File {
public:
    enum Mode { ReadOnly, ReadWrite, ReadWriteCreate };
    enum Lock { Unlocked, Shared, Exclusive };

    File() = default;
    ~File() { close(); }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    File(File &&other) noexcept;
    File &operator=(File &&other) noexcept;

    // Opens a regular file (anything else is refused at once, without waiting
    // on a FIFO or a device); a new file is readable and writable by its owner only.
    bool open(const QString &path, Mode mode);
    // The same for the name of a location; a symbolic link there is refused.
    bool open(const FileLocation &location, Mode mode);
    // A second, writable descriptor of this file, also when its owner's write
    // bit is clear (it is set for the moment of the open and put back at once).
    bool reopenWritable(File &writable) const;
    bool isOpen() const { return fd_ >= 0; }
    bool isWritable() const { return writable_; }
    void close();
    // Closes and reports whether the close succeeded (a write may fail only here).
    bool closeChecked();
    // Closes on a thread of its own: the last descriptor of a replaced large file
    // frees its blocks on close, which should not hold up the caller.
    void closeInBackground();

    // Advisory lock on the whole file, held by this descriptor (not the process):
    // shared locks let other descriptors read-lock the file, an exclusive lock
    // none. Changing a held lock is one step: nobody else can get in between.
    // Waits up to waitMs for other holders; false (EWOULDBLOCK) when they stay.
    // Where the file system has no locks, the file counts as locked.
    bool lock(Lock kind, int waitMs = DefaultLockWaitMs);
    Lock lockKind() const { return lock_; }

    // Reads exactly size bytes at offset; false on a short read or an error.
    bool readAt(std::int64_t offset, void *data, std::size_t size);
    // Writes exactly size bytes at offset; false on a short write or an error
    // (a full disk included).
    bool writeAt(std::int64_t offset, const void *data, std::size_t size);
    // Copies size bytes at from in source to offset to in this file.
    bool copyFrom(File &source, std::int64_t from, std::int64_t to, std::int64_t size);
    std::int64_t size();  // -1 on failure
    FileIdentity identity() const;
    // Makes sure the disk has room for the bytes [offset, offset + size) before
    // they are written, without changing the file's length. File systems that
    // cannot reserve room count as done.
    bool reserve(std::int64_t offset, std::int64_t size);
    bool truncate(std::int64_t length);
    bool sync();      // data and every attribute
    bool dataSync();  // data and what is needed to read it back
    bool setMode(mode_t mode);
    bool setOwner(uid_t owner, gid_t group);
    int fd() const { return fd_; }

private:
    friend class ReplacementFile;
    bool adopt(int fd, bool writable);
    bool needsSpace(std::int64_t offset, std::int64_t size);
    int fd_ = -1;
    bool writable_ = false;
    Lock lock_ = Unlocked;
    std::int64_t reservedEnd_ = 0;
};

// A new file made to take another file's place in one step. It is made in the
// target's folder without a name (O_TMPFILE) where the file system allows, so
// that nothing is left behind when the program stops before it is put in place;
// elsewhere it gets a short hidden name ".vctmp-…" (so that target names up to
// the system's limit work) and is removed again when it is dropped unfinished.
class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    // Makes the file in the target's folder and locks it. replacing is the
    // identity of the file it will replace (invalid when there is none): it goes
    // into a temporary name, so that RemoveStaleReplacements can tell whose it
    // is. The location must outlive this object. unnamed false: always a named
    // file, as on file systems without unnamed ones.
    bool create(const FileLocation &target, const FileIdentity &replacing, bool unnamed = true);
    File &file() { return file_; }

    enum class Commit { Done, Failed, NameChanged };
    // Puts the finished file in place of the target: durable first, then linked
    // to a temporary name and swapped with the target in one step, provided the
    // target's name still names the file it was made to replace (NameChanged
    // when it names another file or nothing, with everything as it was); a file
    // that replaces nothing is linked as the target (NameChanged, EEXIST, when
    // something took that name meanwhile). The descriptor stays open (and
    // locked, when it was). flushed is false when the folder could not be
    // flushed after the file was put in place: the change is there all the same.
    Commit commit(bool &flushed);

private:
    bool linkAs(const QByteArray &name);
    const FileLocation *target_ = nullptr;
    QByteArray namePrefix_;
    QByteArray tempName_;  // the name the file has now in the folder, empty while it has none
    FileIdentity replacing_;
    bool replacingLink_ = false;  // the file replaced is a link (to nothing)
    File file_;
};

// Removes what stopped programs left of their replacement files in a folder:
// hidden ".vctmp-…" files made to replace the file with this identity (or
// extra names of it), and any other such file whose lock nobody holds. Only
// safe while holding the exclusive lock of the file with that identity (when
// it is valid).
void RemoveStaleReplacements(const FileLocation &location, const FileIdentity &identity);
// Makes the names of a folder durable; false when the folder could not be flushed.
bool SyncFolder(const FileLocation &location);

// Removes a file; failures are ignored by the callers that clean up.
void RemoveFile(const QString &path);
// The permission bits of a file, or -1 when it cannot be read.
int FileMode(const QString &path);

}  // namespace vc
