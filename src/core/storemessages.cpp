#include "core/storemessages.h"

#include "platform/codepage.h"
#include "platform/fileio.h"
#include "store/keyfile.h"

#include <cerrno>

namespace vc {

QString OpenResultMessage(StoreResult rc) {
    switch (rc.code()) {
        case StoreCode::NotAKeyFile: return QStringLiteral("不是一个有效的钥匙文件。");
        case StoreCode::Damaged: return QStringLiteral("该文件已经损坏。");
        case StoreCode::WrongPassword: return QStringLiteral("无法打开文件: 密码错误。");
        case StoreCode::NotFound: return QStringLiteral("系统找不到指定文件。");
        case StoreCode::TooLarge: return QStringLiteral("文件超出最大长度2GB。");
        case StoreCode::Busy: return MsgFileBusy;
        default: return {};
    }
}

bool IsGeneralOpenFailure(StoreResult rc) {
    return !rc.ok() && rc != StoreCode::Cancelled && OpenResultMessage(rc).isEmpty();
}

QString WriteResultMessage(StoreResult rc) {
    switch (rc.code()) {
        case StoreCode::Changed: return MsgFileChanged;
        case StoreCode::SizeLimit: return MsgSizeLimit;
        case StoreCode::NoSafeCopy: {
            const int error = rc.systemError();
            return error == ENOSPC || error == EDQUOT ? MsgNoRoomForCopy : MsgFolderNotWritable;
        }
        case StoreCode::NotFlushed: return MsgNotFlushed;
        case StoreCode::CutOffTail: return MsgCutOffTailRefused;
        case StoreCode::NotFound: return {};
        default: return OpenResultMessage(rc);
    }
}

QString UnsavableTextMessage(const QString &fieldName, const QString &text, bool secret) {
    const qsizetype at = FindUnfitAnsi(text);
    if (at < 0) return {};
    QString message = fieldName + QStringLiteral("含有无法保存的字符");
    if (!secret) {
        const qsizetype units = at + 1 < text.size() && text[at].isHighSurrogate() ? 2 : 1;
        message += QStringLiteral("「") + text.mid(at, units) + QStringLiteral("」");
    }
    return message + QStringLiteral("，请删除或替换它。");
}

}  // namespace vc
