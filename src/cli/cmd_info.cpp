// The info command: the file's size, record count and whether it has a password.

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/report.h"
#include "platform/fileio.h"
#include "store/keyfile.h"
#include "store/record.h"
#include "store/sealedfile.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vc::cli {

namespace {

const char *const kHelp =
    "Usage: vellumcask-cli info FILE [--json|-j]\n"
    "Prints the file's size in bytes, its type, its record count and whether it\n"
    "has a key password. Asks for no password. A sealed key file (.qlts) shows\n"
    "the cost of deriving its key instead of its record count, which nothing\n"
    "but the password reveals.\n"
    "--json: one JSON object with the keys path, size, type (classic or\n"
    "sealed), records (null for a sealed file), password (true/false),\n"
    "cut_off (the bytes of a cut-off piece at the end); a sealed file has\n"
    "key_passes, key_memory_kib and key_below_floor too.\n";

const char *const kHelpZh =
    "用法：vellumcask-cli info 文件 [--json|-j]\n"
    "显示文件的大小（字节）、类型、记录数以及是否有钥匙密码。不询问密码。密封钥\n"
    "匙文件（.qlts）显示推导其密钥的代价而不是记录数，记录数只有密码才能揭示。\n"
    "--json：一个JSON对象，键为 path、size、type（classic 或 sealed）、records\n"
    "（密封文件为 null）、password（true/false）、cut_off（末尾不完整片段的字节数），\n"
    "密封文件另有 key_passes、key_memory_kib 和 key_below_floor。\n";

// Set by cmdInfo before any output is made and read by sealedInfo, which has no access to the
// parsed arguments.
bool g_json = false;

// The facts as one JSON object, for --json.
void printJson(const QString &path, std::int64_t length, bool sealed, std::optional<int> records,
               bool password, std::int64_t cutOff, const SealedHeader *header) {
    // records is JSON null when there is no count (a sealed file); the key_ fields appear only
    // when a sealed header is passed in.
    QJsonObject o;
    o.insert(QStringLiteral("path"), path);
    o.insert(QStringLiteral("size"), static_cast<qint64>(length));
    o.insert(QStringLiteral("type"), sealed ? QStringLiteral("sealed") : QStringLiteral("classic"));
    o.insert(QStringLiteral("records"), records ? QJsonValue(*records) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("password"), password);
    o.insert(QStringLiteral("cut_off"), static_cast<qint64>(cutOff));
    if (header) {
        o.insert(QStringLiteral("key_passes"), static_cast<qint64>(header->cost.passes));
        // The shift by 10 divides by 1024 and drops any remainder: 67108864 gives 65536.
        o.insert(QStringLiteral("key_memory_kib"), static_cast<qint64>(header->cost.memory >> 10));
        o.insert(QStringLiteral("key_below_floor"), SealedCostBelowFloor(header->cost));
    }
    // Compact form puts the whole object on one line, ended by a newline.
    const QByteArray out = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
}

// Only the sealed header is read and no password is asked for, so password is always reported as
// yes, records stays hidden, and cut_off is 0.
int sealedInfo(const QString &path, std::int64_t length) {
    SealedHeader header;
    if (const StoreResult rc = ReadSealedHeader(path, header); !rc.ok()) return reportOpenResult(rc);
    if (g_json) {
        printJson(path, length, true, std::nullopt, true, 0, &header);
        return 0;
    }
    // The line about the floor is added only when SealedCostBelowFloor holds for the cost in the
    // header.
    const QByteArray out =
        "path: " + NativePath(path) + "\nsize: " + QByteArray::number(length) +
        "\ntype: sealed\nkey cost: Argon2id, " + QByteArray::number(header.cost.passes) + " passes, " +
        QByteArray::number(header.cost.memory >> 10) + " KiB\n" +
        (SealedCostBelowFloor(header.cost)
             ? QByteArray("key cost below the floor: yes (the next change seals the file anew at "
                          "this machine's cost)\n")
             : QByteArray()) +
        "records: hidden\npassword: yes\n";
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    return 0;
}

// The record count, read under a shared lock so that a writer in the middle of
// a change is waited for. A file that stays held (a command that waits at its
// prompt holds it for its whole run) is read all the same: info only reads.
std::optional<int> countRecords(const QString &path, std::int64_t length) {
    // Under the shared hold, RecordCount gives the count. Any failure other than Busy gives
    // nullopt, which cmdInfo reports as a failure.
    KeyFileHold hold;
    const StoreResult held = hold.open(path);
    if (held.ok()) return RecordCount(hold);
    if (held != StoreCode::Busy) return std::nullopt;
    // Busy fallback: one byte, HasRecords, is read from the header without a lock, and the count
    // is worked out from the length. Length HeaderSize + 3*RecordSize + 10 gives 3, since the
    // division drops the partial block.
    File f;
    std::uint8_t hasRecords = 0;
    if (!f.open(path, File::ReadOnly) || !f.readAt(offsetof(KeyFileHeader, HasRecords), &hasRecords, 1))
        return std::nullopt;
    // Without this, the final report could cite the busy lock's error even though the count was
    // read.
    ClearLastSystemError();  // the busy lock is no failure here
    return hasRecords != 0 ? static_cast<int>((length - static_cast<std::int64_t>(HeaderSize)) / RecordSize)
                           : 0;
}

int cmdInfo(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {QStringLiteral("--json")});
    const QString path = requireFile(a, 1, 1);
    g_json = a.has(QStringLiteral("--json"));
    ClearLastSystemError();
    const std::uint32_t attributes = GetFileAttributes(path);
    // A missing path and a directory are both reported as not found, and a device as not a key
    // file, all before the length is read.
    if (attributes == InvalidFileAttributes || (attributes & FileAttributeDirectory))
        return reportOpenResult(StoreCode::NotFound);
    if (attributes & FileAttributeDevice) return reportOpenResult(StoreCode::NotAKeyFile);
    const std::int64_t length = GetFileLength(path);
    if (length == FileTooLong) return reportOpenResult(StoreCode::TooLarge);
    if (length == FileLengthUnknown) return reportOpenResult(StoreCode::Failure);
    // A sealed file leaves here, before ValidateKeyFile, so the classic checks below apply only to
    // classic files.
    if (StartsSealed(path)) return sealedInfo(path, length);
    if (const StoreResult valid = ValidateKeyFile(path); !valid.ok()) return reportOpenResult(valid);
    const std::optional<int> flag = ReadPasswordFlag(path);
    const std::optional<int> count = countRecords(path, length);
    // Both the password flag and the count are needed; if either is missing, nothing is printed
    // and the run fails.
    if (!flag || !count) return reportOpenResult(StoreCode::Failure);
    if (g_json) {
        // cut_off is the remainder after whole records: HeaderSize + 2*RecordSize + 5 bytes gives
        // 5.
        printJson(path, length, false, count, *flag != 0,
                  (length - static_cast<std::int64_t>(HeaderSize)) % RecordSize, nullptr);
        return 0;
    }
    QByteArray out = "path: " + NativePath(path) + "\nsize: " + QByteArray::number(length) +
                     "\ntype: classic\nrecords: " + QByteArray::number(*count) +
                     "\npassword: " + (*flag != 0 ? "yes" : "no") + "\n";
    // A copy cut short: the bytes after the last whole block, which no command reads.
    if (const std::int64_t cutOff = (length - static_cast<std::int64_t>(HeaderSize)) % RecordSize; cutOff > 0)
        out += "cut-off: " + QByteArray::number(cutOff) + " bytes (vellumcask-cli repair)\n";
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    return 0;
}

}  // namespace

// Registers the command under the name "info" with its Chinese and English help.
const Command InfoCommand{"info", {kHelpZh, kHelp}, cmdInfo};

}  // namespace vc::cli
