#pragma once
// The password generator's rules: the character classes, which characters a
// choice allows, how strong a password of that choice is, and the making of one
// password from a source of uniform random numbers. The editor's 生成 dialog
// and the tool's generate command only show and pass on what these decide.

#include "core/storemessages.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace vc {

struct GeneratorOptions {
    int length = 16;
    bool upper = true;
    bool lower = true;
    bool digits = true;
    bool symbols = false;
    bool noAmbiguous = false;  // leave out 0 O 1 l I |
    bool pin = false;          // digits only (a bank card's PIN): the classes above do not count
};

constexpr int GeneratorMinLength = 4;
constexpr int GeneratorMaxLength = 255;  // the record's password limit
constexpr int GeneratorDefaultLength = 16;
constexpr int GeneratorDefaultPinLength = 6;

// The characters a password may be built of, printable ASCII only (each one
// byte in code page 936).
inline constexpr char16_t UpperChars[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr char16_t LowerChars[] = u"abcdefghijklmnopqrstuvwxyz";
inline constexpr char16_t DigitChars[] = u"0123456789";
inline constexpr char16_t SymbolChars[] = u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
inline constexpr char16_t AmbiguousChars[] = u"0O1lI|";

// The chosen classes' characters, each class as one text (ambiguous ones left
// out when asked); a PIN has the digits only.
QStringList GeneratorClasses(const GeneratorOptions &options);
// Every character a password of these options may hold, once each.
QString GeneratorAlphabet(const GeneratorOptions &options);

// Why these options make no password (a Chinese sentence for the dialog and the
// tool), or an empty text when they do: no class chosen, a length outside
// 4 to 255, fewer places than chosen classes.
QString GeneratorOptionsProblem(const GeneratorOptions &options,
                                MessageLanguage language = MessageLanguage::Chinese);

// The strength of a password of these options: length × log2(alphabet size),
// in whole bits, rounded down.
int GeneratorStrengthBits(const GeneratorOptions &options);
// One word for the bits: 弱 under 50, 一般 under 70, 强 under 100, 很强 from 100.
QString StrengthWord(int bits);

// A source of random numbers: uniform(bound) gives 0 to bound - 1, each equally
// likely. The program passes the system's cryptographic source; tests pass
// sources of their own.
using UniformSource = std::function<std::uint32_t(std::uint32_t bound)>;
UniformSource SystemUniformSource();

// One password: every character drawn uniformly from the whole alphabet, and
// drawn again as a whole until each chosen class is present (this keeps every
// password that has all the classes equally likely, where placing one of each
// class at fixed draws would not). Empty when the options make no password.
QString GeneratePassword(const GeneratorOptions &options, const UniformSource &uniform);

}  // namespace vc
