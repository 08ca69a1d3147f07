#pragma once
// The store's side of one write to a file: from taking the file's exclusive lock
// to letting it go. Used by the key file operations and the file copy; not part
// of the store's interface.

#include "store/keyfile.h"

#include <functional>

namespace vc {

// What the bytes of an open key file say about it.
struct KeyFileShape {
    KeyFileHeader header{};
    std::int64_t length = 0;            // the file's length
    std::int64_t blocks = 0;            // whole blocks that hold records (or the empty block)
    std::int64_t unfinishedBlocks = 0;  // whole blocks after them that an interrupted append left
    std::int64_t cutOffBytes = 0;       // bytes after the last whole block
    // What the file lists: its blocks, or none when its header says it has no records.
    int records() const { return header.HasRecords != 0 ? static_cast<int>(blocks) : 0; }
    // The length of the file up to its last record block.
    std::int64_t dataLength() const { return BlockOffset(blocks + 1); }
};

class WriteSession {
public:
    // KeyFile: the file must be the caller's key file (identity, shape, key).
    // AnyFile: the target of a new file (created or copied): locked when there
    // is one, which must be a regular file its owner may write; it may be missing.
    // SealedFile: the caller's sealed file (identity); the caller checks its key.
    enum class Check { KeyFile, AnyFile, SealedFile };

    explicit WriteSession(const KeyFileTarget &target, Check check = Check::KeyFile);
    ~WriteSession();  // the caller's hold goes back to its lock; a lock of our own is let go
    WriteSession(const WriteSession &) = delete;
    WriteSession &operator=(const WriteSession &) = delete;

    // Takes the lock and checks the file. A key file whose last append was
    // interrupted loses the unfinished blocks here, before anything else is
    // written; one that ends in a cut-off piece of a block is refused
    // (StoreCode::CutOffTail) unless the session is for repairing it.
    StoreResult begin(bool repairing = false);

    bool exists() const { return hold_->isOpen(); }
    File &file() { return hold_->file(); }
    const FileLocation &location() const { return hold_->location(); }
    const QString &key() const { return target_.key; }
    const KeyFileShape &shape() const { return shape_; }
    const KeyFileHeader &header() const { return shape_.header; }
    std::int64_t blocks() const { return shape_.blocks; }
    int records() const { return shape_.records(); }
    // What begin() cut off the end of the file (unfinished blocks, a cut-off piece).
    std::int64_t cutBytes() const { return cutBytes_; }
    // Whether what begin() cut was flushed.
    bool cutFlushed() const { return cutFlushed_; }

    // Writes a whole new file of newLength bytes with writeCopy and puts it in
    // the file's place in one step, keeping the owner, the group and the mode
    // (or giving it mode, when not -1); the caller's hold moves to the new file.
    // StoreCode::Ok; StoreCode::NotFlushed (in place, but the folder could not be flushed);
    // StoreCode::NoSafeCopy when no copy can be made where the file is (no room, a
    // folder that cannot be written): nothing changed; StoreCode::Changed when the
    // name no longer names the locked file; StoreCode::Failure.
    StoreResult replace(std::int64_t newLength, const std::function<bool(File &)> &writeCopy, int mode = -1);

    // For a change made in the file itself: StoreCode::Ok while the name still names
    // the locked file, else StoreCode::Changed (the file was moved or replaced).
    StoreResult checkStillNamed();

private:
    StoreResult lockAndCheck();
    StoreResult lockAndCheckOutput();
    StoreResult checkKeyFile();

    KeyFileTarget target_;
    Check check_;
    KeyFileHold own_;
    KeyFileHold *hold_ = &own_;
    File::Lock holdLockBefore_ = File::Unlocked;
    KeyFileShape shape_;
    std::int64_t cutBytes_ = 0;
    bool cutFlushed_ = true;
};

// What a path names, before anything is opened: StoreCode::NotFound (nothing, or a
// folder), StoreCode::NotAKeyFile (not a regular file), or StoreCode::Ok.
StoreCode PathKind(const QString &path);

// Reads the header of an open file and checks the shape of a key file (length,
// magic, tag): StoreCode::Ok, StoreCode::NotAKeyFile, StoreCode::TooLarge or StoreCode::Failure. A
// file that ends in a cut-off piece of a block is StoreCode::Ok here with
// cutOffBytes set; its readers go on with the whole blocks.
StoreResult ReadKeyFileShape(File &f, KeyFileShape &shape);

// Whether the key deciphers block 1 to the header's digest: 1 yes, 0 no, -1 when
// it could not be read or digested.
int KeyProvesBlock1(File &f, const KeyFileHeader &header, const QString &key);

// Whether a block holds a run of UnfinishedZeroRun or more zero bytes: what a
// block that an append had not finished looks like (its room is set aside as
// zeros before it is filled), and what a written block never does (its bytes
// would have to equal the key stream over that run).
constexpr std::size_t UnfinishedZeroRun = 2048;
bool LooksUnfinished(const std::uint8_t *block);
// No append leaves more unfinished blocks than it writes in one group: a longer
// run of such blocks at the end of a file is not ours, and is read as it is.
constexpr std::int64_t MaxUnfinishedBlocks = 64;

// Appends whole blocks at the end of the file (offset: its length, a block
// boundary) so that a kill at any point leaves a file of whole blocks in which
// every block not yet complete looks unfinished: the new length is set first
// (the room reads as zeros), then each block is filled in an order that never
// leaves fewer than UnfinishedZeroRun zero bytes in a block that is not done.
// On a failure the file is cut back to offset.
bool AppendBlocks(File &f, std::int64_t offset, const std::uint8_t *data, std::size_t blocks);

// Whether a failure means that no copy can be made in the file's folder.
bool CannotCopyHere(int error);

}  // namespace vc
