#include "store/writesession.h"

#include "store/crypto.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>

namespace vc {
namespace {

// A file that is replaced between our open and our lock is looked up again this
// often before we give up.
constexpr int kLockAttempts = 5;

}  // namespace

int PathKind(const QString &path) {
    const std::uint32_t a = GetFileAttributes(path);
    if (a == InvalidFileAttributes || (a & FileAttributeDirectory)) return StoreNotFound;
    if (a & FileAttributeDevice) return StoreNotAKeyFile;
    return StoreOk;
}

int ReadKeyFileShape(File &f, KeyFileHeader &header, std::int64_t &length) {
    length = f.size();
    if (length < 0) return StoreFailure;
    if (length >= MaxKeyFileSize) return StoreTooLarge;
    if (length < MinKeyFileSize) return StoreNotAKeyFile;
    if (!f.readAt(0, &header, sizeof header)) return StoreFailure;
    if (std::memcmp(header.Magic, KeyFileMagic, sizeof KeyFileMagic) != 0 ||
        std::memcmp(header.Tag, KeyFileTag, sizeof KeyFileTag) != 0)
        return StoreNotAKeyFile;
    if ((length - MinKeyFileSize) % static_cast<std::int64_t>(RecordSize) != 0) return StoreDamaged;
    return StoreOk;
}

int KeyProvesBlock1(File &f, const KeyFileHeader &header, const QString &key) {
    RecordBlock block;
    WipeOnExit wipe(block.data(), block.size());
    if (!f.readAt(HeaderSize, block.data(), block.size())) return -1;
    Keystream(key).apply(block.data(), block.size());
    Digest d;
    if (!GetDigest(block.data(), block.size(), d)) return -1;
    return std::memcmp(d.data(), header.FirstBlockDigest, d.size()) == 0 ? 1 : 0;
}

int KeyFileHold::open(const QString &path, File::Lock lock, int waitMs) {
    close();
    if (const int kind = PathKind(path)) return kind;
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        File f;
        // A file that went away or turned into something else says so.
        auto openFailure = [&] {
            const int now = PathKind(path);
            return now != StoreOk ? now : StoreFailure;
        };
        if (!f.open(path, File::ReadWrite)) {
            const int error = LastSystemError();
            if (error != EACCES && error != EPERM && error != EROFS) return openFailure();
            if (!f.open(path, File::ReadOnly)) return openFailure();
            // An exclusive lock needs a descriptor that may write.
            if (lock == File::Exclusive && error != EROFS) {
                File writable;
                if (!f.reopenWritable(writable)) return StoreFailure;
                f = std::move(writable);
            }
        }
        if (!f.lock(lock, waitMs)) return LastSystemError() == EWOULDBLOCK ? StoreBusy : StoreFailure;
        // A file replaced while we waited for its lock is not the one at the path.
        if (PathIdentity(path) == f.identity()) {
            path_ = path;
            file_ = std::move(f);
            return StoreOk;
        }
    }
    SetLastSystemError(EAGAIN);
    return StoreBusy;
}

WriteSession::WriteSession(const KeyFileTarget &target, Check check) : target_(target), check_(check) {}

WriteSession::~WriteSession() {
    // Back to what the caller's hold had; a lock of our own goes with own_.
    if (hold_ != &own_ && hold_->isOpen() && holdLockBefore_ != File::Exclusive)
        hold_->file().lock(File::Shared, 0);
}

int WriteSession::begin() {
    ClearLastSystemError();
    const int rc = lockAndCheck();
    if (rc == StoreBusy || rc == StoreChanged) SetLastSystemError(0);  // our words, not the system's
    if (rc == StoreOk) RemoveStaleReplacements(target_.path, exists() ? hold_->identity() : FileIdentity{});
    return rc;
}

int WriteSession::lockAndCheck() {
    const int kind = PathKind(target_.path);
    if (check_ == Check::AnyFile) {
        if (kind == StoreNotAKeyFile || (kind == StoreNotFound && PathIdentity(target_.path).valid())) {
            SetLastSystemError(kind == StoreNotFound ? EISDIR : EINVAL);
            return StoreFailure;
        }
        if (kind == StoreNotFound) return StoreOk;  // nothing there to lock
        if (GetFileAttributes(target_.path) & FileAttributeReadOnly) {
            // Read-only means read-only, whoever runs the program.
            SetLastSystemError(EACCES);
            return StoreFailure;
        }
        const int rc = own_.open(target_.path, File::Exclusive, target_.lockWaitMs);
        return rc == StoreNotFound ? StoreOk : rc;
    }
    if (kind != StoreOk) return kind;

    if (target_.hold && target_.hold->isOpen()) {
        hold_ = target_.hold;
        holdLockBefore_ = hold_->lock();
        File &f = hold_->file();
        if (!f.isWritable()) {
            // A hold on a read-only file: a writable descriptor takes its place,
            // read-locked first so that the lock never lapses.
            File writable;
            if (!f.reopenWritable(writable) || !writable.lock(File::Shared, 0)) return StoreFailure;
            f = std::move(writable);
        }
        if (holdLockBefore_ != File::Exclusive && !f.lock(File::Exclusive, target_.lockWaitMs))
            return LastSystemError() == EWOULDBLOCK ? StoreBusy : StoreFailure;
        if (PathIdentity(target_.path) != f.identity()) return StoreChanged;
    } else {
        const int rc = own_.open(target_.path, File::Exclusive, target_.lockWaitMs);
        if (rc != StoreOk) return rc;
    }
    if (target_.identity.valid() && target_.identity != hold_->identity()) return StoreChanged;
    return checkKeyFile();
}

int WriteSession::checkKeyFile() {
    // The caller's view of the file holds only while the file is a whole key file
    // and block 1 still proves the caller's key.
    if (const int rc = ReadKeyFileShape(file(), header_, length_)) return rc;
    const int proved = KeyProvesBlock1(file(), header_, target_.key);
    return proved < 0 ? StoreFailure : proved == 0 ? StoreChanged : StoreOk;
}

bool WriteSession::commit(ReplacementFile &replacement, int mode) {
    File &next = replacement.file();
    // The new file is locked before anybody can see it, and the owner, group and
    // mode of the file it replaces come with it (the owner only as far as we may
    // give it away; the mode always).
    if (!next.lock(File::Exclusive, 0)) return false;
    struct stat st {};
    if (exists() && ::fstat(file().fd(), &st) == 0) {
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) next.setOwner(st.st_uid, st.st_gid);
        if (mode < 0) mode = static_cast<int>(st.st_mode & 07777);
    }
    if (mode >= 0 && !next.setMode(static_cast<mode_t>(mode))) return false;
    if (!replacement.commit()) return false;
    // The hold moves to the new file; the old one's lock goes with its descriptor,
    // which frees the replaced file's blocks when it closes: that may take a
    // while for a large file, and need not hold up the caller.
    hold_->file_.closeInBackground();
    hold_->path_ = target_.path;
    hold_->file_ = std::move(next);
    return true;
}

int WriteSession::replaceOrInPlace(std::int64_t newLength, const std::function<bool(File &)> &writeCopy,
                                   const std::function<bool(File &)> &inPlace, int mode) {
    {
        ReplacementFile replacement;
        if (replacement.create(ResolvedPath(target_.path), exists() ? hold_->identity() : FileIdentity{}) &&
            replacement.file().reserve(0, newLength) && writeCopy(replacement.file()) &&
            commit(replacement, mode))
            return StoreOk;
        if (!exists() || !CannotCopyHere(LastSystemError())) return StoreFailure;
    }  // an unfinished copy is gone before the file is changed in place
    if (inPlace) return inPlace(file()) ? StoreOk : StoreFailure;
    // The whole file again over the old one: room first, then the new bytes over
    // the old ones, then the rest cut off, so that no room is needed beyond the
    // longer of the two files.
    File &f = file();
    return f.reserve(0, newLength) && writeCopy(f) && f.truncate(newLength) && f.dataSync() ? StoreOk
                                                                                            : StoreFailure;
}

bool OverwriteInPlace(File &f, std::int64_t offset, const void *data, std::size_t size) {
    std::vector<std::uint8_t> old(size);
    if (!f.readAt(offset, old.data(), size)) return false;
    if (f.writeAt(offset, data, size) && f.dataSync()) return true;
    const int error = LastSystemError();
    if (f.writeAt(offset, old.data(), size)) f.dataSync();
    SetLastSystemError(error);
    return false;
}

bool CannotCopyHere(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
        case ENOSPC:
        case EDQUOT:
        case EMLINK:
        case ENAMETOOLONG: return true;
        default: return false;
    }
}

}  // namespace vc
