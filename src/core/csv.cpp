#include "core/csv.h"

#include "core/peercsv.h"

#include "core/storemessages.h"
#include "platform/asciiscan.h"
#include "platform/codepage.h"
#include "platform/errortext.h"
#include "platform/fileio.h"
#include "platform/outputfile.h"
#include "store/crypto.h"
#include "store/keyfile.h"

#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <functional>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace vc {
namespace {

constexpr char16_t Quote = u'"';

// What ends a line of the file: CR LF; in a file without any CR LF, LF (what
// most programs write); in a file with neither, CR (what old Mac programs wrote).
enum class LineEnd { CrLf, Lf, Cr };

// The line end of a file from what its bytes hold (neither code page 936 nor
// UTF-8 has CR or LF inside a character); CR LF when there is none at all.
LineEnd LineEndOf(bool anyCrLf, bool anyLf, bool anyCr) {
    if (anyCrLf) return LineEnd::CrLf;
    if (anyLf) return LineEnd::Lf;
    return anyCr ? LineEnd::Cr : LineEnd::CrLf;
}
QStringView LineEndText(LineEnd end) {
    switch (end) {
        case LineEnd::Lf: return u"\n";
        case LineEnd::Cr: return u"\r";
        case LineEnd::CrLf: break;
    }
    return u"\r\n";
}

// Calls the progress callback only when the value changes: it drives a progress
// bar, and repainting it for every one of 100,000 lines would cost more than the
// work itself.
class ProgressReporter {
public:
    explicit ProgressReporter(const CsvProgress &progress) : progress_(progress) {}
    void report(qint64 done, qint64 total) {
        const int percent = static_cast<int>(done * 100 / total);
        if (!progress_ || percent == last_) return;
        last_ = percent;
        progress_(percent);
    }

private:
    const CsvProgress &progress_;
    int last_ = -1;
};

// Code page 936 bytes to text, appended to out, in the pieces that the system
// converter needs to see: it is slow (tens of nanoseconds a byte) and code page
// 936 keeps ASCII as it is, so only the runs of other bytes go through it. The
// result is the same as converting all the bytes at once: a byte below 0x80 is
// never the first of a double-byte character, so right after one the converter
// stands between two characters and the bytes can be cut there. A run of other
// bytes goes to the converter with the byte that follows it, which may be its
// last character's second byte.
void AppendAnsi(QString &out, QByteArrayView bytes) {
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i;
        while (j < n && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
        out.append(QLatin1String(bytes.data() + i, j - i));
        if (j == n) break;
        qsizetype k = j;
        while (k < n && static_cast<unsigned char>(bytes[k]) >= 0x80) ++k;
        if (k < n) ++k;
        // A byte that is no character is kept as its mark, to be reported.
        QString part = FromAnsi(QByteArray::fromRawData(bytes.data() + j, k - j), true);
        out.append(part);
        WipeString(part);
        i = k;
    }
}

// The reader's unquoting: a field that begins with a quote loses its first and
// its last character, whatever that is; then in every field each pair of quotes
// becomes one. The result is a view of the field itself unless a pair had to be
// made one; then it is a view of scratch.
QStringView UnquoteField(QStringView field, QString &scratch) {
    if (field.startsWith(Quote)) field = field.sliced(1, field.size() - 2);
    if (!field.contains(Quote)) return field;
    scratch = field.toString();
    scratch.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return scratch;
}

// Sets text to view, in the allocation text already has where it is its own.
void AssignText(QString &text, QStringView view) {
    text.resize(0);
    text.append(view);
}

// Splits the record that starts at from into its fields and returns where it
// ends, in one pass over it. The record ends at the first line end (CR LF, or
// the file's other line end) after an even number of quotes counted from its start (a
// line end after an odd count lies inside a quoted field), or at the text's
// end. A field ends at the first comma
// after an even number of quotes counted from the field's start (the same
// count, since every field before it ended on an even one); the rest of the
// record after the last such comma is the last field. An empty rest adds no
// field, so an empty record has none and a trailing comma adds none. Only the
// first maxFields fields are kept, which is all the caller needs to tell a
// record of too many.
qsizetype SplitRecord(QStringView text, qsizetype from, std::vector<QStringView> &fields,
                      std::size_t maxFields, LineEnd lineEnd) {
    fields.clear();
    bool oddQuotes = false;
    const char16_t *units = text.utf16();
    const qsizetype size = text.size();
    qsizetype fieldStart = from;
    qsizetype i = from;
    for (; i < size; ++i) {
        const char16_t c = units[i];
        if (c == Quote) {
            oddQuotes = !oddQuotes;
        } else if (oddQuotes) {
            continue;
        } else if (c == u',') {
            if (fields.size() < maxFields) fields.push_back(text.sliced(fieldStart, i - fieldStart));
            fieldStart = i + 1;
        } else if (c == u'\n' ? lineEnd == LineEnd::Lf
                              : c == u'\r' &&
                                    (lineEnd == LineEnd::Cr ||
                                     (lineEnd == LineEnd::CrLf && i + 1 < size && units[i + 1] == u'\n'))) {
            break;
        }
    }
    if (fieldStart < i && fields.size() < maxFields)
        fields.push_back(text.sliced(fieldStart, i - fieldStart));
    return i;
}

// The current time for records stamped on import, with its text. The time counts
// whole seconds and reading the local clock costs more than building a record, so
// it is read again only when the system clock has gone on to another second
// (zone offsets are whole seconds, so local seconds turn with the system's).
class ImportClock {
public:
    void now(RecordTime &time, QString &text) {
        const std::int64_t second = SystemSecond();
        if (!valid_ || second != second_) {
            time_ = GetNowFileTime();
            text_ = FileTimeToText(time_);
            // A reading that straddled a turn of second is not kept.
            valid_ = SystemSecond() == second;
            second_ = second;
        }
        time = time_;
        text = text_;
    }

private:
    static std::int64_t SystemSecond() {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return ts.tv_sec;
    }
    bool valid_ = false;
    std::int64_t second_ = 0;
    RecordTime time_;
    QString text_;
};

// The record image is filled again for every line. SetField blanks the whole
// rest of a field each time (most of the 4 KB of a record); here only the part
// of the last text that lies beyond the new one is blanked again, the rest
// already is. The result is what SetField gives.
struct TextLengths {
    qsizetype title = 0, account = 0, password = 0, url = 0, notes = 0;
};

template <std::size_t N>
void RefillField(char16_t (&field)[N], QStringView text, qsizetype &lastLength) {
    constexpr auto units = static_cast<qsizetype>(N);
    const qsizetype n = std::min(units, text.size());
    if (n > 0) std::memcpy(field, text.utf16(), static_cast<std::size_t>(n) * sizeof(char16_t));
    if (n < units) {
        field[n] = u'\0';
        const qsizetype dirtyEnd = std::min(units, lastLength + 1);  // the last text and its terminator
        if (n + 1 < dirtyEnd) std::fill(field + n + 1, field + dirtyEnd, u' ');
    }
    lastLength = n;
}

// The length of the character at i (a surrogate pair is one), and whether code
// page 936 holds it: a file read as code page 936 gives only characters it
// holds, but for the marks of bytes that are no character.
struct CharacterAt {
    qsizetype units = 1;
    bool fits = true;
};
CharacterAt ExamineCharacter(QStringView text, qsizetype i, bool utf8) {
    const char16_t u = text[i].unicode();
    if (u < 0x80) return {};
    if (!utf8) return {1, !IsUnreadableByteMark(u)};
    const qsizetype units =
        QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    return {units, FitsAnsi(text.mid(i, units).toString())};
}

// Where the first character lies that code page 936 cannot hold; -1 for none.
qsizetype FindUnholdable(QStringView text, bool utf8) {
    const char16_t *units = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && units[i] < 0x80) ++i;
    if (i == n) return -1;
    if (utf8) {
        if (FitsAnsi(text.toString())) return -1;
    } else if (std::none_of(units + i, units + n, IsUnreadableByteMark)) {
        return -1;
    }
    for (; i < n;) {
        const CharacterAt c = ExamineCharacter(text, i, utf8);
        if (!c.fits) return i;
        i += c.units;
    }
    return -1;
}

// The text with each character that code page 936 cannot hold as one "?",
// counting them.
QString ReplaceUnholdable(QStringView text, qsizetype from, bool utf8, qint64 &count) {
    QString out = text.first(from).toString();
    out.reserve(text.size());
    for (qsizetype i = from; i < text.size();) {
        const CharacterAt c = ExamineCharacter(text, i, utf8);
        if (c.fits) {
            out.append(text.mid(i, c.units));
        } else {
            out.append(u'?');
            ++count;
        }
        i += c.units;
    }
    return out;
}

// What building a record found that code page 936 cannot hold.
struct Unholdable {
    qint64 replaced = 0;        // characters of other fields, now "?"
    qint64 cutFields = 0;       // fields longer than the record holds, cut to it
    qsizetype passwordAt = -1;  // where one lies in the password: the record is refused
    QString passwordCharacter;  // that character, as a message shows it
    bool passwordByte = false;  // it is the mark of a byte that is no character
};

// Builds the record from the eight fields; when the password holds a character
// code page 936 cannot hold, builds nothing and says so in unholdable.
void BuildRecord(const std::vector<QStringView> &fields, bool datesFromFile, bool utf8, ImportClock &clock,
                 TextLengths &lengths, CsvImportedRecord &out, Unholdable &unholdable) {
    PasswordRecord &r = out.record;
    // Views of the fields, of the text itself where nothing had to be unquoted.
    std::array<QString, CsvFieldCount> scratch;
    std::array<QStringView, CsvFieldCount> f;
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = UnquoteField(fields[i], scratch[i]);
    unholdable = {};
    for (std::size_t i = 0; i < f.size(); ++i) {
        const qsizetype at = FindUnholdable(f[i], utf8);
        if (at < 0) continue;
        if (i == 2) {
            // A password stored changed would not open what it belongs to.
            const char16_t u = f[i][at].unicode();
            unholdable.passwordAt = at;
            unholdable.passwordByte = !utf8 && IsUnreadableByteMark(u);
            unholdable.passwordCharacter =
                unholdable.passwordByte
                    ? QStringLiteral("0x") + QString::number(u & 0xFF, 16).toUpper().rightJustified(2, u'0')
                    : ShownCharacter(f[i].mid(at, ExamineCharacter(f[i], at, utf8).units));
            WipeString(scratch[2]);
            return;
        }
        QString replaced = ReplaceUnholdable(f[i], at, utf8, unholdable.replaced);
        scratch[i] = std::move(replaced);
        f[i] = scratch[i];
    }

    if (datesFromFile) {
        r.Created = r.Modified = RecordTime{};
        AssignText(out.createdText, f[6]);
        AssignText(out.modifiedText, f[7]);
        TextToFileTime(out.createdText, r.Created);
        // A record never edited has the same text twice: read it once.
        if (f[7] == f[6])
            r.Modified = r.Created;
        else
            TextToFileTime(out.modifiedText, r.Modified);
    } else {
        clock.now(r.Created, out.createdText);
        r.Modified = r.Created;
        out.modifiedText = out.createdText;
    }
    // What the record holds of each field; the rest is cut off and counted.
    for (std::size_t i : {0, 1, 2, 3})
        if (f[i].size() > ShortFieldUnits) ++unholdable.cutFields;
    if (f[5].size() > NotesFieldUnits) ++unholdable.cutFields;
    RefillField(r.Title, f[0], lengths.title);
    RefillField(r.Account, f[1], lengths.account);
    // Only what fits the field is stored, so only that is substituted.
    char16_t stored[ShortFieldUnits];
    const qsizetype storedSize = std::min<qsizetype>(f[2].size(), ShortFieldUnits);
    SubstitutePassword(f[2].utf16(), storedSize, stored, true);
    RefillField(r.Password, QStringView(stored, storedSize), lengths.password);
    WipeMemory(stored, sizeof stored);
    RefillField(r.URL, f[3], lengths.url);
    r.Type = GetTypeCode(f[4]);
    RefillField(r.Notes, f[5], lengths.notes);
    // The last record's password goes before this one takes its allocation:
    // nothing of a password is left beyond the text's end.
    if (out.password.isDetached())
        WipeMemory(out.password.data(), static_cast<std::size_t>(out.password.size()) * 2);
    AssignText(out.password, f[2]);
    AssignText(out.typeText, f[4]);
    WipeString(scratch[2]);
}

// Wipes every byte a buffer has held, also those beyond its size now.
void WipeAll(QByteArray &bytes) {
    bytes.resize(bytes.capacity());
    WipeBytes(bytes);
}
void WipeAll(QString &text) {
    text.resize(text.capacity());
    WipeString(text);
}

// Reads up to max bytes into into: the number read, 0 at the end, -1 on a
// failure (the system's error kept).
using ByteReader = std::function<qsizetype(char *into, qsizetype max)>;

// The import, reading the file's bytes a piece at a time: each piece is decoded
// up to its last ASCII byte (the rest waits for the next piece), its whole
// records are handed over, and what is left of a record that goes on in the
// next piece is carried over. So the memory stays near a piece and the longest
// record, whatever the size of the file.
int ImportCsvPieces(const ByteReader &read, qint64 totalBytes, qsizetype pieceBytes, bool datesFromFile,
                    LineEnd lineEndKind, CsvImportSink &sink, const CsvProgress &progress,
                    CsvImportFailure &failure, CsvImportTally &tally) {
    static const char Utf8Bom[] = "\xEF\xBB\xBF";
    ProgressReporter reporter(progress);
    std::vector<QStringView> fields;
    fields.reserve(CsvFieldCount + 1);
    ImportClock clock;
    CsvImportedRecord imported;
    imported.record = EmptyRecord();
    TextLengths lengths;
    QByteArray raw;  // bytes read and not yet decoded
    QString text;    // decoded text from the first record not yet handed over
    // The clear passwords of the last record and of the text are not left
    // behind in memory.
    struct Wipe {
        CsvImportedRecord &r;
        QByteArray &raw;
        QString &text;
        ~Wipe() {
            WipeString(r.password);
            std::memset(r.record.Password, 0, sizeof r.record.Password);
            WipeAll(raw);
            WipeAll(text);
        }
    } wipe{imported, raw, text};

    std::optional<bool> utf8;  // known once the first bytes are read
    bool inHeader = true;      // the header line is passed over unread
    const QStringView lineEnd = LineEndText(lineEndKind);
    // Lines are counted by the line end's last character.
    const QChar lineMark = lineEnd.back();
    Unholdable unholdable;
    qint64 dataLines = 0;  // lines after the header with at least one field
    qsizetype headerSearchFrom = 0;
    bool atEnd = false;
    qint64 decodedBytes = 0;  // of the file, up to the end of text
    qint64 linesBefore = 0;   // line ends in the text already handed over
    qint64 progressBytes = 0;
    int count = 0;
    while (!atEnd) {
        // A record longer than a piece is read on in larger pieces, so that it
        // is not split again after every small one.
        const qsizetype want = std::clamp<qsizetype>(text.size(), pieceBytes, 16 * pieceBytes);
        const qsizetype had = raw.size();
        raw.resize(had + want);
        const qsizetype n = read(raw.data() + had, want);
        if (n < 0) {
            failure = {CsvImportFailure::Unreadable, 0, {}, false, 0, LastSystemError()};
            return CsvImportFailed;
        }
        raw.resize(had + n);
        atEnd = n == 0;
        if (!utf8) {
            if (raw.size() < 3 && !atEnd) continue;
            // A file that begins with the UTF-8 byte-order mark is UTF-8; any
            // other, code page 936.
            utf8 = raw.startsWith(Utf8Bom);
            if (*utf8) {
                raw.remove(0, 3);
                decodedBytes += 3;
            }
        }
        qsizetype cut = raw.size();
        if (!atEnd)
            while (cut > 0 && static_cast<unsigned char>(raw[cut - 1]) >= 0x80) --cut;
        if (cut == 0 && !atEnd) continue;  // no place to cut yet: read on
        const QByteArrayView decoded(raw.constData(), cut);
        if (*utf8) {
            // A byte-order mark that begins a piece is text like any other.
            QStringDecoder fromUtf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                                QStringConverter::Flag::Stateless);
            QString part = fromUtf8(decoded);
            text.append(part);
            WipeString(part);
        } else {
            AppendAnsi(text, decoded);
        }
        decodedBytes += cut;
        WipeMemory(raw.data(), static_cast<std::size_t>(cut));
        raw.remove(0, cut);

        qsizetype pos = 0;
        if (inHeader) {
            // A text without a line end is a header alone.
            const qsizetype headerEnd = text.indexOf(lineEnd, headerSearchFrom);
            if (headerEnd < 0) {
                headerSearchFrom = std::max<qsizetype>(0, text.size() - 1);
                continue;
            }
            pos = headerEnd + lineEnd.size();
            inHeader = false;
        }
        const qsizetype size = text.size();
        while (pos < size) {
            const qsizetype end = SplitRecord(text, pos, fields, CsvFieldCount + 1, lineEndKind);
            if (end == size && !atEnd) break;  // the record goes on in the next piece
            const qsizetype start = pos;
            pos = end < size ? end + lineEnd.size() : size;

            auto lineOfStart = [&] {
                return linesBefore + std::count(text.cbegin(), text.cbegin() + start, lineMark) + 1;
            };
            auto fail = [&](CsvImportFailure::Kind kind) {
                failure = {kind, static_cast<int>(std::min<qint64>(lineOfStart(), INT_MAX)), {}, false, 0, 0};
                return CsvImportFailed;
            };
            for (QStringView field : fields)
                if (field.size() == 1 && field[0] == Quote)
                    return fail(CsvImportFailure::LoneQuote);  // nothing to unquote
            if (fields.size() > static_cast<std::size_t>(CsvFieldCount))
                return fail(CsvImportFailure::TooManyFields);
            if (!fields.empty()) ++dataLines;
            if (fields.size() == static_cast<std::size_t>(CsvFieldCount)) {
                // A field ends at its first NUL in the key file: what follows
                // would be lost without a word, so the import stops there.
                if (const qsizetype nul = QStringView(text).sliced(start, end - start).indexOf(QChar(u'\0'));
                    nul >= 0) {
                    const qint64 line =
                        linesBefore + std::count(text.cbegin(), text.cbegin() + start + nul, lineMark) + 1;
                    failure = {CsvImportFailure::NulCharacter,
                               static_cast<int>(std::min<qint64>(line, INT_MAX)),
                               {},
                               false,
                               0,
                               0};
                    return CsvImportFailed;
                }
                BuildRecord(fields, datesFromFile, *utf8, clock, lengths, imported, unholdable);
                if (unholdable.passwordAt >= 0) {
                    fail(CsvImportFailure::UnsavablePassword);
                    failure.character = unholdable.passwordCharacter;
                    failure.byteValue = unholdable.passwordByte;
                    return CsvImportFailed;
                }
                // A record the store could not append is passed over, not counted.
                if (sink.addRecord(imported).ok()) {
                    ++count;
                    if (unholdable.replaced > 0) {
                        tally.replacedCharacters += unholdable.replaced;
                        ++tally.recordsWithReplacements;
                    }
                    if (unholdable.cutFields > 0) {
                        if (tally.cutFields == 0) tally.firstCutLine = lineOfStart();
                        tally.cutFields += unholdable.cutFields;
                    }
                }
            } else if (!fields.empty()) {
                // Not a whole record: passed over, and counted for the report.
                ++tally.skippedLines;
                if (tally.firstSkippedLines.size() < CsvImportTally::KeptLineNumbers)
                    tally.firstSkippedLines.push_back(lineOfStart());
            }
            // Where the reading stands, counting a unit of text for a byte of the file.
            progressBytes = std::clamp(decodedBytes - (size - pos), progressBytes, totalBytes);
            reporter.report(progressBytes, totalBytes);
        }
        linesBefore += std::count(text.cbegin(), text.cbegin() + pos, lineMark);
        WipeMemory(text.data(), static_cast<std::size_t>(pos) * sizeof(QChar));
        text.remove(0, pos);
    }
    // Lines of data and not one record among them: nothing was understood.
    if (count == 0 && dataLines > 0 && tally.skippedLines == dataLines) {
        failure = {CsvImportFailure::NoRecords, 0, {}, false, 0, 0};
        failure.skippedLines = tally.skippedLines;
        return CsvImportFailed;
    }
    return count;
}

// Whether the bytes hold CR LF. Neither code page 936 nor UTF-8 has CR or LF
// inside a character, so the bytes tell.
class CrLfScan {
public:
    void feed(const char *data, qsizetype n) {
        if (found_ || n <= 0) return;
        if (lastWasCr_ && data[0] == '\n') found_ = true;
        found_ = found_ || QByteArrayView(data, n).indexOf("\r\n") >= 0;
        lastWasCr_ = data[n - 1] == '\r';
    }
    bool found() const { return found_; }

private:
    bool found_ = false;
    bool lastWasCr_ = false;
};

}  // namespace

const CsvFields &CsvCaptions() {
    static const CsvFields captions = {QStringLiteral("标题"),     QStringLiteral("账号"),
                                       QStringLiteral("密码"),     QStringLiteral("网址"),
                                       QStringLiteral("类型"),     QStringLiteral("备注"),
                                       QStringLiteral("创建时间"), QStringLiteral("修改时间")};
    return captions;
}

qsizetype CountOccurrences(QStringView text, QStringView part) {
    if (part.isEmpty()) return 0;
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + part.size())) ++count;
    return count;
}

CsvWriter::CsvWriter(int fd, CsvEncoding encoding)
    : fd_(fd), encoding_(encoding), buffer_(Capacity, Qt::Uninitialized) {}

namespace {
// UTF-8 of a run of units (none of them ASCII) written to out; a lone
// surrogate becomes U+FFFD. Returns the bytes written: three a unit at most.
qsizetype ToUtf8Into(QStringView units, char *out) {
    char *p = out;
    const qsizetype n = units.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = units[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && units[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(units[i].unicode(), units[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            *p++ = static_cast<char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            *p++ = static_cast<char>(0xE0 | (c >> 12));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            *p++ = static_cast<char>(0xF0 | (c >> 18));
            *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return p - out;
}

// What a field holds that its CSV form must mark: bit 0 of special a comma or a
// line break (the field goes in quotes), bit 1 a quote (doubled, in quotes);
// all is every unit's bits together (below 0x80: the field is ASCII).
struct FieldScan {
    unsigned special;
    char16_t all;
};
FieldScan ScanField(const char16_t *units, qsizetype n) {
    if (n < 8) {
        FieldScan scan{0, 0};
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t u = units[i];
            scan.special |= static_cast<unsigned>(u == u'\r' || u == u'\n' || u == u',') |
                            static_cast<unsigned>(u == Quote) << 1;
            scan.all |= u;
        }
        return scan;
    }
    // Eight units at a time, the last eight taken once more from n - 8.
    using namespace unitscan;
    const Units cr = {13, 13, 13, 13, 13, 13, 13, 13}, lf = {10, 10, 10, 10, 10, 10, 10, 10};
    const Units comma = {44, 44, 44, 44, 44, 44, 44, 44}, quote = {34, 34, 34, 34, 34, 34, 34, 34};
    Mask breaks = {}, quotes = {};
    Units all = {};
    for (qsizetype i = 0;; i += 8) {
        if (i + 8 > n) i = n - 8;
        const Units v = Load(units + i);
        breaks |= (v == cr) | (v == lf) | (v == comma);
        quotes |= v == quote;
        all |= v;
        if (i + 8 == n) break;
    }
    char16_t allUnits = 0;
    for (int k = 0; k < 8; ++k) allUnits |= all[k];
    return {static_cast<unsigned>(Any(breaks)) | static_cast<unsigned>(Any(quotes)) << 1, allUnits};
}
}  // namespace

CsvWriter::~CsvWriter() {
    WipeBytes(buffer_);
    WipeMemory(password_, sizeof password_);
}

char *CsvWriter::room(qsizetype need) {
    if (used_ + need > buffer_.size()) {
        if (!flush()) return nullptr;
        if (need > buffer_.size()) buffer_.resize(need);
    }
    return buffer_.data() + used_;
}

void CsvWriter::putField(QStringView field, bool last) {
    // Two bytes per unit at most (a doubled quote, a double-byte character;
    // three in UTF-8), the quotes around and the comma or line end after it.
    char *p = room((encoding_ == CsvEncoding::Utf8 ? 3 : 2) * field.size() + 6);
    if (!p) return;
    const char16_t *units = field.utf16();
    const qsizetype n = field.size();
    auto end = [&](char *q) {
        if (!last) {
            *q++ = ',';
        } else {
            if (field.isEmpty()) q = std::copy_n("\"\"", 2, q);
            q = std::copy_n("\r\n", 2, q);
        }
        used_ = q - buffer_.data();
    };
    // Most fields: printable ASCII without a comma or a quote, copied as they
    // are in one pass.
    if (CopyPlainAscii(units, static_cast<std::size_t>(n), p, u',', Quote)) return end(p + n);
    const auto [special, all] = ScanField(units, n);
    const bool quoted = special != 0;
    if (quoted) *p++ = '"';
    if (all < 0x80 && (special & 2) == 0) {
        // Most fields: ASCII without a quote, copied as it is.
        for (qsizetype i = 0; i < n; ++i) p[i] = static_cast<char>(units[i]);
        p += n;
    } else if ((special & 2) == 0 && encoding_ == CsvEncoding::Ansi) {
        // No quote to double: the converter takes the whole field, ASCII and all.
        p += ToAnsiInto(field, p);
    } else {
        for (qsizetype i = 0; i < n;) {
            for (; i < n && units[i] < 0x80; ++i) {
                *p++ = static_cast<char>(units[i]);
                if (units[i] == Quote) *p++ = '"';
            }
            // A run of other characters goes to the converter whole; it holds no
            // ASCII unit, so no surrogate pair is cut.
            qsizetype k = i;
            while (k < n && units[k] >= 0x80) ++k;
            if (k > i)
                p += encoding_ == CsvEncoding::Utf8 ? ToUtf8Into(QStringView(units + i, k - i), p)
                                                    : ToAnsiInto(QStringView(units + i, k - i), p);
            i = k;
        }
    }
    if (quoted) *p++ = '"';
    end(p);
}

bool CsvWriter::writeLine(const std::array<QStringView, CsvFieldCount> &fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) putField(fields[i], i + 1 == fields.size());
    return !failed_;
}

bool CsvWriter::writeHeader() {
    if (encoding_ == CsvEncoding::Utf8) {
        char *p = room(3);
        if (!p) return false;
        used_ = std::copy_n("\xEF\xBB\xBF", 3, p) - buffer_.data();
    }
    const CsvFields &captions = CsvCaptions();
    std::array<QStringView, CsvFieldCount> views;
    std::copy(captions.begin(), captions.end(), views.begin());
    return writeLine(views);
}

bool CsvWriter::writeRecord(const CsvFields &fields) {
    std::array<QStringView, CsvFieldCount> views;
    std::copy(fields.begin(), fields.end(), views.begin());
    return writeLine(views);
}

QStringView CsvWriter::TimeText::of(RecordTime t) {
    if (!valid || t != time) {
        char chars[FileTimeCharsMax];
        size = FileTimeToChars(t, chars);
        std::copy_n(chars, size, units);
        time = t;
        valid = true;
    }
    return QStringView(units, size);
}

bool CsvWriter::writeRecord(const PasswordRecord &record) {
    const QStringView stored = FieldView(record.Password);
    SubstitutePassword(stored.utf16(), stored.size(), password_, false);
    const QStringView type = TypeNameView(record.Type);
    return writeLine({FieldView(record.Title), FieldView(record.Account),
                      QStringView(password_, stored.size()), FieldView(record.URL), type,
                      FieldView(record.Notes), created_.of(record.Created), modified_.of(record.Modified)});
}

bool CsvWriter::flush() {
    if (failed_) return false;
    if (!WriteAllTo(fd_, buffer_.constData(), static_cast<std::size_t>(used_))) {
        // What was written stays; nothing more is tried, so no byte is written twice.
        failed_ = true;
        return false;
    }
    used_ = 0;  // keeps the allocation for the next piece
    return true;
}

bool ExportCsv(int fd, const CsvExportSource &source, bool allRows, const CsvProgress &progress,
               CsvEncoding encoding) {
    CsvWriter out(fd, encoding);
    if (!out.writeHeader()) return false;
    ProgressReporter reporter(progress);
    const int rows = source.rowCount();
    CsvFields fields;
    bool ok = true;
    // The bar follows the rows written: with only the selected rows, their
    // number is the whole, and with none selected it does not move.
    int toWrite = rows;
    if (!allRows) {
        toWrite = 0;
        for (int j = 0; j < rows; ++j) toWrite += source.isRowSelected(j) ? 1 : 0;
    }
    int written = 0;
    for (int j = 0; j < rows && ok; ++j) {
        if (allRows || source.isRowSelected(j)) {
            source.rowFields(j, fields);
            ok = out.writeRecord(fields);
            reporter.report(++written, toWrite);
        }
    }
    WipeString(fields[2]);
    return ok && out.flush();
}

bool ExportCsv(const QString &path, const CsvExportSource &source, bool allRows, const CsvProgress &progress,
               CsvEncoding encoding) {
    ClearLastSystemError();
    OutputLocation target;
    bool nameChanged = false;
    return target.resolve(path) && ExportCsv(target, source, allRows, nameChanged, progress, encoding);
}

bool ExportCsv(const OutputLocation &target, const CsvExportSource &source, bool allRows, bool &nameChanged,
               const CsvProgress &progress, CsvEncoding encoding) {
    ClearLastSystemError();
    OutputFile out;
    const bool ok =
        out.create(target) && ExportCsv(out.fd(), source, allRows, progress, encoding) && out.commit();
    nameChanged = out.nameChanged();
    return ok;
}

QString CsvImportFailureText(const CsvImportFailure &failure, MessageLanguage language) {
    if (language == MessageLanguage::English) {
        switch (failure.kind) {
            case CsvImportFailure::None: return {};
            case CsvImportFailure::Unreadable: {
                const QString system = SystemErrorTextEnglish(failure.systemError);
                return system.isEmpty() ? QStringLiteral("The file cannot be read.") : system;
            }
            case CsvImportFailure::Empty: return QStringLiteral("The file is empty.");
            case CsvImportFailure::TooManyFields:
                return QStringLiteral("The record on line %1 has more than eight fields.").arg(failure.line);
            case CsvImportFailure::LoneQuote:
                return QStringLiteral("The record on line %1 has a field with a lone quote.")
                    .arg(failure.line);
            case CsvImportFailure::NoMemory: return QStringLiteral("Not enough memory to finish.");
            case CsvImportFailure::NulCharacter:
                return QStringLiteral("Line %1 holds a NUL character, which a record cannot keep.")
                    .arg(failure.line);
            case CsvImportFailure::UnsavablePassword:
                return failure.byteValue
                           ? QStringLiteral(
                                 "The password on line %1 holds the byte %2, which is no character; "
                                 "it cannot be saved.")
                                 .arg(failure.line)
                                 .arg(failure.character)
                           : QStringLiteral(
                                 "The password on line %1 holds a character that cannot be saved: "
                                 "\"%2\".")
                                 .arg(failure.line)
                                 .arg(failure.character);
            case CsvImportFailure::NoRecords:
                return QStringLiteral("None of the %1 lines in the file is a whole record.")
                    .arg(failure.skippedLines);
        }
        return {};
    }
    switch (failure.kind) {
        case CsvImportFailure::None: return {};
        case CsvImportFailure::Unreadable: {
            const QString system = SystemErrorText(failure.systemError);
            return system.isEmpty() ? QStringLiteral("无法读取文件。") : system;
        }
        case CsvImportFailure::Empty: return QStringLiteral("文件是空的。");
        case CsvImportFailure::TooManyFields:
            return QStringLiteral("第%1行的记录多于八个字段。").arg(failure.line);
        case CsvImportFailure::LoneQuote:
            return QStringLiteral("第%1行的记录有一个字段只有一个引号。").arg(failure.line);
        case CsvImportFailure::NoMemory: return QStringLiteral("内存不足，无法完成此操作。");
        case CsvImportFailure::NulCharacter:
            return QStringLiteral("第%1行含有空字符 (NUL)，记录不能保存它。").arg(failure.line);
        case CsvImportFailure::UnsavablePassword:
            return failure.byteValue ? QStringLiteral("第%1行的密码含有不是字符的字节%2，不能保存。")
                                           .arg(failure.line)
                                           .arg(failure.character)
                                     : QStringLiteral("第%1行的密码含有无法保存的字符「%2」。")
                                           .arg(failure.line)
                                           .arg(failure.character);
        case CsvImportFailure::NoRecords:
            return QStringLiteral("文件中的%1行都不是完整的记录。").arg(failure.skippedLines);
    }
    return {};
}

QString CsvCutFieldsText(const CsvImportTally &tally, MessageLanguage language) {
    if (tally.cutFields <= 0) return {};
    if (language == MessageLanguage::English)
        return tally.firstCutLine > 0
                   ? QStringLiteral(
                         "%1 fields were too long and were cut (the first in the record on line %2).")
                         .arg(tally.cutFields)
                         .arg(tally.firstCutLine)
                   : QStringLiteral("%1 fields were too long and were cut.").arg(tally.cutFields);
    return tally.firstCutLine > 0 ? QStringLiteral("%1个字段超过长度，已截断 (最先在第%2行的记录中)。")
                                        .arg(tally.cutFields)
                                        .arg(tally.firstCutLine)
                                  : QStringLiteral("%1个字段超过长度，已截断。").arg(tally.cutFields);
}

QString CsvImportTallyText(const CsvImportTally &tally) {
    QString text;
    if (tally.skippedLines > 0)
        text += QStringLiteral("另有%1行不是完整的记录，未导入。").arg(tally.skippedLines);
    if (tally.replacedCharacters > 0)
        text += QStringLiteral("%1个记录中的%2个字符无法保存，已替换为“?”。")
                    .arg(tally.recordsWithReplacements)
                    .arg(tally.replacedCharacters);
    if (tally.cutFields > 0) text += CsvCutFieldsText(tally);
    return text;
}

int ImportCsvBytes(const QByteArray &bytes, bool datesFromFile, CsvImportSink &sink,
                   const CsvProgress &progress, CsvImportFailure *failure, qsizetype pieceBytes,
                   CsvImportTally *tally) {
    CsvImportFailure ignored;
    CsvImportFailure &why = failure ? *failure : ignored;
    why = {};
    CsvImportTally unused;
    CsvImportTally &counted = tally ? *tally : unused;
    counted = {};
    if (bytes.isEmpty()) {
        why.kind = CsvImportFailure::Empty;
        return CsvImportFailed;
    }
    qsizetype at = 0;
    const auto read = [&](char *into, qsizetype max) {
        const qsizetype n = std::min(max, bytes.size() - at);
        std::memcpy(into, bytes.constData() + at, static_cast<std::size_t>(n));
        at += n;
        return n;
    };
    try {
        const LineEnd lineEnd = LineEndOf(bytes.contains("\r\n"), bytes.contains('\n'), bytes.contains('\r'));
        return ImportCsvPieces(read, bytes.size(), std::max<qsizetype>(1, pieceBytes), datesFromFile, lineEnd,
                               sink, progress, why, counted);
    } catch (const std::bad_alloc &) {
        why.kind = CsvImportFailure::NoMemory;
        return CsvImportFailed;
    }
}

int ImportCsv(const QString &path, bool datesFromFile, CsvImportSink &sink, const CsvProgress &progress,
              CsvImportFailure *failure, CsvImportTally *tally) {
    return ImportCsvAs(path, RecogniseCsvFile(path), datesFromFile, sink, progress, failure, tally);
}

bool OpenCsvForImport(const QString &path, File &file, std::int64_t &size, CsvImportFailure &why) {
    why = {};
    if (!file.open(path, File::ReadOnly) || (size = file.size()) < 0) {
        why = {CsvImportFailure::Unreadable, 0, {}, false, 0, LastSystemError()};
        return false;
    }
    if (size == 0) why.kind = CsvImportFailure::Empty;
    return size > 0;
}

int ImportOwnCsv(const QString &path, bool datesFromFile, CsvImportSink &sink, const CsvProgress &progress,
                 CsvImportFailure *failure, CsvImportTally *tally) {
    ClearLastSystemError();
    CsvImportFailure ignored;
    CsvImportFailure &why = failure ? *failure : ignored;
    CsvImportTally unused;
    CsvImportTally &counted = tally ? *tally : unused;
    counted = {};
    File file;
    std::int64_t size = 0;
    if (!OpenCsvForImport(path, file, size, why)) return CsvImportFailed;
    const auto unreadable = [&why] {
        why = {CsvImportFailure::Unreadable, 0, {}, false, 0, LastSystemError()};
        return CsvImportFailed;
    };
    // The bytes the file had when it was opened.
    std::int64_t at = 0;
    const auto read = [&](char *into, qsizetype max) -> qsizetype {
        const auto n = static_cast<qsizetype>(std::min<std::int64_t>(max, size - at));
        if (n > 0 && !file.readAt(at, into, static_cast<std::size_t>(n))) return -1;
        at += n;
        return n;
    };
    try {
        // The line end is known before the first record: a file with no CR LF
        // anywhere but with LF has lines ending in LF, one with neither in CR.
        LineEnd lineEnd = LineEnd::CrLf;
        {
            CrLfScan scan;
            bool anyLf = false, anyCr = false;
            QByteArray piece(static_cast<qsizetype>(std::min<std::int64_t>(size, CsvImportPieceBytes)),
                             Qt::Uninitialized);
            for (std::int64_t from = 0; from < size && !scan.found();) {
                const auto n = static_cast<qsizetype>(std::min<std::int64_t>(piece.size(), size - from));
                if (!file.readAt(from, piece.data(), static_cast<std::size_t>(n))) {
                    unreadable();
                    WipeBytes(piece);
                    return CsvImportFailed;
                }
                scan.feed(piece.constData(), n);
                anyLf = anyLf || QByteArrayView(piece.constData(), n).contains('\n');
                anyCr = anyCr || QByteArrayView(piece.constData(), n).contains('\r');
                from += n;
            }
            WipeBytes(piece);
            lineEnd = LineEndOf(scan.found(), anyLf, anyCr);
        }
        return ImportCsvPieces(read, size, CsvImportPieceBytes, datesFromFile, lineEnd, sink, progress, why,
                               counted);
    } catch (const std::bad_alloc &) {
        why.kind = CsvImportFailure::NoMemory;
        return CsvImportFailed;
    }
}

StoreResult CsvKeyFileSink::addRecord(const CsvImportedRecord &imported) {
    if (!stoppedBy_.ok()) return stoppedBy_;
    if (!begun_) {
        begun_ = true;
        if (const StoreResult rc = appender_.begin(); !rc.ok()) {
            stoppedBy_ = rc;
            return rc;
        }
    }
    // A record the file refuses stops the import there (the system's error
    // kept): the file is full, or writing it fails. Going on would leave
    // a file that lacks records from the middle of the text.
    const StoreResult rc = appender_.append(imported.record);
    if (!rc.ok()) stoppedBy_ = rc;
    return rc;
}

StoreResult CsvKeyFileSink::finish() { return begun_ ? appender_.finish() : StoreResult(); }

}  // namespace vc
