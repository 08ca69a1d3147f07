#include "store/sealedfile.h"

#include "store/crypto.h"
#include "store/writesession.h"

#include <sodium.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

namespace vc {
namespace {

static_assert(crypto_secretstream_xchacha20poly1305_HEADERBYTES == SealedStreamHeaderSize);
static_assert(crypto_secretstream_xchacha20poly1305_ABYTES == SealedChunkOverhead);
static_assert(crypto_secretstream_xchacha20poly1305_KEYBYTES == SealedKeySize);
static_assert(crypto_pwhash_SALTBYTES == SealedSaltSize);
static_assert(MaxPackedRecordSize == 4126);

// A result whose words are ours: no system error goes with it.
StoreResult ours(StoreCode code) { return {code, 0}; }

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

SealedCost g_testCost;

void putU32(std::uint8_t *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void putU64(std::uint8_t *p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t getU32(const std::uint8_t *p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
std::uint64_t getU64(const std::uint8_t *p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

std::uint64_t physicalMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return SealedMaximumMemory;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

// Appends a text field: its units up to the terminator, counted.
template <std::size_t N>
void packText(SecretBytes &out, const char16_t (&field)[N]) {
    const std::size_t n = static_cast<std::size_t>(std::find(field, field + N, u'\0') - field);
    const std::size_t at = out.size();
    out.resize(at + 2 + 2 * n);
    out[at] = static_cast<std::uint8_t>(n);
    out[at + 1] = static_cast<std::uint8_t>(n >> 8);
    std::memcpy(out.data() + at + 2, field, 2 * n);  // little-endian in memory already
}

// Reads a text field at p (at most end): false when it does not fit or holds a terminator.
template <std::size_t N>
bool unpackText(const std::uint8_t *&p, const std::uint8_t *end, char16_t (&field)[N]) {
    if (end - p < 2) return false;
    const std::size_t n = p[0] | (std::size_t(p[1]) << 8);
    p += 2;
    if (n > N || static_cast<std::size_t>(end - p) < 2 * n) return false;
    std::memcpy(field, p, 2 * n);
    p += 2 * n;
    if (std::find(field, field + n, u'\0') != field + n) return false;
    if (n < N) {
        field[n] = u'\0';
        std::fill(field + n + 1, field + N, u' ');
    }
    return true;
}

// The end of the packed record that starts at p, or nullptr when it is not one.
const std::uint8_t *skipRecord(const std::uint8_t *p, const std::uint8_t *end) {
    for (int field = 0; field < 5; ++field) {
        if (end - p < 2) return nullptr;
        const std::size_t n = p[0] | (std::size_t(p[1]) << 8);
        const std::size_t limit = field == 4 ? NotesFieldUnits : ShortFieldUnits;
        p += 2;
        if (n > limit || static_cast<std::size_t>(end - p) < 2 * n) return nullptr;
        for (std::size_t i = 0; i < n; ++i)
            if (p[2 * i] == 0 && p[2 * i + 1] == 0) return nullptr;
        p += 2 * n;
    }
    if (end - p < 20) return nullptr;
    return p + 20;
}

StoreResult readWhole(File &f, std::vector<std::uint8_t> &data) {
    const std::int64_t length = f.size();
    if (length < 0) return StoreCode::Failure;
    if (length >= MaxKeyFileSize) return ours(StoreCode::TooLarge);
    data.resize(static_cast<std::size_t>(length));
    return f.readAt(0, data.data(), data.size()) ? ours(StoreCode::Ok) : ours(StoreCode::Failure);
}

// The header of a file by an open descriptor, with the checks that come before
// the password is asked: magic, version, shape, length, cost.
StoreResult checkSealed(File &f, SealedHeader &header) {
    const std::int64_t length = f.size();
    if (length < 0) return StoreCode::Failure;
    if (length >= MaxKeyFileSize) return ours(StoreCode::TooLarge);
    std::uint8_t bytes[SealedHeaderSize];
    const std::size_t have = static_cast<std::size_t>(std::min<std::int64_t>(length, SealedHeaderSize));
    if (!f.readAt(0, bytes, have)) return StoreCode::Failure;
    if (const StoreResult rc = ParseSealedHeader(bytes, have, header); !rc.ok()) return rc;
    if (!SealedLengthFits(length)) return ours(StoreCode::Damaged);
    return CheckSealedCost(header.cost);
}

// Reads the file a write session holds and opens it under the target's key.
StoreResult openForWrite(WriteSession &session, const SealedKey &key, SealedRecords &records) {
    std::vector<std::uint8_t> data;
    if (const StoreResult rc = readWhole(session.file(), data); !rc.ok()) return rc;
    const StoreResult rc = OpenSealedBytes(data.data(), data.size(), key, records);
    return rc == StoreCode::WrongPassword ? ours(StoreCode::Changed) : rc;
}

// Puts a new sealed file of the records under the key in the session's place.
StoreResult replaceWith(WriteSession &session, const SealedRecords &records, const SealedKey &key,
                        int mode = -1) {
    std::vector<std::uint8_t> file;
    if (records.count() > SealedMaxRecords) return ours(StoreCode::SizeLimit);
    if (!SealRecords(records, key, file)) return ours(StoreCode::Failure);
    if (static_cast<std::int64_t>(file.size()) >= MaxKeyFileSize) return ours(StoreCode::SizeLimit);
    return session.replace(
        static_cast<std::int64_t>(file.size()),
        [&](File &out) { return out.writeAt(0, file.data(), file.size()); }, mode);
}

using Change = std::function<StoreResult(const SealedRecords &, SealedRecords &)>;

StoreResult changeSealed(const KeyFileTarget &target, const SealedKey &writeKey, const Change &change) {
    if (!target.sealed) return ours(StoreCode::Failure);
    WriteSession session(target, WriteSession::Check::SealedFile);
    if (const StoreResult rc = session.begin(); !rc.ok()) return rc;
    SealedRecords old, next;
    if (const StoreResult rc = openForWrite(session, *target.sealed, old); !rc.ok()) return rc;
    if (const StoreResult rc = change(old, next); !rc.ok()) return rc;
    return replaceWith(session, next, writeKey);
}

}  // namespace

// ---- cost ----

void SetSealedCostForTests(SealedCost cost) { g_testCost = cost; }

SealedCost CalibrateSealedCost() {
    if (g_testCost.passes != 0) return g_testCost;
    static std::once_flag once;
    static SealedCost chosen = SealedMinimumCost;
    std::call_once(once, [] {
        if (!sodiumReady()) return;
        // One pass over the least memory, timed; a pass costs about the same
        // per byte of memory, so the time of any cost follows from it.
        SecretBytes out(SealedKeySize);
        const std::uint8_t salt[SealedSaltSize] = {};
        QElapsedTimer timer;
        timer.start();
        if (crypto_pwhash(out.data(), out.size(), "calibrate", 9, salt, 1, SealedMinimumCost.memory,
                          crypto_pwhash_ALG_ARGON2ID13) != 0)
            return;
        const double perPass64 = std::max(1e-4, timer.nsecsElapsed() / 1e9);
        constexpr double target = 0.5;
        std::uint64_t memory = SealedMinimumCost.memory;
        // More memory first (up to 256 MiB, a quarter of what the machine has),
        // as long as the least passes still fit in the time; then more passes.
        const std::uint64_t memoryCap = std::min<std::uint64_t>(256ull << 20, physicalMemory() / 4);
        while (memory * 2 <= memoryCap &&
               SealedMinimumCost.passes * perPass64 * double(memory * 2) / double(SealedMinimumCost.memory) <=
                   target)
            memory *= 2;
        const double perPass = perPass64 * double(memory) / double(SealedMinimumCost.memory);
        const auto passes = static_cast<std::uint32_t>(std::lround(target / perPass));
        chosen = {std::clamp<std::uint32_t>(passes, SealedMinimumCost.passes, 64), memory};
    });
    return chosen;
}

StoreResult CheckSealedCost(const SealedCost &cost) {
    const std::uint64_t limit = std::min(SealedMaximumMemory, physicalMemory() / 2);
    if (cost.memory > limit || cost.passes > SealedMaximumPasses) {
        return StoreResult(StoreCode::Failure, ENOMEM);
    }
    return StoreCode::Ok;
}

// ---- header ----

void WriteSealedHeader(const SealedHeader &header, std::uint8_t (&out)[SealedHeaderSize]) {
    std::memcpy(out, SealedMagic, 8);
    out[8] = header.version;
    out[9] = header.algorithm;
    out[10] = out[11] = 0;
    putU32(out + 12, header.cost.passes);
    putU64(out + 16, header.cost.memory);
    std::memcpy(out + 24, header.salt.data(), SealedSaltSize);
    putU32(out + 40, header.chunkSize);
    std::memcpy(out + 44, header.stream.data(), SealedStreamHeaderSize);
}

StoreResult ParseSealedHeader(const std::uint8_t *data, std::size_t size, SealedHeader &header) {
    if (size < sizeof SealedMagic || std::memcmp(data, SealedMagic, sizeof SealedMagic) != 0)
        return ours(StoreCode::NotAKeyFile);
    if (size < SealedHeaderSize) return ours(StoreCode::Damaged);
    if (data[8] != SealedVersion) return ours(StoreCode::NotAKeyFile);
    header.version = data[8];
    header.algorithm = data[9];
    header.cost = {getU32(data + 12), getU64(data + 16)};
    std::memcpy(header.salt.data(), data + 24, SealedSaltSize);
    header.chunkSize = getU32(data + 40);
    std::memcpy(header.stream.data(), data + 44, SealedStreamHeaderSize);
    if (header.algorithm != SealedAlgArgon2id || data[10] != 0 || data[11] != 0 ||
        header.chunkSize != SealedChunkSize || header.cost.passes < crypto_pwhash_OPSLIMIT_MIN ||
        header.cost.memory < crypto_pwhash_MEMLIMIT_MIN)
        return ours(StoreCode::Damaged);
    return StoreCode::Ok;
}

bool SealedLengthFits(std::int64_t length) {
    const std::int64_t body = length - static_cast<std::int64_t>(SealedHeaderSize);
    return body > 0 && body % static_cast<std::int64_t>(SealedCipherChunkSize) == 0;
}

// ---- key ----

SealedKey::SealedKey() : key_(static_cast<std::uint8_t *>(AllocateSecret(SealedKeySize))) {}

SealedKey::~SealedKey() { FreeSecret(key_, SealedKeySize); }

StoreResult SealedKey::derive(const QString &password, const std::array<std::uint8_t, SealedSaltSize> &salt,
                              const SealedCost &cost) {
    if (!sodiumReady()) return ours(StoreCode::Failure);
    if (const StoreResult rc = CheckSealedCost(cost); !rc.ok()) return rc;
    QByteArray utf8 = password.toUtf8();
    const int rc = crypto_pwhash(key_, SealedKeySize, utf8.constData(),
                                 static_cast<unsigned long long>(utf8.size()), salt.data(), cost.passes,
                                 static_cast<std::size_t>(cost.memory), crypto_pwhash_ALG_ARGON2ID13);
    WipeBytes(utf8);
    if (rc != 0) {
        // crypto_pwhash fails only when it cannot have the memory.
        sodium_memzero(key_, SealedKeySize);
        return StoreResult(StoreCode::Failure, ENOMEM);
    }
    salt_ = salt;
    cost_ = cost;
    return StoreCode::Ok;
}

StoreResult SealedKey::deriveNew(const QString &password, const SealedCost &cost) {
    if (!sodiumReady()) return ours(StoreCode::Failure);
    std::array<std::uint8_t, SealedSaltSize> salt;
    randombytes_buf(salt.data(), salt.size());
    return derive(password, salt, cost);
}

bool SealedKey::matches(const QString &password) const {
    SealedKey other;
    return !password.isEmpty() && other.derive(password, salt_, cost_) == StoreCode::Ok &&
           sodium_memcmp(other.key_, key_, SealedKeySize) == 0;
}

void SealedKey::assign(const SealedKey &other) {
    std::memcpy(key_, other.key_, SealedKeySize);
    salt_ = other.salt_;
    cost_ = other.cost_;
}

// ---- records ----

void SealedRecords::get(int n, PasswordRecord &record) const {
    const std::uint8_t *p = bytes_.data() + offsets_[static_cast<std::size_t>(n - 1)];
    const std::uint8_t *end = bytes_.data() + bytes_.size();
    // The bytes were checked when they were read or packed.
    unpackText(p, end, record.Title);
    unpackText(p, end, record.Account);
    unpackText(p, end, record.Password);
    unpackText(p, end, record.URL);
    unpackText(p, end, record.Notes);
    record.Type = static_cast<std::int32_t>(getU32(p));
    record.Created = RecordTime::fromValue(getU64(p + 4));
    record.Modified = RecordTime::fromValue(getU64(p + 12));
}

void SealedRecords::append(const PasswordRecord &record) {
    if (bytes_.capacity() < bytes_.size() + MaxPackedRecordSize)
        bytes_.reserve(std::max(bytes_.size() * 2, bytes_.size() + 64 * MaxPackedRecordSize));
    offsets_.push_back(bytes_.size());
    packText(bytes_, record.Title);
    packText(bytes_, record.Account);
    packText(bytes_, record.Password);
    packText(bytes_, record.URL);
    packText(bytes_, record.Notes);
    const std::size_t at = bytes_.size();
    bytes_.resize(at + 20);
    putU32(bytes_.data() + at, static_cast<std::uint32_t>(record.Type));
    putU64(bytes_.data() + at + 4, record.Created.value());
    putU64(bytes_.data() + at + 12, record.Modified.value());
}

void SealedRecords::appendRange(const SealedRecords &other, int from, int to) {
    if (from > to) return;
    const std::size_t begin = other.offsets_[static_cast<std::size_t>(from - 1)];
    const std::size_t end =
        to == other.count() ? other.bytes_.size() : other.offsets_[static_cast<std::size_t>(to)];
    const std::size_t at = bytes_.size();
    if (bytes_.capacity() < at + (end - begin)) bytes_.reserve(at + (end - begin) + 64 * MaxPackedRecordSize);
    bytes_.resize(at + (end - begin));
    std::memcpy(bytes_.data() + at, other.bytes_.data() + begin, end - begin);
    offsets_.reserve(offsets_.size() + static_cast<std::size_t>(to - from + 1));
    for (int n = from; n <= to; ++n)
        offsets_.push_back(other.offsets_[static_cast<std::size_t>(n - 1)] - begin + at);
}

std::size_t SealedRecords::payloadSize() const {
    const std::size_t used = 4 + bytes_.size();
    return (used + SealedChunkSize - 1) / SealedChunkSize * SealedChunkSize;
}

void SealedRecords::payloadSlice(std::size_t offset, std::size_t size, std::uint8_t *out) const {
    std::uint8_t count[4];
    putU32(count, static_cast<std::uint32_t>(this->count()));
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t at = offset + i;
        if (at < 4) {
            out[i] = count[at];
            continue;
        }
        // The rest in one step: records, then zeros.
        const std::size_t from = at - 4;
        const std::size_t records = from < bytes_.size() ? std::min(bytes_.size() - from, size - i) : 0;
        if (records) std::memcpy(out + i, bytes_.data() + from, records);
        std::memset(out + i + records, 0, size - i - records);
        break;
    }
}

void SealedRecords::payload(SecretBytes &out) const {
    out.resize(payloadSize());
    payloadSlice(0, out.size(), out.data());
}

StoreResult SealedRecords::index(const std::uint8_t *data, std::size_t size, std::size_t &end) {
    offsets_.clear();
    if (size < 4) return ours(StoreCode::Damaged);
    const std::uint32_t count = getU32(data);
    if (count > static_cast<std::uint32_t>(SealedMaxRecords)) return ours(StoreCode::Damaged);
    const std::uint8_t *begin = data + 4, *last = data + size, *p = begin;
    offsets_.reserve(std::min<std::size_t>(count, size / 30));
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t *next = skipRecord(p, last);
        if (!next) return ours(StoreCode::Damaged);
        offsets_.push_back(static_cast<std::size_t>(p - begin));
        p = next;
    }
    // Only zeros after the records, and no more of them than fill the last chunk.
    if (static_cast<std::size_t>(last - p) >= SealedChunkSize ||
        std::any_of(p, last, [](std::uint8_t b) { return b; }))
        return ours(StoreCode::Damaged);
    end = static_cast<std::size_t>(p - data);
    return StoreCode::Ok;
}

StoreResult SealedRecords::fromPayload(const std::uint8_t *data, std::size_t size) {
    bytes_.clear();
    std::size_t end = 0;
    if (const StoreResult rc = index(data, size, end); !rc.ok()) {
        offsets_.clear();
        return rc;
    }
    bytes_.assign(data + 4, data + end);
    return StoreCode::Ok;
}

StoreResult SealedRecords::fromPayload(SecretBytes &&payload) {
    bytes_.clear();
    std::size_t end = 0;
    if (const StoreResult rc = index(payload.data(), payload.size(), end); !rc.ok()) {
        offsets_.clear();
        return rc;
    }
    payload.resize(end);
    payload.erase(payload.begin(), payload.begin() + 4);
    bytes_ = std::move(payload);
    return StoreCode::Ok;
}

// ---- sealing ----

bool SealRecords(const SealedRecords &records, const SealedKey &key, std::vector<std::uint8_t> &file) {
    if (!sodiumReady()) return false;
    // Chunk by chunk from the records: the payload is never made whole.
    SecretBytes plain(SealedChunkSize);
    const std::size_t chunks = records.payloadSize() / SealedChunkSize;
    SealedHeader header;
    header.cost = key.cost();
    header.salt = key.salt();
    crypto_secretstream_xchacha20poly1305_state state;
    if (crypto_secretstream_xchacha20poly1305_init_push(&state, header.stream.data(), key.bytes()) != 0)
        return false;
    std::uint8_t ad[SealedHeaderSize];
    WriteSealedHeader(header, ad);
    file.resize(SealedHeaderSize + chunks * SealedCipherChunkSize);
    std::memcpy(file.data(), ad, SealedHeaderSize);
    bool ok = true;
    for (std::size_t i = 0; i < chunks && ok; ++i) {
        const std::uint8_t tag = i + 1 == chunks ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
                                                 : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
        records.payloadSlice(i * SealedChunkSize, SealedChunkSize, plain.data());
        ok = crypto_secretstream_xchacha20poly1305_push(
                 &state, file.data() + SealedHeaderSize + i * SealedCipherChunkSize, nullptr, plain.data(),
                 SealedChunkSize, ad, SealedHeaderSize, tag) == 0;
    }
    sodium_memzero(&state, sizeof state);
    return ok;
}

StoreResult OpenSealedBytes(const std::uint8_t *data, std::size_t size, const SealedKey &key,
                            SealedRecords &records) {
    SealedHeader header;
    if (const StoreResult rc = ParseSealedHeader(data, size, header); !rc.ok()) return rc;
    if (!SealedLengthFits(static_cast<std::int64_t>(size))) return ours(StoreCode::Damaged);
    if (!sodiumReady()) return ours(StoreCode::Failure);
    if (header.salt != key.salt() || header.cost != key.cost()) return ours(StoreCode::WrongPassword);
    const std::size_t chunks = (size - SealedHeaderSize) / SealedCipherChunkSize;
    crypto_secretstream_xchacha20poly1305_state state;
    if (crypto_secretstream_xchacha20poly1305_init_pull(&state, header.stream.data(), key.bytes()) != 0)
        return ours(StoreCode::WrongPassword);
    SecretBytes plain(chunks * SealedChunkSize);
    StoreResult rc = StoreCode::Ok;
    for (std::size_t i = 0; i < chunks && rc == StoreCode::Ok; ++i) {
        unsigned char tag = 0;
        unsigned long long got = 0;
        if (crypto_secretstream_xchacha20poly1305_pull(&state, plain.data() + i * SealedChunkSize, &got, &tag,
                                                       data + SealedHeaderSize + i * SealedCipherChunkSize,
                                                       SealedCipherChunkSize, data, SealedHeaderSize) != 0)
            rc = i == 0 ? ours(StoreCode::WrongPassword) : ours(StoreCode::Damaged);
        else if (got != SealedChunkSize ||
                 tag != (i + 1 == chunks ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
                                         : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE))
            rc = ours(StoreCode::Damaged);  // cut after a whole chunk, or more after the end
    }
    sodium_memzero(&state, sizeof state);
    if (!rc.ok()) return rc;
    return records.fromPayload(std::move(plain));
}

// ---- files ----

bool HasSealedExtension(const QString &path) { return path.endsWith(SealedExtension, Qt::CaseInsensitive); }

bool StartsSealed(File &f) {
    std::uint8_t magic[sizeof SealedMagic];
    return f.size() >= static_cast<std::int64_t>(sizeof magic) && f.readAt(0, magic, sizeof magic) &&
           std::memcmp(magic, SealedMagic, sizeof magic) == 0;
}

bool StartsSealed(const QString &path) {
    if (PathKind(path) != StoreCode::Ok) return false;
    File f;
    return f.open(path, File::ReadOnly) && StartsSealed(f);
}

StoreResult ReadSealedHeader(const QString &path, SealedHeader &header) {
    if (const StoreResult kind = PathKind(path); !kind.ok()) return kind;
    File f;
    if (!f.open(path, File::ReadOnly)) return StoreCode::Failure;
    return checkSealed(f, header);
}

namespace {

StoreResult writeSealedFile(const KeyFileTarget &target, const SealedKey &key, const SealedRecords &records) {
    ClearLastSystemError();
    WriteSession session(target, WriteSession::Check::AnyFile);
    if (const StoreResult rc = session.begin(); !rc.ok()) return rc;
    return replaceWith(session, records, key, session.exists() ? -1 : 0600);
}

StoreResult createSealedFile(const KeyFileTarget &target, const QString &password,
                             const SealedRecords &records, std::shared_ptr<SealedKey> *keyOut) {
    ClearLastSystemError();
    if (password.isEmpty()) {
        return StoreResult(StoreCode::Failure, EINVAL);
    }
    auto key = std::make_shared<SealedKey>();
    if (const StoreResult rc = key->deriveNew(password, CalibrateSealedCost()); !rc.ok()) return rc;
    const StoreResult rc = writeSealedFile(target, *key, records);
    if (keyOut && (rc == StoreCode::Ok || rc == StoreCode::NotFlushed)) *keyOut = key;
    return rc;
}

}  // namespace

StoreResult WriteSealedFile(const QString &path, const SealedKey &key, const SealedRecords &records) {
    return writeSealedFile(KeyFileTarget(path, {}), key, records);
}

StoreResult WriteSealedFile(const OutputLocation &target, const SealedKey &key,
                            const SealedRecords &records) {
    return writeSealedFile(KeyFileTarget::NewFile(target), key, records);
}

StoreResult CreateSealedFile(const QString &path, const QString &password, const SealedRecords &records,
                             std::shared_ptr<SealedKey> *keyOut) {
    return createSealedFile(KeyFileTarget(path, {}), password, records, keyOut);
}

StoreResult CreateSealedFile(const OutputLocation &target, const QString &password,
                             const SealedRecords &records, std::shared_ptr<SealedKey> *keyOut) {
    return createSealedFile(KeyFileTarget::NewFile(target), password, records, keyOut);
}

StoreResult ReadSealedFile(const QString &path, ReadKeyFileHost &host, std::shared_ptr<SealedKey> &key,
                           KeyFileHold &hold, bool readRecords) {
    ClearLastSystemError();
    SealedHeader header;
    {
        // The checks before the prompt: on the file held, or by path.
        const bool held = hold.isOpen() && hold.path() == path;
        File own;
        if (!held) {
            if (const StoreResult kind = PathKind(path); !kind.ok()) return kind;
            if (!own.open(path, File::ReadOnly)) return StoreCode::Failure;
        }
        if (const StoreResult rc = checkSealed(held ? hold.file() : own, header); !rc.ok()) return rc;
    }
    QString password;
    std::shared_ptr<SealedKey> candidate = host.knownSealedKey();
    StoreResult rc = StoreCode::Ok;
    if (!candidate || candidate->salt() != header.salt || candidate->cost() != header.cost) {
        if (!host.askPassword(path, password)) {
            WipeString(password);
            return ours(StoreCode::Cancelled);
        }
        // A sealed file always has a password: an empty one is wrong at once.
        candidate = std::make_shared<SealedKey>();
        rc = password.isEmpty() ? ours(StoreCode::WrongPassword)
                                : candidate->derive(password, header.salt, header.cost);
    }
    if (!rc.ok()) {
        WipeString(password);
        return rc;
    }
    if (!hold.isOpen() || hold.path() != path) {
        if (const StoreResult opened = hold.open(path, File::Shared); !opened.ok()) {
            WipeString(password);
            return opened;
        }
    }
    // What counts is the file now held: it may have been replaced while the
    // prompt was up, with another salt or cost.
    std::vector<std::uint8_t> data;
    rc = readWhole(hold.file(), data);
    SealedHeader now;
    if (rc == StoreCode::Ok && ParseSealedHeader(data.data(), data.size(), now) == StoreCode::Ok &&
        (now.salt != header.salt || now.cost != header.cost)) {
        // (A known key without a password to derive again: the file is not the one it was made for.)
        rc = password.isEmpty() ? ours(StoreCode::Changed) : CheckSealedCost(now.cost);
        if (rc == StoreCode::Ok) rc = candidate->derive(password, now.salt, now.cost);
    }
    WipeString(password);
    if (!rc.ok()) return rc;
    SealedRecords records;
    rc = OpenSealedBytes(data.data(), data.size(), *candidate, records);
    if (!rc.ok()) return rc;
    if (readRecords) {
        host.beginRecords();
        if (records.count() > 0) {
            PasswordRecord record;
            WipeOnExit wipe(&record, sizeof record);
            for (int n = 1; n <= records.count(); ++n) {
                records.get(n, record);
                host.addRecord(n, record);
            }
            host.endRecords();
        }
    }
    key = std::move(candidate);
    return StoreCode::Ok;
}

StoreResult ReadSealedRecords(const KeyFileTarget &target, SealedRecords &records) {
    ClearLastSystemError();
    if (!target.sealed) return ours(StoreCode::Failure);
    KeyFileHold own;
    KeyFileHold *hold = target.hold && target.hold->isOpen() ? target.hold : &own;
    if (hold == &own) {
        if (const StoreResult rc = own.open(target.path, File::Shared, target.lockWaitMs); !rc.ok())
            return rc;
    }
    std::vector<std::uint8_t> data;
    if (const StoreResult rc = readWhole(hold->file(), data); !rc.ok()) return rc;
    const StoreResult rc = OpenSealedBytes(data.data(), data.size(), *target.sealed, records);
    return rc == StoreCode::WrongPassword ? ours(StoreCode::Changed) : rc;
}

StoreResult SealedCheck(const KeyFileTarget &target) {
    if (!target.sealed) return ours(StoreCode::Failure);
    WriteSession session(target, WriteSession::Check::SealedFile);
    if (const StoreResult rc = session.begin(); !rc.ok()) return rc;
    SealedRecords records;
    return openForWrite(session, *target.sealed, records);
}

StoreResult SealedAppend(const KeyFileTarget &target, const SealedRecords &added) {
    if (!target.sealed) return ours(StoreCode::Failure);
    return changeSealed(target, *target.sealed,
                        [&](const SealedRecords &old, SealedRecords &next) -> StoreResult {
                            if (static_cast<std::int64_t>(old.count()) + added.count() > SealedMaxRecords)
                                return ours(StoreCode::SizeLimit);
                            next.appendRange(old, 1, old.count());
                            next.appendRange(added, 1, added.count());
                            return StoreCode::Ok;
                        });
}

StoreResult SealedRewrite(const KeyFileTarget &target, int n, const PasswordRecord &record) {
    if (!target.sealed) return ours(StoreCode::Failure);
    return changeSealed(target, *target.sealed,
                        [&](const SealedRecords &old, SealedRecords &next) -> StoreResult {
                            if (n < 1 || n > old.count())
                                return ours(StoreCode::Changed);  // not the file the caller knows
                            next.appendRange(old, 1, n - 1);
                            next.append(record);
                            next.appendRange(old, n + 1, old.count());
                            return StoreCode::Ok;
                        });
}

StoreResult SealedDelete(const KeyFileTarget &target, std::vector<int> numbers) {
    if (!target.sealed) return ours(StoreCode::Failure);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    if (numbers.empty()) return StoreCode::Ok;
    if (numbers.front() < 1) return ours(StoreCode::Failure);
    return changeSealed(target, *target.sealed,
                        [&](const SealedRecords &old, SealedRecords &next) -> StoreResult {
                            if (numbers.back() > old.count()) return ours(StoreCode::Changed);
                            int from = 1;
                            for (int n : numbers) {
                                next.appendRange(old, from, n - 1);
                                from = n + 1;
                            }
                            next.appendRange(old, from, old.count());
                            return StoreCode::Ok;
                        });
}

StoreResult SealedChangePassword(const KeyFileTarget &target, const QString &newPassword) {
    ClearLastSystemError();
    if (!target.sealed) return ours(StoreCode::Failure);
    if (newPassword.isEmpty()) {
        return StoreResult(StoreCode::Failure, EINVAL);
    }
    // Derived before the lock is taken: it takes its half second.
    SealedKey next;
    if (const StoreResult rc = next.deriveNew(newPassword, target.sealed->cost()); !rc.ok()) return rc;
    const StoreResult rc =
        changeSealed(target, next, [](const SealedRecords &old, SealedRecords &same) -> StoreResult {
            same.appendRange(old, 1, old.count());
            return StoreCode::Ok;
        });
    if (rc == StoreCode::Ok || rc == StoreCode::NotFlushed) target.sealed->assign(next);
    return rc;
}

}  // namespace vc
