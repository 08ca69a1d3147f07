#pragma once
// Key digests (MD5), the block cipher and the password-field substitution.

#include "platform/secretmemory.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vc {

using Digest = std::array<std::uint8_t, 16>;

// MD5 of the empty input: the key of every file without a key password.
inline const QString EmptyPasswordDigest = QStringLiteral("D41D8CD98F00B204E9800998ECF8427E");
// MD5 of the empty block (4116 zero bytes): the header digest of a file without records.
inline const QString EmptyBlockDigest = QStringLiteral("965F06CC58CB2A6FC38B7BAA4C2225CC");

// MD5 of the bytes; false only when the digest could not be made.
bool GetDigest(const void *data, std::size_t size, Digest &out);
Digest GetDigest(const QByteArray &bytes);
// Hexadecimal MD5 of the bytes, empty when it cannot be made.
QString GetDigestHex(const void *data, std::size_t size);
// The key of a password: MD5 of its code page 936 bytes, 32 upper-case digits.
QString GetKeyDigest(const QString &password);

QString BytesToHex(const std::uint8_t *bytes, std::size_t size);
inline QString BytesToHex(const Digest &d) { return BytesToHex(d.data(), d.size()); }
Digest HexToBytes(const QString &text);

// One step of the keystream.
void NextKeyBlock(std::uint8_t (&k)[16]);

// The keystream of one key: it depends only on the key and the offset inside a
// block, so it is made once and applied to every block. It deciphers the file
// as the key does, so it lives in memory kept out of swap and core dumps, and
// is wiped when it goes.
class Keystream {
public:
    explicit Keystream(const QString &keyHex, std::size_t length = 4116);
    ~Keystream();
    Keystream(const Keystream &) = delete;
    Keystream &operator=(const Keystream &) = delete;

    std::size_t length() const { return stream_.size(); }
    // XORs data[0..size) with the stream from its start; size <= length().
    void apply(std::uint8_t *data, std::size_t size) const;
    // The same with the stream from offset on, for data that lies at offset in
    // its block; offset + size <= length().
    void applyAt(std::uint8_t *data, std::size_t offset, std::size_t size) const;
    // Deciphers the 32 bytes at data (sixteen characters of a text that lies at
    // offset in its block) and tells whether one of them is U+0000.
    bool applyAtFindingZero(std::uint8_t *data, std::size_t offset) const;
    // Writes plain[0..size) XORed with the stream from its start to out, in the
    // same pass that copies it; size <= length().
    void applyTo(const void *plain, std::uint8_t *out, std::size_t size) const;
    // XORs count consecutive blocks of blockSize bytes, each from the stream's start.
    void applyBlocks(std::uint8_t *data, std::size_t blockSize, std::size_t count) const;
    // Adds another key's stream to this one: applying the sum deciphers under one
    // key and enciphers under the other in one step, without the plain bytes
    // ever being in memory.
    void mix(const Keystream &other);

private:
    std::vector<std::uint8_t, SecretAllocator<std::uint8_t>> stream_;
};

// Enciphers or deciphers the bytes in place under the key (32 hexadecimal digits).
bool CryptBlock(std::uint8_t *data, std::size_t size, const QString &keyHex);

// The fixed pair of 95-character alphabets behind the password substitution.
extern const QString PlainAlphabet;
extern const QString CodeAlphabet;

// forward: typed text to the stored form; backward: stored form to typed text.
QString SubstitutePassword(const QString &text, bool forward);
// The same on count units from in to out (which may be in), for callers that
// keep their own buffer.
void SubstitutePassword(const char16_t *in, qsizetype count, char16_t *out, bool forward);

// Wipes a buffer of plain record bytes when it goes out of scope, whichever way
// that is. The buffer must not move while the guard lives.
class WipeOnExit {
public:
    WipeOnExit(void *data, std::size_t size) : data_(data), size_(size) {}
    template <typename T>
    explicit WipeOnExit(std::vector<T> &buffer) : WipeOnExit(buffer.data(), buffer.size() * sizeof(T)) {}
    ~WipeOnExit();
    WipeOnExit(const WipeOnExit &) = delete;
    WipeOnExit &operator=(const WipeOnExit &) = delete;

private:
    void *data_;
    std::size_t size_;
};

// Overwrites the characters of a secret text before it is let go.
void WipeString(QString &text);
void WipeBytes(QByteArray &bytes);

}  // namespace vc
