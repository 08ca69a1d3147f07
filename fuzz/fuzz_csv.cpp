// libFuzzer target for the CSV reader: any bytes read as a CSV file must give a
// count or the failure code, never a crash, and the records must be those that
// the reading rules applied literally (quotes counted from the start for every
// CR LF and comma) give.

#include "core/csv.h"
#include "csvreference.h"

#include <cstdint>
#include <cstdlib>

using namespace vc;

namespace {

class CollectingSink : public CsvImportSink {
public:
    QList<QStringList> lines;
    StoreResult addRecord(const CsvImportedRecord &imported) override {
        lines << test::ImportedFields(imported);
        return {};
    }
};

class CountingSink : public CsvImportSink {
public:
    int count = 0;
    StoreResult addRecord(const CsvImportedRecord &imported) override {
        if (imported.record.Created != imported.record.Modified) std::abort();  // one reading for both
        ++count;
        return {};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    int lastProgress = -1;
    CollectingSink sink;
    CsvImportFailure failure;
    const int result = ImportCsvBytes(
        bytes, true, sink,
        [&](int percent) {
            if (percent <= lastProgress || percent > 100) std::abort();
            lastProgress = percent;
        },
        &failure);
    if (result != CsvImportFailed && result != sink.lines.size()) std::abort();
    // A failure says why, and where for a record that failed; a success says nothing.
    if ((result == CsvImportFailed) != (failure.kind != CsvImportFailure::None)) std::abort();
    if ((failure.kind == CsvImportFailure::TooManyFields || failure.kind == CsvImportFailure::LoneQuote) &&
        (failure.line < 2 || failure.line > bytes.count('\n') + 1))
        std::abort();

    const test::ReferenceImport expected = test::ReferenceReadCsv(bytes);
    if (result != expected.result || sink.lines.size() != expected.lines.size()) std::abort();
    for (qsizetype i = 0; i < expected.lines.size(); ++i)
        if (sink.lines[i] != test::ReferenceImportedFields(expected.lines[i])) std::abort();

    CountingSink now;
    if (ImportCsvBytes(bytes, false, now) != result) std::abort();

    // Read in small pieces, the same records and the same failure.
    CollectingSink pieces;
    CsvImportFailure piecesFailure;
    const qsizetype pieceBytes = 1 + static_cast<qsizetype>(size % 13);
    if (ImportCsvBytes(bytes, true, pieces, {}, &piecesFailure, pieceBytes) != result ||
        pieces.lines != sink.lines || piecesFailure.kind != failure.kind ||
        piecesFailure.line != failure.line)
        std::abort();
    return 0;
}
