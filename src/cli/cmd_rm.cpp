// The rm command: deletes records, all or none.

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/lang.h"
#include "cli/report.h"
#include "cli/transaction.h"
#include "core/storemessages.h"
#include "store/keyfile.h"

#include <QStringList>
#include <functional>
#include <set>
#include <vector>

namespace vc::cli {

namespace {

const char *const kHelp =
    "Usage: vellumcask-cli rm FILE N...\n"
    "Deletes the records with these numbers, each counted as before the\n"
    "command, all in one step: either all go or none. Reads the key password\n"
    "when the file has one.\n";

const char *const kHelpZh =
    "用法：vellumcask-cli rm 文件 N...\n"
    "删除这些记录号的记录，记录号都按命令执行前计，一步完成：要么全部删除，要么一\n"
    "个也不删。文件有钥匙密码时读取它。\n";

int cmdRm(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {});
    const QString path = requireFile(a, 2, -1);
    // Highest first and without repeats: "rm F 2 5 2" gives {5, 2}, and DeleteRecords receives the
    // vector [5, 2].
    std::set<int, std::greater<int>> numbers;
    // positional[0] is the file, so the numbers start at index 1; each is parsed before the file
    // is opened.
    for (qsizetype i = 1; i < a.positional.size(); ++i) numbers.insert(parseRecordNumber(a.positional[i]));
    Transaction t;
    if (const int status = t.begin(path)) return status;
    // requireRecords runs before DeleteRecords, so a nonzero status from it ends the command with
    // nothing deleted.
    if (const int status = t.requireRecords(numbers)) return status;
    const StoreResult rc = DeleteRecords(t.target(), std::vector<int>(numbers.begin(), numbers.end()));
    // A plain failure gets the delete-failed message with the system error; any other result goes
    // to reportWriteResult.
    if (rc == StoreCode::Failure)
        return reportFailure(Say(MsgDeleteFailed, en::MsgDeleteFailed), rc.systemError());
    return reportWriteResult(rc, Say(MsgDeleteNotFound, en::MsgDeleteNotFound));
}

}  // namespace

const Command RmCommand{"rm", {kHelpZh, kHelp}, cmdRm};

}  // namespace vc::cli
