#include "store/keyfile.h"

#include "platform/fileio.h"
#include "store/crypto.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vc {
namespace {

// Blocks moved per read and write: no operation holds more of the file than this.
constexpr std::int64_t kChunkBlocks = 10;
constexpr std::size_t kChunkBytes = kChunkBlocks * RecordSize;  // 41,160

StoreWriteHook g_writeHook = nullptr;
StoreWriteHook g_readHook = nullptr;

bool hookAllows(std::int64_t blockIndex) {
    if (g_writeHook && !g_writeHook(blockIndex)) {
        SetLastSystemError(ENOSPC);
        return false;
    }
    return true;
}

// Clears the read-only bit of a file for the length of one write and puts the
// attributes back on every path out.
class WritableForNow {
public:
    explicit WritableForNow(const QString &path) : path_(path) {
        attributes_ = GetFileAttributes(path);
        if (attributes_ != InvalidFileAttributes && (attributes_ & FileAttributeReadOnly))
            cleared_ = ClearFileAttributes(path, FileAttributeReadOnly);
    }
    ~WritableForNow() {
        if (cleared_) SetFileAttributes(path_, attributes_);
    }
    WritableForNow(const WritableForNow &) = delete;
    WritableForNow &operator=(const WritableForNow &) = delete;

private:
    QString path_;
    std::uint32_t attributes_ = InvalidFileAttributes;
    bool cleared_ = false;
};

// A replacement for a key file, written next to it and put in its place only when
// it is complete and on disk. Dropped unfinished, it is removed again.
class Replacement {
public:
    explicit Replacement(const QString &path) : target_(ResolvedPath(path)) {}
    ~Replacement() {
        if (!tempPath_.isEmpty()) {
            file_.close();
            RemoveFile(tempPath_);
        }
    }
    Replacement(const Replacement &) = delete;
    Replacement &operator=(const Replacement &) = delete;

    bool create() { return file_.createTempNextTo(target_, tempPath_); }
    File &file() { return file_; }

    // Gives the copy the permissions of the file it replaces, makes it durable and
    // puts it in the file's place.
    bool commit() {
        const int mode = FileMode(target_);
        if (mode < 0 || !file_.setMode(static_cast<mode_t>(mode)) || !file_.sync() || !file_.closeChecked())
            return false;
        if (!ReplaceFile(tempPath_, target_)) return false;
        tempPath_.clear();
        return true;
    }

private:
    QString target_;
    QString tempPath_;
    File file_;
};

bool readHeader(File &f, KeyFileHeader &header) { return f.readAt(0, &header, sizeof header); }

// The checks and the password test shared by every way of opening a key file.
// On success f is open on the file and positioned data are in header, key, length.
int openChecked(const QString &path, ReadKeyFileHost &host, File &f, KeyFileHeader &header, QString &key,
                std::int64_t &length) {
    ClearLastSystemError();
    if (!FileExists(path)) return StoreNotFound;
    length = GetFileLength(path);
    if (length == StoreFailure) return StoreFailure;
    if (length == -1) return StoreTooLarge;
    const int valid = ValidateKeyFile(path);
    if (valid != StoreOk) return valid;
    const int flag = ReadPasswordFlag(path);
    if (flag == StoreFailure) return StoreFailure;

    QString password;
    if (flag != 0 && !host.askPassword(path, password)) {
        WipeString(password);
        return StoreCancelled;
    }
    QString candidate = GetKeyDigest(password);
    WipeString(password);
    if (candidate.isEmpty()) return StoreFailure;

    RecordBlock block;
    if (!f.open(path, File::ReadOnly) || !readHeader(f, header) ||
        !f.readAt(HeaderSize, block.data(), block.size()))
        return StoreFailure;
    Keystream(candidate).apply(block.data(), block.size());
    const QString d = GetDigestHex(block.data(), block.size());
    std::memset(block.data(), 0, block.size());
    if (d.isEmpty()) return StoreFailure;
    const Digest expected = [&] {
        Digest e;
        std::memcpy(e.data(), header.FirstBlockDigest, e.size());
        return e;
    }();
    if (d != BytesToHex(expected)) return flag != 0 ? StoreWrongPassword : StoreDamaged;
    key = candidate;
    return StoreOk;
}

// Enciphers a record image under the key and gives the digest of its plain bytes.
bool sealRecord(const PasswordRecord &record, const QString &key, RecordBlock &block, Digest &plainDigest) {
    RecordToBlock(record, block);
    if (!GetDigest(block.data(), block.size(), plainDigest)) return false;
    Keystream(key).apply(block.data(), block.size());
    return true;
}

}  // namespace

void SetStoreWriteHook(StoreWriteHook hook) { g_writeHook = hook; }
void SetStoreReadHook(StoreWriteHook hook) { g_readHook = hook; }

int OpenKeyFile(const QString &path, ReadKeyFileHost &host, QString &key) {
    File f;
    KeyFileHeader header;
    std::int64_t length = 0;
    return openChecked(path, host, f, header, key, length);
}

int ReadKeyFile(const QString &path, ReadKeyFileHost &host, QString &key) {
    File f;
    KeyFileHeader header;
    std::int64_t length = 0;
    QString candidate;
    const int rc = openChecked(path, host, f, header, candidate, length);
    if (rc != StoreOk) return rc;

    host.beginRecords();
    if (header.HasRecords != 0) {
        const Keystream stream(candidate);
        // Blocks are read ten at a time straight into record images and deciphered
        // in place: the record image and the block's plain bytes are the same.
        std::vector<PasswordRecord> chunk(kChunkBlocks);
        const std::int64_t blocks = (length - static_cast<std::int64_t>(HeaderSize)) / RecordSize;
        int n = 0;
        for (std::int64_t first = 0; first < blocks; first += kChunkBlocks) {
            const std::int64_t count = std::min(kChunkBlocks, blocks - first);
            auto *bytes = reinterpret_cast<std::uint8_t *>(chunk.data());
            if ((g_readHook && !g_readHook(first)) ||
                !f.readAt(BlockOffset(first + 1), bytes, static_cast<std::size_t>(count) * RecordSize))
                return StoreFailure;
            stream.applyBlocks(bytes, RecordSize, static_cast<std::size_t>(count));
            for (std::int64_t b = 0; b < count; ++b) host.addRecord(++n, chunk[b]);
        }
        std::memset(static_cast<void *>(chunk.data()), 0, chunk.size() * sizeof(PasswordRecord));
        host.endRecords();
    }
    key = candidate;
    return StoreOk;
}

int ValidateKeyFile(const QString &path) {
    const std::int64_t length = GetFileLength(path);
    if (length < MinKeyFileSize) return StoreNotAKeyFile;
    File f;
    KeyFileHeader header;
    if (!f.open(path, File::ReadOnly) || !readHeader(f, header)) return StoreFailure;
    if (std::memcmp(header.Magic, KeyFileMagic, sizeof KeyFileMagic) != 0) return StoreNotAKeyFile;
    if (std::memcmp(header.Tag, KeyFileTag, sizeof KeyFileTag) != 0) return StoreNotAKeyFile;
    if ((length - MinKeyFileSize) % static_cast<std::int64_t>(RecordSize) != 0) return StoreDamaged;
    return StoreOk;
}

int ReadPasswordFlag(const QString &path) {
    File f;
    std::uint8_t flag = 0;
    if (!f.open(path, File::ReadOnly) || !f.readAt(offsetof(KeyFileHeader, HasPassword), &flag, 1))
        return StoreFailure;
    return flag;
}

int CreateKeyFile(const QString &path) {
    ClearLastSystemError();
    File f;
    if (FileExists(path)) {
        // Empty the existing file first; one that cannot be opened for writing fails.
        if (!f.open(path, File::ReadWrite) || !f.truncate(0) || !f.closeChecked()) return StoreFailure;
    }
    KeyFileHeader header{};
    std::memcpy(header.Magic, KeyFileMagic, sizeof KeyFileMagic);
    header.HasPassword = 0;
    const Digest empty = HexToBytes(EmptyBlockDigest);
    std::memcpy(header.FirstBlockDigest, empty.data(), empty.size());
    std::memcpy(header.Tag, KeyFileTag, sizeof KeyFileTag);
    header.HasRecords = 0;

    RecordBlock block{};
    Keystream(EmptyPasswordDigest).apply(block.data(), block.size());

    if (!f.open(path, File::ReadWriteCreate) || !f.writeAt(0, &header, sizeof header) ||
        !f.writeAt(HeaderSize, block.data(), block.size()) || !f.closeChecked())
        return StoreFailure;
    return StoreOk;
}

namespace {
// Writes one record in place: the file must exist, is made writable for the
// write, and gets the record enciphered under the key; place() puts the block
// (and the header digest of its plain bytes) where it belongs.
template <typename Place>
int writeRecordInPlace(const QString &path, const QString &key, const PasswordRecord &record, Place place) {
    ClearLastSystemError();
    if (!FileExists(path)) return StoreNotFound;
    WritableForNow writable(path);
    RecordBlock block;
    Digest digest;
    if (!sealRecord(record, key, block, digest)) return StoreFailure;
    File f;
    if (!f.open(path, File::ReadWrite) || !place(f, block, digest) || !f.closeChecked()) return StoreFailure;
    return StoreOk;
}

bool writeFirstBlockDigest(File &f, const Digest &digest) {
    return f.writeAt(offsetof(KeyFileHeader, FirstBlockDigest), digest.data(), digest.size());
}
}  // namespace

int AppendRecord(const QString &path, const QString &key, const PasswordRecord &record) {
    return writeRecordInPlace(path, key, record, [](File &f, const RecordBlock &block, const Digest &digest) {
        std::uint8_t hasRecords = 0;
        if (!f.readAt(offsetof(KeyFileHeader, HasRecords), &hasRecords, 1)) return false;
        if (hasRecords != 0) {
            const std::int64_t end = f.size();
            return end >= 0 && f.writeAt(end, block.data(), block.size());
        }
        // The first record takes the place of the empty block.
        const std::uint8_t one = 1;
        return f.writeAt(offsetof(KeyFileHeader, HasRecords), &one, 1) && writeFirstBlockDigest(f, digest) &&
               f.writeAt(HeaderSize, block.data(), block.size());
    });
}

int RewriteRecord(const QString &path, const QString &key, int n, const PasswordRecord &record) {
    return writeRecordInPlace(path, key, record,
                              [n](File &f, const RecordBlock &block, const Digest &digest) {
                                  return (n != 1 || writeFirstBlockDigest(f, digest)) &&
                                         f.writeAt(BlockOffset(n), block.data(), block.size());
                              });
}

bool DeleteRecord(const QString &path, const QString &key, int n) {
    ClearLastSystemError();
    if (!FileExists(path)) return false;

    File source;
    KeyFileHeader header;
    if (!source.open(path, File::ReadOnly) || !readHeader(source, header)) return false;
    const std::int64_t length = source.size();
    if (length < MinKeyFileSize) return false;
    const std::int64_t count = (length - static_cast<std::int64_t>(HeaderSize)) / RecordSize;
    if (n < 1 || n > count) return false;

    if (count != 1 && n == count) {
        // The last record: cutting the file is all there is to do.
        source.close();
        WritableForNow writable(path);
        return TruncateFile(path, static_cast<std::uint32_t>(length - RecordSize));
    }

    const Keystream stream(key);
    std::vector<std::uint8_t> chunk(kChunkBytes);
    if (count == 1) {
        // The only record: the file goes back to its empty shape under the same key.
        const Digest empty = HexToBytes(EmptyBlockDigest);
        std::memcpy(header.FirstBlockDigest, empty.data(), empty.size());
        header.HasRecords = 0;
    } else if (n == 1) {
        // Record 2 becomes record 1: the header takes the digest of its plain bytes.
        if (!source.readAt(BlockOffset(2), chunk.data(), RecordSize)) return false;
        stream.apply(chunk.data(), RecordSize);
        Digest d;
        const bool ok = GetDigest(chunk.data(), RecordSize, d);
        std::fill(chunk.begin(), chunk.end(), 0);
        if (!ok) return false;
        std::memcpy(header.FirstBlockDigest, d.data(), d.size());
    }

    Replacement target(path);
    if (!target.create()) return false;
    File &out = target.file();
    if (!out.writeAt(0, &header, sizeof header)) return false;

    if (count == 1) {
        stream.apply(chunk.data(), RecordSize);  // the empty block, enciphered
        if (!hookAllows(0) || !out.writeAt(HeaderSize, chunk.data(), RecordSize)) return false;
    } else {
        // Copy every block but n, at most ten at a time, still enciphered.
        std::int64_t written = 0;
        auto copyRange = [&](std::int64_t from, std::int64_t to) {  // blocks [from, to]
            for (std::int64_t first = from; first <= to; first += kChunkBlocks) {
                const std::int64_t blocks = std::min(kChunkBlocks, to - first + 1);
                const std::size_t bytes = static_cast<std::size_t>(blocks) * RecordSize;
                if (!source.readAt(BlockOffset(first), chunk.data(), bytes) || !hookAllows(written) ||
                    !out.writeAt(BlockOffset(written + 1), chunk.data(), bytes))
                    return false;
                written += blocks;
            }
            return true;
        };
        if (!copyRange(1, n - 1) || !copyRange(n + 1, count)) return false;
    }
    source.close();
    return target.commit();
}

int ChangeKeyPassword(const QString &path, const QString &key, const QString &newPassword, QString &newKey) {
    ClearLastSystemError();
    if (!FileExists(path)) return StoreFailure;
    const QString nextKey = GetKeyDigest(newPassword);
    if (nextKey.isEmpty()) return StoreFailure;

    File source;
    KeyFileHeader header;
    if (!source.open(path, File::ReadOnly) || !readHeader(source, header)) return StoreFailure;
    const std::int64_t length = source.size();
    if (length < static_cast<std::int64_t>(HeaderSize)) return StoreFailure;
    header.HasPassword = newPassword.isEmpty() ? 0 : 1;

    Replacement target(path);
    if (!target.create()) return StoreFailure;
    File &out = target.file();
    if (!out.writeAt(0, &header, sizeof header)) return StoreFailure;

    const Keystream oldStream(key);
    const Keystream newStream(nextKey);
    std::vector<std::uint8_t> chunk(kChunkBytes);
    std::int64_t blockIndex = 0;
    for (std::int64_t offset = HeaderSize; offset < length; offset += kChunkBytes) {
        const std::size_t bytes =
            static_cast<std::size_t>(std::min<std::int64_t>(kChunkBytes, length - offset));
        if (!source.readAt(offset, chunk.data(), bytes)) return StoreFailure;
        for (std::size_t at = 0; at < bytes; at += RecordSize) {
            const std::size_t size = std::min(RecordSize, bytes - at);
            oldStream.apply(chunk.data() + at, size);
            newStream.apply(chunk.data() + at, size);
        }
        if (!hookAllows(blockIndex) || !out.writeAt(offset, chunk.data(), bytes)) return StoreFailure;
        blockIndex += kChunkBlocks;
    }
    source.close();
    if (!target.commit()) return StoreFailure;
    newKey = nextKey;
    return StoreOk;
}

int ReadRecord(const QString &path, const QString &key, int n, PasswordRecord &record) {
    ClearLastSystemError();
    if (!FileExists(path)) return StoreNotFound;
    File f;
    RecordBlock block;
    if (!f.open(path, File::ReadOnly)) return StoreFailure;
    const std::int64_t length = f.size();
    if (n < 1 || BlockOffset(n) + static_cast<std::int64_t>(RecordSize) > length ||
        !f.readAt(BlockOffset(n), block.data(), block.size()))
        return StoreFailure;
    Keystream(key).apply(block.data(), block.size());
    BlockToRecord(block, record);
    std::fill(block.begin(), block.end(), 0);
    return StoreOk;
}

int RecordCount(const QString &path) {
    File f;
    KeyFileHeader header;
    if (!f.open(path, File::ReadOnly) || !readHeader(f, header)) return StoreFailure;
    const std::int64_t length = f.size();
    if (length < MinKeyFileSize) return StoreFailure;
    if (header.HasRecords == 0) return 0;
    return static_cast<int>((length - static_cast<std::int64_t>(HeaderSize)) / RecordSize);
}

bool TruncateFile(const QString &path, std::uint32_t length) {
    File f;
    return f.open(path, File::ReadWriteCreate) && f.truncate(length) && f.closeChecked();
}

bool FileExists(const QString &path) {
    const std::uint32_t a = GetFileAttributes(path);
    return a != InvalidFileAttributes && !(a & FileAttributeDirectory);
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
    File f;
    if (!f.open(path, File::ReadOnly)) return StoreFailure;
    const std::int64_t size = f.size();
    if (size < 0) return StoreFailure;
    if (size >= MaxKeyFileSize) return -1;
    return size;
}

}  // namespace vc
