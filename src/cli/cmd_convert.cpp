// The convert command: the records of a key file into a new file of either
// type, the type following the new file's name.

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/lang.h"
#include "cli/prompt.h"
#include "cli/report.h"
#include "core/storemessages.h"
#include "platform/fileio.h"
#include "store/crypto.h"
#include "store/keyfile.h"
#include "store/sealedfile.h"

#include <QStringList>
#include <optional>

namespace vc::cli {

namespace {

const char *const kHelp =
    "Usage: vellumcask-cli convert IN OUT [--force|-f]\n"
    "Writes the records of the key file IN to the new key file OUT, whose type\n"
    "follows its name: OUT.qlts is a sealed key file, any other name a classic\n"
    "one. Reads IN's key password (when it has one), then OUT's new key password\n"
    "twice; for a classic OUT two empty lines make a file without password, a\n"
    "sealed OUT always has one. OUT must not exist unless --force is given; IN\n"
    "is not changed. A classic file keeps its records from nobody who has the\n"
    "file: choose .qlts to keep them secret.\n";

const char *const kHelpZh =
    "用法：vellumcask-cli convert 输入 输出 [--force|-f]\n"
    "把钥匙文件“输入”的记录写到新的钥匙文件“输出”，其类型由名字决定：输出.qlts\n"
    "为密封钥匙文件，其他名字为经典钥匙文件。读取输入文件的钥匙密码（有密码时），\n"
    "然后读两次输出文件的新钥匙密码；经典的输出文件用两个空行表示没有密码，密封的\n"
    "总有密码。输出文件必须不存在，除非给出 --force；输入文件不变。经典文件对拿到\n"
    "文件的人不保密：要保密请选 .qlts。\n";

// Keeps the records read, packed in secret memory.
class CollectHost : public PromptHost {
public:
    // The record number is ignored: records are appended in the order ReadKeyFile delivers them.
    void addRecord(int, const PasswordRecord &record) override { records.append(record); }
    SealedRecords records;
};

int cmdConvert(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {QStringLiteral("--force")});
    // Exactly two positionals, IN and OUT; g_path first names IN.
    const QString in = requireFile(a, 2, 2);
    // Position 1 exists because requireFile demanded two positionals.
    const QString out = absolutePath(a.positional.value(1));
    // OUT is resolved now, before any password is asked for: the new file goes
    // where it led then, and only while its name still names what it did.
    OutputLocation target;
    if (const int status = resolveOutput(target, out)) return status;
    const QString sameFile = Tr("目标文件就是源文件，请选择另一个文件。",
                                "The output is the input file itself; choose another file.");
    // Only an existing regular file needs --force, and even with --force it must not be IN itself.
    if (target.kind() == OutputTarget::RegularFile) {
        if (!a.has(QStringLiteral("--force")))
            return report(ExitFailure,
                          Tr("文件已存在 (用 --force 覆盖)。", "The file exists (replace it with --force)."));
        if (target.found() == PathIdentity(in)) return report(ExitFailure, sameFile);
    }
    // Errors while reading name IN.
    g_path = in;

    CollectHost host;
    QString key;
    FileIdentity read;
    if (const StoreResult rc = ReadKeyFile(in, host, key, &read); !rc.ok())
        return reportPromptResult(rc, host);
    // Checked again against the identity ReadKeyFile recorded for the file it read, which catches
    // IN and OUT being one file even if IN's path led elsewhere at the first check.
    if (target.found().valid() && target.found() == read) {
        g_path = out;
        return report(ExitFailure, sameFile);
    }

    // The output type follows OUT's name alone, not IN's type.
    const bool sealed = HasSealedExtension(out);
    int status = 0;
    // On nullopt, status holds the exit status to return; a sealed file is never allowed an empty
    // password.
    std::optional<QString> password = readNewPassword(sealed, status);
    if (!password) return status;
    // From here on, errors name OUT.
    g_path = out;
    StoreResult rc;
    if (sealed) {
        rc = CreateSealedFile(target, *password, host.records);
    } else {
        // WriteKeyFile pulls each record by index through the callback, which copies it from the
        // secret store into r.
        rc = WriteKeyFile(target, *password, host.records.count(), [&](int n, PasswordRecord &r) {
            host.records.get(n, r);
            return true;
        });
    }
    WipeString(*password);
    if (rc == StoreCode::Busy) return report(ExitBusy, Say(MsgFileBusy, en::MsgFileBusy));
    if (rc == StoreCode::Changed) return reportOutputChanged(target);
    // These results get write-result wording; any other failure gets the generic message with the
    // system error.
    if (rc == StoreCode::SizeLimit || rc == StoreCode::NotFlushed || rc == StoreCode::NoSafeCopy)
        return reportWriteResult(rc, Say(MsgUnknownFailure, en::MsgUnknownFailure));
    if (!rc.ok()) return reportFailure(Say(MsgUnknownFailure, en::MsgUnknownFailure), rc.systemError());
    return 0;
}

}  // namespace

const Command ConvertCommand{"convert", {kHelpZh, kHelp}, cmdConvert};

}  // namespace vc::cli
