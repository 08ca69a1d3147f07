// The passwd command: sets, changes or removes the key password.

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/lang.h"
#include "cli/prompt.h"
#include "cli/report.h"
#include "cli/transaction.h"
#include "core/keypassword.h"
#include "core/storemessages.h"
#include "store/crypto.h"
#include "store/keyfile.h"

#include <QStringList>
#include <optional>

namespace vc::cli {

namespace {

const char *const kHelp =
    "Usage: vellumcask-cli passwd FILE\n"
    "Sets, changes or removes the key password. Reads the old password (when\n"
    "the file has one), the new password and the new password again; two\n"
    "empty new passwords remove the password (a sealed key file, .qlts, always\n"
    "keeps one).\n";

const char *const kHelpZh =
    "用法：vellumcask-cli passwd 文件\n"
    "设置、修改或去掉钥匙密码。读取旧密码（文件有密码时）、新密码，再读一次新密\n"
    "码；两个空的新密码去掉密码（密封钥匙文件 .qlts 总保留一个）。\n";

int cmdPasswd(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {});
    const QString path = requireFile(a, 1, 1);
    Transaction t;
    // The old password is checked by opening the file with it.
    if (const int status = t.begin(path, PromptHost(Tr("旧密码: ", "Old password: "), false),
                                   Tr("旧密码错误。", "The old password is wrong.")))
        return status;

    // Both new entries are read before any check; a cancelled entry (nullopt) ends the command
    // with ExitCancelled, and when it is the second one the first is wiped before leaving.
    std::optional<QString> next =
        readRequiredSecret(Tr("新密码: ", "New password: "), Tr("新密码", "new password"));
    if (!next) return ExitCancelled;
    std::optional<QString> again =
        readRequiredSecret(Tr("确认: ", "Confirm: "), Tr("新密码的确认", "confirmation of the new password"));
    if (!again) {
        WipeString(*next);
        return ExitCancelled;
    }
    // The old password was proved by opening the file with it.
    const KeyPasswordCheck check = CheckNewKeyPassword(EmptyPasswordDigest, {}, *next, *again, Language());
    // The confirmation is no longer needed once checked, so it is wiped before the check's result
    // is looked at.
    WipeString(*again);
    if (!check.ok()) {
        WipeString(*next);
        return report(ExitFailure, check.message);
    }
    // Comes after the general check, so two empty entries reach it; a sealed key file refuses
    // them, since it must keep a password.
    if (t.sealed && next->isEmpty())
        return report(ExitFailure, Say(MsgSealedNeedsPassword, en::MsgSealedNeedsPassword));
    QString newKey;
    // ChangeKeyPassword works on the transaction's file; reportWriteResult turns its result into
    // the exit status, with MsgPasswordNotFound as the text it is given.
    const StoreResult changed = ChangeKeyPassword(t.target(), *next, newKey);
    WipeString(*next);
    return reportWriteResult(changed, Say(MsgPasswordNotFound, en::MsgPasswordNotFound));
}

}  // namespace

const Command PasswdCommand{"passwd", {kHelpZh, kHelp}, cmdPasswd};

}  // namespace vc::cli
