// The rm command: deletes records, all or none.

#include "cli/args.h"
#include "cli/commands.h"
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

int cmdRm(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {});
    const QString path = requireFile(a, 2, -1);
    std::set<int, std::greater<int>> numbers;
    for (qsizetype i = 1; i < a.positional.size(); ++i) numbers.insert(parseRecordNumber(a.positional[i]));
    Transaction t;
    if (const int status = t.begin(path)) return status;
    if (const int status = t.requireRecords(numbers)) return status;
    const StoreResult rc = DeleteRecords(t.target(), std::vector<int>(numbers.begin(), numbers.end()));
    if (rc == StoreCode::Failure) return reportFailure(MsgDeleteFailed, rc.systemError());
    return reportWriteResult(rc, MsgDeleteNotFound);
}

}  // namespace

const Command RmCommand{"rm", kHelp, cmdRm};

}  // namespace vc::cli
