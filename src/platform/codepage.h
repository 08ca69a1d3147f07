#pragma once
// Conversion between text and the system ANSI code page. The program always uses
// code page 936 (GBK): key digests, byte lengths, CSV files and the byte-based text
// routines all count and store text in it.

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace vc {

// Text to code page 936 bytes. A character that the code page cannot hold becomes
// one "?" (a surrogate pair counts as one character).
QByteArray ToAnsi(const QString &text);
// The same written to out, which has room for 2 × text.size() bytes (no character
// takes more); returns how many bytes were written. For writers that keep one
// buffer for many texts.
qsizetype ToAnsiInto(QStringView text, char *out);

// Code page 936 bytes to text. A byte sequence that is not a whole character
// (for instance a double-byte character cut in half) is dropped; with
// markUnreadable, each such byte b becomes instead the lone surrogate
// UnreadableByteMark(b), which no text of the code page holds, so that a
// reader can find it, tell which byte it was and count it.
QString FromAnsi(const QByteArray &bytes, bool markUnreadable = false);
constexpr char16_t UnreadableByteMark(unsigned char byte) { return static_cast<char16_t>(0xDC00 + byte); }
constexpr bool IsUnreadableByteMark(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDCFF; }

// Length of the text in code page 936 bytes (a Chinese character counts 2).
int AnsiLength(QStringView text);

// Where the first character lies (in UTF-16 units) that code page 936 cannot
// hold, so that the text would not come back unchanged; -1 when it holds them all.
qsizetype FindUnfitAnsi(const QString &text);
inline bool FitsAnsi(const QString &text) { return FindUnfitAnsi(text) < 0; }

}  // namespace vc
