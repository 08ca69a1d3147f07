#include "cli/recordtext.h"

#include "core/text.h"
#include "store/crypto.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace vc::cli {

int IsoTimeToChars(RecordTime time, char *out) {
    char text[FileTimeCharsMax];
    const int length = FileTimeToChars(time, text);
    if (length == 0) return 0;
    // "yyyy-mm-dd hh:mm:ss": the offset is the one mktime finds for that
    // wall-clock time in the local zone.
    std::tm tm{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const std::string s(text, static_cast<std::size_t>(length));
    if (std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6)
        return 0;
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    long offset = 0;
    if (::mktime(&tm) != static_cast<std::time_t>(-1)) offset = tm.tm_gmtoff;
    std::memcpy(out, text, static_cast<std::size_t>(length));
    out[10] = 'T';
    const char sign = offset < 0 ? '-' : '+';
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    const int written = std::snprintf(out + length, static_cast<std::size_t>(IsoTimeCharsMax - length),
                                      "%c%02ld:%02ld", sign, minutes / 60, minutes % 60);
    return length + written;
}

std::string_view IsoTimes::of(RecordTime time) {
    if (length_ < 0 || !(time == last_)) {
        last_ = time;
        length_ = IsoTimeToChars(time, text_);
    }
    return {text_, static_cast<std::size_t>(length_)};
}

QString ShownPassword(const PasswordRecord &r, bool show) {
    const QStringView stored = FieldView(r.Password);
    if (show) return SubstitutePassword(stored.toString(), false);
    const bool ascii = std::all_of(stored.begin(), stored.end(), [](QChar c) { return c.unicode() < 0x80; });
    return QString(ascii ? stored.size() : AnsiLen(stored.toString()), u'*');
}

void AppendRecordJson(Output &out, int number, const PasswordRecord &r, QStringView password, IsoTimes &iso) {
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
    text(",\"type_name\":\"", GetTypeName(r.Type));
    text("\",\"notes\":\"", FieldView(r.Notes));
    out.append("\",\"created\":\"");
    out.appendTime(r.Created);
    out.append("\",\"modified\":\"");
    out.appendTime(r.Modified);
    out.append("\",\"created_iso\":\"");
    out.append(iso.of(r.Created));
    out.append("\",\"modified_iso\":\"");
    out.append(iso.of(r.Modified));
    out.append("\"}");
}

void AppendRecordLines(Output &out, int number, const PasswordRecord &r, QStringView password,
                       IsoTimes &iso) {
    auto line = [&out](std::string_view name, QStringView value) {
        out.append(name);
        out.append(": ");
        // Each line of the value by itself; CR LF, CR and LF all end one.
        qsizetype from = 0;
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
    out.append("created: ");
    out.append(iso.of(r.Created));
    out.append("\nmodified: ");
    out.append(iso.of(r.Modified));
    out.append('\n');
}

}  // namespace vc::cli
