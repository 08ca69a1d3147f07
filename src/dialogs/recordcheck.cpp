/*
 * Checks a record's five texts in a fixed order and returns the first failure, with the field to
 * go back to and its message. Texts that are all empty point at the title; after that, each
 * field's length in code page bytes is checked against its limit. A default RecordCheck means
 * every check passed.
 */
#include "dialogs/recordcheck.h"

#include "keyfiles/text.h"

namespace vc {

RecordCheck CheckRecordTexts(const RecordTexts &t) {
    if (t.title.isEmpty() && t.account.isEmpty() && t.password.isEmpty() && t.url.isEmpty() &&
        t.notes.isEmpty())
        return {RecordField::Title, QStringLiteral("至少输入一项信息。")};
    if (AnsiLen(t.title) > MaxFieldBytes)
        return {RecordField::Title, QStringLiteral("标题不能超过255个字符。")};
    if (AnsiLen(t.account) > MaxFieldBytes)
        return {RecordField::Account, QStringLiteral("账号不能超过255个字符。")};
    if (AnsiLen(t.password) > MaxFieldBytes)
        return {RecordField::Password, QStringLiteral("密码不能超过255个字符。")};
    if (AnsiLen(t.url) > MaxFieldBytes) return {RecordField::Url, QStringLiteral("网址不能超过255个字符。")};
    if (AnsiLen(t.notes) > MaxNotesBytes)
        return {RecordField::Notes, QStringLiteral("备注不能超过1023个字符。")};
    return {};
}

}  // namespace vc
