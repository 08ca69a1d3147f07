// The show command: one record.

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/lang.h"
#include "cli/output.h"
#include "cli/prompt.h"
#include "cli/recordtext.h"
#include "cli/report.h"
#include "core/storemessages.h"
#include "platform/fileio.h"
#include "platform/secretmemory.h"
#include "store/crypto.h"
#include "store/keyfile.h"
#include "store/record.h"

#include <unistd.h>
#include <QStringList>

namespace vc::cli {

namespace {

const char *const kHelp =
    "Usage: vellumcask-cli show FILE N [--show-password|-s] [--json|-j]\n"
    "Prints record N as \"name: value\" lines (number, title, account,\n"
    "password, url, type, notes, created, modified; the times in ISO 8601\n"
    "with the local offset; a line break in the notes starts a new line\n"
    "indented by two blanks) or, with --json, as one JSON object with the\n"
    "keys list --json writes. The password shows as '********' (whatever its\n"
    "length; empty for none) unless --show-password is given. A number past\n"
    "the last record is a usage\n"
    "error (exit status 64). Reads the key password first when the file has\n"
    "one.\n";

const char *const kHelpZh =
    "用法：vellumcask-cli show 文件 N [--show-password|-s] [--json|-j]\n"
    "显示第N个记录，每行一个“名称: 值”（number、title、account、password、url、\n"
    "type、notes、created、modified；时间为带本地时差的 ISO 8601；备注中的换行\n"
    "另起一行，缩进两格），或加 --json 时为一个JSON对象，键与 list --json 相同。\n"
    "不加 --show-password 时密码显示为“********”（与长度无关；没有密码时为空）。\n"
    "记录号超过最后一个记录是用法错误（退出状态64）。文件有钥匙密码时先读取它。\n";

// Keeps record N while the file is read.
class ShowHost : public PromptHost {
public:
    explicit ShowHost(int wanted) : wanted_(wanted) {}
    // WipeOnExit is given record_'s bytes, and its own destructor runs as this body ends, so the
    // kept record is wiped last.
    ~ShowHost() override { WipeOnExit wipe(&record_, sizeof record_); }
    bool readsTextsOnly() const override { return true; }
    // Every record is read, but only the one numbered wanted_ is copied into record_; found_ tells
    // an all-zero record from no record.
    void addRecord(int n, const PasswordRecord &r) override {
        if (n != wanted_) return;
        found_ = true;
        record_ = r;
    }
    bool found() const { return found_; }
    const PasswordRecord &record() const { return record_; }

private:
    int wanted_;
    bool found_ = false;
    // Value-initialized, so record() holds zeros until a record is kept.
    PasswordRecord record_{};
};

// N is parsed before the file is opened; a read that fails goes to reportPromptResult, and a read
// that succeeds without reaching N exits with ExitUsage, so N 9 in a file of 5 records prints "No
// such record: 9".
int cmdShow(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {QStringLiteral("--json"), QStringLiteral("--show-password")});
    const QString path = requireFile(a, 2, 2);
    const int n = parseRecordNumber(a.positional[1]);
    ShowHost host(n);
    QString key;
    const StoreResult rc = ReadKeyFile(path, host, key);
    WipeString(key);
    if (!rc.ok()) return reportPromptResult(rc, host);
    if (!host.found()) return report(ExitUsage, Tr("没有这个记录: %1", "No such record: %1").arg(n));
    // The flag here is --show-password, singular, unlike list and search; without it the mask is
    // printed.
    QString password = ShownPassword(host.record(), a.has(QStringLiteral("--show-password")));
    Output out(STDOUT_FILENO);
    IsoTimes iso;
    if (a.has(QStringLiteral("--json"))) {
        // JSON is one object followed by a line break; the default form is name: value lines.
        AppendRecordJson(out, n, host.record(), password, iso);
        out.append('\n');
    } else {
        AppendRecordLines(out, n, host.record(), password, iso);
    }
    // The password string is wiped once its text is in out.
    WipeString(password);
    // A failed write to standard output is reported with the system error.
    return out.flush() ? ExitOk
                       : reportFailure(Say(MsgUnknownFailure, en::MsgUnknownFailure), LastSystemError());
}

}  // namespace

const Command ShowCommand{"show", {kHelpZh, kHelp}, cmdShow};

}  // namespace vc::cli
