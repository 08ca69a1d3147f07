#include "core/importoutcome.h"

#include "core/csv.h"
#include "core/storemessages.h"
#include "store/keyfile.h"

namespace vc {

ImportOutcome DecideImportOutcome(int result, int readError, StoreResult flushed, StoreResult stoppedBy,
                                  int appended, const QString &failureReason, const QString &tallyText) {
    ImportOutcome out;
    // The flush failed: the store took every record of the import out again.
    if (!flushed.made()) {
        out.notices.push_back(ImportNotice::errorBox(MsgImportFailed, flushed.systemError()));
        return out;
    }
    out.addRows = true;
    if (flushed == StoreCode::NotFlushed) out.notices.push_back(ImportNotice::fileMessage(MsgNotFlushed));
    // The key file refused records (in use, changed, gone, full): the import
    // stopped there. Its own words, and how many records went in before; no
    // word of a finished import (what the text held after it was not tried).
    if (!stoppedBy.ok()) {
        out.notices.push_back(ImportNotice::writeResultOf(
            stoppedBy, appended > 0 ? MsgImportKeptBefore.arg(appended) : QString()));
        return out;
    }
    if (result == CsvImportFailed) {
        // The reason (and the records kept before it) on the lines after.
        QString text = MsgImportFailed;
        if (!failureReason.isEmpty()) text += QStringLiteral("\r\n") + failureReason;
        if (appended > 0) text += QStringLiteral("\r\n") + MsgImportKeptBefore.arg(appended);
        out.notices.push_back(ImportNotice::errorBox(text, readError));
        return out;
    }
    out.notices.push_back(ImportNotice::information(MsgImportDone.arg(appended) + tallyText));
    return out;
}

}  // namespace vc
