/*
 * Keeps an INI file as its list of text lines. load() decodes and splits the bytes; the readers
 * find a section header and then a key line below it, both by case-insensitive name; writeString()
 * replaces or inserts single lines, so save() writes every other line back unchanged. Lookups scan
 * from the top each time, so the first matching header and the first matching key in it win.
 * Nothing reaches the disk until save(), which goes through QSaveFile, so the old file stays in
 * place unless commit() succeeds.
 */
#include "core/inifile.h"

#include "platform/codepage.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <climits>

namespace vc {
namespace {

// A header is a trimmed line that starts with '[' and has a ']' after it; the name is the trimmed
// text up to the first ']', so "[ Main ] x" names Main.
bool isSectionHeader(const QString &line, QString *name = nullptr) {
    const QString t = line.trimmed();
    if (!t.startsWith(u'[')) return false;
    const qsizetype close = t.indexOf(u']');
    if (close < 0) return false;
    if (name) *name = t.mid(1, close - 1).trimmed();
    return true;
}

// The key of a "key=value" line, empty for comments and other lines.
QString keyOf(const QString &line) {
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u';')) return {};
    const qsizetype eq = t.indexOf(u'=');
    // eq <= 0 covers both a line without '=' and one with an empty key such as "=x"; neither
    // matches any key.
    if (eq <= 0) return {};
    return t.left(eq).trimmed();
}

QString valueOf(const QString &line) {
    QString v = line.mid(line.indexOf(u'=') + 1).trimmed();
    // A value in matching quotes loses them.
    if (v.size() >= 2 &&
        ((v.startsWith(u'"') && v.endsWith(u'"')) || (v.startsWith(u'\'') && v.endsWith(u'\''))))
        v = v.mid(1, v.size() - 2);
    return v;
}

// The file's text: UTF-8 (a byte order mark is dropped), or code page 936 for a
// file written before settings were kept in UTF-8.
QString decodeText(const QByteArray &bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    return utf8.hasError() ? FromAnsi(bytes) : text;
}

// The longest start of text whose UTF-8 form has at most maxBytes bytes.
QString cutToUtf8Bytes(const QString &text, qsizetype maxBytes) {
    qsizetype bytes = 0, i = 0;
    while (i < text.size()) {
        const char32_t ch = text.at(i).isHighSurrogate() && i + 1 < text.size()
                                ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                                : text.at(i).unicode();
        // The code point's UTF-8 width. For example, with maxBytes 4, "a中b" counts 1 + 3 = 4 bytes
        // for "a中", then stops before "b" because 5 > 4.
        const qsizetype width = ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
        if (bytes + width > maxBytes) break;
        bytes += width;
        i += ch >= 0x10000 ? 2 : 1;
    }
    return text.left(i);
}

}  // namespace

void IniFile::load(const QString &path) {
    path_ = path;
    lines_.clear();
    QFile f(path);
    // A missing file leaves lines_ empty with path_ still set, so a later save() creates the file
    // there.
    if (!f.open(QIODevice::ReadOnly)) return;
    const QString text = decodeText(f.readAll());
    // Dropping the trailing '\r' reads CRLF and LF files alike; dropping trailing empty lines lets
    // save() end with a single CRLF after the last line.
    lines_ = text.split(u'\n');
    for (QString &line : lines_)
        if (line.endsWith(u'\r')) line.chop(1);
    while (!lines_.isEmpty() && lines_.last().isEmpty()) lines_.removeLast();
}

bool IniFile::save() const {
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QByteArray bytes;
    for (const QString &line : lines_) bytes += line.toUtf8() + "\r\n";
    f.write(bytes);
    return f.commit();
}

int IniFile::findSection(const QString &section) const {
    QString name;
    for (int i = 0; i < lines_.size(); ++i)
        if (isSectionHeader(lines_[i], &name) && name.compare(section, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int IniFile::findKey(int sectionLine, const QString &key) const {
    // The scan stops at the next header, so a key of the same name in a later section is never
    // taken.
    for (int i = sectionLine + 1; i < lines_.size() && !isSectionHeader(lines_[i]); ++i)
        if (keyOf(lines_[i]).compare(key, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool IniFile::hasKey(const QString &section, const QString &key) const {
    const int s = findSection(section);
    return s >= 0 && findKey(s, key) >= 0;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue,
                            int bufferSize) const {
    const int s = findSection(section);
    const int k = s < 0 ? -1 : findKey(s, key);
    QString value = k < 0 ? defaultValue : valueOf(lines_[k]);
    // bufferSize 1 cuts the value to nothing. A NUL inside the value ends it, as it would in a C
    // string.
    if (bufferSize > 0) value = cutToUtf8Bytes(value, bufferSize - 1);
    const qsizetype nul = value.indexOf(QChar(u'\0'));
    return nul < 0 ? value : value.left(nul);
}

int IniFile::readInt(const QString &section, const QString &key, int defaultValue) const {
    const QString value = readString(section, key, QString());
    // An empty value gives the default, as a missing key does; "abc" gives 0 through leadingInt.
    if (value.isEmpty()) return defaultValue;
    return leadingInt(value);
}

int IniFile::leadingInt(const QString &text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    // Digits beyond the range stop adding: the value stays at the range's end.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min(limit, value * 10 + (text[i].unicode() - u'0'));
    return static_cast<int>(negative ? -value : value);
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value) {
    const QString line = key + u'=' + value;
    int s = findSection(section);
    if (s < 0) {
        // A blank line separates the new section from a non-blank last line.
        if (!lines_.isEmpty() && !lines_.last().trimmed().isEmpty()) lines_ << QString();
        lines_ << u'[' + section + u']' << line;
        return;
    }
    const int k = findKey(s, key);
    if (k >= 0) {
        lines_[k] = line;
        return;
    }
    // After the section's last key, before any blank lines that end it.
    int at = s + 1;
    // For example, with lines "[A]", "k=1", "", "[B]", at becomes 2, so the new key goes after k=1
    // and before the blank line.
    for (int i = s + 1; i < lines_.size() && !isSectionHeader(lines_[i]); ++i)
        if (!lines_[i].trimmed().isEmpty()) at = i + 1;
    lines_.insert(at, line);
}

}  // namespace vc
