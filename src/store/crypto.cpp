/*
 * Hashes key passwords with MD5, converts digests to and from hex text, and expands a 16-byte key
 * into a byte stream that is XORed over data. It also maps printable ASCII through a fixed
 * substitution alphabet and wipes secrets held in memory. A key's hex text goes through HexToBytes
 * into a Keystream, whose apply methods XOR its stream over buffers. Because XOR undoes itself,
 * the same call both encodes and decodes.
 */
#include "store/crypto.h"

#include "platform/asciiscan.h"
#include "platform/codepage.h"
#include "platform/secretmemory.h"

#include <md5.h>
#include <algorithm>
#include <cstring>

namespace vc {

// MD5 from libmd: a small library whose context is ours, so the state that
// held a key password's bytes is wiped here (and it costs the tool's start
// nothing, where a general crypto library's set-up took longer than the rest).
bool GetDigest(const void *data, std::size_t size, Digest &out) {
    static_assert(MD5_DIGEST_LENGTH == std::tuple_size_v<Digest>);
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, static_cast<const std::uint8_t *>(data), size);
    MD5Final(out.data(), &context);
    // The context held the hashed bytes, so it is wiped before it goes out of scope; there is no
    // failing path, and the result is always true.
    WipeMemory(&context, sizeof context);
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
    // An empty password maps to the stored EmptyPasswordDigest without hashing anything.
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
        // Text shorter than 32 characters leaves the remaining bytes 0; characters past the 32nd
        // are ignored.
        if (pos >= text.size()) break;
        const int hi = HexValue(text[pos]);
        if (hi < 0) continue;  // a pair that does not start with a digit is 0
        const int lo = pos + 1 < text.size() ? HexValue(text[pos + 1]) : -1;
        // A lone valid digit counts as the whole byte: A followed by G or by the end gives 10, and
        // 1G gives 1.
        out[i] = static_cast<std::uint8_t>(lo < 0 ? hi : hi * 16 + lo);
    }
    return out;
}

void NextKeyBlock(std::uint8_t (&k)[16]) {
    // Changes k in place, so later steps see earlier results: k[0] ^= k[1] through k[14] ^= k[15],
    // then k[15] ^= k[1], where k[1] already holds its new value.
    for (int i = 0; i < 16; ++i) k[i] ^= k[(i % 15) + 1];
}

Keystream::Keystream(const QString &keyHex, std::size_t length) : stream_(length) {
    const Digest key = HexToBytes(keyHex);
    std::uint8_t k[16];
    std::memcpy(k, key.data(), 16);
    for (std::size_t x = 0; x < length; ++x) {
        // The key is advanced before every 16 bytes, including the first, so the stream starts
        // from the first advanced block rather than from the key itself. For length 20, bytes 16
        // to 19 are the first four bytes of the second block.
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
    // offset + size must not pass the stream's length; input and output are the same buffer here.
    XorStream(data, stream_.data() + offset, data, size);
}

bool Keystream::applyAtFindingZero(std::uint8_t *data, std::size_t offset) const {
    using namespace unitscan;
    // Decodes exactly two Units at offset in place; data and the stream past offset need at least
    // sizeof text bytes. The result is Any over the zero tests of both decoded values.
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
    // Every block is XORed with the same stream bytes starting at position 0, so blockSize must
    // not exceed the stream's length.
    for (std::size_t b = 0; b < count; ++b) apply(data + b * blockSize, blockSize);
}

void Keystream::mix(const Keystream &other) {
    // Only the shorter of the two lengths is changed; bytes past other's length stay as they were.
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
            // Position p of PlainAlphabet maps to position p of CodeAlphabet in the first table,
            // and back again in the second.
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
        // Characters outside U+0020 to U+007E, such as Chinese text, pass through unchanged.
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
    // Two bytes per UTF-16 unit, so a text of 5 characters wipes 10 bytes.
    if (!text.isEmpty()) WipeMemory(text.data(), static_cast<std::size_t>(text.size()) * 2);
    text.clear();
}

void WipeBytes(QByteArray &bytes) {
    if (!bytes.isEmpty() && bytes.isDetached())
        WipeMemory(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

}  // namespace vc
