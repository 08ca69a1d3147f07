/*
 * Checks a record's five texts before they are saved and returns the first failure, with the field
 * to correct and a message in Chinese or English. The rules table fixes the order of checking:
 * title, account, password, URL, notes. Each field first passes the code page check and then its
 * byte limit.
 */
#include "core/recordcheck.h"

#include "core/storemessages.h"
#include "core/text.h"

namespace vc {
namespace {

struct FieldRule {
    RecordField field;
    // Points at the member of RecordTexts that this rule reads.
    const QString RecordTexts::*text;
    const char16_t *name;
    const char *englishName;
    int maxBytes;
    bool secret;  // its characters are never shown back
};

const FieldRule kRules[] = {
    {RecordField::Title, &RecordTexts::title, u"标题", "Title", MaxFieldBytes, false},
    {RecordField::Account, &RecordTexts::account, u"账号", "Account", MaxFieldBytes, false},
    {RecordField::Password, &RecordTexts::password, u"密码", "Password", MaxFieldBytes, true},
    {RecordField::Url, &RecordTexts::url, u"网址", "URL", MaxFieldBytes, false},
    {RecordField::Notes, &RecordTexts::notes, u"备注", "Notes", MaxNotesBytes, false},
};

}  // namespace

RecordCheck CheckRecordTexts(const RecordTexts &t, MessageLanguage language) {
    const bool english = language == MessageLanguage::English;
    // An all-empty record is blamed on Title so that the title field is the one marked.
    if (t.title.isEmpty() && t.account.isEmpty() && t.password.isEmpty() && t.url.isEmpty() &&
        t.notes.isEmpty())
        return {RecordField::Title,
                english ? QStringLiteral("Enter at least one field.") : QStringLiteral("至少输入一项信息。")};
    for (const FieldRule &rule : kRules) {
        const QString &text = t.*rule.text;
        const QString name = english ? QString::fromUtf8(rule.englishName) : QString::fromUtf16(rule.name);
        // Text the key file cannot hold would be stored changed: refused first,
        // since its byte length means nothing.
        if (QString message = UnsavableTextMessage(name, text, rule.secret, language); !message.isEmpty())
            return {rule.field, message};
        // The length is counted in code page bytes, not characters. Ten Chinese characters, two
        // bytes each, measure 20.
        if (AnsiLen(text) > rule.maxBytes)
            return {rule.field,
                    english
                        ? name + QStringLiteral(" cannot be longer than %1 characters.").arg(rule.maxBytes)
                        : name + QStringLiteral("不能超过%1个字符。").arg(rule.maxBytes)};
    }
    // A default RecordCheck has field None, so ok() is true.
    return {};
}

}  // namespace vc
