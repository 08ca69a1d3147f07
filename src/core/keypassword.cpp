#include "core/keypassword.h"

#include "core/storemessages.h"
#include "core/text.h"
#include "store/crypto.h"

namespace vc {

QString CheckTypedKeyPassword(const QString &typed) {
    if (typed.isEmpty()) return QStringLiteral("密码不能为空。");
    if (AnsiLen(typed) > MaxKeyPasswordBytes) return QStringLiteral("密码不能超过255个字符。");
    return {};
}

KeyPasswordCheck CheckNewKeyPassword(const QString &currentKey, const QString &oldPassword,
                                     const QString &newPassword, const QString &confirmation) {
    if (currentKey != EmptyPasswordDigest && GetKeyDigest(oldPassword) != currentKey)
        return {KeyPasswordBox::Old, QStringLiteral("旧密码错误。")};
    // A password the key file's code page cannot hold would become another one.
    if (QString message = UnsavableTextMessage(QStringLiteral("新密码"), newPassword, true);
        !message.isEmpty())
        return {KeyPasswordBox::New, message};
    if (AnsiLen(newPassword) > MaxKeyPasswordBytes || AnsiLen(confirmation) > MaxKeyPasswordBytes)
        return {KeyPasswordBox::New, QStringLiteral("密码最长不能超过255个字符。")};
    if (newPassword != confirmation) return {KeyPasswordBox::Confirm, QStringLiteral("两次密码输入不一致。")};
    return {};
}

}  // namespace vc
