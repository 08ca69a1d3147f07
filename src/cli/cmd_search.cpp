// The search command: the records whose fields hold a text.

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/lang.h"
#include "cli/output.h"
#include "cli/prompt.h"
#include "cli/recordtext.h"
#include "cli/report.h"
#include "core/findscan.h"
#include "core/storemessages.h"
#include "platform/fileio.h"
#include "store/crypto.h"
#include "store/keyfile.h"
#include "store/record.h"

#include <unistd.h>
#include <QStringList>
#include <vector>

namespace vc::cli {

namespace {

const char *const kHelp =
    "Usage: vellumcask-cli search FILE TEXT [--field|-f title|account|url|notes|password]\n"
    "                                  [--case|-c] [--show-passwords|-s] [--json|-j]\n"
    "Prints the number and title (tab-separated) of each record whose title,\n"
    "account, url or notes hold TEXT, in file order, or with --json one JSON\n"
    "array of their objects with the keys list --json writes. Upper and lower\n"
    "case are the same unless --case is given, as in the window's find.\n"
    "--field searches that field only. Passwords are searched only with\n"
    "--show-passwords, which also shows them in clear in the JSON output;\n"
    "--field password needs it. Exit status 1 when no record holds TEXT.\n"
    "TEXT - reads the text as the first line of standard input (without echo\n"
    "on a terminal), so that a piece of a password does not show in the\n"
    "process list. Reads the key password (after that line) when the file has\n"
    "one.\n";

const char *const kHelpZh =
    "用法：vellumcask-cli search 文件 文字 [--field|-f title|account|url|notes|password]\n"
    "                                  [--case|-c] [--show-passwords|-s] [--json|-j]\n"
    "按文件顺序显示标题、账号、网址或备注中含有该文字的每个记录的记录号和标题\n"
    "（以制表符分隔），或加 --json 时为它们的JSON对象数组，键与 list --json 相同。\n"
    "不加 --case 时不区分大小写，与窗口的查找相同。--field 只查该字段。只有加\n"
    "--show-passwords 才查密码，JSON输出中也以明文显示密码；--field password 需要\n"
    "它。没有记录含有该文字时退出状态为1。\n"
    "文字为 - 时从标准输入的第一行读取（在终端上不回显），这样密码的片段不会出现\n"
    "在进程列表中。文件有钥匙密码时（在该行之后）读取它。\n";

// The searchable fields; the order in a fields list is the column order FindNextRow sees.
enum class Field { Title, Account, Url, Notes, Password };

// The record being read as the one row the window's find looks at, with the
// searched fields as its cells.
class RecordRow : public FindRows {
public:
    // Holds a reference to r, so a row must not outlive the addRecord call that made it.
    RecordRow(std::vector<Field> fields, const PasswordRecord &r, bool showPassword)
        : fields_(std::move(fields)), record_(r), show_(showPassword) {}
    // Wipes the clear password cached by cellText, if one was made.
    ~RecordRow() override { WipeString(password_); }
    RecordRow(const RecordRow &) = delete;
    RecordRow &operator=(const RecordRow &) = delete;
    int rowCount() const override { return 1; }
    int columnCount() const override { return static_cast<int>(fields_.size()); }
    // The row argument is ignored, as there is only row 0; each call builds a new QString of the
    // field.
    QString cellText(int, int column) const override {
        switch (fields_[static_cast<std::size_t>(column)]) {
            case Field::Title: return FieldView(record_.Title).toString();
            case Field::Account: return FieldView(record_.Account).toString();
            case Field::Url: return FieldView(record_.URL).toString();
            case Field::Notes: return FieldView(record_.Notes).toString();
            case Field::Password:
                // The clear password is made on first request and cached for later calls, hence
                // the mutable member; cmdSearch only puts Password in the list when show_ is true.
                if (password_.isEmpty() && show_) password_ = ShownPassword(record_, true);
                return password_;
        }
        // Reached only for a value outside the enum; such a cell is empty.
        return {};
    }

private:
    std::vector<Field> fields_;
    const PasswordRecord &record_;
    bool show_;
    mutable QString password_;
};

class SearchHost : public PromptHost {
public:
    // matchCase turns off case folding; show lets passwords be searched and shown in clear in
    // JSON.
    SearchHost(QString text, std::vector<Field> fields, bool matchCase, bool show, bool json)
        : text_(std::move(text)), fields_(std::move(fields)), case_(matchCase), show_(show), json_(json) {}
    bool readsTextsOnly() const override { return true; }

    // Only JSON needs an opening; the table has no header line.
    void beginRecords() override {
        if (json_) out_.append('[');
    }
    void addRecord(int n, const PasswordRecord &r) override {
        {
            // The row lives in this block so its cached clear password is wiped before anything is
            // printed.
            const RecordRow row(fields_, r, show_);
            int start = 0;
            // The search starts at row 0 going down; a foundRow of 0 is taken as no match, and the
            // record is skipped.
            if (FindNextRow(row, 0, start, text_, case_, FindDirection::Down).foundRow == 0) return;
        }
        if (json_) {
            // The separator depends on found_, not on n, since the first match may have any
            // number.
            out_.append(found_ ? ",\n" : "\n");
            // ShownPassword gives the clear password with show_ and the mask otherwise; the copy
            // is wiped once written.
            QString password = ShownPassword(r, show_);
            AppendRecordJson(out_, n, r, password, iso_);
            WipeString(password);
        } else {
            out_.appendNumber(n);
            out_.append('\t');
            out_.appendTableText(FieldView(r.Title));
            out_.append('\n');
        }
        found_ = true;
        out_.flushIfFull();
    }
    // Same closing as list: "]\n" right after '[' with no match, else "\n]\n"; false when writing
    // fails.
    bool finish() {
        if (json_) out_.append(found_ ? "\n]\n" : "]\n");
        return out_.flush();
    }
    bool found() const { return found_; }
    ~SearchHost() override { WipeString(text_); }

private:
    QString text_;
    std::vector<Field> fields_;
    bool case_, show_, json_;
    bool found_ = false;
    IsoTimes iso_;
    Output out_{STDOUT_FILENO};
};

int cmdSearch(const QStringList &raw) {
    const Args a =
        Args::parse(raw, {QStringLiteral("--field")},
                    {QStringLiteral("--case"), QStringLiteral("--show-passwords"), QStringLiteral("--json")});
    const QString path = requireFile(a, 2, 2);
    const bool show = a.has(QStringLiteral("--show-passwords"));
    // By default every text field, and the password too with --show-passwords.
    std::vector<Field> fields{Field::Title, Field::Account, Field::Url, Field::Notes};
    if (show) fields.push_back(Field::Password);
    if (const std::optional<QString> name = a.value(QStringLiteral("--field"))) {
        const std::pair<const char *, Field> names[] = {{"title", Field::Title},
                                                        {"account", Field::Account},
                                                        {"url", Field::Url},
                                                        {"notes", Field::Notes},
                                                        {"password", Field::Password}};
        // --field replaces the list with its one field; names compare exactly, so "url" gives
        // {Url} while "URL" leaves the list empty and is refused.
        fields.clear();
        for (const auto &[word, field] : names)
            if (*name == QLatin1String(word)) fields = {field};
        if (fields.empty()) throw UsageError{Tr("未知的字段：", "unknown field: ") + *name};
        // Without --show-passwords the password cell would stay empty, so asking for that field
        // alone is a usage error.
        if (fields[0] == Field::Password && !show)
            throw UsageError{Tr("--field password 须与 --show-passwords 一起用",
                                "--field password needs --show-passwords")};
    }
    QString text = a.positional[1];
    // "-" is the only TEXT taken from standard input; any other TEXT is searched as given.
    if (text == u"-") {
        // Before the key password, as add's JSON object comes before it.
        std::optional<QString> line = g_input.readSecret(Tr("查找内容: ", "Text to find: "));
        if (!line) return report(ExitCancelled, Tr("没有给出查找内容。", "No text to find was given."));
        text = *line;
        WipeString(*line);
    }
    SearchHost host(text, fields, a.has(QStringLiteral("--case")), show, a.has(QStringLiteral("--json")));
    QString key;
    const StoreResult rc = ReadKeyFile(path, host, key);
    // The key read for the file is not needed after reading, so it is wiped before the result is
    // looked at.
    WipeString(key);
    if (!rc.ok()) return reportPromptResult(rc, host);
    if (!host.finish())
        return reportFailure(Say(MsgUnknownFailure, en::MsgUnknownFailure), LastSystemError());
    // Exit status 1 means only that nothing matched; the output, even "[]" with --json, has been
    // flushed by then.
    return host.found() ? ExitOk : 1;
}

}  // namespace

const Command SearchCommand{"search", {kHelpZh, kHelp}, cmdSearch};

}  // namespace vc::cli
