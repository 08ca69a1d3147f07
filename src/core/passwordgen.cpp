/*
 * Turns the generator options into character classes, checks them, rates them and draws passwords
 * from them. GeneratorClasses is the root: the alphabet, the checks, the strength and the drawing
 * all rebuild the classes from the same options, so they always agree. GeneratePassword and
 * GeneratorStrengthBits both refuse options that GeneratorOptionsProblem rejects, giving an empty
 * text or 0.
 */
#include "core/passwordgen.h"

#include "platform/securerandom.h"

#include <QStringList>
#include <cmath>

namespace vc {
namespace {

// Walks the NUL-terminated class text and, when drop is set, leaves out each character found in
// AmbiguousChars; the digits then keep eight of their ten.
QString withoutAmbiguous(const char16_t *chars, bool drop) {
    QString out;
    const QString ambiguous = QString::fromUtf16(AmbiguousChars);
    for (const char16_t *c = chars; *c; ++c)
        if (!drop || !ambiguous.contains(QChar(*c))) out += QChar(*c);
    return out;
}

}  // namespace

QStringList GeneratorClasses(const GeneratorOptions &o) {
    QStringList classes;
    // A PIN ignores every other flag, noAmbiguous included, so its one class is always all ten
    // digits.
    if (o.pin) {
        classes << withoutAmbiguous(DigitChars, false);
        return classes;
    }
    if (o.upper) classes << withoutAmbiguous(UpperChars, o.noAmbiguous);
    if (o.lower) classes << withoutAmbiguous(LowerChars, o.noAmbiguous);
    if (o.digits) classes << withoutAmbiguous(DigitChars, o.noAmbiguous);
    if (o.symbols) classes << withoutAmbiguous(SymbolChars, o.noAmbiguous);
    return classes;
}

QString GeneratorAlphabet(const GeneratorOptions &options) {
    return GeneratorClasses(options).join(QString());
}

QString GeneratorOptionsProblem(const GeneratorOptions &o, MessageLanguage language) {
    const bool english = language == MessageLanguage::English;
    if (o.length < GeneratorMinLength || o.length > GeneratorMaxLength)
        return (english ? QStringLiteral("The length must be %1 to %2.")
                        : QStringLiteral("长度必须在%1到%2之间。"))
            .arg(GeneratorMinLength)
            .arg(GeneratorMaxLength);
    // The checks return at the first failure, so a bad length is reported even when no class is
    // chosen.
    const qsizetype classes = GeneratorClasses(o).size();
    if (classes == 0)
        return english ? QStringLiteral("Choose at least one class of characters.")
                       : QStringLiteral("至少选择一类字符。");
    if (o.length < classes)
        return english ? QStringLiteral("The length cannot be less than the number of classes chosen.")
                       : QStringLiteral("长度不能少于所选字符类的数目。");
    return QString();
}

int GeneratorStrengthBits(const GeneratorOptions &o) {
    if (!GeneratorOptionsProblem(o).isEmpty()) return 0;
    // Example: length 16 with upper, lower and digits gives 62 characters, and 16 × log2(62) ≈
    // 95.27 gives 95 bits, 强; a six-digit PIN gives 19.
    const double size = static_cast<double>(GeneratorAlphabet(o).size());
    // A hair under the exact figure keeps 16 × log2(64) = 96, not 95.99...
    return static_cast<int>(std::floor(o.length * std::log2(size) + 1e-9));
}

QString StrengthWord(int bits) {
    if (bits < 50) return QStringLiteral("弱");
    if (bits < 70) return QStringLiteral("一般");
    if (bits < 100) return QStringLiteral("强");
    return QStringLiteral("很强");
}

UniformSource SystemUniformSource() {
    return [](std::uint32_t bound) { return SecureUniform(bound); };
}

QString GeneratePassword(const GeneratorOptions &o, const UniformSource &uniform) {
    if (!GeneratorOptionsProblem(o).isEmpty()) return QString();
    const QStringList classes = GeneratorClasses(o);
    const QString alphabet = classes.join(QString());
    const auto size = static_cast<std::uint32_t>(alphabet.size());
    QString password(o.length, QChar(u' '));
    // The loop ends because the checked length is at least the number of classes, so a draw
    // holding every class can occur; with 16 places from 62 characters, roughly 6% of draws lack a
    // digit and are drawn again.
    for (;;) {
        for (int i = 0; i < o.length; ++i) password[i] = alphabet[static_cast<qsizetype>(uniform(size))];
        bool everyClass = true;
        for (const QString &chars : classes) {
            bool present = false;
            for (QChar c : password) present = present || chars.contains(c);
            everyClass = everyClass && present;
        }
        if (everyClass) return password;
    }
}

}  // namespace vc
