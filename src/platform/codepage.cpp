#include "platform/codepage.h"

#include "platform/asciiscan.h"

#include <iconv.h>
#include <cerrno>
#include <cstdint>

namespace vc {

// Each unit of the basic plane's code page bytes (made at build time from the
// system's converter): below 0x100 one byte, else the lead byte in the high
// half and the trail byte in the low half; 0 when the code page cannot hold it.
// Units below 0x80 and surrogates are never looked up.
extern const std::uint16_t Cp936FromUnit[0x10000];

namespace {

// One conversion descriptor per thread for reading code page text; iconv_open
// is too slow to run for every short text.
class Converter {
public:
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // reset shift state
        return cd_;
    }

private:
    iconv_t cd_;
};

// The units that make the character at i that is not ASCII: two for a
// surrogate pair, one otherwise (a lone surrogate is a character of its own).
inline qsizetype AnsiUnitsTaken(const char16_t *units, qsizetype count, qsizetype i) {
    return QChar::isHighSurrogate(units[i]) && i + 1 < count && QChar::isLowSurrogate(units[i + 1]) ? 2 : 1;
}

Converter &fromAnsiConverter() {
    thread_local Converter c("UTF-16LE", "CP936");
    return c;
}

bool isAscii(const QString &text) {
    for (QChar ch : text)
        if (ch.unicode() >= 0x80) return false;
    return true;
}

}  // namespace

QByteArray ToAnsi(const QString &text) {
    if (isAscii(text)) return text.toLatin1();
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    out.truncate(ToAnsiInto(text, out.data()));
    return out;
}

qsizetype ToAnsiInto(QStringView text, char *out) {
    using namespace unitscan;
    const char16_t *units = text.utf16();
    const qsizetype count = text.size();
    const Units asciiEnd = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    char *p = out;
    for (qsizetype i = 0; i < count;) {
        const char16_t u = units[i];
        if (u < 0x80) {
            // Eight ASCII units at a time where there are eight: most texts
            // are mostly ASCII.
            if (i + 8 <= count) {
                const Units v = Load(units + i);
                if (!Any(v >= asciiEnd)) {
                    const Bytes narrow = __builtin_convertvector(v, Bytes);
                    std::memcpy(p, &narrow, sizeof narrow);
                    p += 8;
                    i += 8;
                    continue;
                }
            }
            *p++ = static_cast<char>(u);
            ++i;
            continue;
        }
        const std::uint16_t bytes = QChar::isSurrogate(u) ? 0 : Cp936FromUnit[u];
        if (bytes >= 0x100) {
            *p++ = static_cast<char>(bytes >> 8);
            *p++ = static_cast<char>(bytes & 0xFF);
        } else {
            // A single byte (the euro sign), or one "?" for a character the
            // code page cannot hold: a surrogate pair is one character.
            *p++ = bytes != 0 ? static_cast<char>(bytes) : '?';
        }
        i += AnsiUnitsTaken(units, count, i);
    }
    return p - out;
}

QString FromAnsi(const QByteArray &bytes, bool markUnreadable) {
    bool ascii = true;
    for (char b : bytes)
        if (static_cast<unsigned char>(b) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return QString::fromLatin1(bytes);

    Converter &conv = fromAnsiConverter();
    QString out;
    if (!conv.valid()) return out;
    out.reserve(bytes.size());

    iconv_t cd = conv.get();
    const qsizetype count = bytes.size();
    char16_t buffer[256];
    qsizetype i = 0;
    while (i < count) {
        char *inPtr = const_cast<char *>(bytes.constData() + i);
        size_t inLeft = static_cast<size_t>(count - i);
        char *outPtr = reinterpret_cast<char *>(buffer);
        size_t outLeft = sizeof buffer;
        size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(QStringView(buffer, (outPtr - reinterpret_cast<char *>(buffer)) / 2));
        i = count - static_cast<qsizetype>(inLeft);
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // An incomplete or invalid byte: drop it, or mark it, and go on.
        if (markUnreadable) out.append(QChar(UnreadableByteMark(static_cast<unsigned char>(bytes[i]))));
        ++i;
        cd = conv.get();
    }
    return out;
}

int AnsiLength(QStringView text) {
    const char16_t *units = text.utf16();
    const qsizetype count = text.size();
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < count;) {
        const char16_t u = units[i];
        if (u < 0x80) {
            ++bytes;
            ++i;
            continue;
        }
        bytes += !QChar::isSurrogate(u) && Cp936FromUnit[u] >= 0x100 ? 2 : 1;
        i += AnsiUnitsTaken(units, count, i);
    }
    return static_cast<int>(bytes);
}

qsizetype FindUnfitAnsi(const QString &text) {
    if (isAscii(text) || FromAnsi(ToAnsi(text)) == text) return -1;
    // Something is lost: find the character, one at a time (a pair of surrogates
    // is one character).
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype units = QChar::isHighSurrogate(text[i].unicode()) && i + 1 < text.size() &&
                                        QChar::isLowSurrogate(text[i + 1].unicode())
                                    ? 2
                                    : 1;
        const QString one = text.mid(i, units);
        if (FromAnsi(ToAnsi(one)) != one) return i;
        i += units;
    }
    return -1;
}

}  // namespace vc
