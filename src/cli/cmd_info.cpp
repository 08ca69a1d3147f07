// The info command: the file's size, record count and whether it has a password.

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/report.h"
#include "platform/fileio.h"
#include "store/keyfile.h"
#include "store/record.h"
#include "store/sealedfile.h"

#include <QByteArray>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vc::cli {

namespace {

const char *const kHelp =
    "Usage: vellumcask-cli info FILE\n"
    "Prints the file's size in bytes, its type, its record count and whether it\n"
    "has a key password. Asks for no password. A sealed key file (.qlts) shows\n"
    "the cost of deriving its key instead of its record count, which nothing\n"
    "but the password reveals.\n";

int sealedInfo(const QString &path, std::int64_t length) {
    SealedHeader header;
    if (const StoreResult rc = ReadSealedHeader(path, header); !rc.ok()) return reportOpenResult(rc);
    const QByteArray out = "path: " + NativePath(path) + "\nsize: " + QByteArray::number(length) +
                           "\ntype: sealed\nkey cost: Argon2id, " + QByteArray::number(header.cost.passes) +
                           " passes, " + QByteArray::number(header.cost.memory >> 10) +
                           " KiB\nrecords: hidden\npassword: yes\n";
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    return 0;
}

// The record count, read under a shared lock so that a writer in the middle of
// a change is waited for. A file that stays held (a command that waits at its
// prompt holds it for its whole run) is read all the same: info only reads.
std::optional<int> countRecords(const QString &path, std::int64_t length) {
    KeyFileHold hold;
    const StoreResult held = hold.open(path);
    if (held.ok()) return RecordCount(hold);
    if (held != StoreCode::Busy) return std::nullopt;
    File f;
    std::uint8_t hasRecords = 0;
    if (!f.open(path, File::ReadOnly) || !f.readAt(offsetof(KeyFileHeader, HasRecords), &hasRecords, 1))
        return std::nullopt;
    ClearLastSystemError();  // the busy lock is no failure here
    return hasRecords != 0 ? static_cast<int>((length - static_cast<std::int64_t>(HeaderSize)) / RecordSize)
                           : 0;
}

int cmdInfo(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {});
    const QString path = requireFile(a, 1, 1);
    ClearLastSystemError();
    const std::uint32_t attributes = GetFileAttributes(path);
    if (attributes == InvalidFileAttributes || (attributes & FileAttributeDirectory))
        return reportOpenResult(StoreCode::NotFound);
    if (attributes & FileAttributeDevice) return reportOpenResult(StoreCode::NotAKeyFile);
    const std::int64_t length = GetFileLength(path);
    if (length == FileTooLong) return reportOpenResult(StoreCode::TooLarge);
    if (length == FileLengthUnknown) return reportOpenResult(StoreCode::Failure);
    if (StartsSealed(path)) return sealedInfo(path, length);
    if (const StoreResult valid = ValidateKeyFile(path); !valid.ok()) return reportOpenResult(valid);
    const std::optional<int> flag = ReadPasswordFlag(path);
    const std::optional<int> count = countRecords(path, length);
    if (!flag || !count) return reportOpenResult(StoreCode::Failure);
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

const Command InfoCommand{"info", kHelp, cmdInfo};

}  // namespace vc::cli
