#include "core/findscan.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace vc {
namespace {

// The search text, prepared once per press.
struct Needle {
    QString text;  // upper-cased unless the case must match
    bool matchCase = false;
    bool ascii = false;
    bool holdsNul = false;
    bool timeCharsOnly = false;  // only characters a time's text has
    QByteArray utf8;             // the text in UTF-8, for cells held in UTF-8
    bool surrogates = false;     // the text holds surrogates (which no BMP-only UTF-8 cell has)
    QString upper;               // a cell upper-cased, the allocation kept from cell to cell
    QString holder;              // a cell the rows make as they hand it over, likewise
    QString wide;                // a UTF-8 cell in UTF-16, likewise
};

bool IsAscii(QStringView s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
}

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - (u'a' - u'A')) : c; }

// Characters that upper-casing leaves as they are, one for one: the Chinese
// texts of the records (ideographs, their punctuation and the full-width
// forms but letters), general punctuation and the code page's symbols.
bool Caseless(char16_t c) {
    return (c >= 0x2000 && c <= 0x206F) || (c >= 0x2190 && c <= 0x23FF) || (c >= 0x2500 && c <= 0x27BF) ||
           (c >= 0x3000 && c <= 0x303F) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF01 && c <= 0xFF20) ||
           (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFFEF);
}

// Whether upper-casing the text changes only its ASCII letters.
bool UpperCasesAsAscii(QStringView s) {
    return std::all_of(s.begin(), s.end(),
                       [](QChar c) { return c.unicode() < 0x80 || Caseless(c.unicode()); });
}

// Whether the upper-cased needle occurs in the cell once that is upper-cased,
// without making the upper-cased copy; for cells whose upper-casing changes
// only ASCII letters.
bool AsciiCellContains(QStringView cell, QStringView upperNeedle) {
    const qsizetype n = cell.size(), m = upperNeedle.size();
    const char16_t first = upperNeedle[0].unicode();
    for (qsizetype i = 0; i + m <= n; ++i) {
        if (AsciiUpper(cell[i].unicode()) != first) continue;
        qsizetype k = 1;
        while (k < m && AsciiUpper(cell[i + k].unicode()) == upperNeedle[k].unicode()) ++k;
        if (k == m) return true;
    }
    return false;
}

// Upper-cases text into out, reusing its allocation: ASCII directly, the runs of
// other characters through QString::toUpper, which hands back a run without cased
// letters (Chinese text) uncopied. Case mapping goes character by character, so
// run by run it gives what upper-casing the whole text gives.
void UpperCaseInto(QStringView text, QString &out) {
    out.resize(0);
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i;
        while (j < n && text[j].unicode() < 0x80) ++j;
        const qsizetype at = out.size();
        out.resize(at + (j - i));
        QChar *p = out.data() + at;
        for (qsizetype k = i; k < j; ++k) *p++ = QChar(AsciiUpper(text[k].unicode()));
        if (j == n) break;
        qsizetype k = j;
        while (k < n && text[k].unicode() >= 0x80) ++k;
        out += QString::fromRawData(text.data() + j, k - j).toUpper();
        i = k;
    }
}

// A needle without NUL occurs in the joined row text exactly when it occurs in
// one of the cells, since the cells are separated by NUL characters.
bool CellContains(QStringView cell, Needle &needle) {
    if (needle.matchCase) return cell.contains(needle.text);
    return ContainsUpperCased(cell, needle.text, needle.ascii, needle.upper);
}

// What upper-casing does to a UTF-8 text.
enum class Utf8Casing { Ascii, AsciiLetters, Other };

Utf8Casing CasingOf(const unsigned char *text, qsizetype n) {
    Utf8Casing casing = Utf8Casing::Ascii;
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = text[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Only three-byte characters can be caseless ones.
        if ((b & 0xF0) != 0xE0 || i + 2 >= n) return Utf8Casing::Other;
        const auto c =
            static_cast<char16_t>(((b & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F));
        if (!Caseless(c)) return Utf8Casing::Other;
        casing = Utf8Casing::AsciiLetters;
        i += 3;
    }
    return casing;
}

// Whether the upper-cased UTF-8 needle occurs in the cell once its ASCII
// letters are upper-cased; for cells whose upper-casing changes only those.
bool AsciiUpperContains(const unsigned char *cell, qsizetype n, const QByteArray &upperNeedle) {
    const auto *needle = reinterpret_cast<const unsigned char *>(upperNeedle.constData());
    const qsizetype m = upperNeedle.size();
    auto upper = [](unsigned char c) {
        return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
    };
    for (qsizetype i = 0; i + m <= n; ++i) {
        if (upper(cell[i]) != needle[0]) continue;
        qsizetype k = 1;
        while (k < m && upper(cell[i + k]) == needle[k]) ++k;
        if (k == m) return true;
    }
    return false;
}

// A cell in UTF-8 (the list holds plain texts so) is searched as it is: the
// text's UTF-8 bytes occur in it exactly where the text occurs, and a text
// whose upper-casing changes only ASCII letters is compared byte by byte.
bool CellContains(QUtf8StringView cell, Needle &needle) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(cell.data());
    const qsizetype n = cell.size();
    if (needle.text.isEmpty()) return true;
    if (!needle.surrogates) {
        if (needle.matchCase)
            return n >= needle.utf8.size() && std::search(bytes, bytes + n, needle.utf8.cbegin(),
                                                          needle.utf8.cend(), [](unsigned char a, char b) {
                                                              return a == static_cast<unsigned char>(b);
                                                          }) != bytes + n;
        switch (CasingOf(bytes, n)) {
            case Utf8Casing::Ascii:
                if (!needle.ascii) return false;
                [[fallthrough]];
            case Utf8Casing::AsciiLetters: return AsciiUpperContains(bytes, n, needle.utf8);
            case Utf8Casing::Other: break;
        }
    }
    needle.wide = cell.toString();
    return CellContains(QStringView(needle.wide), needle);
}

bool CellContains(QAnyStringView cell, Needle &needle) {
    return cell.visit([&needle](auto view) {
        if constexpr (std::is_same_v<decltype(view), QLatin1StringView>) {
            needle.wide = view.toString();
            return CellContains(QStringView(needle.wide), needle);
        } else {
            return CellContains(view, needle);
        }
    });
}

bool RowMatches(const FindRows &rows, int row, int columns, Needle &needle) {
    if (needle.text.isEmpty()) return true;
    if (!needle.holdsNul) {
        for (int c = 0; c < columns; ++c) {
            if (!needle.timeCharsOnly && rows.isTimeText(row, c)) continue;
            if (CellContains(rows.cellView(row, c, needle.holder), needle)) return true;
        }
        return false;
    }
    // A NUL in the search text can only match a cell boundary: compare against
    // the whole joined text.
    QString joined = rows.cellText(row, 0);
    for (int c = 1; c < columns; ++c) {
        joined += QChar(u'\0');
        joined += rows.cellText(row, c);
    }
    return (needle.matchCase ? joined : joined.toUpper()).contains(needle.text);
}

// The indexes 0 .. run.size() - 1 of run's rows into order, by their reading
// keys: a counting sort into as many buckets as rows, stable within a bucket.
void ReadingOrder(const FindRows &rows, const std::vector<int> &run, std::vector<int> &order) {
    const std::size_t n = run.size();
    order.resize(n);
    std::vector<std::int64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i) keys[i] = rows.readingKey(run[i]);
    const auto [low, high] = std::minmax_element(keys.begin(), keys.end());
    if (n < 2 || *low == *high) {
        for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i);
        return;
    }
    const std::int64_t min = *low, span = *high - *low + 1;
    std::vector<int> starts(n + 1, 0);
    auto bucket = [&](std::int64_t key) {
        return static_cast<std::size_t>((key - min) * static_cast<std::int64_t>(n) / span);
    };
    for (const std::int64_t k : keys) ++starts[bucket(k) + 1];
    for (std::size_t b = 1; b <= n; ++b) starts[b] += starts[b - 1];
    for (std::size_t i = 0; i < n; ++i)
        order[static_cast<std::size_t>(starts[bucket(keys[i])]++)] = static_cast<int>(i);
}

}  // namespace

bool UpperCasesAsAscii(QUtf8StringView text) {
    return CasingOf(reinterpret_cast<const unsigned char *>(text.data()), text.size()) != Utf8Casing::Other;
}

bool ContainsUpperCased(QStringView text, QStringView upperNeedle, bool needleAscii, QString &scratch) {
    if (upperNeedle.isEmpty()) return true;
    // Upper-casing an ASCII text gives ASCII, so a needle with other characters
    // cannot occur in it.
    if (IsAscii(text)) return needleAscii && AsciiCellContains(text, upperNeedle);
    if (UpperCasesAsAscii(text)) return AsciiCellContains(text, upperNeedle);
    UpperCaseInto(text, scratch);
    return scratch.contains(upperNeedle);
}

FindOutcome FindNextRow(const FindRows &rows, int currentRow, int &searchStart, const QString &text,
                        bool matchCase, FindDirection direction) {
    FindOutcome outcome;
    const int count = rows.rowCount();
    if (count <= 0) return outcome;
    if (currentRow < 1 || currentRow > count) {
        currentRow = 1;
        outcome.madeRowOneCurrent = true;
    }

    // After an earlier search the current row was its result (or the user's
    // pick): start next to it. At program start, or when the start lies beyond
    // the rows, search the current row itself first.
    const bool up = direction == FindDirection::Up;
    int start = currentRow;
    if (searchStart != 0 && searchStart <= count) start = up ? currentRow - 1 : currentRow + 1;
    searchStart = start;
    if (start < 1 || start > count) return outcome;  // already at the end in that direction

    Needle needle;
    needle.matchCase = matchCase;
    needle.text = matchCase ? text : text.toUpper();
    needle.ascii = IsAscii(needle.text);
    needle.holdsNul = needle.text.contains(QChar(u'\0'));
    needle.utf8 = needle.text.toUtf8();
    needle.surrogates =
        std::any_of(needle.text.begin(), needle.text.end(), [](QChar c) { return c.isSurrogate(); });
    needle.timeCharsOnly = std::all_of(needle.text.begin(), needle.text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || c == u'-' || c == u':' || c == u' ';
    });
    const int columns = std::max(1, rows.columnCount());

    // The rows near the start are searched in the list's order, so that a
    // near match is found at once; the rest are read as their texts lie in
    // memory (a sorted list shows them scattered), and of the rows that match
    // the first in the list's order is the one found.
    const int step = up ? -1 : 1;
    std::vector<int> run, order;
    int r = start;
    for (int size = 1024; r >= 1 && r <= count; size = count) {
        run.clear();
        for (; static_cast<int>(run.size()) < size && r >= 1 && r <= count; r += step) run.push_back(r - 1);
        ReadingOrder(rows, run, order);
        std::size_t first = run.size();  // the first match in the list's order, as an index into run
        for (const int i : order) {
            const auto at = static_cast<std::size_t>(i);
            if (at < first && RowMatches(rows, run[at], columns, needle)) first = at;
        }
        if (first < run.size()) {
            outcome.foundRow = run[first] + 1;
            break;
        }
    }
    return outcome;
}

}  // namespace vc
