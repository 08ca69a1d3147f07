#pragma once
// What the window tells the user after an import of CSV text into the open key
// file, decided from the import's results alone, so that the rule is tested by
// a table and the dialog only shows it.

#include <QString>
#include <vector>

namespace vc {

struct ImportNotice {
    enum class Kind {
        ErrorBox,     // the error box with the text (the system's words first, when there are any)
        WriteResult,  // the store's own words for writeResult, with the key file's path
        FileMessage,  // the text with the key file's path
        Information,  // the text, as information
    };
    Kind kind;
    QString text;
    int writeResult = 0;
    friend bool operator==(const ImportNotice &, const ImportNotice &) = default;
};

struct ImportOutcome {
    bool addRows = false;               // the records that reached the file get their rows
    std::vector<ImportNotice> notices;  // shown in this order
};

// result: what ImportCsv returned (a count, or CsvImportFailed); flushed: the
// sink's finish(); stoppedBy: the store's result that stopped the import
// (StoreOk when none did); appended: the records that reached the file;
// failureReason: why the reading failed (CsvImportFailureText), on the line
// after the failure's words; tallyText: what was passed over or replaced
// (CsvImportTallyText), after the count of a completed import.
ImportOutcome DecideImportOutcome(int result, int flushed, int stoppedBy, int appended,
                                  const QString &failureReason = {}, const QString &tallyText = {});

}  // namespace vc
