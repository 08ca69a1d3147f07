#include "cli/output.h"

#include "platform/asciiscan.h"
#include "platform/fileio.h"

#include <algorithm>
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
[[gnu::always_inline]] inline qsizetype PutUtf8(char *&d, QStringView units, qsizetype i) {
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

}  // namespace

Output::Output(int fd) : fd_(fd), buffer_(StartSize), capacity_(StartSize) {}

Output::~Output() { wipe(); }

void Output::wipe() {
    if (size_ > 0) WipeMemory(buffer_.data(), static_cast<std::size_t>(size_));
    size_ = 0;
}

char *Output::makeRoom(qsizetype n) {
    if (capacity_ < FullSize && size_ + n <= FullSize) {
        Buffer full(static_cast<std::size_t>(FullSize));
        std::memcpy(full.data(), buffer_.data(), static_cast<std::size_t>(size_));
        buffer_.swap(full);  // the small one is wiped as it goes
        capacity_ = FullSize;
        return buffer_.data() + size_;
    }
    flush();
    if (n > capacity_) {
        // Larger than any text of a record: a buffer of its size (the old
        // one is empty, so nothing is left behind unwiped).
        buffer_ = Buffer(static_cast<std::size_t>(n));
        capacity_ = n;
    }
    return buffer_.data() + size_;
}

void Output::appendNumber(long long n) {
    char *d = reserve(24);
    commit(std::to_chars(d, d + 24, n).ptr);
}

void Output::appendJsonText(QStringView text) {
    char *d = reserve(text.size() * MaxBytesPerUnit);
    if (CopyPlainAscii(text.utf16(), static_cast<std::size_t>(text.size()), d, u'"', u'\\'))
        return commit(d + text.size());
    for (qsizetype i = 0; i < text.size();) {
        // Eight units at once where they are plain ASCII (a Latin stretch of a
        // text that has Hanzi too), else those eight a unit at a time.
        if (i + 8 <= text.size() && CopyPlainAscii(text.utf16() + i, 8, d, u'"', u'\\')) {
            d += 8;
            i += 8;
            continue;
        }
        for (const qsizetype stop = std::min(i + 8, text.size()); i < stop;) {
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
    }
    commit(d);
}

void Output::appendTableText(QStringView text) {
    char *d = reserve(text.size() * MaxBytesPerUnit);
    if (CopyPlainAscii(text.utf16(), static_cast<std::size_t>(text.size()), d, 0, 0))
        return commit(d + text.size());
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
