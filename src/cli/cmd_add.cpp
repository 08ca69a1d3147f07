// The add command: appends a record.

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/fields.h"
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
    "Usage: vellumcask-cli add FILE [--title T] [--account A] [--url U]\n"
    "                          [--notes N] [--type CODE]\n"
    "       vellumcask-cli add FILE --json\n"
    "Appends a record (type 5 unless a type is given). Standard input: with\n"
    "--json first the JSON object of fields (keys title, account, url, notes,\n"
    "type), then the key password line (when the file has one), then the\n"
    "record's password line.\n";

int cmdAdd(const QStringList &raw) {
    const Args a = Args::parse(raw, kFieldOptions, {QStringLiteral("--json")});
    const QString path = requireFile(a, 1, 1);
    const Fields fields = readFields(a);  // usage errors come first
    Transaction t;
    if (const int status = t.begin(path)) return status;
    std::optional<QString> password =
        readRequiredSecret(QStringLiteral("记录密码: "), QStringLiteral("记录的密码"));
    if (!password) return ExitCancelled;
    PasswordRecord r = EmptyRecord();
    WipeOnExit wipe(&r, sizeof r);
    r.Type = TypeCode(RecordType::Other);
    const bool ok = applyFields(fields, r, password);
    WipeString(*password);
    if (!ok) return ExitFailure;
    r.Created = r.Modified = GetNowFileTime();
    return reportWriteResult(AppendRecord(t.target(), r), MsgAddNotFound);
}

}  // namespace

const Command AddCommand{"add", kHelp, cmdAdd};

}  // namespace vc::cli
