#pragma once
// Records as comma-separated text, without widgets, so that the window and the
// command-line tool share one writer and one reader.
//
// The file: code page 936 without a byte-order mark, every line ending in CR LF,
// a header line of the eight column captions, then one record of eight fields per
// line (a quoted field may hold CR LF and so span several lines). The fields, in
// this order: title, account, the password in clear, URL, type name, notes,
// creation time and modification time (yyyy-mm-dd hh:mm:ss, empty for none).
//
// Reading goes by position only and never looks at the header. A file that begins
// with the UTF-8 byte-order mark (what spreadsheet programs save as "CSV UTF-8")
// is read as UTF-8; every other file as code page 936.

#include "core/storemessages.h"
#include "store/keyfile.h"
#include "store/record.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <array>
#include <functional>
#include <vector>

namespace vc {

constexpr int CsvFieldCount = 8;
using CsvFields = std::array<QString, CsvFieldCount>;

// The header line's captions, in field order.
const CsvFields &CsvCaptions();

// Progress of a run, 0 to 100. It is called only when the value changes.
using CsvProgress = std::function<void(int percent)>;

// How many times part occurs in text, from the left without overlaps; 0 for an
// empty part.
qsizetype CountOccurrences(QStringView text, QStringView part);

// ---------------------------------------------------------------------------
// Export

// Writes CSV text to an open file descriptor, which it does not close, through a
// large buffer that it fills in place: no text is copied or converted on its own.
// A failed write is kept as the system's error (LastSystemError); the writer
// then stays failed.
//
// A field is written bare unless it holds a CR, an LF, a comma or a quote; then
// it is put between quotes with every quote doubled. An empty last field is
// written as "" (the reader drops a trailing empty field).
//
// With Utf8 the text is UTF-8 and begins with a byte-order mark (written with
// the header): what spreadsheets open correctly and what the import reads,
// with every character, also those code page 936 cannot hold.
enum class CsvEncoding { Ansi, Utf8 };
class CsvWriter {
public:
    explicit CsvWriter(int fd, CsvEncoding encoding = CsvEncoding::Ansi);
    ~CsvWriter();  // does not flush: call flush() and look at its result
    CsvWriter(const CsvWriter &) = delete;
    CsvWriter &operator=(const CsvWriter &) = delete;

    bool writeHeader();
    // One line of the eight fields, in field order.
    bool writeRecord(const CsvFields &fields);
    // One line of a record as stored, with the password in clear and the type's
    // name: what the list shows. Reads the texts up to their terminators, the
    // type and the times, nothing else of the record.
    bool writeRecord(const PasswordRecord &record);
    // Writes out what the buffer holds.
    bool flush();

private:
    // A record time's text, kept while the next record has the same time.
    struct TimeText {
        RecordTime time;
        bool valid = false;
        qsizetype size = 0;
        char16_t units[FileTimeCharsMax];
        QStringView of(RecordTime t);
    };
    bool writeLine(const std::array<QStringView, CsvFieldCount> &fields);
    // Where the next need bytes go, flushing first when the buffer lacks room;
    // nullptr once a write has failed.
    char *room(qsizetype need);
    void putField(QStringView field, bool last);
    static constexpr qsizetype Capacity = 256 * 1024;
    int fd_;
    CsvEncoding encoding_;
    bool failed_ = false;
    QByteArray buffer_;
    qsizetype used_ = 0;
    char16_t password_[ShortFieldUnits];  // the clear password of the last record
    TimeText created_, modified_;
};
// The rows to write, in the order they are to be written (the window's display
// order). Rows count from 0.
class CsvExportSource {
public:
    virtual ~CsvExportSource() = default;
    virtual int rowCount() const = 0;
    virtual bool isRowSelected(int row) const = 0;
    // The row's eight field texts in field order; field 2 (from 0) is the password
    // in clear, decoded from its stored form by the caller.
    virtual void rowFields(int row, CsvFields &fields) const = 0;
};

// Writes the header and the rows (every row, or only the selected ones when
// allRows is false) to a new file that then takes the place of path in one step
// (OutputFile): readable by its owner only, as it holds passwords in clear.
// Progress is rows written × 100 / rows to write (all of them, or the selected
// ones); with no row to write there is none. On a failure (the file
// cannot be made, a write fails, a full disk, a path that names a folder or
// anything but a regular file) it returns false, leaves a file that was at the
// path as it was and the system's error for the error box (LastSystemError).
// With CsvEncoding::Utf8 the text is UTF-8 with a byte-order mark.
bool ExportCsv(const QString &path, const CsvExportSource &source, bool allRows,
               const CsvProgress &progress = {}, CsvEncoding encoding = CsvEncoding::Ansi);
// The same to an output resolved before (OutputLocation): the file is put in
// place only while the name still names what it named then; when it does not,
// nameChanged is set and both files stay as they were.
bool ExportCsv(const OutputLocation &target, const CsvExportSource &source, bool allRows, bool &nameChanged,
               const CsvProgress &progress = {}, CsvEncoding encoding = CsvEncoding::Ansi);
// The same onto an open file descriptor, which it does not close.
bool ExportCsv(int fd, const CsvExportSource &source, bool allRows, const CsvProgress &progress = {},
               CsvEncoding encoding = CsvEncoding::Ansi);

// ---------------------------------------------------------------------------
// Import

// One record read from eight fields, and the texts its list row shows where they
// differ from what the record gives.
struct CsvImportedRecord {
    // Title, account, URL and notes cut to their fields' widths, the password run
    // forward through the substitution, the type code of the type field, and the
    // times: from fields 7 and 8 when dates come from the file (0 where a field
    // holds no valid time), otherwise both the current time, read once.
    PasswordRecord record;
    QString password;      // field 3 as read: the clear password (the row masks it or not)
    QString typeText;      // field 5 exactly as in the file ("电子邮箱" shows as such, type code 5)
    QString createdText;   // fields 7 and 8 exactly as in the file when dates come from the
    QString modifiedText;  // file, otherwise the text form of the record's times
};

// Where the records go: the caller appends the record to the key file and, when
// that worked, adds its list row.
class CsvImportSink {
public:
    virtual ~CsvImportSink() = default;
    // The store's result: StoreCode::Ok when the record was appended (it is
    // counted); any other result passes the record over silently.
    virtual StoreResult addRecord(const CsvImportedRecord &imported) = 0;
};

// The result of a failed import; records appended before the failure stay.
constexpr int CsvImportFailed = -65536;

// Why an import failed, for a message that says more than that it did.
struct CsvImportFailure {
    enum Kind {
        None,
        Unreadable,     // the file could not be opened or read (the system's error is kept)
        Empty,          // the file is empty
        TooManyFields,  // a record of more than eight fields
        LoneQuote,      // a field that is one quote character
        NoMemory,
        // A password with a character code page 936 cannot hold, or a byte of a
        // code page 936 file that is no character: it would be stored changed.
        UnsavablePassword,
        NoRecords,  // lines of data, but not one of them a whole record
        // A NUL character in a record's fields: the key file would keep the
        // field only up to it. line is the NUL's own line.
        NulCharacter,
    };
    Kind kind = None;
    int line = 0;  // where the record that failed starts, counting the file's lines from 1
    // UnsavablePassword: the character as a message shows it, or the byte that
    // is no character ("0xFF") when byteValue is set.
    QString character;
    bool byteValue = false;
    qint64 skippedLines = 0;  // NoRecords: the lines passed over
    int systemError = 0;      // Unreadable: why, when the system said
};

// What an import changed or passed over on its way, for the final report.
struct CsvImportTally {
    // Characters that code page 936 cannot hold, and bytes of a code page 936
    // file that are no character, in fields other than the password: each was
    // stored as one "?". Counted in the records that were imported.
    qint64 replacedCharacters = 0;
    qint64 recordsWithReplacements = 0;
    // Lines of data that are not a whole record (fewer than eight fields, or
    // the last one empty), passed over; empty lines are not counted.
    qint64 skippedLines = 0;
    static constexpr std::size_t KeptLineNumbers = 5;
    std::vector<qint64> firstSkippedLines;  // the first few of them, counting from 1
    // Fields longer than a record holds (256 characters, 1024 for notes), cut
    // to it, and the line where the first record with one begins (1 on).
    qint64 cutFields = 0;
    qint64 firstCutLine = 0;
};
// "N fields were too long and were cut (the first in the record on line L)";
// empty when none was.
QString CsvCutFieldsText(const CsvImportTally &tally, MessageLanguage language = MessageLanguage::Chinese);
// The sentences that follow the count of records imported: how many lines
// were passed over and how many characters were replaced; empty when none.
QString CsvImportTallyText(const CsvImportTally &tally);
// The reason in words: the system's for an unreadable file, else our own.
QString CsvImportFailureText(const CsvImportFailure &failure,
                             MessageLanguage language = MessageLanguage::Chinese);

// The import reads a file a piece of this many bytes at a time, so that its
// memory stays near a piece and its longest record whatever the file's size;
// each piece is cut after its last ASCII byte (no character of code page 936
// or UTF-8 is cut in two there) and a record that goes on is carried over.
constexpr qsizetype CsvImportPieceBytes = 1 << 20;

// Reads the file and hands every line of exactly eight fields to the sink, in file
// order. Lines end in CR LF; a file with no CR LF at all but with LF has lines
// ending in LF (what most programs write), and one with neither but with CR
// lines ending in CR. Lines with fewer fields are passed
// over (empty lines silently, the others counted in tally). A field's character
// that code page 936 cannot hold, or a byte of a code page 936 file that is no
// character, becomes one "?" (counted in tally); in the password it stops the
// import at that line instead, as it would be stored changed. Fields longer
// than the record holds are cut (counted in tally). Returns the number
// of records the sink took, or CsvImportFailed when the file cannot be read, is
// empty, has a line of more than eight fields, such a password or a NUL
// character (the import stops there, the records before stay), a field that
// is one quote character,
// or lines of data of which not one is a whole record; failure, when given,
// then says which. A file without line ends is a header alone: 0 records.
// Progress follows the position in the text.
// A file whose header line is another keeper's (core/peercsv.h) is read by
// that keeper's rules instead.
int ImportCsv(const QString &path, bool datesFromFile, CsvImportSink &sink, const CsvProgress &progress = {},
              CsvImportFailure *failure = nullptr, CsvImportTally *tally = nullptr);
// Opens a text file to import and gives its length: false, with why saying
// what (unreadable, with the system's error, or empty), when there is nothing
// to read.
bool OpenCsvForImport(const QString &path, File &file, std::int64_t &size, CsvImportFailure &why);
// The same, always in our own format.
int ImportOwnCsv(const QString &path, bool datesFromFile, CsvImportSink &sink,
                 const CsvProgress &progress = {}, CsvImportFailure *failure = nullptr,
                 CsvImportTally *tally = nullptr);
// The same on the file's bytes (the import's parsing, also for fuzzing), read
// in pieces of pieceBytes (small ones put piece ends everywhere).
int ImportCsvBytes(const QByteArray &bytes, bool datesFromFile, CsvImportSink &sink,
                   const CsvProgress &progress = {}, CsvImportFailure *failure = nullptr,
                   qsizetype pieceBytes = CsvImportPieceBytes, CsvImportTally *tally = nullptr);

// Appends the records an import reads to a key file under one lock and one flush
// (RecordAppender). Writing begins with the first record, so that a file without
// records leaves the key file alone.
class CsvKeyFileSink : public CsvImportSink {
public:
    explicit CsvKeyFileSink(const KeyFileTarget &target) : appender_(target) {}
    StoreResult addRecord(const CsvImportedRecord &imported) override;
    // How many records the text likely holds (more rather than fewer): their
    // room in the key file is reserved in one step (RecordAppender::expect).
    void expectRecords(std::int64_t records) { appender_.expect(records); }
    // Flushes the appended records: StoreCode::Ok, or StoreCode::Failure (the system's error
    // kept) when they could not be flushed and were all taken out again.
    StoreResult finish();
    // What kept records out of the key file, for the user to be told: the file
    // could not be taken for writing (in use, changed, gone, no longer whole),
    // reached its 2 GB limit, or a write failed (the system's error kept); the
    // records after it were not tried. StoreCode::Ok when nothing did.
    StoreResult stoppedBy() const { return stoppedBy_; }
    // The records appended; once finish() has run, those in the key file.
    int appended() const { return appender_.appended(); }

private:
    RecordAppender appender_;
    bool begun_ = false;
    StoreResult stoppedBy_;
};

}  // namespace vc
