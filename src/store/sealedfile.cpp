/*
 * Keeps password records in a sealed key file: a 68-byte header holding the Argon2id cost, the
 * salt and a secret-stream header, then whole chunks sealed with libsodium's XChaCha20-Poly1305
 * secret stream, each authenticated with the header bytes. SealedRecords packs records back to
 * back in one buffer with an offset per record; its payload is a 4-byte count, the packed records
 * and zeros up to a whole chunk. Reading checks the header before the password is asked, reuses a
 * known SealedKey or derives one, then opens chunk 0 alone and the rest a slice at a time. Every
 * write runs through changeSealed: a write session reads the file again under the target's key,
 * the change builds a new record set, and replaceWith seals it into the session's replacement.
 * SealedDerivation can run a derivation in a forked child that can be polled or killed.
 */
#include "store/sealedfile.h"

#include "store/crypto.h"
#include "store/writesession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vc {
namespace {

// The layout constants must equal libsodium's own sizes, because headers and chunks are read and
// written at offsets built from them.
static_assert(crypto_secretstream_xchacha20poly1305_HEADERBYTES == SealedStreamHeaderSize);
static_assert(crypto_secretstream_xchacha20poly1305_ABYTES == SealedChunkOverhead);
static_assert(crypto_secretstream_xchacha20poly1305_KEYBYTES == SealedKeySize);
static_assert(crypto_pwhash_SALTBYTES == SealedSaltSize);
// Five 2-byte counts, 4 × 256 + 1024 units of 2 bytes, and 20 bytes of type and times: 10 + 4096 +
// 20 = 4126, the most one packed record can take.
static_assert(MaxPackedRecordSize == 4126);
static_assert(SealedMaxRecords == 521740);  // the count the size-limit message names

// A result whose words are ours: no system error goes with it.
StoreResult ours(StoreCode code) { return {code, 0}; }

// sodium_init runs on the first call from any thread; its result is kept, so a failed start is not
// tried again and every later caller gets Failure or false.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// While its passes are 0 no cost is forced and CalibrateSealedCost measures the machine; tests or
// the environment set it.
SealedCost g_testCost;

// Little-endian whatever the host: putU32(p, 0x01020304) writes 04 03 02 01, and getU32 reads it
// back by shifting in from the last byte down.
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

// Page count times page size; when sysconf gives no answer SealedMaximumMemory is returned, so the
// half and quarter caps taken from it come from that maximum.
std::uint64_t physicalMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return SealedMaximumMemory;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

// Appends a text field: its units up to the terminator, counted.
template <std::size_t N>
void packText(SecretBytes &out, const char16_t (&field)[N]) {
    // Only the units before the first U+0000 are stored, after a 2-byte little-endian count: a
    // Title of "abc" becomes 03 00 and six bytes. A full field without a terminator stores all N
    // units; N is at most 1024, so the count fits.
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
    // A count above the field's size, fewer bytes than the count needs, or a U+0000 among the
    // units makes the field invalid; skipRecord applies the same rules when indexing.
    if (n > N || static_cast<std::size_t>(end - p) < 2 * n) return false;
    std::memcpy(field, p, 2 * n);
    p += 2 * n;
    if (std::find(field, field + n, u'\0') != field + n) return false;
    // A count equal to the field's size leaves no room for a terminator, which is how a full field
    // is kept; shorter ones get the U+0000 and trailing spaces that SetTextField gives.
    if (n < N) {
        field[n] = u'\0';
        std::fill(field + n + 1, field + N, u' ');
    }
    return true;
}

// The end of the packed record that starts at p, or nullptr when it is not one.
const std::uint8_t *skipRecord(const std::uint8_t *p, const std::uint8_t *end) {
    // Validates without copying: five counted fields, the fifth (Notes) allowed 1024 units and the
    // others 256, no unit U+0000, then 20 bytes of type and times. index uses it to find where
    // each record starts.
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

// The header of a file by an open descriptor, with the checks that come before
// the password is asked: magic, version, shape, length, cost.
StoreResult checkSealed(File &f, SealedHeader &header) {
    const std::int64_t length = f.size();
    // A bare code keeps the errno that the platform layer recorded for the failed size call.
    if (length < 0) return StoreCode::Failure;
    if (length >= MaxKeyFileSize) return ours(StoreCode::TooLarge);
    std::uint8_t bytes[SealedHeaderSize];
    // A file shorter than the header is read as far as it goes, so ParseSealedHeader can tell a
    // short file without the magic (NotAKeyFile) from a short one with it (Damaged).
    const std::size_t have = static_cast<std::size_t>(std::min<std::int64_t>(length, SealedHeaderSize));
    if (!f.readAt(0, bytes, have)) return StoreCode::Failure;
    if (const StoreResult rc = ParseSealedHeader(bytes, have, header); !rc.ok()) return rc;
    // The length is judged after the header so that a file of another kind is NotAKeyFile rather
    // than Damaged; it must be the header plus whole sealed chunks.
    if (!SealedLengthFits(length)) return ours(StoreCode::Damaged);
    // The cost must also fit this machine's memory, checked before any password is asked or
    // derivation started.
    return CheckSealedCost(header.cost);
}

// Chunks pulled per read after the first: about 1 MiB of the file at a time.
constexpr std::size_t kChunksPerRead = 64;

// Gives the sealed bytes of chunks [first, first + count), or nullptr when they cannot be read.
using ChunkSource = std::function<const std::uint8_t *(std::size_t first, std::size_t count)>;

// Opens the chunks of a file whose header (its 68 bytes) has been checked:
// chunk 0 first (StoreCode::WrongPassword when it does not open, before anything
// more is read), then the rest a slice at a time, into the payload.
StoreResult openChunks(const std::uint8_t *head, std::size_t chunks, const SealedKey &key,
                       const ChunkSource &source, SealedRecords &records) {
    // The header is parsed from the same bytes that later go in as every chunk's associated data.
    SealedHeader header;
    if (const StoreResult rc = ParseSealedHeader(head, SealedHeaderSize, header); !rc.ok()) return rc;
    if (chunks == 0) return ours(StoreCode::Damaged);
    if (!sodiumReady()) return ours(StoreCode::Failure);
    // A key made for another salt or cost is not tried at all; callers under a write session turn
    // this WrongPassword into Changed.
    if (header.salt != key.salt() || header.cost != key.cost()) return ours(StoreCode::WrongPassword);
    crypto_secretstream_xchacha20poly1305_state state;
    if (crypto_secretstream_xchacha20poly1305_init_pull(&state, header.stream.data(), key.bytes()) != 0)
        return ours(StoreCode::WrongPassword);
    SecretBytes plain;
    StoreResult rc = StoreCode::Ok;
    for (std::size_t first = 0; first < chunks && rc == StoreCode::Ok;) {
        // For 200 chunks the reads are 1, 64, 64, 64 and 7, so a wrong key costs the read of one
        // chunk only.
        const std::size_t count = first == 0 ? 1 : std::min(kChunksPerRead, chunks - first);
        const std::uint8_t *cipher = source(first, count);
        if (!cipher) {
            rc = StoreCode::Failure;
            break;
        }
        // plain grows by one slice each round and each chunk is pulled to offset i ×
        // SealedChunkSize, so the chunks already opened stay in front.
        plain.resize((first + count) * SealedChunkSize);  // not zeroed: every byte is pulled into
        for (std::size_t k = 0; k < count && rc == StoreCode::Ok; ++k) {
            const std::size_t i = first + k;
            unsigned char tag = 0;
            unsigned long long got = 0;
            // Only chunk 0 tells whether the key is right, so its failure is WrongPassword and any
            // later one Damaged; each chunk must then be whole and carry TAG_FINAL if it is the
            // last, TAG_MESSAGE otherwise.
            if (crypto_secretstream_xchacha20poly1305_pull(
                    &state, plain.data() + i * SealedChunkSize, &got, &tag,
                    cipher + k * SealedCipherChunkSize, SealedCipherChunkSize, head, SealedHeaderSize) != 0)
                rc = i == 0 ? ours(StoreCode::WrongPassword) : ours(StoreCode::Damaged);
            else if (got != SealedChunkSize ||
                     tag != (i + 1 == chunks ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
                                             : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE))
                rc =
                    ours(StoreCode::Damaged);  // cut after a whole chunk, more after the end, a push or rekey
        }
        first += count;
    }
    sodium_memzero(&state, sizeof state);
    if (!rc.ok()) return rc;
    // The opened bytes move into the record set, which drops the count and the padding from them.
    return records.fromPayload(std::move(plain));
}

// Opens a sealed file by its descriptor under the key, reading it a slice at a
// time: what is held is the payload and one slice of the file.
StoreResult openSealedFile(File &f, const SealedKey &key, SealedRecords &records) {
    const std::int64_t length = f.size();
    if (length < 0) return StoreCode::Failure;
    if (length >= MaxKeyFileSize) return ours(StoreCode::TooLarge);
    std::uint8_t head[SealedHeaderSize];
    const std::size_t have = static_cast<std::size_t>(std::min<std::int64_t>(length, SealedHeaderSize));
    if (!f.readAt(0, head, have)) return StoreCode::Failure;
    SealedHeader header;
    if (const StoreResult rc = ParseSealedHeader(head, have, header); !rc.ok()) return rc;
    if (!SealedLengthFits(length)) return ours(StoreCode::Damaged);
    // Exact, since SealedLengthFits has just required whole chunks after the header.
    const std::size_t chunks =
        static_cast<std::size_t>(length - std::int64_t(SealedHeaderSize)) / SealedCipherChunkSize;
    // One slice's worth: each source call reads into this buffer over the previous slice, which
    // openChunks has pulled in full before it asks for the next.
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(std::min(chunks, kChunksPerRead) *
                                                                       SealedCipherChunkSize);
    return openChunks(
        head, chunks, key,
        [&](std::size_t first, std::size_t count) -> const std::uint8_t * {
            const auto at = static_cast<std::int64_t>(SealedHeaderSize + first * SealedCipherChunkSize);
            return f.readAt(at, buffer.get(), count * SealedCipherChunkSize) ? buffer.get() : nullptr;
        },
        records);
}

// Reads the file a write session holds and opens it under the target's key.
StoreResult openForWrite(WriteSession &session, const SealedKey &key, SealedRecords &records) {
    const StoreResult rc = openSealedFile(session.file(), key, records);
    // The key is the one the target was opened with; if it no longer opens the file, the file was
    // replaced or its key changed, so WrongPassword becomes Changed.
    return rc == StoreCode::WrongPassword ? ours(StoreCode::Changed) : rc;
}

// Seals the records under the key chunk by chunk, handing the sealed bytes to
// put a slice at a time (offset in the file, bytes): the file is never made whole.
bool sealChunks(const SealedRecords &records, const SealedKey &key,
                const std::function<bool(std::size_t, const std::uint8_t *, std::size_t)> &put) {
    if (!sodiumReady()) return false;
    // One chunk of plaintext, refilled from payloadSlice for each chunk, so the whole payload is
    // never built here.
    SecretBytes plain(SealedChunkSize);
    const std::size_t chunks = records.payloadSize() / SealedChunkSize;
    SealedHeader header;
    header.cost = key.cost();
    header.salt = key.salt();
    crypto_secretstream_xchacha20poly1305_state state;
    if (crypto_secretstream_xchacha20poly1305_init_push(&state, header.stream.data(), key.bytes()) != 0)
        return false;
    // The header is written only after init_push has filled its stream field; these exact bytes
    // are every chunk's associated data, as openChunks expects.
    std::uint8_t ad[SealedHeaderSize];
    WriteSealedHeader(header, ad);
    bool ok = put(0, ad, SealedHeaderSize);
    // The sealed buffer holds one slice of at most 64 chunks and is reused for each slice.
    const std::size_t slice = std::min(chunks, kChunksPerRead);
    const auto out = std::make_unique_for_overwrite<std::uint8_t[]>(slice * SealedCipherChunkSize);
    for (std::size_t first = 0; first < chunks && ok; first += slice) {
        const std::size_t count = std::min(slice, chunks - first);
        for (std::size_t k = 0; k < count && ok; ++k) {
            const std::size_t i = first + k;
            const std::uint8_t tag = i + 1 == chunks ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
                                                     : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
            records.payloadSlice(i * SealedChunkSize, SealedChunkSize, plain.data());
            ok = crypto_secretstream_xchacha20poly1305_push(&state, out.get() + k * SealedCipherChunkSize,
                                                            nullptr, plain.data(), SealedChunkSize, ad,
                                                            SealedHeaderSize, tag) == 0;
        }
        // A slice is handed on only once all its chunks are sealed, at header size plus its first
        // chunk's offset; a failed push or put ends the loop and the result is false.
        ok = ok &&
             put(SealedHeaderSize + first * SealedCipherChunkSize, out.get(), count * SealedCipherChunkSize);
    }
    sodium_memzero(&state, sizeof state);
    return ok;
}

// Puts a new sealed file of the records under the key in the session's place.
StoreResult replaceWith(WriteSession &session, const SealedRecords &records, const SealedKey &key,
                        int mode = -1) {
    if (records.count() > SealedMaxRecords) return ours(StoreCode::SizeLimit);
    // Header plus one sealed chunk per payload chunk: the same byte count sealChunks will put.
    const std::size_t length =
        SealedHeaderSize + records.payloadSize() / SealedChunkSize * SealedCipherChunkSize;
    // Both limits are checked before the session is asked to replace anything, so SizeLimit writes
    // nothing.
    if (static_cast<std::int64_t>(length) >= MaxKeyFileSize) return ours(StoreCode::SizeLimit);
    // The session gets the final length up front and a writer that seals straight into its output
    // at each slice's offset.
    return session.replace(
        static_cast<std::int64_t>(length),
        [&](File &out) {
            return sealChunks(records, key, [&](std::size_t at, const std::uint8_t *bytes, std::size_t size) {
                return out.writeAt(static_cast<std::int64_t>(at), bytes, size);
            });
        },
        mode);
}

using Change = std::function<StoreResult(const SealedRecords &, SealedRecords &)>;

// Makes a change under the target's key and writes it under writeKey (none:
// the target's raised key when it has one, else its own key).
StoreResult changeSealed(const KeyFileTarget &target, const SealedKey *writeKey, const Change &change) {
    // A target opened without a sealed key cannot be changed as a sealed file.
    if (!target.sealed) return ours(StoreCode::Failure);
    WriteSession session(target, WriteSession::Check::SealedFile);
    if (const StoreResult rc = session.begin(); !rc.ok()) return rc;
    SealedRecords old, next;
    // The records are read again under the session rather than taken from an earlier read, so the
    // change applies to what the file holds now.
    if (const StoreResult rc = openForWrite(session, *target.sealed, old); !rc.ok()) return rc;
    // A change that refuses (a number out of range, too many records) ends here with nothing
    // written.
    if (const StoreResult rc = change(old, next); !rc.ok()) return rc;
    // An explicit write key comes first; otherwise a raised key made at the open reseals the file
    // at the calibrated cost.
    const std::shared_ptr<SealedKey> raised = writeKey ? nullptr : target.sealed->raised;
    const StoreResult rc = replaceWith(session, next,
                                       writeKey ? *writeKey
                                       : raised ? *raised
                                                : *target.sealed);
    // Only when the change is in the file (Ok or NotFlushed) does the target adopt the raised key;
    // otherwise it keeps the key that still opens the unchanged file.
    if (raised && rc.made()) {
        // Sealed again at the raised cost: the file's key is that one from now on.
        target.sealed->assign(*raised);
        target.sealed->raised.reset();
    }
    return rc;
}

}  // namespace

// ---- cost ----

void SetSealedCostForTests(SealedCost cost) { g_testCost = cost; }

// Only "passes,KiB" with both numbers above zero is taken: "3,65536" gives 3 passes over 65536 <<
// 10 bytes, 64 MiB. Any other value leaves the cost as it was.
void SetSealedCostFromEnvironment() {
    const char *given = std::getenv("VELLUMCASK_SEALED_COST");
    if (!given) return;
    const QList<QByteArray> parts = QByteArray(given).split(',');
    bool passesOk = false, memoryOk = false;
    const uint passes = parts.value(0).toUInt(&passesOk);
    const qulonglong kib = parts.value(1).toULongLong(&memoryOk);
    if (parts.size() == 2 && passesOk && memoryOk && passes > 0 && kib > 0)
        g_testCost = {passes, static_cast<std::uint64_t>(kib) << 10};
}

// Below the floor when either passes or memory is under its minimum, whatever the other is.
bool SealedCostBelowFloor(const SealedCost &cost) {
    return cost.passes < SealedMinimumCost.passes || cost.memory < SealedMinimumCost.memory;
}

// Work is passes times memory, in double so the product cannot overflow. Against a calibrated 4
// passes over 256 MiB, 2 passes over 256 MiB is half the work and kept, 1 pass is raised (if
// neither is below the floor).
bool SealedCostNeedsRaising(const SealedCost &cost, const SealedCost &calibrated) {
    if (cost == calibrated) return false;
    const double work = double(cost.passes) * double(cost.memory);
    const double calibratedWork = double(calibrated.passes) * double(calibrated.memory);
    return SealedCostBelowFloor(cost) || 2 * work < calibratedWork;
}

namespace {

// The cost that takes about the target time when one pass over the least
// memory takes perPass seconds. A pass costs about the same per byte of
// memory: more memory first (up to the cap, and a quarter of what the machine
// has) as long as the least passes still fit in the time; then more passes.
SealedCost costFor(double perPass) {
    std::uint64_t memory = SealedMinimumCost.memory;
    // Memory stays within the calibrated maximum and a quarter of the machine's memory, whichever
    // is smaller.
    const std::uint64_t memoryCap =
        std::min<std::uint64_t>(SealedCalibratedMaximumMemory, physicalMemory() / 4);
    // Say one pass over the least memory takes 0.05 s, the least passes are 2 and the target is
    // 0.5 s: memory doubles to 2× (0.2 s) and 4× (0.4 s) but not 8× (0.8 s), then passes =
    // lround(0.5 / 0.2) = 3, clamped to the allowed range.
    while (memory * 2 <= memoryCap &&
           SealedMinimumCost.passes * perPass * double(memory * 2) / double(SealedMinimumCost.memory) <=
               SealedTargetSeconds)
        memory *= 2;
    const double atMemory = perPass * double(memory) / double(SealedMinimumCost.memory);
    const auto passes = static_cast<std::uint32_t>(std::lround(SealedTargetSeconds / atMemory));
    return {std::clamp<std::uint32_t>(passes, SealedMinimumCost.passes, SealedCalibratedMaximumPasses),
            memory};
}

// Seconds to derive with the passes over the least memory, or a negative number.
double timeDerivation(std::uint32_t passes) {
    // Only the elapsed time is used: the password and salt are fixed and the derived bytes are
    // thrown away.
    SecretBytes out(SealedKeySize);
    const std::uint8_t salt[SealedSaltSize] = {};
    QElapsedTimer timer;
    timer.start();
    if (crypto_pwhash(out.data(), out.size(), "calibrate", 9, salt, passes, SealedMinimumCost.memory,
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

SealedCalibration measureCalibration() {
    SealedCalibration c;
    // Without libsodium, or when a derivation below fails, the calibration is returned
    // default-constructed.
    if (!sodiumReady()) return c;
    // One pass and two: the difference is one pass, without the allocation,
    // the first touch of the memory and the set-up both have. Three times,
    // and the median, so that one disturbed run does not decide.
    std::array<double, 3> perPass{};
    for (double &one : perPass) {
        const double a = timeDerivation(1), b = timeDerivation(2);
        if (a < 0 || b < 0) return c;
        // At least 0.1 ms, so a run where two passes timed no slower than one still gives a
        // positive time per pass, which costFor divides by.
        one = std::max(1e-4, b - a);
    }
    std::sort(perPass.begin(), perPass.end());
    // The median of the three decides the cost; the fastest and the slowest are kept beside it.
    c.perPass = perPass[1];
    c.fastest = perPass[0];
    c.slowest = perPass[2];
    c.cost = costFor(c.perPass);
    return c;
}

}  // namespace

SealedCalibration SealedCalibrationResult() {
    static std::once_flag once;
    static SealedCalibration measured;
    // call_once runs the measurement once per process even with concurrent first callers; every
    // later call returns that same result.
    std::call_once(once, [] { measured = measureCalibration(); });
    return measured;
}

SealedCost CalibrateSealedCost() {
    // A cost set for tests or by the environment is used as it is, without measuring.
    if (g_testCost.passes != 0) return g_testCost;
    return SealedCalibrationResult().cost;
}

StoreResult CheckSealedCost(const SealedCost &cost) {
    // The memory limit is the fixed maximum or half the machine's memory, whichever is smaller, so
    // a header asking for more than can be had is Damaged before any derivation tries it.
    if (cost.memory > std::min(SealedMaximumMemory, physicalMemory() / 2) ||
        cost.passes > SealedMaximumPasses)
        return ours(StoreCode::Damaged);
    return StoreCode::Ok;
}

// ---- header ----

void WriteSealedHeader(const SealedHeader &header, std::uint8_t (&out)[SealedHeaderSize]) {
    // Bytes 0–7 magic, 8 version, 9 algorithm, 10–11 zero, 12–15 passes, 16–23 memory in bytes,
    // 24–39 salt, 40–43 chunk size, 44–67 stream header; numbers are little-endian.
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
    // A short file or a wrong magic is NotAKeyFile, a file with the magic but shorter than the
    // header is Damaged, and another version is NotAKeyFile too.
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
    // Every other field must be what this code writes (Argon2id, zero reserved bytes, its chunk
    // size), and the cost must lie between libsodium's minimum and the fixed maximum.
    if (header.algorithm != SealedAlgArgon2id || data[10] != 0 || data[11] != 0 ||
        header.chunkSize != SealedChunkSize || header.cost.passes < crypto_pwhash_OPSLIMIT_MIN ||
        header.cost.memory < crypto_pwhash_MEMLIMIT_MIN || header.cost.passes > SealedMaximumPasses ||
        header.cost.memory > SealedMaximumMemory)
        return ours(StoreCode::Damaged);
    return StoreCode::Ok;
}

// At least one whole sealed chunk after the header and no partial one: header plus two chunks plus
// one byte fails.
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
    // The cost is checked against this machine before any memory is asked for.
    if (const StoreResult rc = CheckSealedCost(cost); !rc.ok()) return rc;
    QByteArray utf8 = password.toUtf8();
    QElapsedTimer timer;
    timer.start();
    const int rc = crypto_pwhash(key_, SealedKeySize, utf8.constData(),
                                 static_cast<unsigned long long>(utf8.size()), salt.data(), cost.passes,
                                 static_cast<std::size_t>(cost.memory), crypto_pwhash_ALG_ARGON2ID13);
    // The UTF-8 copy of the password is wiped as soon as the derivation has used it.
    WipeBytes(utf8);
    // Kept also after a failure; DeriveSealedKeyFor uses it to skip calibration when this
    // derivation already took half the target time.
    seconds_ = double(timer.nsecsElapsed()) / 1e9;
    if (rc != 0) {
        // crypto_pwhash fails only when it cannot have the memory.
        sodium_memzero(key_, SealedKeySize);
        return StoreResult(StoreCode::Failure, ENOMEM);
    }
    // Salt and cost change only on success; a failed derive leaves the key bytes zeroed and the
    // earlier salt and cost.
    salt_ = salt;
    cost_ = cost;
    return StoreCode::Ok;
}

StoreResult SealedKey::deriveNew(const QString &password, const SealedCost &cost) {
    if (!sodiumReady()) return ours(StoreCode::Failure);
    std::array<std::uint8_t, SealedSaltSize> salt;
    // A fresh random salt for each new key, so two files with the same password get different
    // keys.
    randombytes_buf(salt.data(), salt.size());
    return derive(password, salt, cost);
}

bool SealedKey::matches(const QString &password) const {
    SealedKey other;
    // A full derivation with this key's salt and cost, compared in constant time; an empty
    // password never matches.
    return !password.isEmpty() && other.derive(password, salt_, cost_) == StoreCode::Ok &&
           sodium_memcmp(other.key_, key_, SealedKeySize) == 0;
}

// Copies key bytes, salt and cost only; the time and any raised key stay as they were, and callers
// reset raised themselves.
void SealedKey::assign(const SealedKey &other) {
    std::memcpy(key_, other.key_, SealedKeySize);
    salt_ = other.salt_;
    cost_ = other.cost_;
}

// ---- records ----

void SealedRecords::get(int n, PasswordRecord &record) const {
    // n counts from 1; offsets_ holds where each record starts in bytes_.
    const std::uint8_t *p = bytes_.data() + offsets_[static_cast<std::size_t>(n - 1)];
    const std::uint8_t *end = bytes_.data() + bytes_.size();
    // The bytes were checked when they were read or packed.
    unpackText(p, end, record.Title);
    unpackText(p, end, record.Account);
    unpackText(p, end, record.Password);
    unpackText(p, end, record.URL);
    unpackText(p, end, record.Notes);
    // After the five fields: type at +0, creation time at +4, change time at +12, 20 bytes in all.
    record.Type = static_cast<std::int32_t>(getU32(p));
    record.Created = RecordTime::fromValue(getU64(p + 4));
    record.Modified = RecordTime::fromValue(getU64(p + 12));
}

void SealedRecords::append(const PasswordRecord &record) {
    // One check per record is enough because a packed record never exceeds MaxPackedRecordSize;
    // growth doubles, or adds room for 64 more records when that is larger.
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
    // from and to count from 1 and are inclusive; from > to is an empty range, as when record 1 is
    // rewritten and 1..0 comes before it.
    if (from > to) return;
    const std::size_t begin = other.offsets_[static_cast<std::size_t>(from - 1)];
    // The records are contiguous, so one copy moves them all; the range ends at the next record's
    // start, or at the buffer's end for the last record.
    const std::size_t end =
        to == other.count() ? other.bytes_.size() : other.offsets_[static_cast<std::size_t>(to)];
    const std::size_t at = bytes_.size();
    if (bytes_.capacity() < at + (end - begin)) bytes_.reserve(at + (end - begin) + 64 * MaxPackedRecordSize);
    bytes_.resize(at + (end - begin));
    std::memcpy(bytes_.data() + at, other.bytes_.data() + begin, end - begin);
    offsets_.reserve(offsets_.size() + static_cast<std::size_t>(to - from + 1));
    // Offsets shift by at − begin: records at 100 and 150 in other, copied to at = 40, start at 40
    // and 90 here.
    for (int n = from; n <= to; ++n)
        offsets_.push_back(other.offsets_[static_cast<std::size_t>(n - 1)] - begin + at);
}

std::size_t SealedRecords::payloadSize() const {
    // The count's 4 bytes and the records, rounded up to whole chunks; even an empty set takes one
    // chunk, as openChunks requires at least one.
    const std::size_t used = 4 + bytes_.size();
    return (used + SealedChunkSize - 1) / SealedChunkSize * SealedChunkSize;
}

void SealedRecords::payloadSlice(std::size_t offset, std::size_t size, std::uint8_t *out) const {
    std::uint8_t count[4];
    putU32(count, static_cast<std::uint32_t>(this->count()));
    // Any window of the payload: the count bytes one by one, then the records and zero padding in
    // one copy and one fill. A window at offset 2 of size 10 gets count bytes 2 and 3, then up to
    // 8 record bytes and zeros for the rest.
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
    // A record takes at least 30 bytes (five 2-byte counts and 20 bytes of type and times), so a
    // large count in a small payload reserves no more than the payload could hold.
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
    // end counts the 4 count bytes too, so the records are data + 4 up to data + end.
    end = static_cast<std::size_t>(p - data);
    return StoreCode::Ok;
}

StoreResult SealedRecords::fromPayload(const std::uint8_t *data, std::size_t size) {
    // Cleared first so that a payload that fails the index leaves an empty record set.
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
    // The padding is cut, then the count at the front, keeping the decrypted buffer itself as the
    // records.
    payload.resize(end);
    payload.erase(payload.begin(), payload.begin() + 4);
    bytes_ = std::move(payload);
    return StoreCode::Ok;
}

// ---- sealing ----

bool SealRecords(const SealedRecords &records, const SealedKey &key, std::vector<std::uint8_t> &file) {
    // The whole sealed file in memory, reserved at its exact length; offsets are not needed
    // because sealChunks puts the pieces in order.
    file.clear();
    file.reserve(SealedHeaderSize + records.payloadSize() / SealedChunkSize * SealedCipherChunkSize);
    return sealChunks(records, key, [&](std::size_t, const std::uint8_t *bytes, std::size_t size) {
        file.insert(file.end(), bytes, bytes + size);
        return true;
    });
}

StoreResult OpenSealedBytes(const std::uint8_t *data, std::size_t size, const SealedKey &key,
                            SealedRecords &records) {
    SealedHeader header;
    if (const StoreResult rc = ParseSealedHeader(data, size, header); !rc.ok()) return rc;
    if (!SealedLengthFits(static_cast<std::int64_t>(size))) return ours(StoreCode::Damaged);
    // The source hands back pointers into data, so chunks are opened in place with nothing copied.
    return openChunks(
        data, (size - SealedHeaderSize) / SealedCipherChunkSize, key,
        [&](std::size_t first, std::size_t) {
            return data + SealedHeaderSize + first * SealedCipherChunkSize;
        },
        records);
}

// ---- files ----

bool HasSealedExtension(const QString &path) { return path.endsWith(SealedExtension, Qt::CaseInsensitive); }

bool StartsSealed(File &f) {
    std::uint8_t magic[sizeof SealedMagic];
    // Only the magic is looked at; a file too short for it is not sealed.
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
    // The checks that come before a password: magic, version, fields, length and cost; nothing is
    // decrypted.
    return checkSealed(f, header);
}

namespace {

StoreResult writeSealedFile(const KeyFileTarget &target, const SealedKey &key, const SealedRecords &records) {
    // Cleared so that a bare code returned later carries only an errno from this call.
    ClearLastSystemError();
    WriteSession session(target, WriteSession::Check::AnyFile);
    if (const StoreResult rc = session.begin(); !rc.ok()) return rc;
    // A file that does not exist yet is created with mode 0600; for an existing one -1 is passed.
    return replaceWith(session, records, key, session.exists() ? -1 : 0600);
}

StoreResult createSealedFile(const KeyFileTarget &target, const QString &password,
                             const SealedRecords &records, std::shared_ptr<SealedKey> *keyOut) {
    ClearLastSystemError();
    // An empty password is refused before any derivation, with EINVAL as its reason.
    if (password.isEmpty()) {
        return StoreResult(StoreCode::Failure, EINVAL);
    }
    auto key = std::make_shared<SealedKey>();
    // A new random salt at the calibrated cost; the first call in the process may measure the
    // machine first.
    if (const StoreResult rc = key->deriveNew(password, CalibrateSealedCost()); !rc.ok()) return rc;
    const StoreResult rc = writeSealedFile(target, *key, records);
    // The key goes to the caller only when the file holds it (Ok or NotFlushed).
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

// ---- derivation in a child process ----

bool SealedDerivation::start(const QString &password, const std::array<std::uint8_t, SealedSaltSize> &salt,
                             const SealedCost &cost) {
    // Any derivation still running is killed first, so one object has at most one child.
    cancel();
    if (!sodiumReady() || !CheckSealedCost(cost).ok()) return false;
    int fds[2];
    // O_CLOEXEC keeps the pipe out of any program started later by exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    QByteArray text = password.toUtf8();
    // The UTF-8 bytes go into SecretBytes and the QByteArray is wiped before the fork.
    SecretBytes utf8(text.begin(), text.end());
    WipeBytes(text);
    // Taken before the fork: the child compares its parent with it after asking to be killed along
    // with the parent.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child: no Qt, nothing but the derivation, one write and _exit.
        // It keeps no descriptor but its end of the pipe: no hold's lock, no
        // window system connection outlives the parent's use of them.
        if (fds[1] > 3) ::close_range(3, static_cast<unsigned>(fds[1]) - 1, 0);
        ::close_range(static_cast<unsigned>(fds[1]) + 1, ~0U, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before the death signal was set, the child was already reparented and
        // would never get that signal, so it exits.
        if (::getppid() != parent) ::_exit(1);
        std::uint8_t key[SealedKeySize];
        const int rc = crypto_pwhash(key, sizeof key, reinterpret_cast<const char *>(utf8.data()),
                                     utf8.size(), salt.data(), cost.passes,
                                     static_cast<std::size_t>(cost.memory), crypto_pwhash_ALG_ARGON2ID13);
        bool written = false;
        // One write of the whole key; the child exits 0 only when all its bytes went into the
        // pipe.
        if (rc == 0) written = ::write(fds[1], key, sizeof key) == static_cast<ssize_t>(sizeof key);
        sodium_memzero(key, sizeof key);
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    // The parent closed its write end in both outcomes, so the child is the only writer and its
    // exit ends the pipe for finish; a failed fork also closes the read end.
    if (pid < 0) {
        ::close(fds[0]);
        return false;
    }
    // The parent's copy of the password is wiped once the child has its own.
    sodium_memzero(utf8.data(), utf8.size());
    // finish measures the key's seconds from here, the fork and any waiting included.
    started_ = std::chrono::steady_clock::now();
    pid_ = pid;
    pipe_ = fds[0];
    salt_ = salt;
    cost_ = cost;
    return true;
}

bool SealedDerivation::wait(int ms) {
    // With no pipe open there is nothing to wait for, and true comes back at once.
    if (pipe_ < 0) return true;
    pollfd p{pipe_, POLLIN, 0};
    int rc;
    do rc = ::poll(&p, 1, ms);
    while (rc < 0 && errno == EINTR);
    // True when the pipe is readable or closed by the child's exit, and also on a poll error;
    // false only when ms ran out. ms follows poll: negative waits without limit, 0 returns at
    // once.
    return rc != 0;
}

StoreResult SealedDerivation::finish(SealedKey &key) {
    if (pid_ < 0) return ours(StoreCode::Failure);
    std::uint8_t *out = key.key_;
    std::size_t have = 0;
    // Reads until the whole key is in or the pipe ends; a child that failed, was killed or wrote
    // short leaves have below SealedKeySize.
    while (have < SealedKeySize) {
        const ssize_t n = ::read(pipe_, out + have, SealedKeySize - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    ::close(pipe_);
    pipe_ = -1;
    int status = 0;
    // waitpid blocks until the child exits, which follows its single write, and reaps it so it
    // leaves no zombie.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (have != SealedKeySize) {
        // crypto_pwhash fails only when it cannot have the memory.
        sodium_memzero(out, SealedKeySize);
        return StoreResult(StoreCode::Failure, ENOMEM);
    }
    // Salt and cost come from start; the key takes them only here, after a full read.
    key.salt_ = salt_;
    key.cost_ = cost_;
    key.seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    return StoreCode::Ok;
}

// Closes the pipe, then kills and reaps any child; with nothing started it only resets the fields,
// so it may be called at any time.
void SealedDerivation::cancel() {
    if (pipe_ >= 0) ::close(pipe_);
    pipe_ = -1;
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

StoreResult ReadKeyFileHost::deriveSealedKey(const QString &password, const SealedHeader &header,
                                             SealedKey &key) {
    return key.derive(password, header.salt, header.cost);
}

StoreResult DeriveSealedKeyFor(ReadKeyFileHost &host, const QString &password, const SealedHeader &header,
                               SealedKey &key) {
    // A raised key left from an earlier derivation is dropped first.
    key.raised.reset();
    if (const StoreResult rc = host.deriveSealedKey(password, header, key); !rc.ok()) return rc;
    // A host that will not write never needs a raised key.
    if (!host.mayWrite()) return StoreCode::Ok;
    // A key that took half the target time here is no less than half the
    // calibrated cost, which takes the whole: the machine need not be measured.
    if (!SealedCostBelowFloor(header.cost) && key.seconds() >= SealedTargetSeconds / 2 &&
        g_testCost.passes == 0)
        return StoreCode::Ok;
    const SealedCost calibrated = CalibrateSealedCost();
    if (!SealedCostNeedsRaising(header.cost, calibrated)) return StoreCode::Ok;
    // The raised key gets a new salt and the calibrated cost, derived now while the password is at
    // hand so the next write can reseal without asking; if this second derivation fails, the whole
    // call fails.
    SealedHeader raised = header;
    randombytes_buf(raised.salt.data(), raised.salt.size());
    raised.cost = calibrated;
    auto next = std::make_shared<SealedKey>();
    if (const StoreResult rc = host.deriveSealedKey(password, raised, *next); !rc.ok()) return rc;
    key.raised = std::move(next);
    return StoreCode::Ok;
}

StoreResult ReadSealedFile(const QString &path, ReadKeyFileHost &host, std::shared_ptr<SealedKey> &key,
                           KeyFileHold &hold, bool readRecords, File::Lock lock) {
    ClearLastSystemError();
    SealedHeader header;
    {
        // The checks before the prompt: on the file held, or by path.
        const bool held = hold.isOpen() && hold.path() == path;
        // When the file is not held, it is opened only for these checks and closed at the end of
        // this block, before the prompt.
        File own;
        if (!held) {
            if (const StoreResult kind = PathKind(path); !kind.ok()) return kind;
            if (!own.open(path, File::ReadOnly)) return StoreCode::Failure;
        }
        if (const StoreResult rc = checkSealed(held ? hold.file() : own, header); !rc.ok()) return rc;
    }
    QString password;
    // A known key is used without a prompt only when it was made for this header's salt and cost.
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
                                : DeriveSealedKeyFor(host, password, header, *candidate);
    }
    if (!rc.ok()) {
        WipeString(password);
        return rc;
    }
    if (!hold.isOpen() || hold.path() != path) {
        // An exclusive hold waits SealedWriterLockWaitMs for another program's lock, any other
        // DefaultLockWaitMs.
        const int waitMs = lock == File::Exclusive ? SealedWriterLockWaitMs : DefaultLockWaitMs;
        if (const StoreResult opened = hold.open(path, lock, waitMs); !opened.ok()) {
            WipeString(password);
            return opened;
        }
    }
    // What counts is the file now held: it may have been replaced while the
    // prompt was up or the key derived, with another salt or cost.
    SealedHeader now;
    rc = checkSealed(hold.file(), now);
    // With a password the key is derived again for the new header; with only a known key that
    // cannot be done, so the result is Changed.
    if (rc == StoreCode::Ok && (now.salt != header.salt || now.cost != header.cost)) {
        // (A known key without a password to derive again: the file is not the one it was made for.)
        rc = password.isEmpty() ? ours(StoreCode::Changed)
                                : DeriveSealedKeyFor(host, password, now, *candidate);
    }
    // The password is wiped on every path from here on; it is no longer needed.
    WipeString(password);
    if (!rc.ok()) return rc;
    SealedRecords records;
    rc = openSealedFile(hold.file(), *candidate, records);
    if (!rc.ok()) return rc;
    if (readRecords) {
        // The host gets beginRecords, then addRecord for records 1 to count in order; endRecords
        // follows only when there was at least one record.
        host.beginRecords();
        if (records.count() > 0) {
            PasswordRecord record;
            // One record buffer serves every record and is wiped when this scope ends.
            WipeOnExit wipe(&record, sizeof record);
            for (int n = 1; n <= records.count(); ++n) {
                records.get(n, record);
                host.addRecord(n, record);
            }
            host.endRecords();
        }
    }
    // The key is handed out only after the whole file has opened.
    key = std::move(candidate);
    return StoreCode::Ok;
}

StoreResult ReadSealedRecords(const KeyFileTarget &target, SealedRecords &records) {
    ClearLastSystemError();
    if (!target.sealed) return ours(StoreCode::Failure);
    KeyFileHold own;
    // The target's open hold is used as it is; otherwise a shared hold owned by this call is
    // taken, waiting up to the target's lock wait.
    KeyFileHold *hold = target.hold && target.hold->isOpen() ? target.hold : &own;
    if (hold == &own) {
        if (const StoreResult rc = own.open(target.path, File::Shared, target.lockWaitMs); !rc.ok())
            return rc;
    }
    const StoreResult rc = openSealedFile(hold->file(), *target.sealed, records);
    // The key came from an earlier read, so a file it no longer opens has changed: WrongPassword
    // becomes Changed.
    return rc == StoreCode::WrongPassword ? ours(StoreCode::Changed) : rc;
}

StoreResult SealedCheck(const KeyFileTarget &target) {
    if (!target.sealed) return ours(StoreCode::Failure);
    // Takes the same session as a change but only reads: the result says whether a write would
    // find the file it expects.
    WriteSession session(target, WriteSession::Check::SealedFile);
    if (const StoreResult rc = session.begin(); !rc.ok()) return rc;
    SealedRecords records;
    return openForWrite(session, *target.sealed, records);
}

StoreResult SealedAppend(const KeyFileTarget &target, const SealedRecords &added) {
    if (!target.sealed) return ours(StoreCode::Failure);
    return changeSealed(target, nullptr, [&](const SealedRecords &old, SealedRecords &next) -> StoreResult {
        // Counted in 64 bits so the sum cannot overflow int; replaceWith also checks the byte
        // length.
        if (static_cast<std::int64_t>(old.count()) + added.count() > SealedMaxRecords)
            return ours(StoreCode::SizeLimit);
        next.appendRange(old, 1, old.count());
        next.appendRange(added, 1, added.count());
        return StoreCode::Ok;
    });
}

StoreResult SealedRewrite(const KeyFileTarget &target, int n, const PasswordRecord &record) {
    if (!target.sealed) return ours(StoreCode::Failure);
    return changeSealed(target, nullptr, [&](const SealedRecords &old, SealedRecords &next) -> StoreResult {
        if (n < 1 || n > old.count()) return ours(StoreCode::Changed);  // not the file the caller knows
        // For n = 3 of 5: records 1–2 are copied, the new one packed, then 4–5 copied.
        next.appendRange(old, 1, n - 1);
        next.append(record);
        next.appendRange(old, n + 1, old.count());
        return StoreCode::Ok;
    });
}

StoreResult SealedDelete(const KeyFileTarget &target, std::vector<int> numbers) {
    if (!target.sealed) return ours(StoreCode::Failure);
    // Sorted and without duplicates, each number is removed once and the ranges between them come
    // out in order.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    if (numbers.empty()) return StoreCode::Ok;
    if (numbers.front() < 1) return ours(StoreCode::Failure);
    return changeSealed(target, nullptr, [&](const SealedRecords &old, SealedRecords &next) -> StoreResult {
        // The largest number is checked against the file as read now.
        if (numbers.back() > old.count()) return ours(StoreCode::Changed);
        int from = 1;
        // Each gap before a removed number is copied: deleting {2, 4} of 5 copies 1–1, 3–3, then
        // 5–5; adjacent {2, 3} gives the empty range 3–2.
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
    // Derived before the lock is taken: it takes its half second. A cost that
    // needs raising (the raised key was made at the open) gets the raised one.
    SealedKey next;
    const SealedCost cost = target.sealed->raised ? target.sealed->raised->cost() : target.sealed->cost();
    if (const StoreResult rc = next.deriveNew(newPassword, cost); !rc.ok()) return rc;
    const StoreResult rc =
        changeSealed(target, &next, [](const SealedRecords &old, SealedRecords &same) -> StoreResult {
            same.appendRange(old, 1, old.count());
            return StoreCode::Ok;
        });
    // The target takes the new key only when the file holds it; any raised key is dropped, since
    // the new key already has the cost it would have set.
    if (rc == StoreCode::Ok || rc == StoreCode::NotFlushed) {
        target.sealed->assign(next);
        target.sealed->raised.reset();
    }
    return rc;
}

}  // namespace vc
