// The create command: a new empty key file without password.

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
    "Usage: vellumcask-cli create FILE [--force|-f]\n"
    "Makes a new empty key file without password. An existing file is\n"
    "only replaced with --force, and never when its owner may not write it.\n"
    "A FILE named .qlts is a sealed key file: it always has a password, which\n"
    "is read twice (as passwd reads a new one), and its records cannot be read\n"
    "without it.\n";

const char *const kHelpZh =
    "用法：vellumcask-cli create 文件 [--force|-f]\n"
    "新建一个没有密码的空钥匙文件。已有的文件只有加 --force 才会被替换，而且其\n"
    "所有者不能写它时决不替换。名为 .qlts 的文件是密封钥匙文件：它总有密码（像\n"
    "passwd 读新密码那样读两次），没有密码就读不出其中的记录。\n";

int cmdCreate(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {QStringLiteral("--force")});
    const QString path = requireFile(a, 1, 1);
    // Resolved now, before the password is asked for: the new file goes where
    // the path led then, and only while its name still names what it did.
    OutputLocation target;
    // Resolved before the password prompt; a nonzero status ends the command.
    if (const int status = resolveOutput(target, path)) return status;
    // Only an existing regular file needs --force.
    if (target.kind() == OutputTarget::RegularFile && !a.has(QStringLiteral("--force")))
        return report(ExitFailure,
                      Tr("文件已存在 (用 --force 覆盖)。", "The file exists (replace it with --force)."));
    StoreResult rc;
    // The type follows the file name; a sealed file's new password is required and is read through
    // readNewPassword.
    if (HasSealedExtension(path)) {
        int status = 0;
        std::optional<QString> password = readNewPassword(true, status);
        if (!password) return status;
        rc = CreateSealedFile(target, *password);
        // Wiped once the file is created or the creation has failed.
        WipeString(*password);
    } else {
        // A classic file starts without password and without records.
        rc = CreateKeyFile(target);
    }
    // Busy and Changed get their own messages, NotFlushed gets write-result wording, and other
    // failures get the generic message with the system error.
    if (rc == StoreCode::Busy) return report(ExitBusy, Say(MsgFileBusy, en::MsgFileBusy));
    if (rc == StoreCode::Changed) return reportOutputChanged(target);
    if (rc == StoreCode::NotFlushed)
        return reportWriteResult(rc, Say(MsgUnknownFailure, en::MsgUnknownFailure));
    if (!rc.ok()) return reportFailure(Say(MsgUnknownFailure, en::MsgUnknownFailure), rc.systemError());
    return 0;
}

}  // namespace

const Command CreateCommand{"create", {kHelpZh, kHelp}, cmdCreate};

}  // namespace vc::cli
