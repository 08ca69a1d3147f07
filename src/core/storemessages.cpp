/*
 * Turns store results into messages in Chinese or English and decides from locale variables which
 * language is wanted. OpenResultMessage words the open failures it knows and returns empty for all
 * others; IsGeneralOpenFailure uses that emptiness to choose the error box. WriteResultMessage
 * words the write-only results and hands every other code to OpenResultMessage.
 * UnsavableTextMessage finds the first character code page 936 cannot hold and names it through
 * ShownCharacter unless the text is secret.
 */
#include "core/storemessages.h"

#include "platform/codepage.h"
#include "platform/fileio.h"
#include "store/keyfile.h"

#include <cerrno>
#include <cstring>

namespace vc {

QString OpenResultMessage(StoreResult rc, MessageLanguage language) {
    if (language == MessageLanguage::English) {
        // Both languages list the same codes; the default covers success, a cancelled prompt and
        // every other result.
        switch (rc.code()) {
            case StoreCode::NotAKeyFile: return QStringLiteral("Not a valid key file.");
            case StoreCode::Damaged: return QStringLiteral("The file is damaged.");
            case StoreCode::WrongPassword: return QStringLiteral("Cannot open the file: wrong password.");
            case StoreCode::NotFound: return QStringLiteral("The system cannot find the file.");
            case StoreCode::TooLarge: return QStringLiteral("The file is larger than 2 GB.");
            case StoreCode::Busy: return en::MsgFileBusy;
            default: return {};
        }
    }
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
    // The Chinese wording is used, which is enough since both languages cover the same codes:
    // Cancelled gives false, NotFound has a message and gives false, an unlisted failure gives
    // true.
    return !rc.ok() && rc != StoreCode::Cancelled && OpenResultMessage(rc).isEmpty();
}

QString WriteResultMessage(StoreResult rc, MessageLanguage language) {
    const bool english = language == MessageLanguage::English;
    switch (rc.code()) {
        case StoreCode::Changed: return english ? en::MsgFileChanged : MsgFileChanged;
        case StoreCode::SizeLimit: return english ? en::MsgSizeLimit : MsgSizeLimit;
        case StoreCode::NoSafeCopy: {
            const int error = rc.systemError();
            // Only a full disk or an exhausted quota counts as lack of room; any other system
            // error, 0 included, is reported as an unwritable folder.
            if (error == ENOSPC || error == EDQUOT) return english ? en::MsgNoRoomForCopy : MsgNoRoomForCopy;
            return english ? en::MsgFolderNotWritable : MsgFolderNotWritable;
        }
        case StoreCode::NotFlushed: return english ? en::MsgNotFlushed : MsgNotFlushed;
        case StoreCode::CutOffTail: return english ? en::MsgCutOffTailRefused : MsgCutOffTailRefused;
        // Handled before the default so a missing file stays empty and the caller can use its own
        // operation-specific words.
        case StoreCode::NotFound: return {};
        // Busy, NotAKeyFile and the other open codes get their open wording here; unlisted codes
        // stay empty.
        default: return OpenResultMessage(rc, language);
    }
}

QString ShownCharacter(QStringView one) {
    if (one.isEmpty()) return {};
    const bool pair = one.size() == 2 && one[0].isHighSurrogate() && one[1].isLowSurrogate();
    // Text longer than one character, or two units that are not a high-then-low pair, is returned
    // unchanged.
    if (one.size() != 1 && !pair) return one.toString();
    const char32_t c = pair ? QChar::surrogateToUcs4(one[0], one[1]) : one[0].unicode();
    // Blank, invisible or not a character at all: a message would show an
    // empty 「 」, so such a character is shown by its code.
    bool hidden = QChar::isSpace(c) || (one.size() == 1 && one[0].isSurrogate());
    // Control, format, private-use, unassigned, separator and mark categories all count as hidden,
    // on top of whitespace and a lone surrogate.
    switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing: hidden = true; break;
        default: break;
    }
    if (c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0) hidden = true;  // Hangul fillers
    if (!hidden) return one.toString();
    // At least four hex digits, zero-padded and in upper case: 0xA0 gives "U+00A0", 0x1F600 gives
    // "U+1F600".
    return QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
}

QString UnsavableTextMessage(const QString &fieldName, const QString &text, bool secret,
                             MessageLanguage language) {
    const qsizetype at = FindUnfitAnsi(text);
    // A negative index means every character fits.
    if (at < 0) return {};
    QString shown;
    if (!secret) {
        // A high surrogate with a unit after it is passed as two units so a pair is shown as one
        // character; a high surrogate at the very end passes one unit and shows as its code.
        const qsizetype units = at + 1 < text.size() && text[at].isHighSurrogate() ? 2 : 1;
        shown = ShownCharacter(QStringView(text).mid(at, units));
    }
    if (language == MessageLanguage::English)
        return fieldName + QStringLiteral(" holds a character that cannot be saved") +
               (secret ? QString() : QStringLiteral(" \"") + shown + u'"') +
               QStringLiteral("; delete or replace it.");
    QString message = fieldName + QStringLiteral("含有无法保存的字符");
    if (!secret) message += QStringLiteral("「") + shown + QStringLiteral("」");
    return message + QStringLiteral("，请删除或替换它。");
}

namespace {

bool SetAndNotEmpty(const char *value) { return value && *value; }

bool NamesEnglish(const char *locale) {
    // Exactly "en" or "en" followed by a separator counts: "en_US.UTF-8" and the list "en:fr" are
    // English, while "eng", "EN" and "fr:en" are not.
    return std::strncmp(locale, "en", 2) == 0 && (locale[2] == '\0' || locale[2] == '_' || locale[2] == '.' ||
                                                  locale[2] == '@' || locale[2] == ':');
}

}  // namespace

bool EnvironmentAsksEnglish(const char *language, const char *lcAll, const char *lcMessages,
                            const char *lang) {
    // A non-empty LANGUAGE decides alone, even when it names another language and LANG names
    // English; null pointers count as unset, and nothing set gives Chinese.
    if (SetAndNotEmpty(language)) return NamesEnglish(language);
    for (const char *value : {lcAll, lcMessages, lang})
        if (SetAndNotEmpty(value)) return NamesEnglish(value);
    return false;
}

}  // namespace vc
