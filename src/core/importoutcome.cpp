#include "core/importoutcome.h"

#include "core/csv.h"
#include "core/storemessages.h"
#include "store/keyfile.h"

namespace vc {

ImportOutcome DecideImportOutcome(int result, int readError, StoreResult flushed, StoreResult stoppedBy,
                                  int appended) {
    ImportOutcome out;
    // The flush failed: the store took every record of the import out again.
    if (!flushed.made()) {
        out.notices.push_back(ImportNotice::errorBox(MsgImportFailed, flushed.systemError()));
        return out;
    }
    out.addRows = true;
    if (flushed == StoreCode::NotFlushed) out.notices.push_back(ImportNotice::fileMessage(MsgNotFlushed));
    // The key file refused records (in use, changed, gone, at its 2 GB limit):
    // its own words; the records before stay, and are counted when there are any.
    if (!stoppedBy.ok()) {
        out.notices.push_back(ImportNotice::writeResultOf(stoppedBy));
        if (appended == 0) return out;
    }
    if (result == CsvImportFailed) {
        out.notices.push_back(ImportNotice::errorBox(MsgImportFailed, readError));
        return out;
    }
    out.notices.push_back(ImportNotice::information(MsgImportDone.arg(appended)));
    return out;
}

}  // namespace vc
