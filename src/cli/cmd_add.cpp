// The add command: appends a record.

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/fields.h"
#include "cli/generate.h"
#include "cli/lang.h"
#include "cli/prompt.h"
#include "cli/report.h"
#include "cli/transaction.h"
#include "core/storemessages.h"
#include "store/crypto.h"
#include "store/keyfile.h"
#include "store/record.h"

#include <QStringList>
#include <optional>

namespace vc::cli {

namespace {

const char *const kHelp =
    "Usage: vellumcask-cli add FILE [--title|-t T] [--account|-a A] [--url|-u U]\n"
    "                          [--notes|-n N] [--type|-T CODE]\n"
    "                          [--generate[=LENGTH] [--print]]\n"
    "       vellumcask-cli add FILE --json|-j [--generate[=LENGTH] [--print]]\n"
    "Appends a record (type 5 unless a type is given). Standard input: with\n"
    "--json first the JSON object of fields (keys title, account, url, notes,\n"
    "type), then the key password line (when the file has one), then the\n"
    "record's password line.\n"
    "--generate stores a generated password instead (LENGTH 4 to 255, default\n"
    "16; upper and lower case letters and digits), and no password line is\n"
    "read; --print writes it once on standard error.\n";

const char *const kHelpZh =
    "用法：vellumcask-cli add 文件 [--title|-t 标题] [--account|-a 账号] [--url|-u 网址]\n"
    "                          [--notes|-n 备注] [--type|-T 类型]\n"
    "                          [--generate[=长度] [--print]]\n"
    "      vellumcask-cli add 文件 --json|-j [--generate[=长度] [--print]]\n"
    "追加一个记录（未给出类型时为类型5）。标准输入：加 --json 时先是字段的JSON对象\n"
    "（键 title、account、url、notes、type），然后是钥匙密码行（文件有密码时），然\n"
    "后是记录的密码行。\n"
    "--generate：改为保存一个生成的密码（长度4到255，默认16；大小写字母和数字），\n"
    "不读密码行；--print 把它在标准错误上显示一次。\n";

int cmdAdd(const QStringList &given) {
    // A copy, because takeGenerateOption receives the list and Args::parse sees it only after that
    // call.
    QStringList raw = given;
    const std::optional<int> generate = takeGenerateOption(raw);
    // The field options from kFieldOptions take values; --json and --print are flags.
    const Args a = Args::parse(raw, kFieldOptions, {QStringLiteral("--json"), QStringLiteral("--print")});
    if (a.has(QStringLiteral("--print")) && !generate)
        throw UsageError{Tr("--print 须与 --generate 一起用", "--print needs --generate")};
    // Exactly one positional, the key file; g_path is set here.
    const QString path = requireFile(a, 1, 1);
    // Runs before t.begin, matching the input order in the help: with --json, the JSON object
    // comes before the key password line.
    const Fields fields = readFields(a);  // usage errors come first
    Transaction t;
    // Any nonzero status from begin is the command's exit status.
    if (const int status = t.begin(path)) return status;
    // With --generate, no record password line is read; nullopt from readRequiredSecret means the
    // user cancelled.
    std::optional<QString> password = generate ? std::optional<QString>(generateRecordPassword(*generate))
                                               : readRequiredSecret(Tr("记录密码: ", "Record password: "),
                                                                    Tr("记录的密码", "record password"));
    if (!password) return ExitCancelled;
    PasswordRecord r = EmptyRecord();
    // Wipes the record on every return below, including the ExitFailure path.
    WipeOnExit wipe(&r, sizeof r);
    // The default type, which a --type field may replace in applyFields.
    r.Type = TypeCode(RecordType::Other);
    const bool ok = applyFields(fields, r, password);
    // The password is wiped whether or not applyFields succeeded.
    WipeString(*password);
    if (!ok) return ExitFailure;
    // A new record gets the same time for creation and modification.
    r.Created = r.Modified = GetNowFileTime();
    const int rc = reportWriteResult(AppendRecord(t.target(), r), Say(MsgAddNotFound, en::MsgAddNotFound));
    // The generated password is printed on success and on ExitNotFlushed, but on no other result.
    if ((rc == 0 || rc == ExitNotFlushed) && a.has(QStringLiteral("--print"))) {
        // The stored form is turned back into clear text for printing and wiped right after.
        QString clear = SubstitutePassword(FieldView(r.Password).toString(), false);
        printGenerated(clear);
        WipeString(clear);
    }
    return rc;
}

}  // namespace

// Registers the name, the help texts (Chinese, then English) and the handler.
const Command AddCommand{"add", {kHelpZh, kHelp}, cmdAdd};

}  // namespace vc::cli
