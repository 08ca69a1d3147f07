#include "cli/transaction.h"

#include "cli/report.h"
#include "platform/fileio.h"

namespace vc::cli {

int Transaction::begin(const QString &path, PromptHost &&host, const QString &wrongPassword) {
    ClearLastSystemError();
    if (const StoreResult rc = hold.open(path, File::Exclusive); !rc.ok()) return reportOpenResult(rc);
    const StoreResult rc = OpenKeyFile(path, host, key, hold);
    if (rc == StoreCode::WrongPassword && !wrongPassword.isEmpty())
        return report(ExitWrongPassword, wrongPassword);
    return reportPromptResult(rc, host);
}

KeyFileTarget Transaction::target() { return KeyFileTarget(g_path, key, &hold); }

int Transaction::requireRecords(const std::set<int, std::greater<int>> &numbers) {
    const int count = RecordCount(hold).value_or(0);
    for (int n : numbers)
        if (n > count) return report(ExitUsage, QStringLiteral("没有这个记录: %1").arg(n));
    return 0;
}

}  // namespace vc::cli
