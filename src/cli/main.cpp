// vellumcask-cli: the key file store for scripts and backups.

#include "dialogs/recordcheck.h"
#include "keyfiles/keypassword.h"
#include "keyfiles/storemessages.h"
#include "keyfiles/text.h"
#include "platform/fileio.h"
#include "shell/version.h"
#include "store/crypto.h"
#include "store/keyfile.h"

#include <termios.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>

using namespace vc;

namespace {

constexpr int ExitTooLarge = 6;
constexpr int ExitFailure = 7;
constexpr int ExitUsage = 64;

const char *const kMainHelp = R"(Usage: vellumcask-cli COMMAND [OPTIONS] FILE ...

Works on Vellumcask key files (.qlt) without the window.

Commands:
  create FILE [--force]     make a new empty key file without password
  info FILE                 size, record count and whether it has a password
  list FILE [--json] [--show-passwords]
                            the records in file order
  add FILE [FIELDS]         append a record
  edit FILE N [FIELDS] [--password]
                            change record N; fields not given stay
  rm FILE N...              delete records (numbers as before the command)
  passwd FILE               set, change or remove the key password

Fields: --title T  --account A  --url U  --notes N  --type CODE
  CODE is 0 to 5 or a type name (文件文档, 网站信息, E-Mail, 腾讯QQ, 银行卡, 其它密码).

Secrets never travel on the command line. They are read from the terminal
without echo or, when standard input is not a terminal, one per line from
standard input, in this order:
  1. the key password, when the file has one (list, add, edit, rm, passwd);
  2. add: the record's password (an empty line for none);
     edit with --password: the record's new password;
     passwd: the new password, then the new password again
     (two empty lines remove the password).

Exit status: 0 success; 1 not a key file; 2 damaged; 3 wrong password;
4 cancelled (no password given); 5 file not found; 6 file of 2 GB or more;
7 any other failure; 64 usage error.

'vellumcask-cli COMMAND --help' describes one command.
'vellumcask-cli --version' prints the version.
)";

const std::map<std::string, const char *> kCommandHelp = {
    {"create",
     "Usage: vellumcask-cli create FILE [--force]\n"
     "Makes a new empty key file without password. An existing file is\n"
     "only replaced with --force.\n"},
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
    {"add",
     "Usage: vellumcask-cli add FILE [--title T] [--account A] [--url U]\n"
     "                          [--notes N] [--type CODE]\n"
     "Appends a record (type 5 unless --type is given). Reads the key password\n"
     "(when the file has one), then the record's password.\n"},
    {"edit",
     "Usage: vellumcask-cli edit FILE N [--title T] [--account A] [--url U]\n"
     "                           [--notes N] [--type CODE] [--password]\n"
     "Changes record N; what is not given stays, the modified time becomes now.\n"
     "Reads the key password (when the file has one), then, with --password,\n"
     "the record's new password.\n"},
    {"rm",
     "Usage: vellumcask-cli rm FILE N...\n"
     "Deletes the records with these numbers, each counted as before the\n"
     "command. Reads the key password when the file has one.\n"},
    {"passwd",
     "Usage: vellumcask-cli passwd FILE\n"
     "Sets, changes or removes the key password. Reads the old password (when\n"
     "the file has one), the new password and the new password again; two\n"
     "empty new passwords remove the password.\n"},
};

void printErr(const QString &text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
}

// Reads secrets from the terminal without echo, or line by line from a pipe.
class SecretReader {
public:
    // nullopt at the end of the input.
    std::optional<QString> read(const QString &prompt) {
        const bool tty = ::isatty(STDIN_FILENO);
        termios saved{};
        if (tty) {
            const QByteArray p = prompt.toUtf8();
            std::fwrite(p.constData(), 1, static_cast<std::size_t>(p.size()), stderr);
            std::fflush(stderr);
            tcgetattr(STDIN_FILENO, &saved);
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
        std::string line;
        const bool got = static_cast<bool>(std::getline(std::cin, line));
        if (tty) {
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
            std::fputc('\n', stderr);
        }
        if (!got) return std::nullopt;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        QString text = QString::fromUtf8(line);
        std::fill(line.begin(), line.end(), '\0');
        return text;
    }
    bool interactive() const { return ::isatty(STDIN_FILENO); }
};

SecretReader g_secrets;

// Asks for the key password as the window's prompt does: not empty, under 256 bytes.
class PromptHost : public ReadKeyFileHost {
public:
    bool askPassword(const QString &, QString &password) override {
        for (;;) {
            std::optional<QString> typed = g_secrets.read(QStringLiteral("密码: "));
            if (!typed) return false;
            const QString message = CheckTypedKeyPassword(*typed);
            if (message.isEmpty()) {
                password = *typed;
                WipeString(*typed);
                return true;
            }
            WipeString(*typed);
            printErr(message);
            if (!g_secrets.interactive()) return false;
        }
    }
    void addRecord(int, const PasswordRecord &) override {}
};

// The message for a store result and the exit status it gives.
int reportOpenResult(int rc, const QString &path) {
    if (rc == StoreOk || rc == StoreCancelled) return rc;
    if (IsGeneralOpenFailure(rc)) {
        const QString system = LastSystemErrorText();
        printErr((system.isEmpty() ? MsgOpenFailure : system) + u'\n' + path);
        return ExitFailure;
    }
    printErr(OpenResultMessage(rc) + u'\n' + path);
    return rc == StoreTooLarge ? ExitTooLarge : rc;
}

int reportFailure(const QString &message, const QString &detail = {}) {
    const QString system = LastSystemErrorText();
    QString text = system.isEmpty() ? message : system;
    if (!detail.isEmpty()) text += u'\n' + detail;
    printErr(text);
    return ExitFailure;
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

std::int32_t parseType(const QString &text) {
    bool ok = false;
    const int code = text.toInt(&ok);
    if (ok) {
        if (code < 0 || code > 5) throw UsageError{QStringLiteral("type must be 0 to 5: ") + text};
        return code;
    }
    return GetTypeCode(text);
}

const std::set<QString> kFieldOptions = {QStringLiteral("--title"), QStringLiteral("--account"),
                                         QStringLiteral("--url"), QStringLiteral("--notes"),
                                         QStringLiteral("--type")};

QString requireFile(const Args &a, qsizetype minPositional, qsizetype maxPositional) {
    if (a.positional.size() < minPositional) throw UsageError{QStringLiteral("missing arguments")};
    if (maxPositional >= 0 && a.positional.size() > maxPositional)
        throw UsageError{QStringLiteral("too many arguments")};
    return QFileInfo(a.positional[0]).absoluteFilePath();
}

// Opens the file and checks its key password; on success key holds the key.
int openKey(const QString &path, QString &key) {
    PromptHost host;
    return reportOpenResult(OpenKeyFile(path, host, key), path);
}

// ---- commands ----

int cmdCreate(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {QStringLiteral("--force")});
    const QString path = requireFile(a, 1, 1);
    if (QFileInfo::exists(path) && !a.has(QStringLiteral("--force"))) {
        printErr(QStringLiteral("文件已存在 (用 --force 覆盖)。\n") + path);
        return ExitFailure;
    }
    if (CreateKeyFile(path) != StoreOk) return reportFailure(MsgUnknownFailure);
    return 0;
}

int cmdInfo(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {});
    const QString path = requireFile(a, 1, 1);
    ClearLastSystemError();
    if (!FileExists(path)) return reportOpenResult(StoreNotFound, path);
    const std::int64_t length = GetFileLength(path);
    if (length == -1) return reportOpenResult(StoreTooLarge, path);
    if (length == StoreFailure) return reportOpenResult(StoreFailure, path);
    const int valid = ValidateKeyFile(path);
    if (valid != StoreOk) return reportOpenResult(valid, path);
    const int flag = ReadPasswordFlag(path);
    const int count = RecordCount(path);
    if (flag == StoreFailure || count == StoreFailure) return reportOpenResult(StoreFailure, path);
    const QString out = QStringLiteral("path: %1\nsize: %2\nrecords: %3\npassword: %4\n")
                            .arg(path)
                            .arg(length)
                            .arg(count)
                            .arg(flag != 0 ? QStringLiteral("yes") : QStringLiteral("no"));
    std::fputs(out.toUtf8().constData(), stdout);
    return 0;
}

QByteArray jsonString(const QString &text) {
    QByteArray out = "\"";
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        switch (u) {
            case u'"': out += "\\\""; break;
            case u'\\': out += "\\\\"; break;
            case u'\n': out += "\\n"; break;
            case u'\r': out += "\\r"; break;
            case u'\t': out += "\\t"; break;
            default:
                if (u < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", u);
                    out += buf;
                } else {
                    out += QString(ch).toUtf8();
                }
        }
    }
    return out + '"';
}

// A table cell on one line.
QByteArray tableCell(const QString &text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    t.replace(u'\n', u' ').replace(u'\r', u' ').replace(u'\t', u' ');
    return t.toUtf8();
}

// Prints each record as it is read, so memory does not grow with the file.
class ListHost : public PromptHost {
public:
    ListHost(bool json, bool showPasswords) : json_(json), show_(showPasswords) {}

    void beginRecords() override {
        if (json_)
            out_ += '[';
        else
            out_ += "number\ttitle\taccount\tpassword\turl\ttype\tnotes\tcreated\tmodified\n";
    }
    void addRecord(int n, const PasswordRecord &r) override {
        const QString stored = GetField(r.Password);
        QString password = show_ ? SubstitutePassword(stored, false) : QString(AnsiLen(stored), u'*');
        if (json_) {
            if (n > 1) out_ += ',';
            out_ += "\n{\"number\":" + QByteArray::number(n);
            out_ += ",\"title\":" + jsonString(GetField(r.Title));
            out_ += ",\"account\":" + jsonString(GetField(r.Account));
            out_ += ",\"password\":" + jsonString(password);
            out_ += ",\"url\":" + jsonString(GetField(r.URL));
            out_ += ",\"type\":" + QByteArray::number(r.Type);
            out_ += ",\"type_name\":" + jsonString(GetTypeName(r.Type));
            out_ += ",\"notes\":" + jsonString(GetField(r.Notes));
            out_ += ",\"created\":" + jsonString(FileTimeToText(r.Created));
            out_ += ",\"modified\":" + jsonString(FileTimeToText(r.Modified)) + '}';
        } else {
            out_ += QByteArray::number(n) + '\t' + tableCell(GetField(r.Title)) + '\t' +
                    tableCell(GetField(r.Account)) + '\t' + tableCell(password) + '\t' +
                    tableCell(GetField(r.URL)) + '\t' + tableCell(GetTypeName(r.Type)) + '\t' +
                    tableCell(GetField(r.Notes)) + '\t' + FileTimeToText(r.Created).toUtf8() + '\t' +
                    FileTimeToText(r.Modified).toUtf8() + '\n';
        }
        WipeString(password);
        if (out_.size() > (1 << 16)) flush();
    }
    void finish() {
        if (json_) out_ += out_.endsWith('[') ? "]\n" : "\n]\n";
        flush();
    }

private:
    void flush() {
        std::fwrite(out_.constData(), 1, static_cast<std::size_t>(out_.size()), stdout);
        WipeBytes(out_);
    }
    bool json_, show_;
    QByteArray out_;
};

int cmdList(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {QStringLiteral("--json"), QStringLiteral("--show-passwords")});
    const QString path = requireFile(a, 1, 1);
    ListHost host(a.has(QStringLiteral("--json")), a.has(QStringLiteral("--show-passwords")));
    QString key;
    const int rc = ReadKeyFile(path, host, key);
    if (rc == StoreOk) {
        host.finish();
        return 0;
    }
    return reportOpenResult(rc, path);
}

// Applies the field options to a record; false when a check refuses the texts.
bool applyFields(const Args &a, PasswordRecord &r, const std::optional<QString> &newPassword) {
    RecordTexts t{GetField(r.Title), GetField(r.Account), SubstitutePassword(GetField(r.Password), false),
                  GetField(r.URL), GetField(r.Notes)};
    if (auto v = a.value(QStringLiteral("--title"))) t.title = *v;
    if (auto v = a.value(QStringLiteral("--account"))) t.account = *v;
    if (auto v = a.value(QStringLiteral("--url"))) t.url = *v;
    if (auto v = a.value(QStringLiteral("--notes"))) t.notes = *v;
    if (newPassword) t.password = *newPassword;
    const RecordCheck check = CheckRecordTexts(t);
    if (!check.ok()) {
        printErr(check.message);
        WipeString(t.password);
        return false;
    }
    SetField(r.Title, t.title);
    SetField(r.Account, t.account);
    SetField(r.Password, SubstitutePassword(t.password, true));
    SetField(r.URL, t.url);
    SetField(r.Notes, t.notes);
    if (auto v = a.value(QStringLiteral("--type"))) r.Type = parseType(*v);
    WipeString(t.password);
    return true;
}

int storeResult(int rc, const QString &path) {
    if (rc == StoreOk) return 0;
    if (rc == StoreNotFound) {
        printErr(MsgAddNotFound + u'\n' + path);
        return StoreNotFound;
    }
    return reportFailure(MsgUnknownFailure);
}

int cmdAdd(const QStringList &raw) {
    const Args a = Args::parse(raw, kFieldOptions, {});
    const QString path = requireFile(a, 1, 1);
    if (auto v = a.value(QStringLiteral("--type"))) parseType(*v);  // usage errors first
    QString key;
    if (const int rc = openKey(path, key)) return rc;
    std::optional<QString> password = g_secrets.read(QStringLiteral("记录密码: "));
    if (!password) return StoreCancelled;
    PasswordRecord r = EmptyRecord();
    r.Type = 5;
    const bool ok = applyFields(a, r, password);
    WipeString(*password);
    if (!ok) return ExitFailure;
    r.Created = r.Modified = GetNowFileTime();
    return storeResult(AppendRecord(path, key, r), path);
}

int cmdEdit(const QStringList &raw) {
    const Args a = Args::parse(raw, kFieldOptions, {QStringLiteral("--password")});
    const QString path = requireFile(a, 2, 2);
    const int n = parseRecordNumber(a.positional[1]);
    if (auto v = a.value(QStringLiteral("--type"))) parseType(*v);
    QString key;
    if (const int rc = openKey(path, key)) return rc;
    if (n > RecordCount(path)) {
        printErr(QStringLiteral("没有这个记录: %1").arg(n));
        return ExitUsage;
    }
    std::optional<QString> password;
    if (a.has(QStringLiteral("--password"))) {
        password = g_secrets.read(QStringLiteral("记录密码: "));
        if (!password) return StoreCancelled;
    }
    PasswordRecord r;
    if (const int rc = ReadRecord(path, key, n, r)) return storeResult(rc, path);
    const bool ok = applyFields(a, r, password);
    if (password) WipeString(*password);
    if (!ok) return ExitFailure;
    r.Modified = GetNowFileTime();
    return storeResult(RewriteRecord(path, key, n, r), path);
}

int cmdRm(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {});
    const QString path = requireFile(a, 2, -1);
    std::set<int, std::greater<int>> numbers;  // last first, so earlier numbers stay valid
    for (qsizetype i = 1; i < a.positional.size(); ++i) numbers.insert(parseRecordNumber(a.positional[i]));
    QString key;
    if (const int rc = openKey(path, key)) return rc;
    const int count = RecordCount(path);
    for (int n : numbers)
        if (n > count) {
            printErr(QStringLiteral("没有这个记录: %1").arg(n));
            return ExitUsage;
        }
    bool allDone = true;
    for (int n : numbers) allDone = DeleteRecord(path, key, n) && allDone;
    if (!allDone) return reportFailure(MsgDeleteFailed);
    return 0;
}

// Reads the old password and checks it by opening the file with it.
class OldPasswordHost : public ReadKeyFileHost {
public:
    bool askPassword(const QString &, QString &password) override {
        std::optional<QString> typed = g_secrets.read(QStringLiteral("旧密码: "));
        if (!typed) return false;
        password = *typed;
        WipeString(*typed);
        return true;
    }
    void addRecord(int, const PasswordRecord &) override {}
};

int cmdPasswd(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {});
    const QString path = requireFile(a, 1, 1);
    OldPasswordHost host;
    QString key;
    const int rc = OpenKeyFile(path, host, key);
    if (rc == StoreWrongPassword) {
        printErr(QStringLiteral("旧密码错误。"));
        return StoreWrongPassword;
    }
    if (rc != StoreOk) return reportOpenResult(rc, path);

    std::optional<QString> next = g_secrets.read(QStringLiteral("新密码: "));
    if (!next) return StoreCancelled;
    std::optional<QString> again = g_secrets.read(QStringLiteral("确认: "));
    if (!again) {
        WipeString(*next);
        return StoreCancelled;
    }
    // The old password was proved by opening the file with it.
    const KeyPasswordCheck check = CheckNewKeyPassword(EmptyPasswordDigest, {}, *next, *again);
    WipeString(*again);
    if (!check.ok()) {
        WipeString(*next);
        printErr(check.message);
        return ExitFailure;
    }
    QString newKey;
    const int changed = ChangeKeyPassword(path, key, *next, newKey);
    WipeString(*next);
    if (changed != StoreOk) return reportFailure(MsgUnknownFailure);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (PrintVersionIfAsked(argc, argv, "vellumcask-cli")) return 0;
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args[0] == u"--help" || args[0] == u"-h" || args[0] == u"help") {
        std::fputs(kMainHelp, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? ExitUsage : 0;
    }
    const std::string command = args.takeFirst().toStdString();
    const auto help = kCommandHelp.find(command);
    if (help == kCommandHelp.end()) {
        std::fprintf(stderr, "vellumcask-cli: unknown command '%s'\n\n%s", command.c_str(), kMainHelp);
        return ExitUsage;
    }
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(help->second, stdout);
        return 0;
    }
    try {
        if (command == "create") return cmdCreate(args);
        if (command == "info") return cmdInfo(args);
        if (command == "list") return cmdList(args);
        if (command == "add") return cmdAdd(args);
        if (command == "edit") return cmdEdit(args);
        if (command == "rm") return cmdRm(args);
        return cmdPasswd(args);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "vellumcask-cli %s: %s\n\n%s", command.c_str(), e.message.toUtf8().constData(),
                     help->second);
        return ExitUsage;
    }
}
