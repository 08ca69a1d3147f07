#include "core/importoutcome.h"

#include "core/csv.h"
#include "core/storemessages.h"
#include "store/keyfile.h"

namespace vc {

ImportOutcome DecideImportOutcome(int result, int flushed, int stoppedBy, int appended,
                                  const QString &failureReason, const QString &tallyText) {
    ImportOutcome out;
    using Kind = ImportNotice::Kind;
    // The flush failed: the store took every record of the import out again.
    if (!WriteMade(flushed)) {
        out.notices.push_back({Kind::ErrorBox, MsgImportFailed});
        return out;
    }
    out.addRows = true;
    if (flushed == StoreNotFlushed) out.notices.push_back({Kind::FileMessage, MsgNotFlushed});
    // The key file refused records (in use, changed, gone, at its 2 GB limit):
    // its own words; the records before stay, and are counted when there are any.
    if (stoppedBy != StoreOk) {
        out.notices.push_back({Kind::WriteResult, QString(), stoppedBy});
        if (appended == 0) return out;
    }
    if (result == CsvImportFailed) {
        // The reason (and the records kept before it) on the lines after.
        QString text = MsgImportFailed;
        if (!failureReason.isEmpty()) text += QStringLiteral("\r\n") + failureReason;
        if (appended > 0) text += QStringLiteral("\r\n") + MsgImportKeptBefore.arg(appended);
        out.notices.push_back({Kind::ErrorBox, text});
        return out;
    }
    out.notices.push_back({Kind::Information, MsgImportDone.arg(appended) + tallyText});
    return out;
}

}  // namespace vc
