// vellumcask-cli: the key file store for scripts and backups.

#include "cli/input.h"
#include "cli/output.h"
#include "core/csv.h"
#include "core/keypassword.h"
#include "core/recordcheck.h"
#include "core/storemessages.h"
#include "core/text.h"
#include "core/version.h"
#include "platform/errortext.h"
#include "platform/fileio.h"
#include "platform/outputfile.h"
#include "platform/secretmemory.h"
#include "store/crypto.h"
#include "store/keyfile.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>

using namespace vc;
using vc::cli::Input;

namespace {

constexpr int ExitTooLarge = 6;
constexpr int ExitFailure = 7;
constexpr int ExitBusy = 8;
constexpr int ExitChanged = 9;
constexpr int ExitNotFlushed = 10;
constexpr int ExitUsage = 64;

const char *const kMainHelp = R"(Usage: vellumcask-cli COMMAND [OPTIONS] FILE ...

Works on Vellumcask key files (.qlt) without the window.

Commands:
  create FILE [--force]     make a new empty key file without password
  info FILE                 size, record count and whether it has a password
  list FILE [--json] [--show-passwords]
                            the records in file order
  export FILE OUT.csv       the records as CSV text (OUT.csv - : standard output)
  import FILE IN.csv [--dates]
                            append the records of a CSV text file
  add FILE [FIELDS | --json]
                            append a record
  edit FILE N [FIELDS | --json] [--password]
                            change record N; fields not given stay
  rm FILE N...              delete records (numbers as before the command)
  passwd FILE               set, change or remove the key password
  repair FILE               cut off the cut-off piece of a record a file ends in

Fields: --title T  --account A  --url U  --notes N  --type CODE
  CODE is 0 to 5 or a type name (文件文档, 网站信息, E-Mail, 腾讯QQ, 银行卡, 其它密码).
  With --json the fields come from standard input instead, as one JSON object
  with the keys title, account, url, notes (texts) and type (a CODE), so that
  they do not show in the process list. The object comes first on standard
  input (it may span lines); secrets follow it, one per line, as below.

Secrets never travel on the command line, nor in the JSON object. They are
read from the terminal without echo or, when standard input is not a terminal,
one per line from standard input, in this order:
  1. the key password, when the file has one (list, export, add, edit, rm,
     import, passwd);
  2. add: the record's password (an empty line for none);
     edit with --password: the record's new password;
     passwd: the new password, then the new password again
     (two empty lines remove the password).

Writing commands (add, edit, rm, import, passwd, create) lock the file for the
whole command, from reading it to writing it, so that commands run at the same
time take turns and none loses another's change. A file another program is using
(a window that has it open, a command in progress) is waited for up to two
seconds; then the command stops with exit status 8 and changes nothing.

Exit status: 0 success; 1 not a key file (also: not a regular file); 2 damaged;
3 wrong password; 4 cancelled (no password given); 5 file not found; 6 file of
2 GB or more, or no room left under 2 GB for another record; 7 any other
failure (also: no room or no right to make the safe copy that a change needs;
nothing was changed); 8 the file is in use by another program; 9 the file was
changed, moved or replaced by another program while the command ran; 10 the
change was made but could not be flushed to the disk; 64 usage error.

'vellumcask-cli COMMAND --help' describes one command.
'vellumcask-cli --version' prints the version.
)";

const std::map<std::string, const char *> kCommandHelp = {
    {"create",
     "Usage: vellumcask-cli create FILE [--force]\n"
     "Makes a new empty key file without password. An existing file is\n"
     "only replaced with --force, and never when its owner may not write it.\n"},
    {"info",
     "Usage: vellumcask-cli info FILE\n"
     "Prints the file's size in bytes, its record count and whether it has a\n"
     "key password. Asks for no password.\n"},
    {"list",
     "Usage: vellumcask-cli list FILE [--json] [--show-passwords]\n"
     "Prints the records in file order, as a tab-separated table or, with\n"
     "--json, as one JSON array of objects with the keys number, title,\n"
     "account, password, url, type, type_name, notes, created, modified.\n"
     "Passwords show as one '*' per byte unless --show-passwords is given.\n"
     "Reads the key password first when the file has one.\n"},
    {"export",
     "Usage: vellumcask-cli export FILE OUT.csv\n"
     "Writes every record, in file order, as CSV text: code page 936, CR LF\n"
     "line ends, a header line, then one line per record with the fields\n"
     "title, account, password (in clear), url, type name, notes, created and\n"
     "modified. The text goes to a new file beside OUT.csv, readable by its\n"
     "owner only, which takes OUT.csv's place in one step once it is whole: an\n"
     "export that fails or is stopped leaves an existing file as it was. A\n"
     "folder, a FIFO or a device is refused, and so is the key file itself.\n"
     "OUT.csv - writes to standard output; unless that is a file, the text is\n"
     "gathered in memory and written once the key file is let go. Reads the\n"
     "key password first when the file has one.\n"},
    {"import",
     "Usage: vellumcask-cli import FILE IN.csv [--dates]\n"
     "Appends the records of a CSV text file as export writes it (code page\n"
     "936, or UTF-8 when the file begins with a byte-order mark). The first\n"
     "line is the header and is skipped; lines of fewer than eight fields are\n"
     "passed over. The records get the current time as their created and\n"
     "modified times, or with --dates the times in the file. A line of more\n"
     "than eight fields stops the import (exit status 7); the records before\n"
     "it stay. All records go in under one lock and are flushed to disk once.\n"
     "The text is read a megabyte at a time: the memory needed stays at a few\n"
     "megabytes beyond the longest record, whatever the file's size.\n"
     "Reads the key password first when the file has one; prints the number\n"
     "of records imported.\n"},
    {"add",
     "Usage: vellumcask-cli add FILE [--title T] [--account A] [--url U]\n"
     "                          [--notes N] [--type CODE]\n"
     "       vellumcask-cli add FILE --json\n"
     "Appends a record (type 5 unless a type is given). Standard input: with\n"
     "--json first the JSON object of fields (keys title, account, url, notes,\n"
     "type), then the key password line (when the file has one), then the\n"
     "record's password line.\n"},
    {"edit",
     "Usage: vellumcask-cli edit FILE N [--title T] [--account A] [--url U]\n"
     "                           [--notes N] [--type CODE] [--password]\n"
     "       vellumcask-cli edit FILE N --json [--password]\n"
     "Changes record N; what is not given stays, the modified time becomes now.\n"
     "Standard input: with --json first the JSON object of the fields to change,\n"
     "then the key password line (when the file has one), then, with\n"
     "--password, the record's new password line.\n"},
    {"rm",
     "Usage: vellumcask-cli rm FILE N...\n"
     "Deletes the records with these numbers, each counted as before the\n"
     "command, all in one step: either all go or none. Reads the key password\n"
     "when the file has one.\n"},
    {"repair",
     "Usage: vellumcask-cli repair FILE\n"
     "A key file whose copy was cut short ends in a piece of a record: the\n"
     "other commands read its whole records and warn, and no command writes it\n"
     "until the piece is cut off. This cuts it off (and what an interrupted\n"
     "append left unfinished). Reads the key password when the file has one.\n"},
    {"passwd",
     "Usage: vellumcask-cli passwd FILE\n"
     "Sets, changes or removes the key password. Reads the old password (when\n"
     "the file has one), the new password and the new password again; two\n"
     "empty new passwords remove the password.\n"},
};

Input g_input;
std::string g_command;  // the operation every error names
QString g_path;         // and the file it names

// Prints an error: the tool and its operation, the message, and the file on the
// next line (as the window's messages show it), in the file name's own bytes.
int report(int exitCode, const QString &message) {
    QByteArray text =
        "vellumcask-cli " + QByteArray::fromStdString(g_command) + ": " + message.toUtf8() + '\n';
    if (!g_path.isEmpty()) text += NativePath(g_path) + '\n';
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
    return exitCode;
}

// Prints a warning as report() prints an error, for a command that goes on.
void warn(const QString &message) { report(0, message); }

// The system's words for the last failure when it gave a reason, else ours.
int reportFailure(const QString &message) {
    SetLastSystemError(WriteFailureError(LastSystemError(), g_path));
    const QString system = LastSystemErrorText();
    return report(ExitFailure, system.isEmpty() ? message : system);
}

int exitCodeFor(int rc) {
    switch (rc) {
        case StoreTooLarge:
        case StoreSizeLimit: return ExitTooLarge;
        case StoreBusy: return ExitBusy;
        case StoreChanged: return ExitChanged;
        case StoreNoSafeCopy:
        case StoreFailure: return ExitFailure;
        case StoreCutOffTail: return StoreDamaged;
        case StoreNotFlushed: return ExitNotFlushed;
        default: return rc;
    }
}

// The message for a result of opening a key file and the exit status it gives.
int reportOpenResult(int rc) {
    if (rc == StoreOk) return 0;
    if (rc == StoreCancelled) return report(StoreCancelled, MsgNoPasswordGiven);
    const std::uint32_t attributes = GetFileAttributes(g_path);
    if (rc == StoreNotFound && attributes != InvalidFileAttributes) return report(StoreNotFound, MsgIsFolder);
    if (rc == StoreNotAKeyFile && attributes != InvalidFileAttributes && (attributes & FileAttributeDevice))
        return report(StoreNotAKeyFile, MsgNotRegularFile);
    if (IsGeneralOpenFailure(rc)) return reportFailure(MsgOpenFailure);
    return report(exitCodeFor(rc), OpenResultMessage(rc));
}

// The message for a result of a write and the exit status it gives; notFound
// names the operation for a key file that is gone.
int reportWriteResult(int rc, const QString &notFound) {
    if (rc == StoreOk) return 0;
    if (rc == StoreNotFound) return report(StoreNotFound, notFound);
    QString message = WriteResultMessage(rc);
    if (message.isEmpty()) return reportFailure(MsgUnknownFailure);
    if (rc == StoreCutOffTail) message += QStringLiteral(" (用 'vellumcask-cli repair' 截去它。)");
    return report(exitCodeFor(rc), message);
}

struct UsageError {
    QString message;
};

// Command arguments: positionals and --options, some of which take a value.
struct Args {
    QStringList positional;
    std::map<QString, QString> values;
    std::set<QString> flags;

    static Args parse(const QStringList &raw, const std::set<QString> &valueOptions,
                      const std::set<QString> &flagOptions) {
        Args a;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const QString &arg = raw[i];
            if (arg == u"--") {
                a.positional += raw.mid(i + 1);
                break;
            }
            if (arg.startsWith(u"--")) {
                if (valueOptions.count(arg)) {
                    if (i + 1 >= raw.size()) throw UsageError{arg + QStringLiteral(" needs a value")};
                    a.values[arg] = raw[++i];
                } else if (flagOptions.count(arg)) {
                    a.flags.insert(arg);
                } else {
                    throw UsageError{QStringLiteral("unknown option ") + arg};
                }
            } else {
                a.positional << arg;
            }
        }
        return a;
    }
    bool has(const QString &flag) const { return flags.count(flag) > 0; }
    std::optional<QString> value(const QString &name) const {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
};

int parseRecordNumber(const QString &text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 1) throw UsageError{QStringLiteral("not a record number: ") + text};
    return n;
}

// A type code from 0 to 5 or a type's name; any other name is type 5. A number
// that is no whole code from 0 to 5 ("1.5", "-1", "1e308") is refused rather
// than taken for a name.
std::int32_t parseType(const QString &text) {
    bool ok = false;
    const int code = text.toInt(&ok);
    if (ok && code >= 0 && code <= 5) return code;
    text.toDouble(&ok);
    if (ok) throw UsageError{QStringLiteral("type must be 0 to 5: ") + text};
    return GetTypeCode(text);
}

// An absolute path from an argument: file names are bytes, and any bytes work.
QString absolutePath(const QString &arg) {
    if (arg.startsWith(u'/')) return QDir::cleanPath(arg);
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return arg;
    return QDir::cleanPath(DecodeFileName(cwd) + u'/' + arg);
}

QString requireFile(const Args &a, qsizetype minPositional, qsizetype maxPositional) {
    if (a.positional.size() < minPositional) throw UsageError{QStringLiteral("missing arguments")};
    if (maxPositional >= 0 && a.positional.size() > maxPositional)
        throw UsageError{QStringLiteral("too many arguments")};
    g_path = absolutePath(a.positional[0]);
    return g_path;
}

// ---- the fields of a record ----

const std::set<QString> kFieldOptions = {QStringLiteral("--title"), QStringLiteral("--account"),
                                         QStringLiteral("--url"), QStringLiteral("--notes"),
                                         QStringLiteral("--type")};

// The field values given, from the options or the JSON object on standard input.
struct Fields {
    std::optional<QString> title, account, url, notes;
    std::optional<std::int32_t> type;
};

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
        throw UsageError{QStringLiteral("--json: not a JSON object: ") + parseError.errorString()};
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
                throw UsageError{QStringLiteral("--json: %1 holds a NUL character (\\u0000)").arg(name)};
            return t;
        };
        if (auto field = texts.find(name); field != texts.end()) {
            if (!it.value().isString())
                throw UsageError{QStringLiteral("--json: %1 must be a text").arg(name)};
            f.*(field->second) = text(it.value());
        } else if (name == u"type") {
            if (it.value().isDouble()) {
                const double code = it.value().toDouble();
                if (!(code >= 0 && code <= 5 && code == std::trunc(code)))
                    throw UsageError{QStringLiteral("--json: type must be a whole number from 0 to 5: ") +
                                     QString::number(code, 'g', 17)};
                f.type = static_cast<std::int32_t>(code);
            } else if (it.value().isString()) {
                f.type = parseType(text(it.value()));
            } else {
                throw UsageError{QStringLiteral("--json: type must be 0 to 5 or a type name")};
            }
        } else if (name == u"password") {
            throw UsageError{
                QStringLiteral("--json: the password is not taken from JSON; it follows as a line")};
        } else {
            throw UsageError{QStringLiteral("--json: unknown key ") + name};
        }
    }
    return f;
}

Fields readFields(const Args &a) {
    if (!a.has(QStringLiteral("--json"))) return fieldsFromOptions(a);
    for (const QString &option : kFieldOptions)
        if (a.value(option))
            throw UsageError{QStringLiteral("--json and ") + option + QStringLiteral(" together")};
    return fieldsFromJson();
}

// Applies the fields to a record; false (after saying why) when a check refuses them.
bool applyFields(const Fields &fields, PasswordRecord &r, const std::optional<QString> &newPassword) {
    RecordTexts t{GetField(r.Title), GetField(r.Account), SubstitutePassword(GetField(r.Password), false),
                  GetField(r.URL), GetField(r.Notes)};
    if (fields.title) t.title = *fields.title;
    if (fields.account) t.account = *fields.account;
    if (fields.url) t.url = *fields.url;
    if (fields.notes) t.notes = *fields.notes;
    if (newPassword) t.password = *newPassword;
    const RecordCheck check = CheckRecordTexts(t);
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
    if (fields.type) r.Type = *fields.type;
    WipeString(t.password);
    return true;
}

// ---- reading the key password ----

// Asks for the key password as the window's prompt does: not empty, under 256 bytes.
class PromptHost : public ReadKeyFileHost {
public:
    explicit PromptHost(QString prompt = QStringLiteral("密码: "), bool check = true)
        : prompt_(std::move(prompt)), check_(check) {}
    bool askPassword(const QString &, QString &password) override {
        for (;;) {
            std::optional<QString> typed = g_input.readSecret(prompt_);
            if (!typed) return false;
            const QString message = check_ ? CheckTypedKeyPassword(*typed) : QString();
            if (message.isEmpty()) {
                password = *typed;
                WipeString(*typed);
                return true;
            }
            WipeString(*typed);
            report(StoreCancelled, message);
            if (!g_input.interactive()) {
                refused_ = true;
                return false;
            }
        }
    }
    void addRecord(int, const PasswordRecord &) override {}
    void cutOffTail(std::int64_t bytes) override {
        warn(QStringLiteral("钥匙文件末尾有一段不完整的数据 (%1字节)，已被忽略；用 'vellumcask-cli repair' "
                            "截去它之后才能修改该文件。")
                 .arg(bytes));
    }
    // The prompt refused what was given (and said so), rather than finding no input.
    bool refused() const { return refused_; }

private:
    QString prompt_;
    bool check_;
    bool refused_ = false;
};

int reportPromptResult(int rc, const PromptHost &host) {
    if (rc == StoreCancelled && host.refused()) return StoreCancelled;  // already said why
    return reportOpenResult(rc);
}

// A writing command's whole transaction runs under the file's exclusive lock:
// it is taken before the file is read and kept until the change is written.
struct Transaction {
    KeyFileHold hold;
    QString key;

    // Locks the file and checks its key password; 0 or the exit status.
    int begin(const QString &path, PromptHost &&host = PromptHost(), const QString &wrongPassword = {}) {
        ClearLastSystemError();
        if (const int rc = hold.open(path, File::Exclusive)) return reportOpenResult(rc);
        const int rc = OpenKeyFile(path, host, key, hold);
        if (rc == StoreWrongPassword && !wrongPassword.isEmpty())
            return report(StoreWrongPassword, wrongPassword);
        return reportPromptResult(rc, host);
    }
    KeyFileTarget target() { return KeyFileTarget(g_path, key, &hold); }
    // 0 when record n is there (counted under the lock), else the exit status.
    int requireRecords(const std::set<int, std::greater<int>> &numbers) {
        const int count = RecordCount(hold);
        for (int n : numbers)
            if (n > count) return report(ExitUsage, QStringLiteral("没有这个记录: %1").arg(n));
        return 0;
    }
};

// ---- commands ----

int cmdCreate(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {QStringLiteral("--force")});
    const QString path = requireFile(a, 1, 1);
    const std::uint32_t attributes = GetFileAttributes(path);
    if (attributes != InvalidFileAttributes) {
        if (attributes & FileAttributeDirectory) return report(ExitFailure, MsgIsFolder);
        if (attributes & FileAttributeDevice) return report(ExitFailure, MsgNotRegularFile);
        if (!a.has(QStringLiteral("--force")))
            return report(ExitFailure, QStringLiteral("文件已存在 (用 --force 覆盖)。"));
    }
    const int rc = CreateKeyFile(path);
    if (rc == StoreBusy) return report(ExitBusy, MsgFileBusy);
    if (rc != StoreOk) return reportFailure(MsgUnknownFailure);
    return 0;
}

// The record count, read under a shared lock so that a writer in the middle of
// a change is waited for. A file that stays held (a command that waits at its
// prompt holds it for its whole run) is read all the same: info only reads.
int countRecords(const QString &path, std::int64_t length) {
    KeyFileHold hold;
    const int held = hold.open(path);
    if (held == StoreOk) return RecordCount(hold);
    if (held != StoreBusy) return StoreFailure;
    File f;
    std::uint8_t hasRecords = 0;
    if (!f.open(path, File::ReadOnly) || !f.readAt(offsetof(KeyFileHeader, HasRecords), &hasRecords, 1))
        return StoreFailure;
    ClearLastSystemError();  // the busy lock is no failure here
    return hasRecords != 0 ? static_cast<int>((length - static_cast<std::int64_t>(HeaderSize)) / RecordSize)
                           : 0;
}

int cmdInfo(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {});
    const QString path = requireFile(a, 1, 1);
    ClearLastSystemError();
    const std::uint32_t attributes = GetFileAttributes(path);
    if (attributes == InvalidFileAttributes || (attributes & FileAttributeDirectory))
        return reportOpenResult(StoreNotFound);
    if (attributes & FileAttributeDevice) return reportOpenResult(StoreNotAKeyFile);
    const std::int64_t length = GetFileLength(path);
    if (length == -1) return reportOpenResult(StoreTooLarge);
    if (length == StoreFailure) return reportOpenResult(StoreFailure);
    const int valid = ValidateKeyFile(path);
    if (valid != StoreOk) return reportOpenResult(valid);
    const int flag = ReadPasswordFlag(path);
    const int count = countRecords(path, length);
    if (flag == StoreFailure || count == StoreFailure) return reportOpenResult(StoreFailure);
    QByteArray out = "path: " + NativePath(path) + "\nsize: " + QByteArray::number(length) +
                     "\nrecords: " + QByteArray::number(count) + "\npassword: " + (flag != 0 ? "yes" : "no") +
                     "\n";
    // A copy cut short: the bytes after the last whole block, which no command reads.
    if (const std::int64_t cutOff = (length - static_cast<std::int64_t>(HeaderSize)) % RecordSize; cutOff > 0)
        out += "cut-off: " + QByteArray::number(cutOff) + " bytes (vellumcask-cli repair)\n";
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    return 0;
}

// Prints each record as it is read, so memory does not grow with the file.
class ListHost : public PromptHost {
public:
    ListHost(bool json, bool showPasswords) : json_(json), show_(showPasswords) {}
    bool readsTextsOnly() const override { return true; }

    void beginRecords() override {
        if (json_)
            out_.append('[');
        else
            out_.append("number\ttitle\taccount\tpassword\turl\ttype\tnotes\tcreated\tmodified\n");
    }
    void addRecord(int n, const PasswordRecord &r) override {
        QString password = show_ ? SubstitutePassword(FieldView(r.Password).toString(), false) : mask(r);
        const QString &typeName = GetTypeName(r.Type);
        if (json_) {
            out_.append(n > 1 ? ",\n{\"number\":" : "\n{\"number\":");
            out_.appendNumber(n);
            jsonText(",\"title\":\"", FieldView(r.Title));
            jsonText("\",\"account\":\"", FieldView(r.Account));
            jsonText("\",\"password\":\"", password);
            jsonText("\",\"url\":\"", FieldView(r.URL));
            out_.append("\",\"type\":");
            out_.appendNumber(r.Type);
            jsonText(",\"type_name\":\"", typeName);
            jsonText("\",\"notes\":\"", FieldView(r.Notes));
            out_.append("\",\"created\":\"");
            out_.appendTime(r.Created);
            out_.append("\",\"modified\":\"");
            out_.appendTime(r.Modified);
            out_.append("\"}");
        } else {
            out_.appendNumber(n);
            for (QStringView cell : {FieldView(r.Title), FieldView(r.Account), QStringView(password),
                                     FieldView(r.URL), QStringView(typeName), FieldView(r.Notes)}) {
                out_.append('\t');
                out_.appendTableText(cell);
            }
            out_.append('\t');
            out_.appendTime(r.Created);
            out_.append('\t');
            out_.appendTime(r.Modified);
            out_.append('\n');
        }
        WipeString(password);
        listed_ = true;
        out_.flushIfFull();
    }
    bool finish() {
        if (json_) out_.append(listed_ ? "\n]\n" : "]\n");
        return out_.flush();
    }

private:
    void jsonText(std::string_view before, QStringView text) {
        out_.append(before);
        out_.appendJsonText(text);
    }
    // One "*" per code page byte of the password.
    static QString mask(const PasswordRecord &r) {
        const QStringView stored = FieldView(r.Password);
        const bool ascii =
            std::all_of(stored.begin(), stored.end(), [](QChar c) { return c.unicode() < 0x80; });
        return QString(ascii ? stored.size() : AnsiLen(stored.toString()), u'*');
    }
    bool json_, show_;
    bool listed_ = false;
    cli::Output out_{STDOUT_FILENO};
};

int cmdList(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {QStringLiteral("--json"), QStringLiteral("--show-passwords")});
    const QString path = requireFile(a, 1, 1);
    ListHost host(a.has(QStringLiteral("--json")), a.has(QStringLiteral("--show-passwords")));
    QString key;
    const int rc = ReadKeyFile(path, host, key);
    if (rc == StoreOk) return host.finish() ? 0 : reportFailure(MsgUnknownFailure);
    return reportPromptResult(rc, host);
}

// Reads a secret line; nullopt (after saying what was missing) at the end of the input.
std::optional<QString> readRequiredSecret(const QString &prompt, const QString &what) {
    std::optional<QString> secret = g_input.readSecret(prompt);
    if (!secret) report(StoreCancelled, QStringLiteral("没有输入%1，操作已取消。").arg(what));
    return secret;
}

int cmdAdd(const QStringList &raw) {
    const Args a = Args::parse(raw, kFieldOptions, {QStringLiteral("--json")});
    const QString path = requireFile(a, 1, 1);
    const Fields fields = readFields(a);  // usage errors come first
    Transaction t;
    if (const int rc = t.begin(path)) return rc;
    std::optional<QString> password =
        readRequiredSecret(QStringLiteral("记录密码: "), QStringLiteral("记录的密码"));
    if (!password) return StoreCancelled;
    PasswordRecord r = EmptyRecord();
    WipeOnExit wipe(&r, sizeof r);
    r.Type = 5;
    const bool ok = applyFields(fields, r, password);
    WipeString(*password);
    if (!ok) return ExitFailure;
    r.Created = r.Modified = GetNowFileTime();
    return reportWriteResult(AppendRecord(t.target(), r), MsgAddNotFound);
}

int cmdEdit(const QStringList &raw) {
    const Args a = Args::parse(raw, kFieldOptions, {QStringLiteral("--password"), QStringLiteral("--json")});
    const QString path = requireFile(a, 2, 2);
    const int n = parseRecordNumber(a.positional[1]);
    const Fields fields = readFields(a);
    Transaction t;
    if (const int rc = t.begin(path)) return rc;
    if (const int rc = t.requireRecords({n})) return rc;
    std::optional<QString> password;
    if (a.has(QStringLiteral("--password"))) {
        password = readRequiredSecret(QStringLiteral("记录密码: "), QStringLiteral("记录的新密码"));
        if (!password) return StoreCancelled;
    }
    PasswordRecord r;
    WipeOnExit wipe(&r, sizeof r);
    if (ReadRecord(t.hold, t.key, n, r) != StoreOk) return reportFailure(MsgUnknownFailure);
    const bool ok = applyFields(fields, r, password);
    if (password) WipeString(*password);
    if (!ok) return ExitFailure;
    r.Modified = GetNowFileTime();
    return reportWriteResult(RewriteRecord(t.target(), n, r), MsgEditNotFound);
}

// The records as CSV text as they are read. Nothing that may wait is written
// while the key file is held, so that writers are never kept out by a slow
// reader: a file is written as a new file beside it, which takes its place at
// the end (OutputFile); standard output, unless it is a regular file, gets the
// text after the key file is let go, gathered meanwhile in memory of its own
// (a pipe whose reader waits, a terminal).
class ExportHost : public PromptHost {
public:
    explicit ExportHost(const QString &out) : out_(out) {}
    bool readsTextsOnly() const override { return true; }
    ~ExportHost() override {
        if (staged_ >= 0) ::close(staged_);
    }

    // The output is made once the password is proved; a wrong password leaves
    // everything as it was.
    void beginRecords() override {
        int fd = STDOUT_FILENO;
        if (out_ != u"-") {
            if (!file_.create(out_)) return;
            fd = file_.fd();
        } else if (struct stat st; ::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) {
            // Without memory files (an old kernel) the text goes out as it is made.
            staged_ = ::memfd_create("vellumcask-export", MFD_CLOEXEC);
            if (staged_ >= 0) fd = staged_;
        }
        writer_.emplace(fd);
        ok_ = writer_->writeHeader();
    }
    void addRecord(int, const PasswordRecord &r) override {
        if (!ok_) return;
        ok_ = writer_->writeRecord(r);
    }
    // Once the key file is let go: puts the file in place or writes the text
    // out; false (the system's error kept) when any of it failed. A file that
    // fails is dropped, and one that was there stays as it was.
    bool finish() {
        ok_ = ok_ && writer_->flush();
        if (out_ != u"-") {
            if (!ok_) file_.discard();
            return ok_ && file_.commit();
        }
        return ok_ && (staged_ < 0 || writeStaged());
    }

private:
    bool writeStaged() {
        if (::lseek(staged_, 0, SEEK_SET) != 0) {
            SetLastSystemError(errno);
            return false;
        }
        std::vector<char, SecretAllocator<char>> buffer(1 << 20);
        for (;;) {
            const ssize_t n = ::read(staged_, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                SetLastSystemError(errno);
                return false;
            }
            if (n == 0) return true;
            if (!WriteAllTo(STDOUT_FILENO, buffer.data(), static_cast<std::size_t>(n))) return false;
        }
    }

    QString out_;
    OutputFile file_;
    int staged_ = -1;
    bool ok_ = false;
    std::optional<CsvWriter> writer_;
};

int cmdExport(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {});
    const QString path = requireFile(a, 2, 2);
    const QString out = a.positional[1] == u"-" ? a.positional[1] : absolutePath(a.positional[1]);
    if (out != u"-") {
        const FileIdentity outFile = PathIdentity(out);
        if (outFile.valid() && outFile == PathIdentity(path))
            return report(ExitFailure, MsgExportOverKeyFile);
        // Refused before the password is asked for: a FIFO would keep the
        // command waiting, and a device or a folder is no file to write.
        const OutputTarget kind = ExamineOutputTarget(out);
        if (kind == OutputTarget::Folder || kind == OutputTarget::NotRegularFile) {
            g_path = out;
            if (kind == OutputTarget::Folder) return report(ExitFailure, MsgIsFolder);
            return report(ExitFailure,
                          MsgNotRegularFile + QStringLiteral("要写到标准输出，请用 - 作为文件名。"));
        }
    }
    ExportHost host(out);
    QString key;
    const int rc = ReadKeyFile(path, host, key);
    if (rc != StoreOk) return reportPromptResult(rc, host);
    if (!host.finish()) {
        g_path = out == u"-" ? QString() : out;
        return report(ExitFailure, MsgExportFailed + LastSystemErrorText());
    }
    return 0;
}

int cmdImport(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {QStringLiteral("--dates")});
    const QString path = requireFile(a, 2, 2);
    const QString csv = absolutePath(a.positional[1]);
    // The text file is looked at before the key password is asked for.
    if (!FileExists(csv)) {
        g_path = csv;
        return report(StoreNotFound, MsgImportFileMissing);
    }
    Transaction t;
    if (const int rc = t.begin(path)) return rc;
    CsvKeyFileSink sink(t.target());
    CsvImportFailure failure;
    const int result = ImportCsv(csv, a.has(QStringLiteral("--dates")), sink, {}, &failure);
    const QString reason = CsvImportFailureText(failure);
    const int flushed = sink.finish();
    if (!WriteMade(flushed)) return reportFailure(MsgImportFailed);  // nothing was kept
    if (flushed == StoreNotFlushed) warn(MsgNotFlushed);
    const QByteArray done = MsgImportDone.arg(sink.appended()).toUtf8() + '\n';
    if (const int stopped = sink.stoppedBy()) {
        // The records before it stay; say how many, then why the rest did not.
        if (sink.appended() > 0)
            std::fwrite(done.constData(), 1, static_cast<std::size_t>(done.size()), stdout);
        return reportWriteResult(stopped, MsgImportNotFound);
    }
    if (result == CsvImportFailed) {
        g_path = csv;
        QString message = MsgImportFailed + reason;
        if (sink.appended() > 0) message += QStringLiteral("此前的%1个记录已导入。").arg(sink.appended());
        return report(ExitFailure, message);
    }
    std::fwrite(done.constData(), 1, static_cast<std::size_t>(done.size()), stdout);
    return flushed == StoreNotFlushed ? ExitNotFlushed : 0;
}

int cmdRm(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {});
    const QString path = requireFile(a, 2, -1);
    std::set<int, std::greater<int>> numbers;
    for (qsizetype i = 1; i < a.positional.size(); ++i) numbers.insert(parseRecordNumber(a.positional[i]));
    Transaction t;
    if (const int rc = t.begin(path)) return rc;
    if (const int rc = t.requireRecords(numbers)) return rc;
    const int rc = DeleteRecords(t.target(), std::vector<int>(numbers.begin(), numbers.end()));
    if (rc == StoreFailure) return reportFailure(MsgDeleteFailed);
    return reportWriteResult(rc, MsgDeleteNotFound);
}

int cmdRepair(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {});
    const QString path = requireFile(a, 1, 1);
    Transaction t;
    if (const int rc = t.begin(path)) return rc;
    std::int64_t cut = 0;
    if (const int rc = RepairKeyFile(t.target(), &cut)) return reportWriteResult(rc, MsgUnknownFailure);
    const QByteArray out = cut > 0 ? QStringLiteral("已截去%1字节。\n").arg(cut).toUtf8()
                                   : QStringLiteral("文件完好，无需修复。\n").toUtf8();
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    return 0;
}

int cmdPasswd(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {});
    const QString path = requireFile(a, 1, 1);
    Transaction t;
    // The old password is checked by opening the file with it.
    if (const int rc =
            t.begin(path, PromptHost(QStringLiteral("旧密码: "), false), QStringLiteral("旧密码错误。")))
        return rc;

    std::optional<QString> next = readRequiredSecret(QStringLiteral("新密码: "), QStringLiteral("新密码"));
    if (!next) return StoreCancelled;
    std::optional<QString> again =
        readRequiredSecret(QStringLiteral("确认: "), QStringLiteral("新密码的确认"));
    if (!again) {
        WipeString(*next);
        return StoreCancelled;
    }
    // The old password was proved by opening the file with it.
    const KeyPasswordCheck check = CheckNewKeyPassword(EmptyPasswordDigest, {}, *next, *again);
    WipeString(*again);
    if (!check.ok()) {
        WipeString(*next);
        return report(ExitFailure, check.message);
    }
    QString newKey;
    const int changed = ChangeKeyPassword(t.target(), *next, newKey);
    WipeString(*next);
    return reportWriteResult(changed, MsgPasswordNotFound);
}

}  // namespace

int main(int argc, char **argv) {
    // No core dump and no other process of the user may read this one's memory:
    // it holds the key and, for list and export, the passwords in clear.
    ::prctl(PR_SET_DUMPABLE, 0);
    if (PrintVersionIfAsked(argc, argv, "vellumcask-cli")) return 0;
    QCoreApplication app(argc, argv);
    // Arguments are bytes: file names that are not UTF-8 must reach the file
    // system unchanged.
    QStringList args;
    for (int i = 1; i < argc; ++i) args << DecodeFileName(argv[i]);
    if (args.isEmpty() || args[0] == u"--help" || args[0] == u"-h" || args[0] == u"help") {
        std::fputs(kMainHelp, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? ExitUsage : 0;
    }
    g_command = args.takeFirst().toStdString();
    const auto help = kCommandHelp.find(g_command);
    if (help == kCommandHelp.end()) {
        std::fprintf(stderr, "vellumcask-cli: unknown command '%s'\n\n%s", g_command.c_str(), kMainHelp);
        return ExitUsage;
    }
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(help->second, stdout);
        return 0;
    }
    try {
        if (g_command == "create") return cmdCreate(args);
        if (g_command == "info") return cmdInfo(args);
        if (g_command == "list") return cmdList(args);
        if (g_command == "export") return cmdExport(args);
        if (g_command == "import") return cmdImport(args);
        if (g_command == "add") return cmdAdd(args);
        if (g_command == "edit") return cmdEdit(args);
        if (g_command == "rm") return cmdRm(args);
        if (g_command == "repair") return cmdRepair(args);
        return cmdPasswd(args);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "vellumcask-cli %s: %s\n\n%s", g_command.c_str(), e.message.toUtf8().constData(),
                     help->second);
        return ExitUsage;
    }
}
