#include "store/crypto.h"

#include "platform/asciiscan.h"
#include "platform/codepage.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vc {

namespace {
// MD5 (RFC 1321), done here rather than by a crypto library: the program needs
// nothing else of one, and loading and setting one up costs the command-line
// tool more than all it does with a small key file.
class Md5 {
public:
    void add(const std::uint8_t *data, std::size_t size) {
        const std::size_t used = static_cast<std::size_t>(length_ % 64);
        length_ += size;
        if (used > 0) {
            const std::size_t take = std::min(size, 64 - used);
            std::memcpy(block_ + used, data, take);
            data += take;
            size -= take;
            if (used + take < 64) return;
            compress(block_);
        }
        for (; size >= 64; data += 64, size -= 64) compress(data);
        std::memcpy(block_, data, size);
    }
    void finish(Digest &out) {
        const std::uint64_t bits = length_ * 8;
        static const std::uint8_t pad[64] = {0x80};
        const std::size_t used = static_cast<std::size_t>(length_ % 64);
        add(pad, used < 56 ? 56 - used : 120 - used);
        std::uint8_t tail[8];
        for (int i = 0; i < 8; ++i) tail[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        add(tail, 8);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                out[static_cast<std::size_t>(4 * i + j)] = static_cast<std::uint8_t>(h_[i] >> (8 * j));
        WipeMemory(block_, sizeof block_);
    }

private:
    void compress(const std::uint8_t *p) {
        static constexpr std::uint32_t K[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
        static constexpr int R[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
        std::uint32_t m[16];
        for (int i = 0; i < 16; ++i)
            m[i] = std::uint32_t(p[4 * i]) | std::uint32_t(p[4 * i + 1]) << 8 |
                   std::uint32_t(p[4 * i + 2]) << 16 | std::uint32_t(p[4 * i + 3]) << 24;
        std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3];
        for (int i = 0; i < 64; ++i) {
            std::uint32_t f;
            int g;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            const std::uint32_t next = b + std::rotl(a + f + K[i] + m[g], R[(i / 16) * 4 + i % 4]);
            a = d;
            d = c;
            c = b;
            b = next;
        }
        h_[0] += a;
        h_[1] += b;
        h_[2] += c;
        h_[3] += d;
        WipeMemory(m, sizeof m);
    }

    std::uint32_t h_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::uint64_t length_ = 0;
    std::uint8_t block_[64];
};
}  // namespace

bool GetDigest(const void *data, std::size_t size, Digest &out) {
    Md5 md5;
    md5.add(static_cast<const std::uint8_t *>(data), size);
    md5.finish(out);
    return true;
}

Digest GetDigest(const QByteArray &bytes) {
    Digest d{};
    GetDigest(bytes.constData(), static_cast<std::size_t>(bytes.size()), d);
    return d;
}

QString GetDigestHex(const void *data, std::size_t size) {
    Digest d;
    if (!GetDigest(data, size, d)) return {};
    return BytesToHex(d);
}

QString GetKeyDigest(const QString &password) {
    if (password.isEmpty()) return EmptyPasswordDigest;
    QByteArray bytes = ToAnsi(password);
    QString key = GetDigestHex(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    WipeBytes(bytes);
    return key;
}

QString BytesToHex(const std::uint8_t *bytes, std::size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    QString out(static_cast<qsizetype>(size * 2), Qt::Uninitialized);
    QChar *p = out.data();
    for (std::size_t i = 0; i < size; ++i) {
        *p++ = QLatin1Char(digits[bytes[i] >> 4]);
        *p++ = QLatin1Char(digits[bytes[i] & 0x0F]);
    }
    return out;
}

namespace {
int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}
}  // namespace

Digest HexToBytes(const QString &text) {
    Digest out{};
    for (int i = 0; i < 16; ++i) {
        const int pos = 2 * i;
        if (pos >= text.size()) break;
        const int hi = HexValue(text[pos]);
        if (hi < 0) continue;  // a pair that does not start with a digit is 0
        const int lo = pos + 1 < text.size() ? HexValue(text[pos + 1]) : -1;
        out[i] = static_cast<std::uint8_t>(lo < 0 ? hi : hi * 16 + lo);
    }
    return out;
}

void NextKeyBlock(std::uint8_t (&k)[16]) {
    for (int i = 0; i < 16; ++i) k[i] ^= k[(i % 15) + 1];
}

Keystream::Keystream(const QString &keyHex, std::size_t length) : stream_(length) {
    const Digest key = HexToBytes(keyHex);
    std::uint8_t k[16];
    std::memcpy(k, key.data(), 16);
    for (std::size_t x = 0; x < length; ++x) {
        if (x % 16 == 0) NextKeyBlock(k);
        stream_[x] = k[x % 16];
    }
    WipeMemory(k, sizeof k);
}

Keystream::~Keystream() { WipeMemory(stream_.data(), stream_.size()); }

void Keystream::apply(std::uint8_t *data, std::size_t size) const { applyAt(data, 0, size); }

namespace {
// out[i] = in[i] ^ stream[i], a word at a time: this loop is where reading and
// writing a large file spend their time. in and out may be the same.
void XorStream(const std::uint8_t *in, const std::uint8_t *s, std::uint8_t *out, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t d, k;
        std::memcpy(&d, in + i, 8);
        std::memcpy(&k, s + i, 8);
        d ^= k;
        std::memcpy(out + i, &d, 8);
    }
    for (; i < size; ++i) out[i] = in[i] ^ s[i];
}
}  // namespace

void Keystream::applyAt(std::uint8_t *data, std::size_t offset, std::size_t size) const {
    XorStream(data, stream_.data() + offset, data, size);
}

bool Keystream::applyAtFindingZero(std::uint8_t *data, std::size_t offset) const {
    using namespace unitscan;
    Units text[2], key[2];
    std::memcpy(text, data, sizeof text);
    std::memcpy(key, stream_.data() + offset, sizeof key);
    text[0] ^= key[0];
    text[1] ^= key[1];
    std::memcpy(data, text, sizeof text);
    return Any((text[0] == 0) | (text[1] == 0));
}

void Keystream::applyTo(const void *plain, std::uint8_t *out, std::size_t size) const {
    XorStream(static_cast<const std::uint8_t *>(plain), stream_.data(), out, size);
}

void Keystream::applyBlocks(std::uint8_t *data, std::size_t blockSize, std::size_t count) const {
    for (std::size_t b = 0; b < count; ++b) apply(data + b * blockSize, blockSize);
}

void Keystream::mix(const Keystream &other) {
    other.apply(stream_.data(), std::min(stream_.size(), other.stream_.size()));
}

bool CryptBlock(std::uint8_t *data, std::size_t size, const QString &keyHex) {
    try {
        Keystream stream(keyHex, size);
        stream.apply(data, size);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

const QString PlainAlphabet = QStringLiteral(
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~");
const QString CodeAlphabet = QStringLiteral(
    "u<jS8IrviX37F>b+z{6WPOA`GTZY}_1fx;|Q%4h?Vo]*ECe529#Rd@J^glq,N m=pK)Un0(B$ats-'!&.wH:L\"/y[k\\c~MD");

void SubstitutePassword(const char16_t *in, qsizetype count, char16_t *out, bool forward) {
    // Both alphabets cover U+0020 to U+007E exactly once, so a table of 95 entries
    // per direction does the lookup.
    struct Tables {
        char16_t forward[95];
        char16_t backward[95];
        Tables() {
            for (int p = 0; p < 95; ++p) {
                forward[PlainAlphabet[p].unicode() - 0x20] = CodeAlphabet[p].unicode();
                backward[CodeAlphabet[p].unicode() - 0x20] = PlainAlphabet[p].unicode();
            }
        }
    };
    static const Tables tables;
    const char16_t *map = forward ? tables.forward : tables.backward;
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t u = in[i];
        out[i] = u >= 0x20 && u <= 0x7E ? map[u - 0x20] : u;
    }
}

QString SubstitutePassword(const QString &text, bool forward) {
    if (text.isEmpty()) return text;
    QString out(text.size(), Qt::Uninitialized);
    SubstitutePassword(QStringView(text).utf16(), text.size(), reinterpret_cast<char16_t *>(out.data()),
                       forward);
    return out;
}

WipeOnExit::~WipeOnExit() { WipeMemory(data_, size_); }

void WipeString(QString &text) {
    if (!text.isEmpty() && !text.isDetached()) {
        // Shared with another QString: wiping would change that one too.
        text.clear();
        return;
    }
    if (!text.isEmpty()) WipeMemory(text.data(), static_cast<std::size_t>(text.size()) * 2);
    text.clear();
}

void WipeBytes(QByteArray &bytes) {
    if (!bytes.isEmpty() && bytes.isDetached())
        WipeMemory(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

}  // namespace vc
