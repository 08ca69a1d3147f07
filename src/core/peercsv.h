#pragma once
// The CSV exports of other password keepers, recognised by their header line
// and turned into records of our eight fields, without widgets.
//
// A file is one of theirs only when its first line (after a UTF-8 byte-order
// mark, before its line end) is exactly one of their headers; every other file
// is ours and is read as before. Their files are UTF-8 with or without a
// byte-order mark, lines end in LF or CR LF, and fields are quoted as RFC 4180
// says (a quoted field may hold commas, quotes doubled and line ends).

#include "core/csv.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace vc {

enum class CsvFormat {
    Own,         // ours: code page 936 or UTF-8 with a byte-order mark, read by position
    KeePassXC,   // Group, Title, Username, Password, URL, Notes, TOTP, Icon, Last Modified, Created
    KeePassXC9,  // the same without Icon
    Chrome,      // name, url, username, password[, note]
    Firefox,     // url, username, password, httpRealm, formActionOrigin, guid, three times
    Bitwarden,   // folder, favorite, type, name, notes, fields, reprompt, login_*
};

// The format the file's first bytes name (its header line, which must be
// among them whole): Own for any header but a peer's.
CsvFormat RecogniseCsvHeader(QByteArrayView head);
// The same for a file, reading its first line; Own when it cannot be read.
CsvFormat RecogniseCsvFile(const QString &path);

// The program that writes the format, as "识别为：%1 导出的CSV" names it.
QString CsvFormatName(CsvFormat format);
// "识别为：… 导出的CSV"
QString CsvFormatRecognisedText(CsvFormat format, MessageLanguage language = MessageLanguage::Chinese);
// The format a --from option names (own, keepassxc, keepassxc9, chrome,
// firefox, bitwarden; any case); nothing for another word.
std::optional<CsvFormat> CsvFormatFromName(QStringView name);
// The names CsvFormatFromName takes, for help texts.
QString CsvFormatNames();

// One record of a peer's file in our eight fields (title, account, password,
// URL, type name, notes, created, modified: times as yyyy-mm-dd hh:mm:ss in
// local time, now where the file has none).
struct PeerCsvRecords {
    std::vector<CsvFields> records;
    // Fields longer than our fields hold (256 characters, 1024 for notes),
    // which the import cuts, and the line of the first record with one (1 on).
    qint64 cutFields = 0;
    qint64 firstCutLine = 0;
    // The line of a record with a NUL character, where the reading stopped
    // (records holds those before it); 0 for none.
    qint64 nulLine = 0;
};

// Reads a peer's file by its columns: the first line is the header and is
// passed over (with a forced format it is not compared), empty lines are
// passed over, missing fields are empty. Group (folder) becomes the type when
// it names one of ours, else the notes' first line; TOTP, custom fields and
// Firefox's realm and form origin are added to the notes as "name: value"
// lines; the type is 网站信息 with a URL, else 其它密码. A record with a NUL
// character ends the reading (nulLine).
PeerCsvRecords ReadPeerCsv(QByteArrayView bytes, CsvFormat format);

// The records as our own CSV text in UTF-8 with a byte-order mark, CR LF
// line ends and every field quoted: what ImportCsvBytes reads with the file's
// dates. The caller wipes it.
QByteArray PeerRecordsToOwnCsv(const std::vector<CsvFields> &records);

// Writes records as KeePassXC's CSV export does, for its CSV import: the
// header line ("Group","Title","Username","Password","URL","Notes","TOTP",
// "Icon","Last Modified","Created"), then a line a record, UTF-8 without a
// byte-order mark, every field quoted, LF line ends. The group is "Root/"
// and the type's name (what ReadPeerCsv takes back as the type), the times
// are UTC in ISO 8601 ("2024-05-01T08:30:00Z"), TOTP is empty and the icon 0.
// The buffer may hold passwords in clear: it is wiped after every write.
class KeePassXcCsvWriter {
public:
    explicit KeePassXcCsvWriter(int fd) : fd_(fd) {}
    ~KeePassXcCsvWriter();
    KeePassXcCsvWriter(const KeePassXcCsvWriter &) = delete;
    KeePassXcCsvWriter &operator=(const KeePassXcCsvWriter &) = delete;

    bool writeHeader();
    bool writeRecord(const PasswordRecord &record);
    // Writes out what the buffer holds; false (the system's error kept) once a write failed.
    bool flush();

private:
    void putField(QStringView field, bool last);
    const QString &timeText(RecordTime time);
    int fd_;
    RecordTime lastTime_;
    QString lastTimeText_;
    bool timeValid_ = false;
    bool failed_ = false;
    QByteArray buffer_;
};

// A record time (local wall-clock time) as KeePassXC writes times: UTC in
// ISO 8601 with a Z; empty for no time.
QString KeePassXcTimeText(RecordTime time);

// Imports a file in the given format: Own as ImportCsv always has; a peer's
// through ReadPeerCsv with its times (datesFromFile is for Own only), the
// cut fields counted in tally.
int ImportCsvAs(const QString &path, CsvFormat format, bool datesFromFile, CsvImportSink &sink,
                const CsvProgress &progress = {}, CsvImportFailure *failure = nullptr,
                CsvImportTally *tally = nullptr);

}  // namespace vc
