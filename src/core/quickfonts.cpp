/*
 * Picks a face that can actually be drawn for a few fixed font names. A name is looked up in a
 * small table, case ignored. Installed families are compared after any trailing " [Foundry]" is
 * cut off. The order tried is: the named face itself, then its other names, then an ordered list
 * of Chinese-capable faces chosen by the entry's kind, and last the system's faces. Nothing is
 * cached, so every call scans the lists again.
 */
#include "core/quickfonts.h"

#include <initializer_list>

namespace vc {
namespace {

enum class Stand { Sans, Song, Fixed };

// One table entry: the menu name, the other names of the same face, and the kind of fallback used
// when none of those is installed.
struct QuickFont {
    const char16_t *name;
    std::initializer_list<const char16_t *> sameFace;  // the face under its other names
    Stand standIn;
};

const QuickFont kQuickFonts[] = {
    {u"Tahoma", {}, Stand::Sans},
    {u"MS Sans Serif", {u"Microsoft Sans Serif"}, Stand::Sans},
    {u"Fixedsys", {u"Fixedsys Excelsior 3.01", u"Fixedsys Excelsior"}, Stand::Fixed},
    {u"宋体", {u"SimSun", u"NSimSun", u"新宋体"}, Stand::Song},
};

// Sans faces with Chinese, simplified forms first.
const std::initializer_list<const char16_t *> kCjkSans = {
    u"Noto Sans CJK SC",    u"Source Han Sans SC", u"Source Han Sans CN", u"Noto Sans SC",
    u"WenQuanYi Micro Hei", u"WenQuanYi Zen Hei",  u"Microsoft YaHei",    u"Droid Sans Fallback",
    u"Noto Sans CJK TC",    u"Source Han Sans TC", u"Noto Sans CJK HK",   u"Noto Sans CJK JP",
    u"Source Han Sans",     u"Noto Sans CJK KR",
};

// Song (Ming) serif faces with Chinese, simplified forms first.
const std::initializer_list<const char16_t *> kCjkSong = {
    u"Noto Serif CJK SC", u"Source Han Serif SC", u"Source Han Serif CN", u"Noto Serif SC",
    u"AR PL UMing CN",    u"AR PL SungtiL GB",    u"AR PL New Sung",      u"AR PL UMing TW",
    u"AR PL UMing HK",    u"Noto Serif CJK TC",   u"Source Han Serif TC", u"Noto Serif CJK HK",
    u"Noto Serif CJK JP", u"Source Han Serif",    u"Noto Serif CJK KR",
};

// A family as the font database lists it may carry its foundry: "Family [Foundry]".
QString withoutFoundry(const QString &family) {
    // Example: "Face [Mono]" finds " [" at 4 and ends in ']', so it gives "Face". A family without
    // a closing ']', or one that starts with " [", comes back whole.
    const qsizetype bracket = family.lastIndexOf(QStringLiteral(" ["));
    return bracket > 0 && family.endsWith(u']') ? family.left(bracket) : family;
}

// Linear scan in table order, returning the first entry whose name matches with case ignored, or
// nullptr for any other name.
const QuickFont *quickFont(const QString &name) {
    for (const QuickFont &q : kQuickFonts)
        if (name.compare(QString::fromUtf16(q.name), Qt::CaseInsensitive) == 0) return &q;
    return nullptr;
}

// The first of the candidates that is installed, as the candidate spells it.
QString firstInstalled(std::initializer_list<const char16_t *> candidates, const QStringList &installed) {
    // The candidate order decides, not the installed order. The candidate's own spelling is
    // returned, and the result is empty when none is installed.
    for (const char16_t *candidate : candidates) {
        const QString wanted = QString::fromUtf16(candidate);
        for (const QString &family : installed)
            if (withoutFoundry(family).compare(wanted, Qt::CaseInsensitive) == 0) return wanted;
    }
    return {};
}

}  // namespace

bool IsQuickFontName(const QString &name) { return quickFont(name) != nullptr; }

QString QuickFontFace(const QString &name, const QStringList &installed, const SystemFaces &system) {
    const QuickFont *q = quickFont(name);
    if (!q) return name;
    // The named face, installed under any foundry, wins outright, and it keeps the caller's
    // spelling.
    for (const QString &family : installed)
        if (withoutFoundry(family).compare(name, Qt::CaseInsensitive) == 0) return name;
    if (QString same = firstInstalled(q->sameFace, installed); !same.isEmpty()) return same;
    QString face;
    switch (q->standIn) {
        // A fixed-width entry never tries the Chinese lists. It falls to the general face when the
        // system names no fixed one.
        case Stand::Fixed: return system.fixed.isEmpty() ? system.sans : system.fixed;
        case Stand::Song:
            face = firstInstalled(kCjkSong, installed);
            // A Song entry with no serif face installed still prefers a Chinese sans face over the
            // system's face.
            if (face.isEmpty()) face = firstInstalled(kCjkSans, installed);
            break;
        case Stand::Sans: face = firstInstalled(kCjkSans, installed); break;
    }
    return face.isEmpty() ? system.sans : face;
}

}  // namespace vc
