/*
 * Recognises other password keepers' CSV exports by their header line, reads them into our eight
 * fields, hands them to the own-format importer, and writes records out in KeePassXC's layout. An
 * import runs through ImportCsvAs. It reads the whole file, and ReadPeerCsv splits it with
 * SplitRows, maps each row's columns by format and shapes them with ToOwnFields.
 * PeerRecordsToOwnCsv then writes our own CSV text for ImportCsvBytes. Each buffer that held
 * passwords is wiped once the next stage has its copy. KeePassXcCsvWriter gathers records in one
 * buffer and writes it to the descriptor in blocks of about 48 KiB.
 */
#include "core/peercsv.h"

#include "platform/errortext.h"
#include "platform/fileio.h"
#include "store/crypto.h"
#include "store/record.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

namespace vc {
namespace {

// Skipped in front of the text both when recognising a header and when reading rows.
constexpr char Utf8Bom[] = "\xEF\xBB\xBF";

struct PeerHeader {
    CsvFormat format;
    const char *line;
};
// Each line is compared byte for byte with a file's first line. Chrome has two lines, with and
// without the note column. PeerHeaders[0] is also the line the KeePassXC writer puts out.
constexpr std::array<PeerHeader, 6> PeerHeaders{{
    {CsvFormat::KeePassXC,
     R"("Group","Title","Username","Password","URL","Notes","TOTP","Icon","Last Modified","Created")"},
    {CsvFormat::KeePassXC9,
     R"("Group","Title","Username","Password","URL","Notes","TOTP","Last Modified","Created")"},
    {CsvFormat::Chrome, "name,url,username,password"},
    {CsvFormat::Chrome, "name,url,username,password,note"},
    {CsvFormat::Firefox,
     R"("url","username","password","httpRealm","formActionOrigin","guid","timeCreated","timeLastUsed","timePasswordChanged")"},
    {CsvFormat::Bitwarden,
     "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp"},
}};

// One row of a peer's file and the line it begins on (1 on).
struct PeerRow {
    std::vector<QString> fields;
    qint64 line = 0;
};

// Splits UTF-8 text into rows of fields as RFC 4180 says: a field that begins
// with a quote runs to the quote that is not doubled, and may hold commas and
// line ends; lines end in LF or CR LF. An empty line is no row.
std::vector<PeerRow> SplitRows(QStringView text) {
    // line counts every LF, those inside quoted fields too, and rowLine is the line of a row's
    // first character, so a record whose notes span lines is reported by its first line. any marks
    // that the row has content: an empty line gives no row, while a line holding only "" gives a
    // row of one empty field.
    std::vector<PeerRow> rows;
    std::vector<QString> row;
    qint64 line = 1, rowLine = 1;
    QString field;
    bool quoted = false, fieldQuoted = false, any = false;
    auto endField = [&] {
        row.push_back(field);
        WipeString(field);
        field.clear();
        fieldQuoted = false;
    };
    auto endRow = [&] {
        if (any || !row.empty()) {
            endField();
            rows.push_back({std::move(row), rowLine});
        }
        row.clear();
        any = false;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        // Only the first character of a row sets rowLine.
        if (!any && row.empty() && field.isEmpty()) rowLine = line;
        if (c == u'\n') ++line;
        if (quoted) {
            if (c == u'"') {
                // Inside quotes, a doubled quote stands for one quote character; a single quote
                // closes the field.
                if (i + 1 < n && text[i + 1] == u'"') {
                    field.append(u'"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field.append(c);
            }
            continue;
        }
        // A quote opens a quoted field only as the field's first character. A quote later in an
        // unquoted field stays text, so a"b stays a"b. After a closing quote, the rest of the
        // field is appended as plain text.
        if (c == u'"' && field.isEmpty() && !fieldQuoted) {
            quoted = fieldQuoted = any = true;
        } else if (c == u',') {
            endField();
            any = true;
        } else if (c == u'\n') {
            endRow();
        } else if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') {
            // the LF ends the row
        } else {
            field.append(c);
            any = true;
        }
    }
    // Text without a final line end still yields its last row; after a final LF this adds nothing,
    // because the row is already ended.
    endRow();
    return rows;
}

// A time of the file as our text, in local time; empty for none.
QString TimeText(const QDateTime &time) {
    if (!time.isValid()) return {};
    // The pattern is the text our records keep their times in.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
QString IsoTimeText(const QString &text) {
    return TimeText(QDateTime::fromString(text.trimmed(), Qt::ISODate));
}
// Firefox keeps times as milliseconds since the epoch; text that is zero, negative or not a number
// gives no time.
QString MillisecondsTimeText(const QString &text) {
    bool ok = false;
    const qint64 ms = text.trimmed().toLongLong(&ok);
    return ok && ms > 0 ? TimeText(QDateTime::fromMSecsSinceEpoch(ms)) : QString();
}

// What a peer's row holds, before it becomes our fields.
struct PeerRecord {
    QString group, title, account, password, url, notes, created, modified;
    std::vector<std::pair<QString, QString>> extras;  // added to the notes as "name: value"
    QString extraLines;                               // added to the notes as they are
};

// cutFields keeps counting across records; the password is wiped from p once it has been copied
// into f.
CsvFields ToOwnFields(PeerRecord &p, const QString &now, qint64 &cutFields) {
    CsvFields f;
    // "Root" alone means no group; "Root/Work" becomes "Work".
    QString group = p.group.trimmed();
    // KeePassXC names every group by its path from the root group.
    if (group == QLatin1String("Root"))
        group.clear();
    else if (group.startsWith(QLatin1String("Root/")))
        group.remove(0, 5);
    QString type;
    QStringList notes;
    if (!group.isEmpty()) {
        // Only the last part of a group path can be a type. It counts as one when turning it into
        // a code and back gives the same name. Otherwise, for Work/Mail, the whole Work/Mail
        // becomes the first line of the notes.
        const QString last = group.section(u'/', -1);
        if (GetTypeName(GetTypeCode(last)) == last)
            type = last;
        else
            notes << group;
    }
    if (type.isEmpty())
        type = GetTypeName(p.url.trimmed().isEmpty() ? RecordType::Other : RecordType::Website);
    if (!p.notes.isEmpty()) notes << p.notes;
    for (const auto &[name, value] : p.extras)
        if (!value.isEmpty()) notes << name + QStringLiteral(": ") + value;
    if (!p.extraLines.isEmpty()) notes << p.extraLines;
    f[0] = p.title;
    f[1] = p.account;
    f[2] = p.password;
    f[3] = p.url;
    f[4] = type;
    f[5] = notes.join(u'\n');
    // Example: a row with only a modified time gives that time to both fields; a row with neither
    // gets the import's now for both.
    f[6] = p.created.isEmpty() ? (p.modified.isEmpty() ? now : p.modified) : p.created;
    f[7] = p.modified.isEmpty() ? f[6] : p.modified;
    // Each over-long field counts once: title, account, password and URL against ShortFieldUnits,
    // and the joined notes against NotesFieldUnits. One record can add up to five.
    for (int i : {0, 1, 2, 3})
        if (f[static_cast<std::size_t>(i)].size() > ShortFieldUnits) ++cutFields;
    if (f[5].size() > NotesFieldUnits) ++cutFields;
    WipeString(p.password);
    return f;
}

}  // namespace

CsvFormat RecogniseCsvHeader(QByteArrayView head) {
    if (head.startsWith(QByteArrayView(Utf8Bom))) head = head.sliced(3);
    const qsizetype end = head.indexOf('\n');
    // A header is only compared when a line end lies within these bytes. With the 512 bytes
    // RecogniseCsvFile reads, a longer first line therefore gives Own.
    if (end < 0) return CsvFormat::Own;
    QByteArrayView line = head.first(end);
    // Lets a header ending in CR LF match as well as one ending in LF.
    if (line.endsWith('\r')) line.chop(1);
    for (const PeerHeader &h : PeerHeaders)
        if (line == QByteArrayView(h.line)) return h.format;
    return CsvFormat::Own;
}

CsvFormat RecogniseCsvFile(const QString &path) {
    File file;
    if (!file.open(path, File::ReadOnly)) return CsvFormat::Own;
    const std::int64_t size = file.size();
    // An empty file, or one whose size cannot be had, is read as ours.
    if (size <= 0) return CsvFormat::Own;
    // Every peer's header is shorter than this.
    QByteArray head(static_cast<qsizetype>(std::min<std::int64_t>(size, 512)), Qt::Uninitialized);
    if (!file.readAt(0, head.data(), static_cast<std::size_t>(head.size()))) return CsvFormat::Own;
    const CsvFormat format = RecogniseCsvHeader(head);
    // The bytes read can run past the first line into records, so they are wiped.
    WipeBytes(head);
    return format;
}

QString CsvFormatName(CsvFormat format) {
    switch (format) {
        case CsvFormat::Own: return QStringLiteral("青枢宝匣");
        case CsvFormat::KeePassXC:
        case CsvFormat::KeePassXC9: return QStringLiteral("KeePassXC");
        case CsvFormat::Chrome: return QStringLiteral("Chrome");
        case CsvFormat::Firefox: return QStringLiteral("Firefox");
        case CsvFormat::Bitwarden: return QStringLiteral("Bitwarden");
    }
    return {};
}

QString CsvFormatRecognisedText(CsvFormat format, MessageLanguage language) {
    if (language == MessageLanguage::English) {
        const QString name = format == CsvFormat::Own ? QStringLiteral("Vellumcask") : CsvFormatName(format);
        return QStringLiteral("Recognised: CSV exported by %1").arg(name);
    }
    return QStringLiteral("识别为：%1 导出的CSV").arg(CsvFormatName(format));
}

std::optional<CsvFormat> CsvFormatFromName(QStringView name) {
    static const std::array<std::pair<const char *, CsvFormat>, 6> names{{
        {"own", CsvFormat::Own},
        {"keepassxc", CsvFormat::KeePassXC},
        {"keepassxc9", CsvFormat::KeePassXC9},
        {"chrome", CsvFormat::Chrome},
        {"firefox", CsvFormat::Firefox},
        {"bitwarden", CsvFormat::Bitwarden},
    }};
    // Case is ignored: "KeePassXC" and "KEEPASSXC" both give KeePassXC.
    for (const auto &[word, format] : names)
        if (name.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) return format;
    return std::nullopt;
}

QString CsvFormatNames() { return QStringLiteral("own, keepassxc, keepassxc9, chrome, firefox, bitwarden"); }

PeerCsvRecords ReadPeerCsv(QByteArrayView bytes, CsvFormat format) {
    PeerCsvRecords out;
    if (bytes.startsWith(QByteArrayView(Utf8Bom))) bytes = bytes.sliced(3);
    QStringDecoder fromUtf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = fromUtf8(bytes);
    std::vector<PeerRow> rows = SplitRows(text);
    // The rows now hold copies of every field, so the whole decoded text is wiped.
    WipeString(text);
    // A single now serves every record that lacks times in the file.
    const QString now = FileTimeToText(GetNowFileTime());
    // Row 0 is the header and is passed over without being compared, so a forced format reads a
    // file whatever its first line says.
    for (std::size_t r = 1; r < rows.size(); ++r) {
        std::vector<QString> &row = rows[r].fields;
        // Columns a row lacks read as empty; Chrome's four-column header has no note column, so
        // at(4) is empty.
        auto at = [&row](std::size_t i) { return i < row.size() ? row[i] : QString(); };
        PeerRecord p;
        switch (format) {
            // An Own file never gets here by ImportCsvAs, which sends it to ImportOwnCsv; called
            // directly, it gives no records.
            case CsvFormat::Own: return out;
            case CsvFormat::KeePassXC:
            case CsvFormat::KeePassXC9: {
                // KeePassXC keeps Icon in column 7, so its Last Modified and Created are columns 8
                // and 9; KeePassXC9 has them in 7 and 8.
                const std::size_t times = format == CsvFormat::KeePassXC ? 8 : 7;
                p.group = at(0);
                p.title = at(1);
                p.account = at(2);
                p.password = at(3);
                p.url = at(4);
                p.notes = at(5);
                p.extras.emplace_back(QStringLiteral("TOTP"), at(6));
                p.modified = IsoTimeText(at(times));
                p.created = IsoTimeText(at(times + 1));
                break;
            }
            case CsvFormat::Chrome:
                p.title = at(0);
                p.url = at(1);
                p.account = at(2);
                p.password = at(3);
                p.notes = at(4);
                break;
            case CsvFormat::Firefox: {
                p.url = at(0);
                // Firefox keeps no title: the site's host stands for one.
                const QString host = QUrl(p.url).host();
                // A URL with a host gives just the host; text in which QUrl finds no host stays
                // the title whole.
                p.title = host.isEmpty() ? p.url : host;
                p.account = at(1);
                p.password = at(2);
                p.extras.emplace_back(QStringLiteral("httpRealm"), at(3));
                p.extras.emplace_back(QStringLiteral("formActionOrigin"), at(4));
                p.created = MillisecondsTimeText(at(6));
                p.modified = MillisecondsTimeText(at(8));
                break;
            }
            case CsvFormat::Bitwarden:
                p.group = at(0);
                p.title = at(3);
                p.notes = at(4);
                p.extraLines = at(5);  // custom fields, "name: value" a line
                p.url = at(7);
                p.account = at(8);
                p.password = at(9);
                p.extras.emplace_back(QStringLiteral("TOTP"), at(10));
                break;
        }
        // Kept so that a record dropped for a NUL can take back the cut fields it counted.
        const qint64 cutBefore = out.cutFields;
        CsvFields fields = ToOwnFields(p, now, out.cutFields);
        for (QString &field : row) WipeString(field);
        // A record keeps a field only up to a NUL: the reading stops there.
        if (std::any_of(fields.begin(), fields.end(),
                        [](const QString &f) { return f.contains(QChar(u'\0')); })) {
            out.nulLine = rows[r].line;
            // The record with the NUL neither goes in nor counts. Its password copy is wiped and
            // reading stops; nulLine tells ImportCsvAs where.
            out.cutFields = cutBefore;
            WipeString(fields[2]);
            break;
        }
        // Only the first record with a cut field sets firstCutLine.
        if (out.cutFields > cutBefore && out.firstCutLine == 0) out.firstCutLine = rows[r].line;
        out.records.push_back(std::move(fields));
    }
    // This also wipes the header row, and the rows left unread after a stop at a NUL.
    for (PeerRow &row : rows)
        for (QString &field : row.fields) WipeString(field);
    return out;
}

QByteArray PeerRecordsToOwnCsv(const std::vector<CsvFields> &records) {
    QString text;
    // Every field is quoted and each quote doubled, so a"b is written as "a""b".
    auto putLine = [&text](const CsvFields &fields) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) text.append(u',');
            text.append(u'"');
            for (QChar c : fields[i]) {
                text.append(c);
                if (c == u'"') text.append(c);
            }
            text.append(u'"');
        }
        text.append(QStringLiteral("\r\n"));
    };
    // The caption line comes first, so the own reader finds its columns as in its own files.
    putLine(CsvCaptions());
    for (const CsvFields &fields : records) putLine(fields);
    // The byte-order mark tells our reader the text is UTF-8 rather than code page 936.
    QByteArray bytes = QByteArray(Utf8Bom) + text.toUtf8();
    WipeString(text);
    return bytes;
}

QString KeePassXcTimeText(RecordTime time) {
    char text[FileTimeCharsMax + 1];
    const int length = FileTimeToChars(time, text);
    // FileTimeToChars gives 0 characters for a record with no time.
    if (length == 0) return {};
    text[length] = '\0';
    // The local wall-clock time as the system's zone has it, then in UTC
    // (mktime and gmtime: a QDateTime for each would take many times longer).
    std::tm tm{};
    int year = 0, month = 0, day = 0;
    if (std::sscanf(text, "%d-%d-%d %d:%d:%d", &year, &month, &day, &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
        return {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    // With -1, mktime decides from the zone's rules whether daylight saving applies.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    std::tm utc{};
    // Example: in a zone eight hours ahead of UTC, 16:30:00 local time becomes 08:30:00Z on the
    // same day. A time mktime cannot represent gives an empty text.
    if (t == static_cast<std::time_t>(-1) || !::gmtime_r(&t, &utc)) return {};
    char out[48];
    const int n = std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return QString::fromLatin1(out, n);
}

// Destruction only wipes the buffer and writes nothing; what remains reaches the file only through
// flush.
KeePassXcCsvWriter::~KeePassXcCsvWriter() { WipeBytes(buffer_); }

void KeePassXcCsvWriter::putField(QStringView field, bool last) {
    buffer_.append('"');
    QByteArray utf8 = field.toUtf8();
    for (char c : utf8) {
        buffer_.append(c);
        // Doubling quote bytes in UTF-8 is enough, since the quote byte never occurs inside a
        // multi-byte sequence.
        if (c == '"') buffer_.append('"');
    }
    WipeBytes(utf8);
    // The last field closes the line with an LF; the others end in a comma.
    buffer_.append(last ? "\"\n" : "\",");
}

const QString &KeePassXcCsvWriter::timeText(RecordTime time) {
    // Records often share their times (a file filled by an import).
    if (!timeValid_ || !(time == lastTime_)) {
        lastTime_ = time;
        lastTimeText_ = KeePassXcTimeText(time);
        timeValid_ = true;
    }
    return lastTimeText_;
}

bool KeePassXcCsvWriter::writeHeader() {
    // The header is only buffered; the result shows whether an earlier flush failed.
    buffer_.append(PeerHeaders[0].line);
    buffer_.append('\n');
    return !failed_;
}

bool KeePassXcCsvWriter::writeRecord(const PasswordRecord &record) {
    // Room for the longest record, so that the buffer is not moved (leaving a
    // copy behind) while a password is in it.
    if (buffer_.capacity() < 64 * 1024) buffer_.reserve(64 * 1024);
    const QStringView stored = FieldView(record.Password);
    char16_t password[ShortFieldUnits];
    SubstitutePassword(stored.utf16(), stored.size(), password, false);
    // Fields follow PeerHeaders[0]: Group, Title, Username, Password, URL, Notes, an empty TOTP,
    // Icon 0, then Last Modified before Created.
    putField(QStringLiteral("Root/") + GetTypeName(record.Type), false);
    putField(FieldView(record.Title), false);
    putField(FieldView(record.Account), false);
    putField(QStringView(password, stored.size()), false);
    WipeMemory(password, sizeof password);
    putField(FieldView(record.URL), false);
    putField(FieldView(record.Notes), false);
    putField(QStringView(), false);
    putField(u"0", false);
    putField(timeText(record.Modified), false);
    putField(timeText(record.Created), true);
    // Below 48 KiB the record stays buffered and true comes back without a write; at or past it,
    // the buffer is written out.
    return buffer_.size() < 48 * 1024 || flush();
}

bool KeePassXcCsvWriter::flush() {
    // After one failure, later flushes write nothing but still wipe and empty the buffer.
    if (!failed_ && !WriteAllTo(fd_, buffer_.constData(), static_cast<std::size_t>(buffer_.size())))
        failed_ = true;
    // Wiped in place: the allocation stays for the next records.
    if (!buffer_.isEmpty()) WipeMemory(buffer_.data(), static_cast<std::size_t>(buffer_.size()));
    buffer_.resize(0);
    return !failed_;
}

int ImportCsvAs(const QString &path, CsvFormat format, bool datesFromFile, CsvImportSink &sink,
                const CsvProgress &progress, CsvImportFailure *failure, CsvImportTally *tally) {
    // Own files take their own importer whole, datesFromFile included.
    if (format == CsvFormat::Own) return ImportOwnCsv(path, datesFromFile, sink, progress, failure, tally);
    CsvImportFailure ignored;
    // why always refers to a failure, so the steps below can fill it without checking for null.
    CsvImportFailure &why = failure ? *failure : ignored;
    // Cleared so that LastSystemError reports this file's open or read.
    ClearLastSystemError();
    File file;
    std::int64_t size = 0;
    if (!OpenCsvForImport(path, file, size, why)) return CsvImportFailed;
    try {
        // The whole file is held in memory; running out of memory is caught below as NoMemory.
        QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
        if (!file.readAt(0, bytes.data(), static_cast<std::size_t>(size))) {
            why = {CsvImportFailure::Unreadable, 0, {}, false, 0, LastSystemError()};
            WipeBytes(bytes);
            return CsvImportFailed;
        }
        PeerCsvRecords read = ReadPeerCsv(bytes, format);
        WipeBytes(bytes);
        QByteArray own = PeerRecordsToOwnCsv(read.records);
        // The password copies are wiped once the own-format text holds them.
        for (CsvFields &fields : read.records) WipeString(fields[2]);
        int result = ImportCsvBytes(own, true, sink, progress, &why, CsvImportPieceBytes, tally);
        WipeBytes(own);
        if (tally) {
            // Counted in the peer's own file, which the message names.
            tally->cutFields = read.cutFields;
            tally->firstCutLine = read.firstCutLine;
        }
        // The records before a NUL went in; the import stops at its line.
        if (result != CsvImportFailed && read.nulLine > 0) {
            why = {CsvImportFailure::NulCharacter,
                   static_cast<int>(std::min<qint64>(read.nulLine, INT_MAX)),
                   {},
                   false,
                   0,
                   0};
            result = CsvImportFailed;
        }
        return result;
    } catch (const std::bad_alloc &) {
        // The buffers still alive are freed as the stack unwinds; only the kind of failure is set.
        why.kind = CsvImportFailure::NoMemory;
        return CsvImportFailed;
    }
}

}  // namespace vc
