#include "store/keyfile.h"

#include "store/crypto.h"
#include "store/sealedfile.h"
#include "store/writesession.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vc {
namespace {

// Blocks moved per read and write: no operation holds more of the file than this.
constexpr std::int64_t kChunkBlocks = 10;
// Records a batch of appends writes at a time (about 260 KB): one write call
// for many records is what makes a large import quick.
constexpr std::size_t kGroupBlocks = 64;
constexpr std::size_t kChunkBytes = kChunkBlocks * RecordSize;  // 41,160
static_assert(kGroupBlocks <= MaxUnfinishedBlocks, "a group cut short must be recognised as unfinished");

StoreWriteHook g_writeHook = nullptr;
StoreWriteHook g_readHook = nullptr;

bool hookAllows(std::int64_t blockIndex) {
    if (g_writeHook && !g_writeHook(blockIndex)) {
        SetLastSystemError(EIO);
        return false;
    }
    return true;
}

void setDigest(KeyFileHeader &header, const Digest &d) {
    std::memcpy(header.FirstBlockDigest, d.data(), d.size());
}

// The empty block enciphered under a key: block 1 of a file without records.
RecordBlock emptyBlock(const QString &key) {
    RecordBlock block{};
    Keystream(key).apply(block.data(), block.size());
    return block;
}

// Enciphers a record image under the key and gives the digest of its plain bytes.
bool sealRecord(const PasswordRecord &record, const QString &key, RecordBlock &block, Digest &plainDigest) {
    RecordToBlock(record, block);
    const bool ok = GetDigest(block.data(), block.size(), plainDigest);
    Keystream(key).apply(block.data(), block.size());
    return ok;
}

// Deciphers a text field of a record image up to its terminator, sixteen
// characters at a time.
template <std::size_t N>
void decipherText(PasswordRecord &record, char16_t (&field)[N], const Keystream &stream) {
    static_assert(N % 16 == 0);
    auto *bytes = reinterpret_cast<std::uint8_t *>(field);
    const auto offset = static_cast<std::size_t>(bytes - reinterpret_cast<std::uint8_t *>(&record));
    for (std::size_t unit = 0; unit < N; unit += 16)
        if (stream.applyAtFindingZero(bytes + unit * 2, offset + unit * 2)) return;
}

// What a host that reads only the texts, the type and the times needs of a record.
void decipherTexts(PasswordRecord &record, const Keystream &stream) {
    decipherText(record, record.Title, stream);
    decipherText(record, record.Account, stream);
    decipherText(record, record.Password, stream);
    decipherText(record, record.URL, stream);
    decipherText(record, record.Notes, stream);
    constexpr std::size_t tail = offsetof(PasswordRecord, Type);
    stream.applyAt(reinterpret_cast<std::uint8_t *>(&record) + tail, tail, RecordSize - tail);
}

// The checks that come before the password prompt, in their order: by path, or
// on the file held when there is one (so that they are about the file read).
StoreResult checkBeforePrompt(const QString &path, KeyFileHold &hold, int &flag) {
    if (hold.isOpen() && hold.path() == path) {
        KeyFileShape shape;
        const StoreResult rc = ReadKeyFileShape(hold.file(), shape);
        if (rc != StoreCode::Ok) return rc;
        flag = shape.header.HasPassword;
        return StoreCode::Ok;
    }
    if (const StoreCode kind = PathKind(path); kind != StoreCode::Ok) return kind;
    const std::int64_t length = GetFileLength(path);
    if (length == FileLengthUnknown) return StoreCode::Failure;
    if (length == FileTooLong) return StoreCode::TooLarge;
    if (const StoreResult valid = ValidateKeyFile(path); !valid.ok()) return valid;
    const std::optional<int> hasPassword = ReadPasswordFlag(path);
    if (!hasPassword) return StoreCode::Failure;
    flag = *hasPassword;
    return StoreCode::Ok;
}

// The checks and the password test shared by every way of opening a key file.
// On success the hold is open on the file, and header, key and length are its.
StoreResult openChecked(const QString &path, ReadKeyFileHost &host, KeyFileHold &hold, KeyFileShape &shape,
                        QString &key) {
    ClearLastSystemError();
    int flag = 0;
    if (const StoreResult rc = checkBeforePrompt(path, hold, flag); !rc.ok()) return rc;

    QString password;
    if (flag != 0 && !host.askPassword(path, password)) {
        WipeString(password);
        return StoreCode::Cancelled;
    }
    QString candidate = GetKeyDigest(password);
    WipeString(password);
    if (candidate.isEmpty()) return StoreCode::Failure;

    if (!hold.isOpen() || hold.path() != path) {
        if (const StoreResult rc = hold.open(path, File::Shared); !rc.ok()) return rc;
    }
    // The file may have changed while the prompt was up: what counts is the file
    // now held.
    if (const StoreResult rc = ReadKeyFileShape(hold.file(), shape); !rc.ok()) return rc;
    const int proved = KeyProvesBlock1(hold.file(), shape.header, candidate);
    if (proved < 0) return StoreCode::Failure;
    if (proved == 0) return flag != 0 ? StoreCode::WrongPassword : StoreCode::Damaged;
    key = candidate;
    return StoreCode::Ok;
}

// Opens (or reuses) the hold for one call; a hold this call opened is closed
// again unless the call succeeds.
class HoldForCall {
public:
    HoldForCall(KeyFileHold &hold, const QString &path)
        : hold_(hold), openedHere_(!hold.isOpen() || hold.path() != path) {}
    ~HoldForCall() {
        if (openedHere_ && !kept_) hold_.close();
    }
    StoreResult keepIf(StoreResult rc) {
        kept_ = rc.ok();
        return rc;
    }

private:
    KeyFileHold &hold_;
    bool openedHere_;
    bool kept_ = false;
};

StoreResult readRecords(const QString &path, ReadKeyFileHost &host, QString &key, KeyFileHold &hold) {
    KeyFileShape shape;
    QString candidate;
    if (const StoreResult rc = openChecked(path, host, hold, shape, candidate); !rc.ok()) return rc;

    if (shape.cutOffBytes > 0) host.cutOffTail(shape.cutOffBytes);
    host.beginRecords();
    if (shape.records() > 0) {
        const Keystream stream(candidate);
        // Blocks are read sixty at a time (about 250 KB: few read calls for a
        // large file) straight into record images and deciphered in place: the
        // record image and the block's plain bytes are the same. They are handed
        // over ten at a time, each ten after the read hook's word.
        constexpr std::int64_t kReadBlocks = 6 * kChunkBlocks;
        std::vector<PasswordRecord> chunk(kReadBlocks);
        WipeOnExit wipe(chunk);
        File &f = hold.file();
        const std::int64_t blocks = shape.blocks;
        int n = 0;
        for (std::int64_t first = 0; first < blocks; first += kReadBlocks) {
            const std::int64_t count = std::min(kReadBlocks, blocks - first);
            auto *bytes = reinterpret_cast<std::uint8_t *>(chunk.data());
            if (!f.readAt(BlockOffset(first + 1), bytes, static_cast<std::size_t>(count) * RecordSize))
                return StoreCode::Failure;
            if (host.readsTextsOnly()) {
                for (std::int64_t b = 0; b < count; ++b)
                    decipherTexts(chunk[static_cast<std::size_t>(b)], stream);
            } else {
                stream.applyBlocks(bytes, RecordSize, static_cast<std::size_t>(count));
            }
            for (std::int64_t b = 0; b < count; ++b) {
                if (b % kChunkBlocks == 0 && g_readHook && !g_readHook(first + b)) return StoreCode::Failure;
                host.addRecord(++n, chunk[static_cast<std::size_t>(b)]);
            }
        }
        host.endRecords();
    }
    key = candidate;
    return StoreCode::Ok;
}

// Copies whole blocks [from, to] of source to the new file from block position
// at on, ten at a time; at is advanced past them.
bool copyBlocks(File &source, File &out, std::int64_t from, std::int64_t to, std::int64_t &at) {
    for (std::int64_t first = from; first <= to; first += kChunkBlocks) {
        const std::int64_t blocks = std::min(kChunkBlocks, to - first + 1);
        if (!hookAllows(at - 1) || !out.copyFrom(source, BlockOffset(first), BlockOffset(at),
                                                 blocks * static_cast<std::int64_t>(RecordSize)))
            return false;
        at += blocks;
    }
    return true;
}

// The blocks that stay when the sorted numbers go, as runs [first, last].
std::vector<std::pair<std::int64_t, std::int64_t>> keptRuns(const std::vector<int> &gone,
                                                            std::int64_t blocks) {
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    std::int64_t next = 1;
    for (int n : gone) {
        if (n > next) runs.emplace_back(next, n - 1);
        next = n + 1;
    }
    if (next <= blocks) runs.emplace_back(next, blocks);
    return runs;
}

// Whether the file at path (the one held, when the hold is on it) is a sealed key file.
bool isSealed(const QString &path, KeyFileHold &hold) {
    return hold.isOpen() && hold.path() == path ? StartsSealed(hold.file()) : StartsSealed(path);
}

StoreResult readSealed(const QString &path, ReadKeyFileHost &host, QString &key, KeyFileHold &hold,
                       bool records, File::Lock lock = File::Shared) {
    std::shared_ptr<SealedKey> sealed;
    const StoreResult rc = ReadSealedFile(path, host, sealed, hold, records, lock);
    if (!rc.ok()) return rc;
    host.sealedKey(sealed);
    key = SealedKeyMarker;
    return StoreCode::Ok;
}

}  // namespace

void SetStoreWriteHook(StoreWriteHook hook) { g_writeHook = hook; }
void SetStoreReadHook(StoreWriteHook hook) { g_readHook = hook; }

// ---- reading ----

StoreResult OpenKeyFile(const QString &path, ReadKeyFileHost &host, QString &key) {
    KeyFileHold hold;
    return OpenKeyFile(path, host, key, hold);
}

StoreResult OpenKeyFile(const QString &path, ReadKeyFileHost &host, QString &key, KeyFileHold &hold) {
    HoldForCall call(hold, path);
    if (isSealed(path, hold)) return call.keepIf(readSealed(path, host, key, hold, false));
    KeyFileShape shape;
    return call.keepIf(openChecked(path, host, hold, shape, key));
}

StoreResult OpenKeyFileToWrite(const QString &path, ReadKeyFileHost &host, QString &key, KeyFileHold &hold,
                               File::Lock lock) {
    if (!hold.isOpen() && StartsSealed(path)) {
        HoldForCall call(hold, path);
        return call.keepIf(readSealed(path, host, key, hold, false, lock));
    }
    if (!hold.isOpen() || hold.path() != path) {
        hold.close();
        if (const StoreResult rc = hold.open(path, lock); !rc.ok()) return rc;
    }
    return OpenKeyFile(path, host, key, hold);
}

StoreResult ReadKeyFile(const QString &path, ReadKeyFileHost &host, QString &key, FileIdentity *identity) {
    KeyFileHold hold;
    const StoreResult rc =
        isSealed(path, hold) ? readSealed(path, host, key, hold, true) : readRecords(path, host, key, hold);
    if (rc == StoreCode::Ok && identity) *identity = hold.identity();
    return rc;
}

StoreResult ReadKeyFile(const QString &path, ReadKeyFileHost &host, QString &key, KeyFileHold &hold) {
    HoldForCall call(hold, path);
    if (isSealed(path, hold)) return call.keepIf(readSealed(path, host, key, hold, true));
    return call.keepIf(readRecords(path, host, key, hold));
}

StoreResult ValidateKeyFile(const QString &path) {
    if (GetFileLength(path) < MinKeyFileSize) return StoreCode::NotAKeyFile;
    File f;
    if (!f.open(path, File::ReadOnly)) return StoreCode::Failure;
    KeyFileShape shape;
    const StoreResult rc = ReadKeyFileShape(f, shape);
    return rc == StoreCode::TooLarge ? StoreCode::NotAKeyFile : rc;
}

std::optional<int> ReadPasswordFlag(const QString &path) {
    File f;
    std::uint8_t flag = 0;
    if (!f.open(path, File::ReadOnly) || !f.readAt(offsetof(KeyFileHeader, HasPassword), &flag, 1))
        return std::nullopt;
    return flag;
}

StoreResult ReadRecord(const QString &path, const QString &key, int n, PasswordRecord &record) {
    ClearLastSystemError();
    KeyFileHold hold;
    if (const StoreResult rc = hold.open(path); !rc.ok()) return rc;
    return ReadRecord(hold, key, n, record);
}

StoreResult ReadRecord(KeyFileHold &hold, const QString &key, int n, PasswordRecord &record) {
    File &f = hold.file();
    RecordBlock block;
    WipeOnExit wipe(block.data(), block.size());
    KeyFileShape shape;
    if (const StoreResult rc = ReadKeyFileShape(f, shape); !rc.ok())
        return rc == StoreCode::TooLarge ? rc : StoreResult(StoreCode::Failure, rc.systemError());
    if (n < 1 || n > shape.blocks || !f.readAt(BlockOffset(n), block.data(), block.size()))
        return StoreCode::Failure;
    Keystream(key).apply(block.data(), block.size());
    BlockToRecord(block, record);
    return StoreCode::Ok;
}

std::optional<int> RecordCount(const QString &path) {
    KeyFileHold hold;
    if (!hold.open(path).ok()) return std::nullopt;
    return RecordCount(hold);
}

std::optional<int> RecordCount(KeyFileHold &hold) {
    KeyFileShape shape;
    if (!ReadKeyFileShape(hold.file(), shape).ok()) return std::nullopt;
    return shape.records();
}

// ---- writing ----

namespace {

StoreResult createKeyFile(const KeyFileTarget &target) {
    WriteSession session(target, WriteSession::Check::AnyFile);
    if (const StoreResult rc = session.begin(); !rc.ok()) return rc;

    KeyFileHeader header{};
    std::memcpy(header.Magic, KeyFileMagic, sizeof KeyFileMagic);
    header.HasPassword = 0;
    setDigest(header, HexToBytes(EmptyBlockDigest));
    std::memcpy(header.Tag, KeyFileTag, sizeof KeyFileTag);
    header.HasRecords = 0;
    std::vector<std::uint8_t> image(MinKeyFileSize);
    std::memcpy(image.data(), &header, sizeof header);
    const RecordBlock block = emptyBlock(EmptyPasswordDigest);
    std::memcpy(image.data() + HeaderSize, block.data(), block.size());

    return session.replace(
        MinKeyFileSize, [&](File &out) { return out.writeAt(0, image.data(), image.size()); },
        session.exists() ? -1 : 0600);
}

StoreResult writeKeyFile(const KeyFileTarget &target, const QString &password, int count,
                         const std::function<bool(int, PasswordRecord &)> &record) {
    ClearLastSystemError();
    if (count < 0 || BlockOffset(count + 1) >= MaxKeyFileSize) return StoreCode::SizeLimit;
    const QString key = GetKeyDigest(password);
    if (key.isEmpty()) return StoreCode::Failure;
    WriteSession session(target, WriteSession::Check::AnyFile);
    if (const StoreResult rc = session.begin(); !rc.ok()) return rc;

    KeyFileHeader header{};
    std::memcpy(header.Magic, KeyFileMagic, sizeof KeyFileMagic);
    header.HasPassword = password.isEmpty() ? 0 : 1;
    std::memcpy(header.Tag, KeyFileTag, sizeof KeyFileTag);
    header.HasRecords = count > 0 ? 1 : 0;
    const Keystream stream(key);
    std::vector<std::uint8_t> chunk(kChunkBytes);
    PasswordRecord r;
    WipeOnExit wipeRecord(&r, sizeof r);
    if (count == 0) {
        setDigest(header, HexToBytes(EmptyBlockDigest));
    } else {
        // The header's digest is that of record 1's plain bytes.
        if (!record(1, r)) return StoreCode::Failure;
        Digest d;
        if (!GetDigest(&r, sizeof r, d)) return StoreCode::Failure;
        setDigest(header, d);
    }
    const std::int64_t blocks = std::max(count, 1);
    return session.replace(
        BlockOffset(blocks + 1),
        [&](File &out) {
            if (!out.writeAt(0, &header, sizeof header)) return false;
            if (count == 0) {
                const RecordBlock empty = emptyBlock(key);
                return hookAllows(0) && out.writeAt(HeaderSize, empty.data(), empty.size());
            }
            for (std::int64_t first = 1; first <= blocks; first += kChunkBlocks) {
                const std::int64_t n = std::min(kChunkBlocks, blocks - first + 1);
                for (std::int64_t i = 0; i < n; ++i) {
                    if (!record(static_cast<int>(first + i), r)) return false;
                    stream.applyTo(&r, chunk.data() + i * static_cast<std::int64_t>(RecordSize), RecordSize);
                }
                if (!hookAllows(first - 1) ||
                    !out.writeAt(BlockOffset(first), chunk.data(), static_cast<std::size_t>(n) * RecordSize))
                    return false;
            }
            return true;
        },
        session.exists() ? -1 : 0600);
}

}  // namespace

StoreResult CreateKeyFile(const QString &path) { return createKeyFile(KeyFileTarget(path, {})); }

StoreResult CreateKeyFile(const OutputLocation &target) {
    return createKeyFile(KeyFileTarget::NewFile(target));
}

StoreResult WriteKeyFile(const QString &path, const QString &password, int count,
                         const std::function<bool(int, PasswordRecord &)> &record) {
    return writeKeyFile(KeyFileTarget(path, {}), password, count, record);
}

StoreResult WriteKeyFile(const OutputLocation &target, const QString &password, int count,
                         const std::function<bool(int, PasswordRecord &)> &record) {
    return writeKeyFile(KeyFileTarget::NewFile(target), password, count, record);
}

RecordAppender::RecordAppender(const KeyFileTarget &target) {
    if (target.sealed) {
        sealedTarget_ = std::make_unique<KeyFileTarget>(target);
        sealedBatch_ = std::make_unique<SealedRecords>();
    } else {
        session_ = std::make_unique<WriteSession>(target);
    }
}

RecordAppender::~RecordAppender() {
    if (!finished_) (void)finish();
}

StoreResult RecordAppender::begin() {
    if (sealedTarget_) {
        // The file is checked now (it opens under the key) and written whole at the end.
        SealedRecords now;
        const StoreResult rc = ReadSealedRecords(*sealedTarget_, now);
        if (!rc.ok()) finished_ = true;
        sealedStart_ = now.count();
        return rc;
    }
    const StoreResult rc = session_->begin();
    if (rc != StoreCode::Ok) {
        finished_ = true;
        session_.reset();
        return rc;
    }
    startLength_ = end_ = reserved_ = session_->shape().dataLength();
    stream_ = std::make_unique<Keystream>(session_->key());
    return StoreCode::Ok;
}

bool RecordAppender::reserveRoom(std::int64_t offset) {
    if (offset + static_cast<std::int64_t>(RecordSize) <= reserved_) return true;
    // The records the batch is expected to bring, in one step; else (or where
    // there is no room for them) as many records ahead as the batch has taken,
    // up to 256 (about 1 MB): a single append reserves exactly its record.
    // Where there is no room for that many, the record alone may still fit.
    const auto record = static_cast<std::int64_t>(RecordSize);
    File &f = session_->file();
    const std::int64_t tries[] = {expected_ - appended_, std::clamp<std::int64_t>(appended_, 1, 256), 1};
    std::int64_t from = offset;  // where the room reserved so far ends
    for (std::int64_t ahead : tries) {
        if (ahead < 1) continue;
        const std::int64_t room = ahead == 1 ? record : std::min(ahead * record, MaxKeyFileSize - offset);
        if (ahead > 1 && room <= record) continue;
        if (f.reserve(from, offset + room - from)) {
            reserved_ = offset + room;
            return true;
        }
        // A reservation the disk had no room for may have taken what room
        // there was (file systems keep what they allocated before they ran
        // out): cutting the file at its length gives it back, with the room
        // reserved before, which the next try takes again from there.
        const int error = LastSystemError();
        f.truncate(end_);
        SetLastSystemError(error);
        reserved_ = from = end_;
        expected_ = 0;  // the rest of the batch reserves in steps
        if (ahead == 1) return false;
    }
    return false;
}

bool RecordAppender::writeGroup() {
    if (waiting_ == 0) return true;
    const auto records = static_cast<std::int64_t>(waiting_ / RecordSize);
    const bool written =
        AppendBlocks(session_->file(), end_, group_.get(), static_cast<std::size_t>(records));
    waiting_ = 0;  // enciphered bytes: nothing to wipe
    if (written) {
        end_ += records * static_cast<std::int64_t>(RecordSize);
        return true;
    }
    // The group is not in the file (AppendBlocks cut it back).
    appended_ -= static_cast<int>(records);
    return false;
}

StoreResult RecordAppender::replaceEmptyBlock(const PasswordRecord &record) {
    // The record takes the place of the empty block, and the header takes the
    // digest of its plain bytes and the records flag.
    RecordBlock block;
    WipeOnExit wipe(block.data(), block.size());
    RecordToBlock(record, block);
    Digest digest;
    if (!GetDigest(block.data(), block.size(), digest)) return StoreCode::Failure;
    stream_->apply(block.data(), block.size());
    KeyFileHeader header = session_->header();
    setDigest(header, digest);
    header.HasRecords = 1;
    std::vector<std::uint8_t> image(MinKeyFileSize);
    std::memcpy(image.data(), &header, sizeof header);
    std::memcpy(image.data() + HeaderSize, block.data(), block.size());
    std::vector<std::uint8_t> empty(MinKeyFileSize);
    if (!session_->file().readAt(0, empty.data(), empty.size())) return StoreCode::Failure;
    const StoreResult rc = session_->replace(
        MinKeyFileSize, [&](File &out) { return out.writeAt(0, image.data(), image.size()); });
    if (rc != StoreCode::Ok && rc != StoreCode::NotFlushed) return rc;
    notFlushed_ = rc == StoreCode::NotFlushed;
    emptyImage_ = std::move(empty);
    return StoreCode::Ok;
}

StoreResult RecordAppender::append(const PasswordRecord &record) {
    if (sealedTarget_ && !finished_) {
        if (sealedStart_ + appended_ >= SealedMaxRecords) return StoreResult(StoreCode::SizeLimit, 0);
        sealedBatch_->append(record);
        ++appended_;
        return StoreCode::Ok;
    }
    if (!session_ || finished_) return StoreCode::Failure;
    ClearLastSystemError();

    if (appended_ == 0 && session_->header().HasRecords == 0 && emptyImage_.empty()) {
        if (const StoreResult rc = replaceEmptyBlock(record); !rc.ok()) return rc;
        ++appended_;
        return StoreCode::Ok;
    }

    const std::int64_t at = end_ + static_cast<std::int64_t>(waiting_);
    if (at + static_cast<std::int64_t>(RecordSize) >= MaxKeyFileSize) return StoreCode::SizeLimit;
    // Room first, so that a full disk refuses the record before any of it is
    // written.
    if (!reserveRoom(at)) return StoreCode::Failure;
    // The record is enciphered where it waits: the image is its block's bytes.
    if (!group_) group_.reset(new std::uint8_t[kGroupBlocks * RecordSize]);
    std::uint8_t *block = group_.get() + waiting_;
    stream_->applyTo(&record, block, RecordSize);
    waiting_ += RecordSize;
    ++appended_;
    if (waiting_ < kGroupBlocks * RecordSize) return StoreCode::Ok;
    return writeGroup() ? StoreCode::Ok : StoreCode::Failure;
}

StoreResult RecordAppender::finish() {
    if (finished_) return StoreCode::Ok;
    finished_ = true;
    if (sealedTarget_) {
        if (appended_ == 0) return StoreCode::Ok;
        const StoreResult rc = SealedAppend(*sealedTarget_, *sealedBatch_);
        if (!rc.made()) appended_ = 0;
        return rc;
    }
    StoreResult rc = StoreCode::Ok;
    if (session_) {
        File &f = session_->file();
        if (!writeGroup() || (end_ > startLength_ && !f.dataSync())) {
            rc = StoreCode::Failure;
        } else if (appended_ > 0 && session_->checkStillNamed() != StoreCode::Ok) {
            // Moved or replaced meanwhile: the records went into a file the
            // name no longer names. They come out again.
            rc = StoreCode::Changed;
        }
        if (!rc.ok()) {
            undo();  // rc keeps the error that made it fail
            appended_ = 0;
        } else {
            if (reserved_ > end_ || end_ > startLength_) {
                // Room reserved ahead and not used goes back (cutting a file at its
                // length frees what was reserved past it), and so does what an
                // earlier batch, killed before its end, left reserved; a failure
                // costs only room.
                f.truncate(end_);
                ClearLastSystemError();
            }
            if (notFlushed_) rc = StoreCode::NotFlushed;
        }
    }
    session_.reset();  // the lock goes (a hold goes back to shared)
    stream_.reset();
    return rc;
}

bool RecordAppender::undo() {
    File &f = session_->file();
    bool ok = f.truncate(startLength_) && f.dataSync();
    if (!emptyImage_.empty()) {
        // The file was new with the first record: the empty one goes back.
        const StoreResult rc = session_->replace(MinKeyFileSize, [&](File &out) {
            return out.writeAt(0, emptyImage_.data(), emptyImage_.size());
        });
        ok = ok && (rc == StoreCode::Ok || rc == StoreCode::NotFlushed);
    }
    return ok;
}

StoreResult AppendRecord(const KeyFileTarget &target, const PasswordRecord &record) {
    if (target.sealed) {
        SealedRecords one;
        one.append(record);
        return SealedAppend(target, one);
    }
    RecordAppender appender(target);
    if (const StoreResult rc = appender.begin(); !rc.ok()) return rc;
    if (const StoreResult rc = appender.append(record); !rc.ok()) return rc;
    return appender.finish();
}

StoreResult RewriteRecord(const KeyFileTarget &target, int n, const PasswordRecord &record) {
    if (target.sealed) return SealedRewrite(target, n, record);
    WriteSession session(target);
    if (const StoreResult rc = session.begin(); !rc.ok()) return rc;
    if (n < 1 || n > session.records()) return StoreCode::Changed;  // not the file the caller knows
    RecordBlock block;
    Digest digest;
    if (!sealRecord(record, target.key, block, digest)) return StoreCode::Failure;
    KeyFileHeader header = session.header();
    if (n == 1) setDigest(header, digest);
    // A block written over in place could be cut short half old, half new: the
    // record goes into a copy of the file that takes its place.
    File &f = session.file();
    const std::int64_t blocks = session.blocks();
    return session.replace(BlockOffset(blocks + 1), [&](File &out) {
        std::int64_t at = 1;
        if (!out.writeAt(0, &header, sizeof header) || !copyBlocks(f, out, 1, n - 1, at)) return false;
        if (!hookAllows(at - 1) || !out.writeAt(BlockOffset(at), block.data(), block.size())) return false;
        ++at;
        return copyBlocks(f, out, n + 1, blocks, at);
    });
}

StoreResult DeleteRecord(const KeyFileTarget &target, int n) { return DeleteRecords(target, {n}); }

StoreResult DeleteRecords(const KeyFileTarget &target, std::vector<int> numbers) {
    if (target.sealed) return SealedDelete(target, std::move(numbers));
    WriteSession session(target);
    if (const StoreResult rc = session.begin(); !rc.ok()) return rc;
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    if (numbers.empty()) return StoreCode::Ok;
    const std::int64_t blocks = session.blocks();
    if (numbers.front() < 1) return StoreCode::Failure;
    if (numbers.back() > blocks) return StoreCode::Changed;  // not the file the caller knows
    const std::int64_t gone = static_cast<std::int64_t>(numbers.size());
    File &f = session.file();

    if (numbers.front() == blocks - gone + 1 && gone < blocks) {
        // Only records at the end: cutting the file is all there is to do, and
        // a cut is one step. The name is looked at right before and after it.
        if (const StoreResult rc = session.checkStillNamed(); !rc.ok()) return rc;
        if (!f.truncate(BlockOffset(blocks - gone + 1))) return StoreCode::Failure;
        const bool flushed = f.dataSync();
        if (const StoreResult rc = session.checkStillNamed(); !rc.ok()) return rc;
        return flushed ? StoreCode::Ok : StoreCode::NotFlushed;
    }

    KeyFileHeader header = session.header();
    const auto runs = keptRuns(numbers, blocks);
    const std::int64_t kept = blocks - gone;
    if (kept == 0) {
        // Every record: the file goes back to its empty shape under the same key,
        // so that its block 1 still proves the password.
        setDigest(header, HexToBytes(EmptyBlockDigest));
        header.HasRecords = 0;
        const RecordBlock empty = emptyBlock(target.key);
        return session.replace(MinKeyFileSize, [&](File &out) {
            return out.writeAt(0, &header, sizeof header) && hookAllows(0) &&
                   out.writeAt(HeaderSize, empty.data(), empty.size());
        });
    }
    if (numbers.front() == 1) {
        // The first record that stays becomes record 1: the header takes the
        // digest of its plain bytes.
        RecordBlock block;
        WipeOnExit wipe(block.data(), block.size());
        if (!f.readAt(BlockOffset(runs.front().first), block.data(), block.size())) return StoreCode::Failure;
        Keystream(target.key).apply(block.data(), block.size());
        Digest d;
        if (!GetDigest(block.data(), block.size(), d)) return StoreCode::Failure;
        setDigest(header, d);
    }
    return session.replace(BlockOffset(kept + 1), [&](File &out) {
        // The blocks are copied still enciphered.
        if (!out.writeAt(0, &header, sizeof header)) return false;
        std::int64_t at = 1;
        for (const auto &[from, to] : runs)
            if (!copyBlocks(f, out, from, to, at)) return false;
        return true;
    });
}

StoreResult ChangeKeyPassword(const KeyFileTarget &target, const QString &newPassword, QString &newKey) {
    if (target.sealed) {
        const StoreResult rc = SealedChangePassword(target, newPassword);
        if (rc.made()) newKey = SealedKeyMarker;
        return rc;
    }
    const QString nextKey = GetKeyDigest(newPassword);
    if (nextKey.isEmpty()) return StoreCode::Failure;
    WriteSession session(target);
    if (const StoreResult rc = session.begin(); !rc.ok()) return rc;
    KeyFileHeader header = session.header();
    header.HasPassword = newPassword.isEmpty() ? 0 : 1;
    const std::int64_t length = session.shape().dataLength();
    File &f = session.file();

    // One stream that turns a block under the old key into the same block under
    // the new one; FirstBlockDigest and HasRecords stay, the plain bytes being
    // the same under any key.
    Keystream rekey(target.key);
    rekey.mix(Keystream(nextKey));
    std::vector<std::uint8_t> chunk(kChunkBytes);
    const StoreResult rc = session.replace(length, [&](File &out) {
        if (!out.writeAt(0, &header, sizeof header)) return false;
        std::int64_t blockIndex = 0;
        for (std::int64_t offset = BlockOffset(1); offset < length; offset += kChunkBytes) {
            const std::size_t bytes =
                static_cast<std::size_t>(std::min<std::int64_t>(kChunkBytes, length - offset));
            if (!f.readAt(offset, chunk.data(), bytes)) return false;
            rekey.applyBlocks(chunk.data(), RecordSize, bytes / RecordSize);
            if (!hookAllows(blockIndex) || !out.writeAt(offset, chunk.data(), bytes)) return false;
            blockIndex += kChunkBlocks;
        }
        return true;
    });
    if (rc == StoreCode::Ok || rc == StoreCode::NotFlushed) newKey = nextKey;
    return rc;
}

StoreResult RepairKeyFile(const KeyFileTarget &target, std::int64_t *bytes) {
    if (target.sealed) {
        // A sealed file is only ever written whole: there is nothing to cut.
        if (bytes) *bytes = 0;
        return SealedCheck(target);
    }
    WriteSession session(target);
    if (const StoreResult rc = session.begin(true); !rc.ok()) return rc;
    // begin() has cut what there was to cut.
    if (bytes) *bytes = session.cutBytes();
    return session.cutFlushed() ? StoreCode::Ok : StoreCode::NotFlushed;
}

StoreResult AppendRecord(const QString &path, const QString &key, const PasswordRecord &record) {
    return AppendRecord(KeyFileTarget(path, key), record);
}

StoreResult RewriteRecord(const QString &path, const QString &key, int n, const PasswordRecord &record) {
    return RewriteRecord(KeyFileTarget(path, key), n, record);
}

StoreResult DeleteRecord(const QString &path, const QString &key, int n) {
    return DeleteRecord(KeyFileTarget(path, key), n);
}

StoreResult ChangeKeyPassword(const QString &path, const QString &key, const QString &newPassword,
                              QString &newKey) {
    const StoreResult rc = ChangeKeyPassword(KeyFileTarget(path, key), newPassword, newKey);
    return rc == StoreCode::Ok || rc == StoreCode::NotFlushed ? StoreCode::Ok : StoreCode::Failure;
}

// ---- file tests ----

bool TruncateFile(const QString &path, std::uint32_t length) {
    File f;
    return f.open(path, File::ReadWriteCreate) && f.truncate(length) && f.closeChecked();
}

bool FileExists(const QString &path) {
    // A regular file: folders, FIFOs and devices are no files to read or write.
    const std::uint32_t a = GetFileAttributes(path);
    return a != InvalidFileAttributes && !(a & (FileAttributeDirectory | FileAttributeDevice));
}

bool ClearFileAttributes(const QString &path, std::uint32_t mask) {
    const std::uint32_t a = GetFileAttributes(path);
    if (a == InvalidFileAttributes) return false;
    if ((a & mask) == 0) return true;
    SetFileAttributes(path, a & ~mask);
    const std::uint32_t after = GetFileAttributes(path);
    return after != InvalidFileAttributes && (after & mask & FileAttributeReadOnly) == 0;
}

std::int64_t GetFileLength(const QString &path) {
    struct stat st;
    if (::stat(NativePath(path).constData(), &st) != 0) {
        SetLastSystemError(errno);
        return FileLengthUnknown;
    }
    if (!S_ISREG(st.st_mode)) {
        SetLastSystemError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return FileLengthUnknown;
    }
    if (st.st_size >= MaxKeyFileSize) return FileTooLong;
    return st.st_size;
}

}  // namespace vc
