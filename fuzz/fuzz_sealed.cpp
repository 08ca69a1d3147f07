// libFuzzer target for the sealed key file reader, under a valid key so that
// the input gets past the first chunk. Byte 0 chooses what the rest is:
// - 0: a whole file, opened as it is (the header and the chunk framing);
// - 1: a payload, sealed properly and opened again: it must open exactly when
//      it is a payload this program writes, and then pack back to the same bytes;
// - 2: a payload sealed properly, then changed at one place the input names
//      (a byte flipped, the file cut, a chunk dropped or repeated): it must not open.

#include "store/sealedfile.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace vc;

namespace {

const SealedKey &fixedKey() {
    static SealedKey *key = [] {
        auto *k = new SealedKey;
        std::array<std::uint8_t, SealedSaltSize> salt{};
        if (k->derive(QStringLiteral("fuzz密码"), salt, {1, 8192}) != StoreCode::Ok) std::abort();
        return k;
    }();
    return *key;
}

// Opens the bytes; on success every record is unpacked and the records pack
// back to a payload, which is returned.
StoreResult openAll(const std::vector<std::uint8_t> &file, SecretBytes *payload = nullptr) {
    SealedRecords records;
    const StoreResult rc = OpenSealedBytes(file.data(), file.size(), fixedKey(), records);
    if (!rc.ok()) {
        // Bytes in memory: every refusal is ours, with no system error.
        if (rc != StoreCode::NotAKeyFile && rc != StoreCode::Damaged && rc != StoreCode::WrongPassword)
            std::abort();
        if (rc.systemError() != 0) std::abort();
        return rc;
    }
    SealedRecords again;
    PasswordRecord r;
    for (int n = 1; n <= records.count(); ++n) {
        records.get(n, r);
        again.append(r);
    }
    if (again.packedSize() != records.packedSize()) std::abort();
    if (payload) again.payload(*payload);
    return rc;
}

std::vector<std::uint8_t> sealPayload(const std::uint8_t *data, std::size_t size, bool &valid,
                                      SecretBytes &payload) {
    // The payload padded to whole chunks, then read as records: only a payload
    // the reader takes can be sealed through SealedRecords.
    payload.assign(data, data + size);
    payload.resize(
        (size + SealedChunkSize - 1) / SealedChunkSize * SealedChunkSize + (size == 0 ? SealedChunkSize : 0),
        0);
    SealedRecords records;
    valid = records.fromPayload(payload.data(), payload.size()) == StoreCode::Ok;
    std::vector<std::uint8_t> file;
    if (valid && !SealRecords(records, fixedKey(), file)) std::abort();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1 || size > 4 * SealedCipherChunkSize) return 0;
    const std::uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 0) {
        (void)openAll(std::vector<std::uint8_t>(data, data + size));
        return 0;
    }
    std::uint32_t where = 0;
    if (mode == 2) {
        if (size < 4) return 0;
        std::memcpy(&where, data, 4);
        data += 4;
        size -= 4;
    }
    bool valid = false;
    SecretBytes payload;
    std::vector<std::uint8_t> file = sealPayload(data, size, valid, payload);
    if (!valid) return 0;
    if (mode == 1) {
        SecretBytes back;
        if (openAll(file, &back) != StoreCode::Ok || back != payload) std::abort();
        return 0;
    }
    const std::size_t chunks = (file.size() - SealedHeaderSize) / SealedCipherChunkSize;
    switch (where % 4) {
        case 0: file[(where / 4) % file.size()] ^= static_cast<std::uint8_t>(1 + (where >> 24) % 255); break;
        case 1: file.resize((where / 4) % file.size()); break;
        case 2:  // the last chunk dropped (the first, when it is the only one)
            file.resize(file.size() - SealedCipherChunkSize);
            break;
        case 3: {  // a chunk repeated after itself
            const std::size_t c = (where / 4) % chunks;
            const auto at =
                file.begin() + static_cast<std::ptrdiff_t>(SealedHeaderSize + c * SealedCipherChunkSize);
            std::vector<std::uint8_t> copy(at, at + static_cast<std::ptrdiff_t>(SealedCipherChunkSize));
            file.insert(at + static_cast<std::ptrdiff_t>(SealedCipherChunkSize), copy.begin(), copy.end());
            break;
        }
    }
    if (openAll(file) == StoreCode::Ok) std::abort();
    return 0;
}
