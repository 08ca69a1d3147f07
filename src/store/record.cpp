#include "store/record.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace vc {

PasswordRecord EmptyRecord() {
    PasswordRecord r;
    SetField(r.Title, {});
    SetField(r.Account, {});
    SetField(r.Password, {});
    SetField(r.URL, {});
    SetField(r.Notes, {});
    r.Type = TypeCode(RecordType::Document);
    r.Created = {};
    r.Modified = {};
    return r;
}

void SetTextField(char16_t *field, int units, const QString &text) {
    const int n = std::min<int>(units, static_cast<int>(text.size()));
    std::memcpy(field, text.utf16(), static_cast<std::size_t>(n) * 2);
    if (n < units) {
        field[n] = u'\0';
        std::fill(field + n + 1, field + units, u' ');
    }
}

QString GetTextField(const char16_t *field, int units) {
    const char16_t *end = std::find(field, field + units, u'\0');
    return QString::fromUtf16(field, end - field);
}

void RecordToBlock(const PasswordRecord &record, RecordBlock &block) {
    std::memcpy(block.data(), &record, RecordSize);
}

void BlockToRecord(const RecordBlock &block, PasswordRecord &record) {
    std::memcpy(&record, block.data(), RecordSize);
}

namespace {
// The list's names of the types, by code.
constexpr QStringView kTypeNames[RecordTypeCount] = {u"文件文档", u"网站信息", u"E-Mail",
                                                     u"腾讯QQ",   u"银行卡",   u"其它密码"};

// Days from 1601-01-01 to 1970-01-01, and 100 ns ticks per second.
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kEpochDelta = 11644473600LL;  // seconds from 1601 to 1970

// Calendar fields to a file time with no zone conversion: the fields are treated
// as if they were UTC.
bool CalendarToFileTime(QDate date, QTime time, RecordTime &out) {
    if (!date.isValid() || !time.isValid()) return false;
    const QDateTime dt(date, time, Qt::UTC);
    const std::int64_t seconds = dt.toSecsSinceEpoch() + kEpochDelta;
    if (seconds < 0) return false;
    out = RecordTime::fromValue(static_cast<std::uint64_t>(seconds) * kTicksPerSecond);
    return true;
}

// The leading decimal number of a short text, 0 when none: blanks before it
// are passed over, a sign is part of it, and a fraction rounds.
int LeadingNumber(const QString &text) {
    QString digits;
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) digits.append(text[i++]);
    bool seenPoint = false, seenDigit = false;
    for (; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch.isDigit() && ch.unicode() < 0x80) {
            digits.append(ch);
            seenDigit = true;
        } else if (ch == u'.' && !seenPoint) {
            seenPoint = true;
            digits.append(ch);
        } else {
            break;
        }
    }
    if (!seenDigit) return 0;
    bool ok = false;
    const double v = digits.toDouble(&ok);
    return ok ? static_cast<int>(std::lround(v)) : 0;
}

// The text with its leading and trailing spaces (only those) removed.
QString TrimSpaces(const QString &text) {
    qsizetype from = 0, to = text.size();
    while (from < to && text[from] == u' ') ++from;
    while (to > from && text[to - 1] == u' ') --to;
    return text.mid(from, to - from);
}

// The general date reading: a four-digit year, month and day (with "-", "/" or
// "." between), which is what the time texts carry, followed by a blank and
// anything, or by nothing. A text of another shape (a year of fewer digits
// included) reads as the zero date 1899-12-30; a date of that shape that does
// not exist (2013-02-30) gives an invalid date.
QDate ReadDate(const QString &text) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2})(?:\\s|$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return QDate(1899, 12, 30);
    return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}
}  // namespace

QString GetTypeName(std::int32_t code) {
    static const std::array<QString, RecordTypeCount> names = [] {
        std::array<QString, RecordTypeCount> n;
        for (int i = 0; i < RecordTypeCount; ++i) n[static_cast<std::size_t>(i)] = kTypeNames[i].toString();
        return n;
    }();
    return names[static_cast<std::size_t>(TypeCode(TypeOfCode(code)))];
}

QStringView TypeNameView(std::int32_t code) { return kTypeNames[TypeCode(TypeOfCode(code))]; }

RecordType TypeOfName(QStringView name) {
    for (int i = 0; i < RecordTypeCount; ++i)
        if (name == kTypeNames[i]) return static_cast<RecordType>(i);
    return RecordType::Other;
}

RecordTime GetNowFileTime() {
    const QDateTime now = QDateTime::currentDateTime();
    const QTime t = now.time();
    RecordTime out;
    CalendarToFileTime(now.date(), QTime(t.hour(), t.minute(), t.second()), out);
    return out;
}

int FileTimeToChars(RecordTime time, char *out) {
    if (time.isZero()) return 0;
    // Plain calendar arithmetic (days to civil date) and digits written by hand:
    // the list formats two times per row it shows, the command-line tool two per
    // record it writes.
    const std::int64_t total = static_cast<std::int64_t>(time.value() / kTicksPerSecond) - kEpochDelta;
    std::int64_t days = total / 86400;
    std::int64_t secs = total % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    // File times start in 1601 and end before the year 60000: the year has four
    // or five digits.
    char *p = out;
    if (year > 9999) *p++ = static_cast<char>('0' + year / 10000);
    const int y = static_cast<int>(year % 10000);
    *p++ = static_cast<char>('0' + y / 1000);
    *p++ = static_cast<char>('0' + y / 100 % 10);
    *p++ = static_cast<char>('0' + y / 10 % 10);
    *p++ = static_cast<char>('0' + y % 10);
    auto two = [&p](char separator, int value) {
        *p++ = separator;
        *p++ = static_cast<char>('0' + value / 10);
        *p++ = static_cast<char>('0' + value % 10);
    };
    two('-', month);
    two('-', day);
    two(' ', static_cast<int>(secs / 3600));
    two(':', static_cast<int>(secs / 60 % 60));
    two(':', static_cast<int>(secs % 60));
    return static_cast<int>(p - out);
}

QString FileTimeToText(RecordTime time) {
    char buffer[FileTimeCharsMax];
    return QString::fromLatin1(buffer, FileTimeToChars(time, buffer));
}

// The form the program writes times in, yyyy-mm-dd hh:mm:ss, read directly:
// an import with the file's dates reads two times per record, and the general
// reading below is slow. Gives what the general reading gives; false when the
// text is of another form or names no time the quick way can tell (the general
// reading then decides).
bool ReadTimeQuickly(const QString &text, RecordTime &target) {
    static constexpr char Form[] = "dddd-dd-dd dd:dd:dd";
    if (text.size() != 19) return false;
    int digits[14];
    int d = 0;
    for (int i = 0; i < 19; ++i) {
        const char16_t c = text[i].unicode();
        if (Form[i] == 'd') {
            if (c < u'0' || c > u'9') return false;
            digits[d++] = c - u'0';
        } else if (c != static_cast<char16_t>(Form[i])) {
            return false;
        }
    }
    auto number = [&digits](int from, int count) {
        int n = 0;
        for (int i = from; i < from + count; ++i) n = n * 10 + digits[i];
        return n;
    };
    const int year = number(0, 4), month = number(4, 2), day = number(6, 2);
    const int hour = number(8, 2), minute = number(10, 2), second = number(12, 2);
    if (year < 1601 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int DaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > DaysIn[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
    // Days from 1970-01-01 of the civil date (the inverse of FileTimeToChars).
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = y / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = era * 146097 + doe - 719468;
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second + kEpochDelta;
    target = RecordTime::fromValue(static_cast<std::uint64_t>(seconds) * kTicksPerSecond);
    return true;
}

void TextToFileTime(const QString &text, RecordTime &target) {
    if (text.isEmpty() || ReadTimeQuickly(text, target)) return;
    // The time part: from the 11th character, without the spaces around it
    // (a tab is no space: it stays, and reads as no number).
    const QString timePart = TrimSpaces(text.mid(10));
    const QDate date = ReadDate(text);
    const int hour = LeadingNumber(timePart.mid(0, 2));
    const int minute = LeadingNumber(timePart.mid(3, 2));
    const int second = LeadingNumber(timePart.mid(6, 2));
    if (hour > 23 || minute > 59 || second > 59) return;
    RecordTime result;
    if (CalendarToFileTime(date, QTime(hour, minute, second), result)) target = result;
}

}  // namespace vc
