/*
 * Checks key passwords and returns the message for the first rule a password breaks, in English or
 * Chinese as the language asks; an empty message (or box None) means the password passes.
 */
#include "core/keypassword.h"

#include "core/storemessages.h"
#include "core/text.h"
#include "store/crypto.h"

namespace vc {

QString CheckTypedKeyPassword(const QString &typed, MessageLanguage language) {
    const bool english = language == MessageLanguage::English;
    if (typed.isEmpty())
        return english ? QStringLiteral("The password cannot be empty.") : QStringLiteral("密码不能为空。");
    // AnsiLen counts code page 936 bytes, where a Chinese character takes two, so 128 of them (256
    // bytes) are refused even though they are fewer than 255 characters.
    if (AnsiLen(typed) > MaxKeyPasswordBytes)
        return english ? QStringLiteral("The password cannot be longer than 255 characters.")
                       : QStringLiteral("密码不能超过255个字符。");
    return {};
}

KeyPasswordCheck CheckNewKeyPassword(const QString &currentKey, const QString &oldPassword,
                                     const QString &newPassword, const QString &confirmation,
                                     MessageLanguage language) {
    const bool english = language == MessageLanguage::English;
    // A file without a password has EmptyPasswordDigest as its key, so no old password is asked
    // for; otherwise the typed old password's digest must equal the current key.
    if (currentKey != EmptyPasswordDigest && GetKeyDigest(oldPassword) != currentKey)
        return {KeyPasswordBox::Old,
                english ? QStringLiteral("The old password is wrong.") : QStringLiteral("旧密码错误。")};
    // A password the key file's code page cannot hold would become another one.
    if (QString message =
            UnsavableTextMessage(english ? QStringLiteral("The new password") : QStringLiteral("新密码"),
                                 newPassword, true, language);
        !message.isEmpty())
        return {KeyPasswordBox::New, message};
    // Because the confirmation is measured too, an overlong confirmation is refused here against
    // the New box instead of being reported as a mismatch.
    if (AnsiLen(newPassword) > MaxKeyPasswordBytes || AnsiLen(confirmation) > MaxKeyPasswordBytes)
        return {KeyPasswordBox::New,
                english ? QStringLiteral("The password cannot be longer than 255 characters.")
                        : QStringLiteral("密码最长不能超过255个字符。")};
    // The comparison is exact, letter case included.
    if (newPassword != confirmation)
        return {KeyPasswordBox::Confirm, english ? QStringLiteral("The two passwords do not match.")
                                                 : QStringLiteral("两次密码输入不一致。")};
    return {};
}

}  // namespace vc
