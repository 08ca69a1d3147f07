// libFuzzer target for what the key file reader does after its checks: the
// input is record bytes, around which a valid header and block-1 digest are
// built (so every input opens), and then
// - every record read back must be the input's bytes, handed over in order;
// - every field is decoded as the window and the tool do (texts, type, times,
//   the password substitution, code page lengths);
// - deleting a set of records chosen by the input must leave exactly the others,
//   and the file must still open.
// Input: byte 0 chooses the password and the records flag, byte 1 the records
// to delete; the rest is the record area, cut or padded to whole blocks.

#include "fuzzfolder.h"
#include "platform/codepage.h"
#include "store/crypto.h"
#include "store/keyfile.h"

#include <QFile>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace vc;

namespace {

constexpr std::size_t kMaxBlocks = 8;

class CheckingHost : public ReadKeyFileHost {
public:
    CheckingHost(const QString &password, const std::vector<std::uint8_t> &plain)
        : password_(password), plain_(plain) {}
    bool askPassword(const QString &, QString &password) override {
        password = password_;
        return true;
    }
    void addRecord(int n, const PasswordRecord &r) override {
        if (n != ++count) std::abort();
        if (std::memcmp(&r, plain_.data() + static_cast<std::size_t>(n - 1) * RecordSize, RecordSize) != 0)
            std::abort();
        // What the list and the tool make of a record.
        std::size_t sum = 0;
        for (const QString &text :
             {GetField(r.Title), GetField(r.Account), GetField(r.URL), GetField(r.Notes),
              SubstitutePassword(GetField(r.Password), false), GetTypeName(r.Type), FileTimeToText(r.Created),
              FileTimeToText(r.Modified)}) {
            sum += static_cast<std::size_t>(AnsiLength(text)) +
                   static_cast<std::size_t>(FindUnfitAnsi(text) + 1);
            RecordTime t{};
            TextToFileTime(text, t);
        }
        checksum += sum;
    }
    int count = 0;
    std::size_t checksum = 0;

private:
    QString password_;
    const std::vector<std::uint8_t> &plain_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t choice = data[0];
    const std::uint8_t removal = data[1];
    data += 2;
    size -= 2;
    const std::size_t blocks =
        std::min(kMaxBlocks, std::max<std::size_t>(1, (size + RecordSize - 1) / RecordSize));
    std::vector<std::uint8_t> plain(blocks * RecordSize, 0);
    std::memcpy(plain.data(), data, std::min(size, plain.size()));

    const QString password = (choice & 1) ? QStringLiteral("密码pw") : QString();
    const QString key = GetKeyDigest(password);
    KeyFileHeader header{};
    std::memcpy(header.Magic, KeyFileMagic, sizeof KeyFileMagic);
    std::memcpy(header.Tag, KeyFileTag, sizeof KeyFileTag);
    header.HasPassword = (choice & 1) ? static_cast<std::uint8_t>(choice | 1) : 0;
    header.HasRecords = (choice & 2) ? static_cast<std::uint8_t>(choice >> 2 | 1) : 0;
    Digest d;
    if (!GetDigest(plain.data(), RecordSize, d)) std::abort();
    std::memcpy(header.FirstBlockDigest, d.data(), d.size());
    std::vector<std::uint8_t> file(sizeof header + plain.size());
    std::memcpy(file.data(), &header, sizeof header);
    std::memcpy(file.data() + sizeof header, plain.data(), plain.size());
    Keystream(key).applyBlocks(file.data() + sizeof header, RecordSize, blocks);

    const QString path = FuzzFolder() + QStringLiteral("/records.qlt");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char *>(file.data()), static_cast<qint64>(file.size()));
    }
    CheckingHost host(password, plain);
    QString opened;
    if (ReadKeyFile(path, host, opened) != StoreCode::Ok || opened != key) std::abort();
    if (host.count != (header.HasRecords ? static_cast<int>(blocks) : 0)) std::abort();
    if (!header.HasRecords) return 0;

    // Delete the records whose bits are set in the removal byte.
    std::vector<int> numbers;
    std::vector<std::uint8_t> kept;
    for (std::size_t b = 0; b < blocks; ++b) {
        if (removal & (1u << b))
            numbers.push_back(static_cast<int>(b) + 1);
        else
            kept.insert(kept.end(), plain.begin() + static_cast<std::ptrdiff_t>(b * RecordSize),
                        plain.begin() + static_cast<std::ptrdiff_t>((b + 1) * RecordSize));
    }
    if (DeleteRecords(KeyFileTarget(path, key), numbers) != StoreCode::Ok) std::abort();
    if (kept.empty()) kept.assign(RecordSize, 0);  // the empty shape: block 1 is the empty block
    CheckingHost after(password, kept);
    if (ReadKeyFile(path, after, opened) != StoreCode::Ok) std::abort();
    if (after.count != static_cast<int>(numbers.size() == blocks ? 0 : blocks - numbers.size())) std::abort();
    return 0;
}
