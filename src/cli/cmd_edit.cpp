// The edit command: changes a record.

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
    "Usage: vellumcask-cli edit FILE N [--title|-t T] [--account|-a A] [--url|-u U]\n"
    "                           [--notes|-n N] [--type|-T CODE]\n"
    "                           [--password|-p | --generate[=LENGTH] [--print]]\n"
    "       vellumcask-cli edit FILE N --json|-j [--password|-p | --generate[=LENGTH] [--print]]\n"
    "Changes record N; what is not given stays, the modified time becomes now.\n"
    "Standard input: with --json first the JSON object of the fields to change,\n"
    "then the key password line (when the file has one), then, with\n"
    "--password, the record's new password line. --generate gives the record\n"
    "a generated password instead (LENGTH 4 to 255, default 16; upper and\n"
    "lower case letters and digits); --print writes it once on standard error.\n";

const char *const kHelpZh =
    "用法：vellumcask-cli edit 文件 N [--title|-t 标题] [--account|-a 账号] [--url|-u 网址]\n"
    "                           [--notes|-n 备注] [--type|-T 类型]\n"
    "                           [--password|-p | --generate[=长度] [--print]]\n"
    "      vellumcask-cli edit 文件 N --json|-j [--password|-p | --generate[=长度] [--print]]\n"
    "修改第N个记录；未给出的不变，修改时间变为当前时间。标准输入：加 --json 时先是\n"
    "要修改的字段的JSON对象，然后是钥匙密码行（文件有密码时），然后加 --password\n"
    "时是记录的新密码行。--generate：改为给记录一个生成的密码（长度4到255，默认\n"
    "16；大小写字母和数字）；--print 把它在标准错误上显示一次。\n";

int cmdEdit(const QStringList &given) {
    // A copy for takeGenerateOption, as in the add command.
    QStringList raw = given;
    const std::optional<int> generate = takeGenerateOption(raw);
    const Args a =
        Args::parse(raw, kFieldOptions,
                    {QStringLiteral("--password"), QStringLiteral("--json"), QStringLiteral("--print")});
    // Both would set the new password, so giving them together is a usage error before anything is
    // read.
    if (generate && a.has(QStringLiteral("--password")))
        throw UsageError{
            Tr("--password 与 --generate 不能同时用", "--password and --generate exclude each other")};
    if (a.has(QStringLiteral("--print")) && !generate)
        throw UsageError{Tr("--print 须与 --generate 一起用", "--print needs --generate")};
    const QString path = requireFile(a, 2, 2);
    const int n = parseRecordNumber(a.positional[1]);
    // Read before the transaction begins, since with --json the JSON object precedes the key
    // password line on standard input.
    const Fields fields = readFields(a);
    Transaction t;
    if (const int status = t.begin(path)) return status;
    // Record N must exist before any new record password is read.
    if (const int status = t.requireRecords({n})) return status;
    std::optional<QString> password;
    if (generate) password = generateRecordPassword(*generate);
    // Without --password or --generate, password stays nullopt for applyFields, and the help says
    // the stored password stays.
    if (a.has(QStringLiteral("--password"))) {
        password = readRequiredSecret(Tr("记录密码: ", "Record password: "),
                                      Tr("记录的新密码", "new record password"));
        if (!password) return ExitCancelled;
    }
    PasswordRecord r;
    // Wipes the record on every return below.
    WipeOnExit wipe(&r, sizeof r);
    // The current record is read first so that fields not given keep their values.
    if (const StoreResult rc = t.readRecord(n, r); !rc.ok())
        return reportFailure(Say(MsgUnknownFailure, en::MsgUnknownFailure), rc.systemError());
    const bool ok = applyFields(fields, r, password);
    if (password) WipeString(*password);
    if (!ok) return ExitFailure;
    // Only the modification time changes; Created keeps its stored value.
    r.Modified = GetNowFileTime();
    const int rc =
        reportWriteResult(RewriteRecord(t.target(), n, r), Say(MsgEditNotFound, en::MsgEditNotFound));
    // As with add, the generated password is printed on success or ExitNotFlushed only, converted
    // back to clear text and wiped after.
    if ((rc == 0 || rc == ExitNotFlushed) && a.has(QStringLiteral("--print"))) {
        QString clear = SubstitutePassword(FieldView(r.Password).toString(), false);
        printGenerated(clear);
        WipeString(clear);
    }
    return rc;
}

}  // namespace

const Command EditCommand{"edit", {kHelpZh, kHelp}, cmdEdit};

}  // namespace vc::cli
