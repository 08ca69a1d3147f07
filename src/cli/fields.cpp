/*
 * Reads the record fields that add and edit take and puts them into a record. readFields takes
 * them either from the field options or, with --json, from one JSON object on standard input, and
 * refuses both together. The JSON path parses the object, rescans its raw bytes with skipJsonValue
 * and repeatedJsonKey to refuse a key given twice, wipes the bytes, then checks each key's name
 * and type. applyFields lays the given values over the record's current texts, runs
 * CheckRecordTexts, and writes the record only when the check passes.
 */
#include "cli/fields.h"

#include "cli/args.h"
#include "cli/input.h"
#include "cli/lang.h"
#include "cli/prompt.h"
#include "cli/report.h"
#include "core/recordcheck.h"
#include "store/crypto.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cmath>
#include <map>

namespace vc::cli {

// readFields also uses this set to refuse these options beside --json; a std::set visits them in
// QString order, so with --url and --notes both given the error names --notes.
const std::set<QString> kFieldOptions = {QStringLiteral("--title"), QStringLiteral("--account"),
                                         QStringLiteral("--url"), QStringLiteral("--notes"),
                                         QStringLiteral("--type")};

namespace {

// An option not given stays nullopt, which applyFields reads as leaving that field as it is; a
// --type value is left to parseType.
Fields fieldsFromOptions(const Args &a) {
    Fields f;
    f.title = a.value(QStringLiteral("--title"));
    f.account = a.value(QStringLiteral("--account"));
    f.url = a.value(QStringLiteral("--url"));
    f.notes = a.value(QStringLiteral("--notes"));
    if (auto v = a.value(QStringLiteral("--type"))) f.type = parseType(*v);
    return f;
}

// The end of the JSON text (a string, a number, a word, an object or an array)
// that begins at i, in a document already parsed whole.
qsizetype skipJsonValue(const QByteArray &json, qsizetype i) {
    // depth counts the brackets opened since i, and commas and closers inside them are passed
    // over: from the '[' of [1,2] the result is just after ']', and from 12 followed by a comma it
    // is the comma's index.
    int depth = 0;
    for (; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            for (++i; i < json.size() && json[i] != '"'; ++i)
                if (json[i] == '\\') ++i;
            if (depth == 0) return i + 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0) return i;  // the end of the object around it
            if (--depth == 0) return i + 1;
        } else if (c == ',' && depth == 0) {
            return i;
        }
    }
    return i;
}

// The first key that the object (a document already parsed whole) has twice,
// as its text; empty when none does. The parser keeps one of them silently.
QString repeatedJsonKey(const QByteArray &json) {
    QStringList seen;
    // The object's own brace, since the caller scans only a document that parsed as an object.
    qsizetype i = json.indexOf('{');
    if (i < 0) return {};
    auto skipBlanks = [&json](qsizetype at) {
        while (at < json.size() &&
               (json[at] == ' ' || json[at] == '\t' || json[at] == '\n' || json[at] == '\r'))
            ++at;
        return at;
    };
    // Each pass reads one key, its colon, its value and a following comma; the loop stops at the
    // first byte after blanks that is no quote, the object's closing brace.
    for (i = skipBlanks(i + 1); i < json.size() && json[i] == '"';) {
        const qsizetype end = skipJsonValue(json, i);
        // The key as text, its escapes read by the parser.
        const QJsonDocument key = QJsonDocument::fromJson('[' + json.mid(i, end - i) + ']');
        const QString name = key.array().at(0).toString();
        if (seen.contains(name)) return name;
        seen << name;
        i = skipBlanks(end);
        if (i < json.size() && json[i] == ':') i = skipBlanks(i + 1);
        i = skipBlanks(skipJsonValue(json, i));
        if (i < json.size() && json[i] == ',') i = skipBlanks(i + 1);
    }
    return {};
}

Fields fieldsFromJson() {
    QString error;
    std::optional<QByteArray> bytes = g_input.readJsonObject(error);
    if (!bytes) throw UsageError{error};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
    // The raw bytes are scanned for a repeated key before WipeInput clears them; for a non-object
    // the scan is skipped.
    const QString repeated = document.isObject() ? repeatedJsonKey(*bytes) : QString();
    cli::WipeInput(*bytes);
    if (!document.isObject())
        throw UsageError{Tr("--json：不是JSON对象：", "--json: not a JSON object: ") +
                         parseError.errorString()};
    if (!repeated.isEmpty())
        throw UsageError{
            Tr("--json：键 %1 出现了不止一次", "--json: the key %1 appears more than once").arg(repeated)};
    const QJsonObject object = document.object();
    Fields f;
    // Maps each text key to its member of Fields, so one branch fills all four.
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
                // Accepts only whole numbers in [0, RecordTypeCount): 2.0 passes, 2.5 fails the
                // trunc test, and NaN fails every comparison, so the negation refuses it too.
                if (!(code >= 0 && code < RecordTypeCount && code == std::trunc(code)))
                    throw UsageError{Tr("--json：type 须为0到5的整数：",
                                        "--json: type must be a whole number from 0 to 5: ") +
                                     QString::number(code, 'g', 17)};
                f.type = TypeOfCode(static_cast<std::int32_t>(code));
            } else if (it.value().isString()) {
                try {
                    // A type name goes through the same NUL check and parseType as --type, its
                    // error prefixed with "--json: ".
                    f.type = parseType(text(it.value()));
                } catch (const UsageError &e) {
                    throw UsageError{Tr("--json：", "--json: ") + e.message};
                }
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

// Without --json the options are read; with it, any field option given as well is a usage error,
// so fields come from one source only.
Fields readFields(const Args &a) {
    if (!a.has(QStringLiteral("--json"))) return fieldsFromOptions(a);
    for (const QString &option : kFieldOptions)
        if (a.value(option))
            throw UsageError{Tr("--json 与 %1 不能同时用", "--json and %1 together").arg(option)};
    return fieldsFromJson();
}

// Works on a copy of the five texts, with the password decoded by SubstitutePassword(…, false), so
// a refused check leaves r as it was.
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
    // r.Type is not part of RecordTexts, so it is set only after the texts pass the check.
    if (fields.type) r.Type = TypeCode(*fields.type);
    WipeString(t.password);
    return true;
}

}  // namespace vc::cli
