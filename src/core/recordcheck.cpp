#include "core/recordcheck.h"

#include "core/storemessages.h"
#include "core/text.h"

namespace vc {
namespace {

struct FieldRule {
    RecordField field;
    const QString RecordTexts::*text;
    const char16_t *name;
    int maxBytes;
    bool secret;  // its characters are never shown back
};

const FieldRule kRules[] = {
    {RecordField::Title, &RecordTexts::title, u"标题", MaxFieldBytes, false},
    {RecordField::Account, &RecordTexts::account, u"账号", MaxFieldBytes, false},
    {RecordField::Password, &RecordTexts::password, u"密码", MaxFieldBytes, true},
    {RecordField::Url, &RecordTexts::url, u"网址", MaxFieldBytes, false},
    {RecordField::Notes, &RecordTexts::notes, u"备注", MaxNotesBytes, false},
};

}  // namespace

RecordCheck CheckRecordTexts(const RecordTexts &t) {
    if (t.title.isEmpty() && t.account.isEmpty() && t.password.isEmpty() && t.url.isEmpty() &&
        t.notes.isEmpty())
        return {RecordField::Title, QStringLiteral("至少输入一项信息。")};
    for (const FieldRule &rule : kRules) {
        const QString &text = t.*rule.text;
        const QString name = QString::fromUtf16(rule.name);
        // Text the key file cannot hold would be stored changed: refused first,
        // since its byte length means nothing.
        if (QString message = UnsavableTextMessage(name, text, rule.secret); !message.isEmpty())
            return {rule.field, message};
        if (AnsiLen(text) > rule.maxBytes)
            return {rule.field, name + QStringLiteral("不能超过%1个字符。").arg(rule.maxBytes)};
    }
    return {};
}

}  // namespace vc
