#include "platform/codepage.h"

#include <iconv.h>
#include <cerrno>

namespace vc {
namespace {

// One conversion descriptor per direction and thread; iconv_open is too slow to
// run for every short text the list measures.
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

Converter &toAnsiConverter() {
    thread_local Converter c("CP936", "UTF-16LE");
    return c;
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
    Converter &conv = toAnsiConverter();
    if (!conv.valid()) return 0;
    iconv_t cd = conv.get();
    const char16_t *units = text.utf16();
    const qsizetype count = text.size();
    char *outPtr = out;
    size_t outLeft = static_cast<size_t>(count) * 2;
    qsizetype i = 0;
    while (i < count) {
        // Convert one character (one or two code units) by hand only where the
        // converter stops on a character the code page does not hold.
        char *inPtr = const_cast<char *>(reinterpret_cast<const char *>(units + i));
        size_t inLeft = static_cast<size_t>(count - i) * 2;
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        i = count - static_cast<qsizetype>(inLeft / 2);
        if (rc != static_cast<size_t>(-1) || errno == E2BIG) break;
        // EILSEQ or EINVAL: one character the code page cannot hold. Every other
        // character takes at most two bytes, so the room never runs out.
        *outPtr++ = '?';
        --outLeft;
        const bool pair =
            QChar::isHighSurrogate(units[i]) && i + 1 < count && QChar::isLowSurrogate(units[i + 1]);
        i += pair ? 2 : 1;
        cd = conv.get();
    }
    return outPtr - out;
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

int AnsiLength(const QString &text) {
    if (isAscii(text)) return static_cast<int>(text.size());
    return static_cast<int>(ToAnsi(text).size());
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
