#include "store/writesession.h"

#include "store/crypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vc {
namespace {

// A file that is replaced between our open and our lock is looked up again this
// often before we give up.
constexpr int kLockAttempts = 5;

// The length of the run of zero bytes around position at (0 when it holds none).
std::size_t zeroRunAround(const std::uint8_t *bytes, std::size_t size, std::size_t at) {
    if (bytes[at] != 0) return 0;
    std::size_t from = at, to = at + 1;
    while (from > 0 && bytes[from - 1] == 0) --from;
    while (to < size && bytes[to] == 0) ++to;
    return to - from;
}

}  // namespace

bool LooksUnfinished(const std::uint8_t *block) {
    // A run of 2048 or more bytes inside a 4116-byte block covers byte 2047 or
    // byte 4095: looking around those two is enough.
    static_assert(UnfinishedZeroRun == 2048 && RecordSize < 2 * 2048 + 2048);
    return zeroRunAround(block, RecordSize, 2047) >= UnfinishedZeroRun ||
           zeroRunAround(block, RecordSize, 4095) >= UnfinishedZeroRun;
}

bool AppendBlocks(File &f, std::int64_t offset, const std::uint8_t *data, std::size_t blocks) {
    // The system stops a write that a signal interrupts only at a page boundary
    // of the file. A block (4116 bytes) has one or two of them inside. Written
    // front to back, a block whose last boundary leaves at least 2048 bytes
    // after it is safe to be cut there (those bytes stay zero). Any other block
    // has its piece after its last boundary (inside one page: never cut)
    // written first: the pieces of the whole group go in one write of the
    // stretch from the first of them to the end of the last, which holds zeros
    // between them (the room it covers is zeros already, so a cut in it leaves
    // every block unfinished). Then the whole group goes in one write front to
    // back. A cut anywhere leaves the blocks before it whole, and the block it
    // falls in, like those after it, with 2048 zero bytes or more: nothing of
    // the block before its last boundary (at least 2068 bytes), or the page
    // from an earlier boundary, or its end from its last boundary when that is
    // long.
    const auto size = static_cast<std::int64_t>(RecordSize);
    const std::int64_t end = offset + static_cast<std::int64_t>(blocks) * size;
    if (!f.truncate(end)) return false;
    auto failed = [&] {
        const int error = LastSystemError();
        f.truncate(offset);
        SetLastSystemError(error);
        return false;
    };
    // The pieces first, in a copy of the group's bytes with zeros before them.
    thread_local std::vector<std::uint8_t> pieces;
    std::int64_t from = -1, to = -1;
    for (std::int64_t start = offset; start < end; start += size) {
        const std::int64_t stop = start + size;
        const std::int64_t lastBoundary = (stop - 1) / FilePageSize * FilePageSize;
        if (stop - lastBoundary >= static_cast<std::int64_t>(UnfinishedZeroRun)) continue;
        if (from < 0) {
            from = lastBoundary;
            pieces.assign(static_cast<std::size_t>(end - from), 0);
        }
        std::memcpy(pieces.data() + (lastBoundary - from), data + (lastBoundary - offset),
                    static_cast<std::size_t>(stop - lastBoundary));
        to = stop;
    }
    if (from >= 0 && !f.writeAt(from, pieces.data(), static_cast<std::size_t>(to - from))) return failed();
    return f.writeAt(offset, data, static_cast<std::size_t>(end - offset)) || failed();
}

StoreCode PathKind(const QString &path) {
    const std::uint32_t a = GetFileAttributes(path);
    if (a == InvalidFileAttributes || (a & FileAttributeDirectory)) return StoreCode::NotFound;
    if (a & FileAttributeDevice) return StoreCode::NotAKeyFile;
    return StoreCode::Ok;
}

StoreResult ReadKeyFileShape(File &f, KeyFileShape &shape) {
    shape = KeyFileShape{};
    shape.length = f.size();
    if (shape.length < 0) return StoreCode::Failure;
    if (shape.length >= MaxKeyFileSize) return StoreCode::TooLarge;
    if (shape.length < MinKeyFileSize) return StoreCode::NotAKeyFile;
    if (!f.readAt(0, &shape.header, sizeof shape.header)) return StoreCode::Failure;
    if (std::memcmp(shape.header.Magic, KeyFileMagic, sizeof KeyFileMagic) != 0 ||
        std::memcmp(shape.header.Tag, KeyFileTag, sizeof KeyFileTag) != 0)
        return StoreCode::NotAKeyFile;
    const auto size = static_cast<std::int64_t>(RecordSize);
    std::int64_t whole = (shape.length - static_cast<std::int64_t>(HeaderSize)) / size;
    shape.cutOffBytes = (shape.length - static_cast<std::int64_t>(HeaderSize)) % size;
    // Blocks an interrupted append left unfinished are at the end; block 1 is
    // never one of them (it is proved by the header's digest).
    RecordBlock block;
    std::int64_t unfinished = 0;
    while (whole - unfinished > 1 && unfinished <= MaxUnfinishedBlocks) {
        if (!f.readAt(BlockOffset(whole - unfinished), block.data(), block.size())) return StoreCode::Failure;
        if (!LooksUnfinished(block.data())) break;
        ++unfinished;
    }
    if (unfinished > MaxUnfinishedBlocks) unfinished = 0;
    shape.unfinishedBlocks = unfinished;
    shape.blocks = whole - unfinished;
    return StoreCode::Ok;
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

StoreResult KeyFileHold::open(const QString &path, File::Lock lock, int waitMs) {
    close();
    if (const StoreResult kind = PathKind(path); !kind.ok()) return kind;
    FileLocation location;
    if (!location.resolve(path)) return StoreCode::Failure;
    return open(path, std::move(location), lock, waitMs);
}

StoreResult KeyFileHold::open(const QString &path, FileLocation location, File::Lock lock, int waitMs) {
    close();
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        File f;
        // A file that went away or turned into something else says so.
        auto openFailure = [&] {
            const StoreResult now = PathKind(path);
            return now != StoreCode::Ok ? now : StoreCode::Failure;
        };
        if (!f.open(location, File::ReadWrite)) {
            const int error = LastSystemError();
            if (error != EACCES && error != EPERM && error != EROFS) return openFailure();
            if (!f.open(location, File::ReadOnly)) return openFailure();
            // An exclusive lock needs a descriptor that may write.
            if (lock == File::Exclusive && error != EROFS) {
                File writable;
                if (!f.reopenWritable(writable)) return StoreCode::Failure;
                f = std::move(writable);
            }
        }
        if (!f.lock(lock, waitMs))
            return LastSystemError() == EWOULDBLOCK ? StoreCode::Busy : StoreCode::Failure;
        // A file replaced while we waited for its lock is not the one at the name.
        if (location.identity() == f.identity()) {
            path_ = path;
            location_ = std::move(location);
            file_ = std::move(f);
            return StoreCode::Ok;
        }
    }
    SetLastSystemError(EAGAIN);
    return StoreCode::Busy;
}

void KeyFileHold::close() {
    file_.close();
    location_.close();
}

WriteSession::WriteSession(const KeyFileTarget &target, Check check) : target_(target), check_(check) {}

WriteSession::~WriteSession() {
    // Back to what the caller's hold had; a lock of our own goes with own_.
    if (hold_ != &own_ && hold_->isOpen() && holdLockBefore_ != File::Exclusive)
        hold_->file().lock(File::Shared, 0);
}

StoreResult WriteSession::begin(bool repairing) {
    ClearLastSystemError();
    const StoreResult rc = lockAndCheck();
    // In use and changed have our words, not the system's.
    if (rc == StoreCode::Busy || rc == StoreCode::Changed) return StoreResult(rc.code(), 0);
    if (!rc.ok()) return rc;
    RemoveStaleReplacements(location(), exists() ? hold_->identity() : FileIdentity{});
    if (check_ != Check::KeyFile) return StoreCode::Ok;
    if (shape_.cutOffBytes > 0 && !repairing) return StoreCode::CutOffTail;
    if (shape_.unfinishedBlocks > 0 || (repairing && shape_.cutOffBytes > 0)) {
        // What an interrupted append left goes before anything else is written.
        if (!file().truncate(shape_.dataLength())) return StoreCode::Failure;
        // Cut is cut: a flush that fails now is for the write to report.
        cutFlushed_ = file().dataSync();
        cutBytes_ = shape_.length - shape_.dataLength();
        shape_.length = shape_.dataLength();
        shape_.unfinishedBlocks = shape_.cutOffBytes = 0;
    }
    return StoreCode::Ok;
}

StoreResult WriteSession::lockAndCheckOutput() {
    const OutputLocation &output = *target_.output;
    switch (output.check()) {
        case OutputLocation::Now::Same: break;
        case OutputLocation::Now::Changed:
        case OutputLocation::Now::Folder:
        case OutputLocation::Now::NotRegularFile: return StoreCode::Changed;
    }
    if (output.kind() == OutputTarget::Folder || output.kind() == OutputTarget::NotRegularFile) {
        SetLastSystemError(output.kind() == OutputTarget::Folder ? EISDIR : EINVAL);
        return StoreCode::Failure;
    }
    FileLocation location;
    if (!location.duplicate(output.location())) return StoreCode::Failure;
    if (output.kind() != OutputTarget::RegularFile) {
        if (output.found().valid()) {
            // A link to nothing: not replaced by a key file.
            SetLastSystemError(EEXIST);
            return StoreCode::Failure;
        }
        own_.location_ = std::move(location);
        own_.path_ = target_.path;
        return StoreCode::Ok;
    }
    struct stat st;
    if (::fstatat(location.folder(), location.name().constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !(st.st_mode & S_IWUSR)) {
        // Read-only means read-only, whoever runs the program.
        SetLastSystemError(EACCES);
        return StoreCode::Failure;
    }
    const StoreResult rc = own_.open(target_.path, std::move(location), File::Exclusive, target_.lockWaitMs);
    if (rc == StoreCode::NotFound || rc == StoreCode::NotAKeyFile) return StoreResult(StoreCode::Changed, 0);
    if (!rc.ok()) return rc;
    return own_.identity() == output.found() ? StoreResult(StoreCode::Ok)
                                             : StoreResult(StoreCode::Changed, 0);
}

StoreResult WriteSession::lockAndCheck() {
    if (check_ == Check::AnyFile && target_.output) return lockAndCheckOutput();
    const StoreResult kind = PathKind(target_.path);
    if (check_ == Check::AnyFile) {
        if (kind == StoreCode::NotAKeyFile ||
            (kind == StoreCode::NotFound && PathIdentity(target_.path).valid())) {
            SetLastSystemError(kind == StoreCode::NotFound ? EISDIR : EINVAL);
            return StoreCode::Failure;
        }
        if (kind == StoreCode::Ok && (GetFileAttributes(target_.path) & FileAttributeReadOnly)) {
            // Read-only means read-only, whoever runs the program.
            SetLastSystemError(EACCES);
            return StoreCode::Failure;
        }
        const StoreResult rc = kind == StoreCode::Ok
                                   ? own_.open(target_.path, File::Exclusive, target_.lockWaitMs)
                                   : StoreResult(StoreCode::NotFound);
        if (rc != StoreCode::NotFound) return rc;
        // Nothing there to lock: where the new file goes, resolved now for good.
        if (!own_.location_.resolve(target_.path)) return StoreCode::Failure;
        own_.path_ = target_.path;
        if (own_.location_.identity().valid()) {
            // Something appeared there meanwhile.
            SetLastSystemError(EEXIST);
            return StoreCode::Failure;
        }
        return StoreCode::Ok;
    }
    if (kind != StoreCode::Ok) return kind;

    if (target_.hold && target_.hold->isOpen()) {
        hold_ = target_.hold;
        holdLockBefore_ = hold_->lock();
        File &f = hold_->file();
        if (!f.isWritable()) {
            // A hold on a read-only file: a writable descriptor takes its place,
            // read-locked first so that the lock never lapses.
            File writable;
            if (!f.reopenWritable(writable) || !writable.lock(File::Shared, 0)) return StoreCode::Failure;
            f = std::move(writable);
        }
        if (holdLockBefore_ != File::Exclusive && !f.lock(File::Exclusive, target_.lockWaitMs))
            return LastSystemError() == EWOULDBLOCK ? StoreCode::Busy : StoreCode::Failure;
        if (hold_->location().identity() != f.identity()) return StoreCode::Changed;
    } else {
        const StoreResult rc = own_.open(target_.path, File::Exclusive, target_.lockWaitMs);
        if (rc != StoreCode::Ok) return rc;
    }
    if (target_.identity.valid() && target_.identity != hold_->identity()) return StoreCode::Changed;
    return check_ == Check::SealedFile ? StoreResult(StoreCode::Ok) : checkKeyFile();
}

StoreResult WriteSession::checkKeyFile() {
    // The caller's view of the file holds only while the file is a key file and
    // block 1 still proves the caller's key.
    if (const StoreResult rc = ReadKeyFileShape(file(), shape_); !rc.ok()) return rc;
    const int proved = KeyProvesBlock1(file(), shape_.header, target_.key);
    return proved < 0 ? StoreCode::Failure : proved == 0 ? StoreCode::Changed : StoreCode::Ok;
}

StoreResult WriteSession::checkStillNamed() {
    if (location().identity() == file().identity()) return StoreCode::Ok;
    SetLastSystemError(0);
    return StoreCode::Changed;
}

StoreResult WriteSession::replace(std::int64_t newLength, const std::function<bool(File &)> &writeCopy,
                                  int mode) {
    ReplacementFile replacement;
    const FileIdentity replacing = exists() ? hold_->identity() : FileIdentity{};
    auto noCopy = [] {
        return CannotCopyHere(LastSystemError()) ? StoreCode::NoSafeCopy : StoreCode::Failure;
    };
    if (!replacement.create(location(), replacing) || !replacement.file().reserve(0, newLength))
        return noCopy();
    if (!writeCopy(replacement.file())) return noCopy();
    File &next = replacement.file();
    // The new file is locked before anybody can see it, and the owner, group and
    // mode of the file it replaces come with it (the owner only as far as we may
    // give it away; the mode always).
    if (!next.lock(File::Exclusive, 0)) return StoreCode::Failure;
    struct stat st {};
    if (exists() && ::fstat(file().fd(), &st) == 0) {
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) next.setOwner(st.st_uid, st.st_gid);
        if (mode < 0) mode = static_cast<int>(st.st_mode & 07777);
    }
    if (mode >= 0 && !next.setMode(static_cast<mode_t>(mode))) return StoreCode::Failure;
    bool flushed = true;
    switch (replacement.commit(flushed)) {
        case ReplacementFile::Commit::Failed: return StoreCode::Failure;
        case ReplacementFile::Commit::NameChanged: SetLastSystemError(0); return StoreCode::Changed;
        case ReplacementFile::Commit::Done: break;
    }
    // The hold moves to the new file; the old one's lock goes with its descriptor,
    // which frees the replaced file's blocks when it closes: that may take a
    // while for a large file, and need not hold up the caller.
    hold_->file_.closeInBackground();
    hold_->path_ = target_.path;
    hold_->file_ = std::move(next);
    return flushed ? StoreCode::Ok : StoreCode::NotFlushed;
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
