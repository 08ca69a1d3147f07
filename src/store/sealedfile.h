#pragma once
// The sealed key file (.qlts): the records of a key file, packed and sealed
// under a key derived from the password with Argon2id, so that nothing of them
// can be read, counted or tested offline faster than the derivation allows.
// docs/sealed-format.md describes the bytes.
//
//   header (68 bytes)   magic "QLTSEAL\0", version 1, algorithm 2 (Argon2id),
//                       2 zero bytes, passes (u32), memory in bytes (u64),
//                       salt (16), plain chunk size (u32), stream header (24)
//   chunks              the payload in chunks of the chunk size, each sealed
//                       with crypto_secretstream_xchacha20poly1305 and the
//                       whole header as additional data; the last one carries
//                       the final tag and no other one does
//   payload             record count (u32), the packed records, zero bytes up
//                       to a whole number of chunks
//
// Every write makes the whole file anew (a fresh stream header each time) and
// puts it in place through the write session, as the classic copying writes do.

#include "platform/secretmemory.h"
#include "store/keyfile.h"
#include "store/record.h"

#include <QString>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace vc {

// Secret memory whose new bytes are left as the system gives them (zeros: see
// AllocateSecret) rather than written with zeros once more by the vector:
// every buffer of the sealed file is filled right after it grows.
template <typename T>
struct SecretBufferAllocator : SecretAllocator<T> {
    template <typename U>
    struct rebind {
        using other = SecretBufferAllocator<U>;
    };
    SecretBufferAllocator() = default;
    template <typename U>
    SecretBufferAllocator(const SecretBufferAllocator<U> &) noexcept {}
    template <typename U>
    void construct(U *p) noexcept {
        ::new (static_cast<void *>(p)) U;
    }
    template <typename U, typename... A>
    void construct(U *p, A &&...a) {
        ::new (static_cast<void *>(p)) U(std::forward<A>(a)...);
    }
};
using SecretBytes = std::vector<std::uint8_t, SecretBufferAllocator<std::uint8_t>>;

inline constexpr std::uint8_t SealedMagic[8] = {'Q', 'L', 'T', 'S', 'E', 'A', 'L', 0};
constexpr std::uint8_t SealedVersion = 1;
constexpr std::uint8_t SealedAlgArgon2id = 2;  // crypto_pwhash_ALG_ARGON2ID13
constexpr std::size_t SealedHeaderSize = 68;
constexpr std::size_t SealedSaltSize = 16;
constexpr std::size_t SealedStreamHeaderSize = 24;
constexpr std::size_t SealedKeySize = 32;
constexpr std::uint32_t SealedChunkSize = 16384;  // plain bytes per chunk
constexpr std::size_t SealedChunkOverhead = 17;   // what sealing adds to a chunk
constexpr std::size_t SealedCipherChunkSize = SealedChunkSize + SealedChunkOverhead;
// The extension of a sealed key file.
inline const QString SealedExtension = QStringLiteral(".qlts");
// The key the store hands back for a sealed file in place of a classic key:
// it is no digest (not 32 hexadecimal digits), and proves nothing; the sealed
// file's key travels as a SealedKey.
inline const QString SealedKeyMarker = QStringLiteral("SEALED");

// What deriving the key costs: Argon2id passes and memory in bytes.
struct SealedCost {
    std::uint32_t passes = 0;
    std::uint64_t memory = 0;
    friend bool operator==(const SealedCost &, const SealedCost &) = default;
};
// The least cost a new file is given, whatever the machine: 3 passes over
// 64 MiB (the passes of libsodium's MODERATE level, the memory of its
// INTERACTIVE level). A file below it in passes or in memory is "below the
// floor": it is sealed again at the calibrated cost by the next write made
// with its password in hand.
constexpr SealedCost SealedMinimumCost{3, 64ull << 20};
// The most the calibration ever picks: 256 MiB, 16 passes.
constexpr std::uint64_t SealedCalibratedMaximumMemory = 256ull << 20;
constexpr std::uint32_t SealedCalibratedMaximumPasses = 16;
// The most a file may ask for, four times that, memory and passes each (and
// never more than half the machine's memory): a header asking for more is
// damaged, and is refused before any key is derived.
constexpr std::uint64_t SealedMaximumMemory = 4 * SealedCalibratedMaximumMemory;  // 1 GiB
constexpr std::uint32_t SealedMaximumPasses = 4 * SealedCalibratedMaximumPasses;  // 64
// The time a derivation at the calibrated cost takes on the machine that chose it.
constexpr double SealedTargetSeconds = 0.5;

// What the calibration measured: the time of one pass over SealedMinimumCost.memory
// (the median of three differences between deriving with two pass counts, so
// that the allocation and the set-up cancel out), the least and most of the
// three, and the cost chosen from it.
struct SealedCalibration {
    double perPass = 0, fastest = 0, slowest = 0;
    SealedCost cost = SealedMinimumCost;
};
// The cost for a new file: about SealedTargetSeconds on this machine, never below
// SealedMinimumCost. Measured once per process (about a second).
SealedCost CalibrateSealedCost();
// The measurement behind it (measured now when it was not yet).
SealedCalibration SealedCalibrationResult();
// Tests: a fixed cost for new files instead of measuring (zero passes: measure
// again). The cost may be below the minimum here, so tests stay quick. The tool
// and the window take it from the environment variable VELLUMCASK_SEALED_COST
// ("PASSES,KIB") when it is set, for their tests.
void SetSealedCostForTests(SealedCost cost);
void SetSealedCostFromEnvironment();

// Whether a cost is below the floor (fewer passes or less memory than SealedMinimumCost).
bool SealedCostBelowFloor(const SealedCost &cost);
// Whether a file at cost is sealed again at the calibrated cost by its next
// write: it is below the floor or asks less than half the calibrated work
// (passes times memory), and the calibrated cost is another one.
bool SealedCostNeedsRaising(const SealedCost &cost, const SealedCost &calibrated);

struct SealedHeader {
    std::uint8_t version = SealedVersion;
    std::uint8_t algorithm = SealedAlgArgon2id;
    SealedCost cost;
    std::array<std::uint8_t, SealedSaltSize> salt{};
    std::uint32_t chunkSize = SealedChunkSize;
    std::array<std::uint8_t, SealedStreamHeaderSize> stream{};
};
void WriteSealedHeader(const SealedHeader &header, std::uint8_t (&out)[SealedHeaderSize]);
// StoreCode::Ok; StoreCode::NotAKeyFile (short, another magic, an unknown version);
// StoreCode::Damaged (an unknown algorithm, a chunk size this version never writes, a
// cost under libsodium's least or over SealedMaximumMemory / SealedMaximumPasses).
StoreResult ParseSealedHeader(const std::uint8_t *data, std::size_t size, SealedHeader &header);
// Whether the cost is one a file may ask for here: StoreCode::Ok, or StoreCode::Damaged
// (over the limits above, or over half the machine's memory).
StoreResult CheckSealedCost(const SealedCost &cost);
// Whether a file of this length can be a sealed file with this header: whole
// chunks after the header, at least one.
bool SealedLengthFits(std::int64_t length);

// The derived key of one sealed file, with the salt and cost it was derived
// with. The key lies in memory locked against swapping and left out of core
// dumps, and is wiped when it goes.
class SealedKey {
public:
    SealedKey();
    ~SealedKey();
    SealedKey(const SealedKey &) = delete;
    SealedKey &operator=(const SealedKey &) = delete;

    // Derives the key from the password (its UTF-8 bytes) with the salt and
    // cost: StoreCode::Ok, or StoreCode::Failure (ENOMEM when the memory was not there).
    StoreResult derive(const QString &password, const std::array<std::uint8_t, SealedSaltSize> &salt,
                       const SealedCost &cost);
    // A new salt and the given cost, then derive.
    StoreResult deriveNew(const QString &password, const SealedCost &cost);
    // Takes over another key (a password change: the open file's key becomes the new one).
    void assign(const SealedKey &other);

    // Whether the password derives this key (with its salt and cost).
    bool matches(const QString &password) const;
    // How long the last derive() took, in seconds.
    double seconds() const { return seconds_; }

    // For a file whose cost needs raising (SealedCostNeedsRaising): a key from
    // the same password with a fresh salt at the calibrated cost, made while
    // the password was in hand. The next write seals the file with it, and
    // this key becomes it.
    std::shared_ptr<SealedKey> raised;

    const std::uint8_t *bytes() const { return key_; }
    const std::array<std::uint8_t, SealedSaltSize> &salt() const { return salt_; }
    const SealedCost &cost() const { return cost_; }

private:
    friend class SealedDerivation;
    std::uint8_t *key_;  // SealedKeySize bytes of secret memory
    std::array<std::uint8_t, SealedSaltSize> salt_{};
    SealedCost cost_;
    double seconds_ = 0;
};

// A key derivation run in a child process of its own, so that it can be
// stopped at any moment: libsodium's Argon2id offers no point to stop at, and
// a thread left to finish would keep its memory (up to SealedMaximumMemory) and
// a copy of the password for as long as the header asks. Killing the child
// gives both back at once. The child only derives (the password's bytes were
// made before it was started), writes the key into a pipe and ends; it dies
// with the thread that started it, and it is as undumpable as the program.
class SealedDerivation {
public:
    SealedDerivation() = default;
    ~SealedDerivation() { cancel(); }
    SealedDerivation(const SealedDerivation &) = delete;
    SealedDerivation &operator=(const SealedDerivation &) = delete;

    // Starts deriving; false when no child could be started (derive in the
    // process then). The cost is checked first (CheckSealedCost).
    bool start(const QString &password, const std::array<std::uint8_t, SealedSaltSize> &salt,
               const SealedCost &cost);
    // Readable when the child has finished (for a notifier); -1 when not started.
    int fd() const { return pipe_; }
    // Waits up to ms milliseconds for the child (-1: as long as it takes); true when it has finished.
    bool wait(int ms);
    // The key (waiting for it): StoreCode::Ok, or StoreCode::Failure (ENOMEM when the
    // child could not have the memory).
    StoreResult finish(SealedKey &key);
    // Stops the child and reaps it; nothing when there is none.
    void cancel();
    // The child's process id while it runs (tests).
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int pipe_ = -1;
    std::array<std::uint8_t, SealedSaltSize> salt_{};
    SealedCost cost_;
    std::chrono::steady_clock::time_point started_;
};

// Derives key from the password for the header's salt and cost as the host
// wants it done (ReadKeyFileHost::deriveSealedKey), then, when the host may
// write and the cost needs raising, key.raised as well.
StoreResult DeriveSealedKeyFor(ReadKeyFileHost &host, const QString &password, const SealedHeader &header,
                               SealedKey &key);

// The records of a sealed file, packed: per record the five texts (a 16-bit
// count of UTF-16 units, then the units: the text up to its terminator), the
// type (32 bits) and the two times (64 bits each), all little-endian. Kept in
// secret memory; records are unpacked one at a time.
class SealedRecords {
public:
    int count() const { return static_cast<int>(offsets_.size()); }
    // Record n, 1-based.
    void get(int n, PasswordRecord &record) const;
    void append(const PasswordRecord &record);
    // Records [from, to] (1-based) of another set, appended as they are.
    void appendRange(const SealedRecords &other, int from, int to);
    // Bytes of the packed records.
    std::size_t packedSize() const { return bytes_.size(); }

    // The payload: count, records, zeros to whole chunks.
    void payload(SecretBytes &out) const;
    // Reads a payload: StoreCode::Ok, or StoreCode::Damaged when it is not one this program wrote.
    StoreResult fromPayload(const std::uint8_t *data, std::size_t size);
    // The same taking the payload's buffer over (no copy of a large file's records).
    StoreResult fromPayload(SecretBytes &&payload);
    // Bytes [offset, offset + size) of the payload, written to out (the zeros
    // after the records included), without making the whole payload.
    void payloadSlice(std::size_t offset, std::size_t size, std::uint8_t *out) const;
    std::size_t payloadSize() const;

private:
    // Checks the records a payload holds: where each starts (after the count),
    // and where the last one ends; StoreCode::Damaged when it is not one of ours.
    StoreResult index(const std::uint8_t *data, std::size_t size, std::size_t &end);
    SecretBytes bytes_;
    std::vector<std::size_t> offsets_;  // where each record starts in bytes_
};

// The longest a packed record can be.
constexpr std::size_t MaxPackedRecordSize = 5 * 2 + 2 * (4 * ShortFieldUnits + NotesFieldUnits) + 4 + 16;
// Records a sealed file holds at most: as many as a classic key file can.
constexpr int SealedMaxRecords = static_cast<int>((MaxKeyFileSize - 1 - HeaderSize) / RecordSize);

// The whole file for the records under the key: header (fresh stream header)
// and sealed chunks. False when sealing failed.
bool SealRecords(const SealedRecords &records, const SealedKey &key, std::vector<std::uint8_t> &file);
// Opens the bytes of a whole file under the key: StoreCode::Ok; StoreCode::NotAKeyFile,
// StoreCode::Damaged (as ParseSealedHeader; the chunks: not whole, a later chunk that
// fails, no final tag, anything after it); StoreCode::WrongPassword when the first
// chunk does not open (a wrong key, or the header's salt and cost are not the key's).
StoreResult OpenSealedBytes(const std::uint8_t *data, std::size_t size, const SealedKey &key,
                            SealedRecords &records);

// Whether a path is named as a sealed file (.qlts, any case).
bool HasSealedExtension(const QString &path);
// Whether an open file starts with the sealed magic.
bool StartsSealed(File &f);
bool StartsSealed(const QString &path);

// ---- the operations on sealed files ----

// Makes a new sealed file with the records (none: an empty file) under a new
// key from the password (never empty: StoreCode::Failure with EINVAL), with the
// calibrated cost; replaces a file of that name as CreateKeyFile does. On
// StoreCode::Ok and StoreCode::NotFlushed, keyOut (when given) holds the new key.
StoreResult CreateSealedFile(const QString &path, const QString &password, const SealedRecords &records = {},
                             std::shared_ptr<SealedKey> *keyOut = nullptr);
// The same with a key already derived (a copy of the open file under its key).
StoreResult WriteSealedFile(const QString &path, const SealedKey &key, const SealedRecords &records);
// Both for an output resolved before the password was asked for (see
// KeyFileTarget::output): StoreCode::Changed when its name changed meanwhile.
StoreResult CreateSealedFile(const OutputLocation &target, const QString &password,
                             const SealedRecords &records = {}, std::shared_ptr<SealedKey> *keyOut = nullptr);
StoreResult WriteSealedFile(const OutputLocation &target, const SealedKey &key, const SealedRecords &records);

// Reads a sealed file for the window or the tool: the header is checked, the
// password asked and the key derived, the hold opened, the records opened and,
// when readRecords, handed to the host. On StoreCode::Ok key holds the derived key.
// A writer that has its key derived waits this long for the writers before it
// (they hold the lock only to read, seal and write the file; several deriving
// at once come to the lock together).
constexpr int SealedWriterLockWaitMs = 10000;
// The password is asked and the key derived before the hold is taken (with
// lock, when the call opens it; an exclusive one waits SealedWriterLockWaitMs), so that a writer waiting at
// the prompt keeps nobody out; under the hold the header is read again, and a file that now has another salt
// or cost has its key derived again.
StoreResult ReadSealedFile(const QString &path, ReadKeyFileHost &host, std::shared_ptr<SealedKey> &key,
                           KeyFileHold &hold, bool readRecords, File::Lock lock = File::Shared);
// Every record of the file a target names (its hold when it has one), under
// the target's sealed key.
StoreResult ReadSealedRecords(const KeyFileTarget &target, SealedRecords &records);
// The type and cost of a sealed file, for the tool's info: StoreCode::Ok or as ParseSealedHeader.
StoreResult ReadSealedHeader(const QString &path, SealedHeader &header);

// The writes on a sealed file (the target carries its key): each reads the
// whole file under the lock, checks it still opens under the key (StoreCode::Changed
// when not), makes the change and puts the new file in place. The codes are
// those of the classic writes.
StoreResult SealedAppend(const KeyFileTarget &target, const SealedRecords &records);
StoreResult SealedRewrite(const KeyFileTarget &target, int n, const PasswordRecord &record);
StoreResult SealedDelete(const KeyFileTarget &target, std::vector<int> numbers);
// Takes the lock and checks the file opens under the target's key, writing
// nothing (what the next write does first: what stopped writes left in the
// folder goes). A sealed file is only ever written whole, so there is never
// anything to cut off: this is its repair.
StoreResult SealedCheck(const KeyFileTarget &target);
// A new salt and key for the new password (never empty: StoreCode::Failure with
// EINVAL), the cost kept; on StoreCode::Ok and StoreCode::NotFlushed the target's key is the new one.
StoreResult SealedChangePassword(const KeyFileTarget &target, const QString &newPassword);

}  // namespace vc
