#pragma once
// The store's side of one write to a file: from taking the file's exclusive lock
// to letting it go. Used by the key file operations and the file copy; not part
// of the store's interface.

#include "store/keyfile.h"

#include <functional>

namespace vc {

class WriteSession {
public:
    // KeyFile: the file must be the caller's key file (identity, shape, key).
    // AnyFile: the target of a new file (created or copied): locked when there
    // is one, which must be a regular file its owner may write; it may be missing.
    enum class Check { KeyFile, AnyFile };

    explicit WriteSession(const KeyFileTarget &target, Check check = Check::KeyFile);
    ~WriteSession();  // the caller's hold goes back to its lock; a lock of our own is let go
    WriteSession(const WriteSession &) = delete;
    WriteSession &operator=(const WriteSession &) = delete;

    int begin();

    bool exists() const { return hold_->isOpen(); }
    File &file() { return hold_->file(); }
    const QString &key() const { return target_.key; }
    const KeyFileHeader &header() const { return header_; }
    std::int64_t length() const { return length_; }
    std::int64_t blocks() const { return (length_ - static_cast<std::int64_t>(HeaderSize)) / RecordSize; }
    // What the file lists: its blocks, or none when its header says it has no records.
    int records() const { return header_.HasRecords != 0 ? static_cast<int>(blocks()) : 0; }

    // Writes a whole new file of newLength bytes with writeCopy and puts it in
    // the file's place, keeping the owner, the group and the mode (or giving it
    // mode, when not -1). Where the folder cannot take a copy (no right to write
    // there, a read-only file system, no room), runs inPlace on the file instead;
    // without inPlace, writeCopy writes over the file itself, which is then cut.
    int replaceOrInPlace(std::int64_t newLength, const std::function<bool(File &)> &writeCopy,
                         const std::function<bool(File &)> &inPlace = {}, int mode = -1);

private:
    int lockAndCheck();
    int checkKeyFile();
    bool commit(ReplacementFile &replacement, int mode);

    KeyFileTarget target_;
    Check check_;
    KeyFileHold own_;
    KeyFileHold *hold_ = &own_;
    File::Lock holdLockBefore_ = File::Unlocked;
    KeyFileHeader header_{};
    std::int64_t length_ = 0;
};

// What a path names, before anything is opened: StoreNotFound (nothing, or a
// folder), StoreNotAKeyFile (not a regular file), or StoreOk.
int PathKind(const QString &path);

// Reads the header of an open file and checks the shape of a key file (length,
// magic, tag): StoreOk, StoreNotAKeyFile, StoreDamaged, StoreTooLarge or
// StoreFailure. length is the file's length.
int ReadKeyFileShape(File &f, KeyFileHeader &header, std::int64_t &length);

// Whether the key deciphers block 1 to the header's digest: 1 yes, 0 no, -1 when
// it could not be read or digested.
int KeyProvesBlock1(File &f, const KeyFileHeader &header, const QString &key);

// Writes bytes over bytes of the file and flushes them; on any failure the old
// bytes are put back, so the file is as it was.
bool OverwriteInPlace(File &f, std::int64_t offset, const void *data, std::size_t size);

// Whether a failure means that no copy can be made in the file's folder, so that
// a write should change the file in place instead.
bool CannotCopyHere(int error);

}  // namespace vc
