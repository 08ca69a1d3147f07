#include "cli/transaction.h"

#include "cli/lang.h"
#include "cli/report.h"
#include "platform/fileio.h"
#include "store/crypto.h"
#include "store/sealedfile.h"

namespace vc::cli {

int Transaction::begin(const QString &path, PromptHost &&host, const QString &wrongPassword) {
    ClearLastSystemError();
    // A sealed file is locked only once its key is derived (and derived again
    // under the lock should another writer have sealed it anew meanwhile):
    // writers deriving at once do not queue behind each other's derivations.
    host.writes = true;
    const StoreResult rc = OpenKeyFileToWrite(path, host, key, hold, File::Exclusive);
    sealed = host.sealed;
    if (rc == StoreCode::WrongPassword && !wrongPassword.isEmpty())
        return report(ExitWrongPassword, wrongPassword);
    return reportPromptResult(rc, host);
}

KeyFileTarget Transaction::target() {
    KeyFileTarget t(g_path, key, &hold);
    t.sealed = sealed;
    return t;
}

int Transaction::requireRecords(const std::set<int, std::greater<int>> &numbers) {
    int count = 0;
    if (sealed) {
        SealedRecords records;
        if (ReadSealedRecords(target(), records).ok()) count = records.count();
    } else {
        count = RecordCount(hold).value_or(0);
    }
    for (int n : numbers)
        if (n > count) return report(ExitUsage, Tr("没有这个记录: %1", "No such record: %1").arg(n));
    return 0;
}

StoreResult Transaction::readRecord(int n, PasswordRecord &record) {
    if (!sealed) return ReadRecord(hold, key, n, record);
    SealedRecords records;
    if (const StoreResult rc = ReadSealedRecords(target(), records); !rc.ok()) return rc;
    if (n < 1 || n > records.count()) return StoreResult(StoreCode::Failure, 0);
    records.get(n, record);
    return StoreCode::Ok;
}

}  // namespace vc::cli
