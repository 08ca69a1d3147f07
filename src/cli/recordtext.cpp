/*
 * Formats one record for show and search, either as a JSON object or as "name: value" lines.
 * Record times appear in the program's own text and in ISO 8601 with the local UTC offset of that
 * moment. IsoTimes keeps the last time's texts in each of its two slots. It also keeps offsets by
 * day, so the system's local-time conversion runs only for new days or for days whose offset
 * changes.
 */
#include "cli/recordtext.h"

#include "core/text.h"
#include "store/crypto.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace vc::cli {

namespace {

// The offset from UTC of a local wall-clock time, as mktime finds it; 0 when
// it cannot say. hour, minute, second replace the text's when not negative.
long LocalOffset(const char *text, int hour = -1, int minute = -1, int second = -1) {
    std::tm tm{};
    int year = 0, month = 0, day = 0;
    // Parses yyyy-mm-dd hh:mm:ss; text that does not give all six fields yields offset 0.
    if (std::sscanf(text, "%d-%d-%d %d:%d:%d", &year, &month, &day, &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
        return 0;
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    if (hour >= 0) tm.tm_hour = hour, tm.tm_min = minute, tm.tm_sec = second;
    // tm_isdst -1 lets mktime decide whether daylight saving applies; mktime then fills tm_gmtoff
    // in seconds, such as 3600 for one hour east.
    tm.tm_isdst = -1;
    return ::mktime(&tm) == static_cast<std::time_t>(-1) ? 0 : tm.tm_gmtoff;
}

// Two digits or more of n (n >= 0) at out; the end of them.
char *PutTwoDigits(char *out, long n) {
    // Values below 100 are padded to two digits (5 gives "05"); larger ones are written in full.
    if (n >= 100) return std::to_chars(out, out + 20, n).ptr;
    *out++ = static_cast<char>('0' + n / 10);
    *out++ = static_cast<char>('0' + n % 10);
    return out;
}

// The time's text with its offset ("+hh:mm") into out; the bytes written.
int WithOffset(const char *text, int length, long offset, char *out) {
    std::memcpy(out, text, static_cast<std::size_t>(length));
    if (char *blank = static_cast<char *>(std::memchr(out, ' ', static_cast<std::size_t>(length))))
        *blank = 'T';
    // Leftover seconds of the offset are dropped: -16200 s gives 270 minutes, so "-04:30".
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char *d = out + length;
    *d++ = offset < 0 ? '-' : '+';
    d = PutTwoDigits(d, minutes / 60);
    *d++ = ':';
    d = PutTwoDigits(d, minutes % 60);
    return static_cast<int>(d - out);
}

// 100 ns steps in a day.
constexpr std::uint64_t TicksPerDay = 864000000000ULL;

}  // namespace

int IsoTimeToChars(RecordTime time, char *out) {
    char text[FileTimeCharsMax + 1];
    const int length = FileTimeToChars(time, text);
    if (length == 0) return 0;
    // Terminated so that LocalOffset can parse it with sscanf.
    text[length] = '\0';
    return WithOffset(text, length, LocalOffset(text), out);
}

long IsoTimes::offsetOf(RecordTime time, const char *text) {
    // Days are whole TicksPerDay steps of the time's value, so all times within one such step
    // share an entry.
    const std::uint64_t day = time.value() / TicksPerDay;
    auto it = days_.find(day);
    if (it == days_.end())
        it = days_.emplace(day, Day{LocalOffset(text, 0, 0, 0), LocalOffset(text, 23, 59, 59)}).first;
    // Equal ends mean one offset all day; otherwise, as on a day the clocks change, each time is
    // converted on its own.
    return it->second.first == it->second.last ? it->second.first : LocalOffset(text);
}

const IsoTimes::Texts &IsoTimes::texts(RecordTime time, Slot slot) {
    Texts &t = slots_[slot];
    // The returned reference stays valid only until this slot is filled again.
    if (t.plainLength >= 0 && t.time == time) return t;
    const Texts &other = slots_[slot == Created ? Modified : Created];
    // A time equal to the other slot's, as when created equals modified, copies those texts
    // instead of formatting again.
    if (other.plainLength >= 0 && other.time == time) return t = other;
    t.time = time;
    // FileTimeToChars gives 0 for no time, leaving an empty plain text and isoLength 0; the
    // terminator lets LocalOffset parse the text.
    t.plainLength = FileTimeToChars(time, t.plain);
    t.plain[t.plainLength] = '\0';
    t.isoLength = t.plainLength == 0 ? 0 : WithOffset(t.plain, t.plainLength, offsetOf(time, t.plain), t.iso);
    return t;
}

std::string_view IsoTimes::of(RecordTime time, Slot slot) {
    const Texts &t = texts(time, slot);
    return {t.iso, static_cast<std::size_t>(t.isoLength)};
}

std::string_view IsoTimes::plainOf(RecordTime time, Slot slot) {
    const Texts &t = texts(time, slot);
    return {t.plain, static_cast<std::size_t>(t.plainLength)};
}

QString ShownPassword(const PasswordRecord &r, bool show) {
    const QStringView stored = FieldView(r.Password);
    if (show) return SubstitutePassword(stored.toString(), false);
    return PasswordMask(stored).toString();
}

QStringView PasswordMask(QStringView stored) {
    // Built once, so the view returned stays valid after the call.
    static const QString mask(PasswordMaskLength, u'*');
    return stored.isEmpty() ? QStringView() : QStringView(mask);
}

void AppendRecordJson(Output &out, int number, const PasswordRecord &r, QStringView password, IsoTimes &iso) {
    // Each before text closes the previous value's quote, so the pieces must be appended in this
    // order.
    auto text = [&out](std::string_view before, QStringView value) {
        out.append(before);
        out.appendJsonText(value);
    };
    out.append("{\"number\":");
    out.appendNumber(number);
    text(",\"title\":\"", FieldView(r.Title));
    text("\",\"account\":\"", FieldView(r.Account));
    text("\",\"password\":\"", password);
    text("\",\"url\":\"", FieldView(r.URL));
    out.append("\",\"type\":");
    out.appendNumber(r.Type);
    text(",\"type_name\":\"", TypeNameView(r.Type));
    text("\",\"notes\":\"", FieldView(r.Notes));
    out.append("\",\"created\":\"");
    out.append(iso.plainOf(r.Created, IsoTimes::Created));
    out.append("\",\"modified\":\"");
    out.append(iso.plainOf(r.Modified, IsoTimes::Modified));
    out.append("\",\"created_iso\":\"");
    out.append(iso.of(r.Created, IsoTimes::Created));
    out.append("\",\"modified_iso\":\"");
    out.append(iso.of(r.Modified, IsoTimes::Modified));
    out.append("\"}");
}

void AppendRecordLines(Output &out, int number, const PasswordRecord &r, QStringView password,
                       IsoTimes &iso) {
    auto line = [&out](std::string_view name, QStringView value) {
        out.append(name);
        out.append(": ");
        // Each line of the value by itself; CR LF, CR and LF all end one.
        qsizetype from = 0;
        // i runs up to value.size() so that the last piece is written even when empty: "a\r\nb"
        // gives a, a break indented by two blanks, then b, with CR LF counted as one line end.
        for (qsizetype i = 0; i <= value.size(); ++i) {
            if (i < value.size() && value[i] != u'\r' && value[i] != u'\n') continue;
            out.appendTableText(value.mid(from, i - from));
            if (i < value.size()) {
                out.append("\n  ");
                if (value[i] == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n') ++i;
            }
            from = i + 1;
        }
        out.append('\n');
    };
    out.append("number: ");
    out.appendNumber(number);
    out.append('\n');
    line("title", FieldView(r.Title));
    line("account", FieldView(r.Account));
    line("password", password);
    line("url", FieldView(r.URL));
    line("type", GetTypeName(r.Type));
    line("notes", FieldView(r.Notes));
    // The lines show only the ISO times, while the JSON has both forms.
    out.append("created: ");
    out.append(iso.of(r.Created, IsoTimes::Created));
    out.append("\nmodified: ");
    out.append(iso.of(r.Modified, IsoTimes::Modified));
    out.append('\n');
}

}  // namespace vc::cli
