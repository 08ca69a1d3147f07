#pragma once
// What the window tells the user after an import of CSV text into the open key
// file, decided from the import's results alone, so that the rule is tested by
// a table and the dialog only shows it.

#include "store/result.h"

#include <QString>
#include <vector>

namespace vc {

struct ImportNotice {
    enum class Kind {
        ErrorBox,     // the error box with the text (the words of systemError instead, when there is one)
        WriteResult,  // the store's own words for writeResult, then the text (when any), with the key file's
                      // path
        FileMessage,  // the text with the key file's path
        Information,  // the text, as information
    };
    Kind kind = Kind::Information;
    QString text;
    StoreResult writeResult;
    int systemError = 0;

    static ImportNotice errorBox(const QString &text, int systemError) {
        return {Kind::ErrorBox, text, {}, systemError};
    }
    static ImportNotice writeResultOf(StoreResult rc, const QString &after = {}) {
        return {Kind::WriteResult, after, rc, 0};
    }
    static ImportNotice fileMessage(const QString &text) { return {Kind::FileMessage, text, {}, 0}; }
    static ImportNotice information(const QString &text) { return {Kind::Information, text, {}, 0}; }
    friend bool operator==(const ImportNotice &, const ImportNotice &) = default;
};

struct ImportOutcome {
    bool addRows = false;               // the records that reached the file get their rows
    std::vector<ImportNotice> notices;  // shown in this order
};

// result: what ImportCsv returned (a count, or CsvImportFailed), and readError
// the system's error it left; flushed: the sink's finish(); stoppedBy: the
// store's result that stopped the import (StoreCode::Ok when none did);
// appended: the records that reached the file; failureReason: why the reading
// failed (CsvImportFailureText), on the line after the failure's words;
// tallyText: what was passed over or replaced (CsvImportTallyText), after the
// count of a completed import.
ImportOutcome DecideImportOutcome(int result, int readError, StoreResult flushed, StoreResult stoppedBy,
                                  int appended, const QString &failureReason = {},
                                  const QString &tallyText = {});

}  // namespace vc
