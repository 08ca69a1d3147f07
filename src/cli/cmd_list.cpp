// The list command: the records in file order, as a table or as JSON.

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/lang.h"
#include "cli/output.h"
#include "cli/prompt.h"
#include "cli/recordtext.h"
#include "cli/report.h"
#include "core/storemessages.h"
#include "core/text.h"
#include "platform/codepage.h"
#include "store/crypto.h"
#include "store/keyfile.h"
#include "store/record.h"

#include <unistd.h>
#include <QStringList>
#include <algorithm>
#include <string_view>

namespace vc::cli {

namespace {

const char *const kHelp =
    "Usage: vellumcask-cli list FILE [--json|-j] [--show-passwords|-s]\n"
    "Prints the records in file order, as a tab-separated table or, with\n"
    "--json, as one JSON array of objects with the keys number, title,\n"
    "account, password, url, type, type_name, notes, created, modified,\n"
    "created_iso, modified_iso (the times in ISO 8601 with the local offset).\n"
    "Passwords show as '********' (whatever their length; empty for none)\n"
    "unless --show-passwords is given.\n"
    "Reads the key password first when the file has one.\n";

const char *const kHelpZh =
    "用法：vellumcask-cli list 文件 [--json|-j] [--show-passwords|-s]\n"
    "按文件顺序列出记录：制表符分隔的表格，或加 --json 时为一个JSON对象数组，键为\n"
    "number、title、account、password、url、type、type_name、notes、created、\n"
    "modified、created_iso、modified_iso。\n"
    "不加 --show-passwords 时密码显示为“********”（与长度无关；没有密码时为空）。\n"
    "文件有钥匙密码时先读取它。\n";

// Prints each record as it is read, so memory does not grow with the file.
class ListHost : public PromptHost {
public:
    // json picks a JSON array over the tab-separated table; showPasswords picks the clear password
    // over the mask for every record.
    ListHost(bool json, bool showPasswords) : json_(json), show_(showPasswords) {}
    bool readsTextsOnly() const override { return true; }

    // Writes the opening before any record arrives, so a file with no records still gives a header
    // line, or, once finish runs, the text "[]".
    void beginRecords() override {
        if (json_)
            out_.append('[');
        else
            out_.append("number\ttitle\taccount\tpassword\turl\ttype\tnotes\tcreated\tmodified\n");
    }
    // Wipes the whole clear-password buffer, whatever length the last record used.
    ~ListHost() override { WipeMemory(password_, sizeof password_); }

    // Each record goes straight into out_; for JSON the first record (n is 1) follows '[' after a
    // plain line break and each later one after ",\n", so two records end up as
    // "[\n{…},\n{…}\n]\n" once finish runs.
    void addRecord(int n, const PasswordRecord &r) override {
        // A view, not a copy: in clear it points into password_, which is why that buffer is wiped
        // only after the row is written.
        const QStringView password = show_ ? clear(r) : mask(r);
        const QStringView typeName = TypeNameView(r.Type);
        if (json_) {
            out_.append(n > 1 ? ",\n" : "\n");
            AppendRecordJson(out_, n, r, password, iso_);
        } else {
            out_.appendNumber(n);
            // The six cells between the number and the times, in the header's order, each after a
            // tab.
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
        // Wipes just the UTF-16 units this record used: a 12-unit password clears 24 bytes.
        if (show_) WipeMemory(password_, static_cast<std::size_t>(password.size()) * sizeof(char16_t));
        listed_ = true;
        out_.flushIfFull();
    }
    // Closes the JSON array, with "\n]\n" after records so the last object ends its line, and
    // "]\n" after none; false when writing to standard output fails.
    bool finish() {
        if (json_) out_.append(listed_ ? "\n]\n" : "]\n");
        return out_.flush();
    }

private:
    static QStringView mask(const PasswordRecord &r) { return PasswordMask(FieldView(r.Password)); }
    // The password in clear, in the host's own buffer (wiped after the record).
    QStringView clear(const PasswordRecord &r) {
        const QStringView stored = FieldView(r.Password);
        // Decodes the stored password into password_; the returned view has the stored length, so
        // that length must not exceed ShortFieldUnits.
        SubstitutePassword(stored.utf16(), stored.size(), password_, false);
        return QStringView(password_, stored.size());
    }
    bool json_, show_;
    char16_t password_[ShortFieldUnits];
    bool listed_ = false;
    IsoTimes iso_;
    cli::Output out_{STDOUT_FILENO};
};

// Takes exactly one positional argument, the file, plus the flags --json and --show-passwords; the
// host prints during ReadKeyFile, and only a read that succeeds reaches finish, whose failed flush
// is reported with the system error.
int cmdList(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {QStringLiteral("--json"), QStringLiteral("--show-passwords")});
    const QString path = requireFile(a, 1, 1);
    ListHost host(a.has(QStringLiteral("--json")), a.has(QStringLiteral("--show-passwords")));
    QString key;
    const StoreResult rc = ReadKeyFile(path, host, key);
    if (rc.ok())
        return host.finish()
                   ? ExitOk
                   : reportFailure(Say(MsgUnknownFailure, en::MsgUnknownFailure), LastSystemError());
    return reportPromptResult(rc, host);
}

}  // namespace

const Command ListCommand{"list", {kHelpZh, kHelp}, cmdList};

}  // namespace vc::cli
