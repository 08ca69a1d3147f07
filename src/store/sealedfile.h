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
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vc {

using SecretBytes = std::vector<std::uint8_t, SecretAllocator<std::uint8_t>>;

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
// INTERACTIVE level).
constexpr SealedCost SealedMinimumCost{3, 64ull << 20};
// The most memory a file may ask for before it is opened (beside what the
// machine has): more is refused, not tried.
constexpr std::uint64_t SealedMaximumMemory = 4ull << 30;
constexpr std::uint32_t SealedMaximumPasses = 1000;

// The cost for a new file: about half a second on this machine, never below
// SealedMinimumCost. Measured once per process.
SealedCost CalibrateSealedCost();
// Tests: a fixed cost for new files instead of measuring (zero passes: measure
// again). The cost may be below the minimum here, so tests stay quick.
void SetSealedCostForTests(SealedCost cost);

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
// StoreCode::Damaged (an unknown algorithm, a chunk size or cost this version never writes).
StoreResult ParseSealedHeader(const std::uint8_t *data, std::size_t size, SealedHeader &header);
// Whether the machine can give what the header's cost asks for: StoreCode::Ok, or
// StoreCode::Failure with ENOMEM as the system error.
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

    const std::uint8_t *bytes() const { return key_; }
    const std::array<std::uint8_t, SealedSaltSize> &salt() const { return salt_; }
    const SealedCost &cost() const { return cost_; }

private:
    std::uint8_t *key_;  // SealedKeySize bytes of secret memory
    std::array<std::uint8_t, SealedSaltSize> salt_{};
    SealedCost cost_;
};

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
StoreResult ReadSealedFile(const QString &path, ReadKeyFileHost &host, std::shared_ptr<SealedKey> &key,
                           KeyFileHold &hold, bool readRecords);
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
