#include "cli/fields.h"

#include "cli/args.h"
#include "cli/input.h"
#include "cli/lang.h"
#include "cli/prompt.h"
#include "cli/report.h"
#include "core/recordcheck.h"
#include "store/crypto.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <map>

namespace vc::cli {

const std::set<QString> kFieldOptions = {QStringLiteral("--title"), QStringLiteral("--account"),
                                         QStringLiteral("--url"), QStringLiteral("--notes"),
                                         QStringLiteral("--type")};

namespace {

Fields fieldsFromOptions(const Args &a) {
    Fields f;
    f.title = a.value(QStringLiteral("--title"));
    f.account = a.value(QStringLiteral("--account"));
    f.url = a.value(QStringLiteral("--url"));
    f.notes = a.value(QStringLiteral("--notes"));
    if (auto v = a.value(QStringLiteral("--type"))) f.type = parseType(*v);
    return f;
}

Fields fieldsFromJson() {
    QString error;
    std::optional<QByteArray> bytes = g_input.readJsonObject(error);
    if (!bytes) throw UsageError{error};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
    cli::WipeInput(*bytes);
    if (!document.isObject())
        throw UsageError{Tr("--json：不是JSON对象：", "--json: not a JSON object: ") +
                         parseError.errorString()};
    const QJsonObject object = document.object();
    Fields f;
    const std::map<QString, std::optional<QString> Fields::*> texts = {
        {QStringLiteral("title"), &Fields::title},
        {QStringLiteral("account"), &Fields::account},
        {QStringLiteral("url"), &Fields::url},
        {QStringLiteral("notes"), &Fields::notes}};
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString name = it.key();
        // A field ends at its first NUL: a text that holds one would be stored cut.
        auto text = [&name](const QJsonValue &value) {
            QString t = value.toString();
            if (t.contains(QChar(u'\0')))
                throw UsageError{
                    Tr("--json：%1 含有NUL字符（\\u0000）", "--json: %1 holds a NUL character (\\u0000)")
                        .arg(name)};
            return t;
        };
        if (auto field = texts.find(name); field != texts.end()) {
            if (!it.value().isString())
                throw UsageError{Tr("--json：%1 须为文字", "--json: %1 must be a text").arg(name)};
            f.*(field->second) = text(it.value());
        } else if (name == u"type") {
            if (it.value().isDouble()) {
                const double code = it.value().toDouble();
                if (!(code >= 0 && code < RecordTypeCount && code == std::trunc(code)))
                    throw UsageError{Tr("--json：type 须为0到5的整数：",
                                        "--json: type must be a whole number from 0 to 5: ") +
                                     QString::number(code, 'g', 17)};
                f.type = TypeOfCode(static_cast<std::int32_t>(code));
            } else if (it.value().isString()) {
                f.type = parseType(text(it.value()));
            } else {
                throw UsageError{
                    Tr("--json：type 须为0到5或类型名", "--json: type must be 0 to 5 or a type name")};
            }
        } else if (name == u"password") {
            throw UsageError{Tr("--json：密码不从JSON读取，而是在其后单独一行",
                                "--json: the password is not taken from JSON; it follows as a line")};
        } else {
            throw UsageError{Tr("--json：未知的键 ", "--json: unknown key ") + name};
        }
    }
    return f;
}

}  // namespace

Fields readFields(const Args &a) {
    if (!a.has(QStringLiteral("--json"))) return fieldsFromOptions(a);
    for (const QString &option : kFieldOptions)
        if (a.value(option))
            throw UsageError{Tr("--json 与 %1 不能同时用", "--json and %1 together").arg(option)};
    return fieldsFromJson();
}

bool applyFields(const Fields &fields, PasswordRecord &r, const std::optional<QString> &newPassword) {
    RecordTexts t{GetField(r.Title), GetField(r.Account), SubstitutePassword(GetField(r.Password), false),
                  GetField(r.URL), GetField(r.Notes)};
    if (fields.title) t.title = *fields.title;
    if (fields.account) t.account = *fields.account;
    if (fields.url) t.url = *fields.url;
    if (fields.notes) t.notes = *fields.notes;
    if (newPassword) t.password = *newPassword;
    const RecordCheck check = CheckRecordTexts(t, Language());
    if (!check.ok()) {
        report(ExitFailure, check.message);
        WipeString(t.password);
        return false;
    }
    SetField(r.Title, t.title);
    SetField(r.Account, t.account);
    SetField(r.Password, SubstitutePassword(t.password, true));
    SetField(r.URL, t.url);
    SetField(r.Notes, t.notes);
    if (fields.type) r.Type = TypeCode(*fields.type);
    WipeString(t.password);
    return true;
}

}  // namespace vc::cli
