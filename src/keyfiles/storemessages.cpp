/*
 * Maps results of opening a key file to the words shown to the user. Any result without words of
 * its own, other than success and a cancelled prompt, counts as a general failure.
 */
#include "keyfiles/storemessages.h"

#include "store/keyfile.h"

namespace vc {

QString OpenResultMessage(int rc) {
    switch (rc) {
        case StoreNotAKeyFile: return QStringLiteral("不是一个有效的钥匙文件。");
        case StoreDamaged: return QStringLiteral("该文件已经损坏。");
        case StoreWrongPassword: return QStringLiteral("无法打开文件: 密码错误。");
        case StoreNotFound: return QStringLiteral("系统找不到指定文件。");
        case StoreTooLarge: return QStringLiteral("文件超出最大长度2GB。");
        default: return {};
    }
}

bool IsGeneralOpenFailure(int rc) {
    // For example, StoreDamaged has its own words and is not general, while any code the switch
    // does not list is.
    return rc != StoreOk && rc != StoreCancelled && OpenResultMessage(rc).isEmpty();
}

}  // namespace vc
