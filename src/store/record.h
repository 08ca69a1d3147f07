#pragma once
// The password record and the key file layout: a 30-byte header followed by one
// 4116-byte block per record. The record's memory image is its block's plain bytes.

#include "platform/asciiscan.h"

#include <QString>
#include <QStringView>
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace vc {

static_assert(std::endian::native == std::endian::little,
              "the record image is little-endian and copied byte for byte");

// A 64-bit file time (100 ns steps since 1601-01-01) of local wall-clock time,
// stored as two 32-bit words, low word first.
struct RecordTime {
    std::uint32_t LowDateTime = 0;
    std::uint32_t HighDateTime = 0;

    std::uint64_t value() const { return (std::uint64_t(HighDateTime) << 32) | LowDateTime; }
    static RecordTime fromValue(std::uint64_t v) {
        return {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)};
    }
    bool isZero() const { return LowDateTime == 0 && HighDateTime == 0; }
    friend bool operator==(const RecordTime &, const RecordTime &) = default;
};

constexpr int ShortFieldUnits = 256;
constexpr int NotesFieldUnits = 1024;

struct PasswordRecord {
    char16_t Title[ShortFieldUnits];
    char16_t Account[ShortFieldUnits];
    char16_t Password[ShortFieldUnits];  // stored (substituted) form
    char16_t URL[ShortFieldUnits];
    char16_t Notes[NotesFieldUnits];
    std::int32_t Type;
    RecordTime Created;
    RecordTime Modified;
};

constexpr std::size_t RecordSize = 4116;
constexpr std::size_t HeaderSize = 30;
static_assert(sizeof(PasswordRecord) == RecordSize);
static_assert(offsetof(PasswordRecord, Account) == 512);
static_assert(offsetof(PasswordRecord, Password) == 1024);
static_assert(offsetof(PasswordRecord, URL) == 1536);
static_assert(offsetof(PasswordRecord, Notes) == 2048);
static_assert(offsetof(PasswordRecord, Type) == 4096);
static_assert(offsetof(PasswordRecord, Created) == 4100);
static_assert(offsetof(PasswordRecord, Modified) == 4108);

using RecordBlock = std::array<std::uint8_t, RecordSize>;

struct KeyFileHeader {
    std::uint8_t Magic[4];
    std::uint8_t HasPassword;
    std::uint8_t FirstBlockDigest[16];
    std::uint8_t Tag[8];
    std::uint8_t HasRecords;
};
static_assert(sizeof(KeyFileHeader) == HeaderSize);
static_assert(offsetof(KeyFileHeader, HasPassword) == 4);
static_assert(offsetof(KeyFileHeader, FirstBlockDigest) == 5);
static_assert(offsetof(KeyFileHeader, Tag) == 21);
static_assert(offsetof(KeyFileHeader, HasRecords) == 29);

inline constexpr std::uint8_t KeyFileMagic[4] = {'Q', 'L', 'T', 0};
inline constexpr std::uint8_t KeyFileTag[8] = {'Q', 'L', 'T', 'I', 'N', 'F', 'O', 0};

// The smallest key file (header and one block) and the limit a file must stay under.
constexpr std::int64_t MinKeyFileSize = HeaderSize + RecordSize;  // 4146
constexpr std::int64_t MaxKeyFileSize = 2147483648LL;             // 2^31, refused

constexpr std::int64_t BlockOffset(std::int64_t n) { return HeaderSize + (n - 1) * RecordSize; }

// The record types, by the code the Type field stores. The field itself stays a
// plain number, as the key file holds it: a file may carry a code outside these,
// which is kept as it is and shown as Other.
enum class RecordType : std::int32_t { Document, Website, Email, QQ, BankCard, Other };
constexpr int RecordTypeCount = 6;

// The code the Type field stores for a type.
constexpr std::int32_t TypeCode(RecordType type) { return static_cast<std::int32_t>(type); }
// Whether a stored code names one of the types.
constexpr bool IsTypeCode(std::int32_t code) { return code >= 0 && code < RecordTypeCount; }
// The type a stored code names; a code outside them is Other.
constexpr RecordType TypeOfCode(std::int32_t code) {
    return IsTypeCode(code) ? static_cast<RecordType>(code) : RecordType::Other;
}

// A record with every text empty (terminator and spaces), type Document and no times.
PasswordRecord EmptyRecord();

// Text fields: the characters, one U+0000, then spaces to the end. A text as long
// as the field or longer is cut to the field and has no terminator.
void SetTextField(char16_t *field, int units, const QString &text);
QString GetTextField(const char16_t *field, int units);

template <std::size_t N>
void SetField(char16_t (&field)[N], const QString &text) {
    SetTextField(field, static_cast<int>(N), text);
}
template <std::size_t N>
QString GetField(const char16_t (&field)[N]) {
    return GetTextField(field, static_cast<int>(N));
}
// The same without a copy: the field's characters up to the terminator.
template <std::size_t N>
QStringView FieldView(const char16_t (&field)[N]) {
    return QStringView(field, static_cast<qsizetype>(UnitsBeforeZero(field, N)));
}

void RecordToBlock(const PasswordRecord &record, RecordBlock &block);
void BlockToRecord(const RecordBlock &block, PasswordRecord &record);

// Record types and the names the list shows for them. A code outside the types
// has Other's name; a name that is none of them is Other.
QString GetTypeName(std::int32_t code);
// The same without a copy of the text (the names live as long as the program).
QStringView TypeNameView(std::int32_t code);
inline QString GetTypeName(RecordType type) { return GetTypeName(TypeCode(type)); }
RecordType TypeOfName(QStringView name);
inline std::int32_t GetTypeCode(QStringView name) { return TypeCode(TypeOfName(name)); }

// Record times.
RecordTime GetNowFileTime();
QString FileTimeToText(RecordTime time);
// The same text as bytes (yyyy-mm-dd hh:mm:ss; a year past 9999 takes more
// digits) written to out, which holds FileTimeCharsMax bytes; returns how many
// were written, 0 for no time. For writers that must not allocate per record.
constexpr int FileTimeCharsMax = 24;
int FileTimeToChars(RecordTime time, char *out);
// Leaves target unchanged when the text is empty or names no valid time.
void TextToFileTime(const QString &text, RecordTime &target);

}  // namespace vc
