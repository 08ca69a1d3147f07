#include "cli/prompt.h"

#include "cli/lang.h"
#include "cli/report.h"
#include "core/keypassword.h"
#include "core/storemessages.h"
#include "store/crypto.h"

namespace vc::cli {

Input g_input;

bool PromptHost::askPassword(const QString &, QString &password) {
    for (;;) {
        std::optional<QString> typed = g_input.readSecret(prompt_);
        if (!typed) return false;
        const QString message = check_ ? CheckTypedKeyPassword(*typed, Language()) : QString();
        if (message.isEmpty()) {
            password = *typed;
            WipeString(*typed);
            return true;
        }
        WipeString(*typed);
        report(ExitCancelled, message);
        if (!g_input.interactive()) {
            refused_ = true;
            return false;
        }
    }
}

void PromptHost::cutOffTail(std::int64_t bytes) {
    warn(Tr("钥匙文件末尾有一段不完整的数据 (%1字节)，已被忽略；用 'vellumcask-cli repair' "
            "截去它之后才能修改该文件。",
            "The key file ends in an incomplete piece of data (%1 bytes), which was passed over; the file "
            "cannot be changed until 'vellumcask-cli repair' cuts it off.")
             .arg(bytes));
}

int reportPromptResult(StoreResult rc, const PromptHost &host) {
    if (rc == StoreCode::Cancelled && host.refused()) return ExitCancelled;  // already said why
    return reportOpenResult(rc);
}

std::optional<QString> readNewPassword(bool sealed, int &status) {
    status = ExitCancelled;
    std::optional<QString> next =
        readRequiredSecret(Tr("新密码: ", "New password: "), Tr("新密码", "new password"));
    if (!next) return std::nullopt;
    std::optional<QString> again =
        readRequiredSecret(Tr("确认: ", "Confirm: "), Tr("新密码的确认", "confirmation of the new password"));
    if (!again) {
        WipeString(*next);
        return std::nullopt;
    }
    const KeyPasswordCheck check = CheckNewKeyPassword(EmptyPasswordDigest, {}, *next, *again, Language());
    WipeString(*again);
    QString refusal = check.ok() ? QString() : check.message;
    if (refusal.isEmpty() && sealed && next->isEmpty())
        refusal = Say(MsgSealedNeedsPassword, en::MsgSealedNeedsPassword);
    if (!refusal.isEmpty()) {
        WipeString(*next);
        status = report(ExitFailure, refusal);
        return std::nullopt;
    }
    return next;
}

std::optional<QString> readRequiredSecret(const QString &prompt, const QString &what) {
    std::optional<QString> secret = g_input.readSecret(prompt);
    if (!secret)
        report(ExitCancelled, Tr("没有输入%1，操作已取消。", "No %1 was given; nothing was done.").arg(what));
    return secret;
}

}  // namespace vc::cli
