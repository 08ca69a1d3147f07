#include "cli/transaction.h"

#include "cli/report.h"
#include "platform/fileio.h"
#include "store/crypto.h"
#include "store/sealedfile.h"

namespace vc::cli {

int Transaction::begin(const QString &path, PromptHost &&host, const QString &wrongPassword) {
    ClearLastSystemError();
    if (const int rc = hold.open(path, File::Exclusive)) return reportOpenResult(rc);
    const int rc = OpenKeyFile(path, host, key, hold);
    sealed = host.sealed;
    if (rc == StoreWrongPassword && !wrongPassword.isEmpty())
        return report(StoreWrongPassword, wrongPassword);
    return reportPromptResult(rc, host);
}

KeyFileTarget Transaction::target() {
    KeyFileTarget t(g_path, key, &hold);
    t.sealed = sealed;
    return t;
}

int Transaction::requireRecords(const std::set<int, std::greater<int>> &numbers) {
    int count = StoreFailure;
    if (sealed) {
        SealedRecords records;
        if (ReadSealedRecords(target(), records) == StoreOk) count = records.count();
    } else {
        count = RecordCount(hold);
    }
    for (int n : numbers)
        if (n > count) return report(ExitUsage, QStringLiteral("没有这个记录: %1").arg(n));
    return 0;
}

int Transaction::readRecord(int n, PasswordRecord &record) {
    if (!sealed) return ReadRecord(hold, key, n, record);
    SealedRecords records;
    if (const int rc = ReadSealedRecords(target(), records)) return rc;
    if (n < 1 || n > records.count()) return StoreFailure;
    records.get(n, record);
    return StoreOk;
}

}  // namespace vc::cli
