#include "cli/output.h"

#include "platform/fileio.h"

#include <openssl/crypto.h>
#include <charconv>
#include <cstring>

namespace vc::cli {
namespace {

// The longest a UTF-16 unit becomes: "\uXXXX" for a control character or a
// lone surrogate; three bytes of UTF-8 otherwise (a pair gives four for two).
constexpr qsizetype MaxBytesPerUnit = 6;

char HexDigit(unsigned value) { return "0123456789abcdef"[value & 0xF]; }

char *PutEscape(char *d, char16_t u) {
    *d++ = '\\';
    *d++ = 'u';
    for (int shift = 12; shift >= 0; shift -= 4) *d++ = HexDigit(static_cast<unsigned>(u) >> shift);
    return d;
}

// One character that is not ASCII, from units[i] (and units[i + 1] for a
// surrogate pair); returns the units taken, 0 for a lone surrogate (not written).
qsizetype PutUtf8(char *&d, QStringView units, qsizetype i) {
    const char32_t u = units[i].unicode();
    if (u < 0x800) {
        *d++ = static_cast<char>(0xC0 | (u >> 6));
        *d++ = static_cast<char>(0x80 | (u & 0x3F));
        return 1;
    }
    if (u < 0xD800 || u > 0xDFFF) {
        *d++ = static_cast<char>(0xE0 | (u >> 12));
        *d++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        *d++ = static_cast<char>(0x80 | (u & 0x3F));
        return 1;
    }
    if (u > 0xDBFF || i + 1 >= units.size() || !units[i + 1].isLowSurrogate()) return 0;
    const char32_t c = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1].unicode() - 0xDC00);
    *d++ = static_cast<char>(0xF0 | (c >> 18));
    *d++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *d++ = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
}

// Whether every unit is printable ASCII that needs no escape in JSON (or, for
// a table, no blank in its place): such text is copied as it is. Without
// branches, so that it takes many units at a time.
bool PlainAscii(QStringView text, bool json) {
    const char16_t *units = text.utf16();
    unsigned bad = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = units[i];
        bad |= static_cast<unsigned>(u < 0x20 || u >= 0x7F) |
               static_cast<unsigned>(json && (u == u'"' || u == u'\\'));
    }
    return bad == 0;
}

// Copies plain ASCII text (PlainAscii) to d, a byte a unit; returns the end.
char *PutAscii(char *d, QStringView text) {
    const char16_t *units = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) d[i] = static_cast<char>(units[i]);
    return d + text.size();
}

}  // namespace

Output::Output(int fd) : fd_(fd), buffer_(FlushSize + 64 * 1024), capacity_(FlushSize + 64 * 1024) {}

Output::~Output() { wipe(); }

void Output::wipe() {
    if (size_ > 0) OPENSSL_cleanse(buffer_.data(), static_cast<std::size_t>(size_));
    size_ = 0;
}

char *Output::reserve(qsizetype n) {
    if (size_ + n > capacity_) {
        flush();
        if (n > capacity_) {
            // Larger than any text of a record: a buffer of its size (the old
            // one is empty, so nothing is left behind unwiped).
            buffer_ = Buffer(static_cast<std::size_t>(n));
            capacity_ = n;
        }
    }
    return buffer_.data() + size_;
}

void Output::append(std::string_view bytes) {
    char *d = reserve(static_cast<qsizetype>(bytes.size()));
    std::memcpy(d, bytes.data(), bytes.size());
    commit(d + bytes.size());
}

void Output::appendNumber(long long n) {
    char *d = reserve(24);
    commit(std::to_chars(d, d + 24, n).ptr);
}

void Output::appendJsonText(QStringView text) {
    char *d = reserve(text.size() * MaxBytesPerUnit);
    if (PlainAscii(text, true)) return commit(PutAscii(d, text));
    for (qsizetype i = 0; i < text.size();) {
        const char16_t u = text[i].unicode();
        if (u >= 0x20 && u < 0x80 && u != u'"' && u != u'\\') {  // most of the text: as it is
            *d++ = static_cast<char>(u);
            ++i;
            continue;
        }
        if (u >= 0x80) {
            const qsizetype taken = PutUtf8(d, text, i);
            if (taken == 0) d = PutEscape(d, u);
            i += taken == 0 ? 1 : taken;
            continue;
        }
        switch (u) {
            case u'"': *d++ = '\\', *d++ = '"'; break;
            case u'\\': *d++ = '\\', *d++ = '\\'; break;
            case u'\n': *d++ = '\\', *d++ = 'n'; break;
            case u'\r': *d++ = '\\', *d++ = 'r'; break;
            case u'\t': *d++ = '\\', *d++ = 't'; break;
            default:
                if (u < 0x20)
                    d = PutEscape(d, u);
                else
                    *d++ = static_cast<char>(u);
        }
        ++i;
    }
    commit(d);
}

void Output::appendTableText(QStringView text) {
    char *d = reserve(text.size() * MaxBytesPerUnit);
    if (PlainAscii(text, false)) return commit(PutAscii(d, text));
    for (qsizetype i = 0; i < text.size();) {
        const char16_t u = text[i].unicode();
        if (u >= 0x80) {
            const qsizetype taken = PutUtf8(d, text, i);
            if (taken == 0) {
                // A lone surrogate has no UTF-8 form: the replacement character.
                *d++ = '\xEF', *d++ = '\xBF', *d++ = '\xBD';
            }
            i += taken == 0 ? 1 : taken;
            continue;
        }
        if (u == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;  // CR LF is one blank
        *d++ = u == u'\r' || u == u'\n' || u == u'\t' ? ' ' : static_cast<char>(u);
        ++i;
    }
    commit(d);
}

void Output::appendTime(RecordTime time) {
    // Records often share their times (a file filled by an import): the text
    // of the last time is kept.
    if (!(time == lastTime_) || lastTimeLength_ < 0) {
        lastTime_ = time;
        lastTimeLength_ = FileTimeToChars(time, lastTimeText_);
    }
    append(std::string_view(lastTimeText_, static_cast<std::size_t>(lastTimeLength_)));
}

bool Output::flush() {
    if (!failed_ && !WriteAllTo(fd_, buffer_.data(), static_cast<std::size_t>(size_))) failed_ = true;
    wipe();
    return !failed_;
}

}  // namespace vc::cli
