#include "core/recordfilter.h"

#include "core/findscan.h"
#include "platform/secretmemory.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <type_traits>

namespace vc {

namespace {

bool IsAsciiText(QStringView s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Appends text upper-cased as QString::toUpper does it, in UTF-8: ASCII
// directly, the runs of other characters through QString::toUpper (case
// mapping goes character by character, so run by run it gives what the whole
// text gives). Text in UTF-8 is taken run by run alike: its other characters
// are made of bytes from 0x80 on only.
template <typename Unit, typename UpperRun>
void AppendUpperRuns(QByteArray &out, const Unit *text, qsizetype n, UpperRun upperRun) {
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i;
        while (j < n && static_cast<std::uint32_t>(text[j]) < 0x80) ++j;
        const qsizetype at = out.size();
        out.resize(at + (j - i));
        char *p = out.data() + at;
        for (qsizetype k = i; k < j; ++k) {
            const auto c = static_cast<char>(text[k]);
            *p++ = static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
        }
        if (j == n) break;
        qsizetype k = j;
        while (k < n && static_cast<std::uint32_t>(text[k]) >= 0x80) ++k;
        out += upperRun(text + j, k - j);
        i = k;
    }
}

void AppendUpperUtf8(QByteArray &out, QAnyStringView text) {
    text.visit([&out](auto view) {
        using View = decltype(view);
        if constexpr (std::is_same_v<View, QStringView>) {
            AppendUpperRuns(out, view.utf16(), view.size(), [](const char16_t *run, qsizetype n) {
                return QString::fromRawData(reinterpret_cast<const QChar *>(run), n).toUpper().toUtf8();
            });
        } else if constexpr (std::is_same_v<View, QUtf8StringView>) {
            // Mostly plain or Chinese: only the ASCII letters change.
            if (UpperCasesAsAscii(view)) {
                const qsizetype at = out.size();
                out.append(view.data(), view.size());
                for (char *p = out.data() + at, *end = out.data() + out.size(); p < end; ++p)
                    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - ('a' - 'A'));
                return;
            }
            AppendUpperRuns(
                out, reinterpret_cast<const unsigned char *>(view.data()), view.size(),
                [](const unsigned char *run, qsizetype n) {
                    return QString::fromUtf8(reinterpret_cast<const char *>(run), n).toUpper().toUtf8();
                });
        } else {
            const QString wide = view.toString();
            AppendUpperUtf8(out, QStringView(wide));
        }
    });
}

}  // namespace

void FilterTexts::clear() {
    // The records' texts, upper-cased: wiped, not only let go.
    if (bytes_.isDetached()) {
        bytes_.resize(bytes_.capacity());
        WipeMemory(bytes_.data(), static_cast<std::size_t>(bytes_.size()));
    }
    bytes_ = QByteArray();
    ends_ = {};
}

void FilterTexts::append(const FilterFields &fields) {
    for (QAnyStringView field : {fields.title, fields.account, fields.url, fields.notes, fields.type}) {
        AppendUpperUtf8(bytes_, field);
        bytes_ += '\0';
    }
    ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
}

void FilterTexts::markHits(const QByteArray &word, std::vector<char> &hits) const {
    // UTF-8 is self-synchronising: the word's bytes occur in a text's bytes
    // exactly where its characters occur in the text's characters.
    // Words are short and texts many: the word's first byte is looked for
    // (memchr runs many bytes at a time), then the rest compared.
    if (word.isEmpty()) return;
    const char *all = bytes_.constData();
    const char *const end = all + bytes_.size();
    const char first = word[0];
    const std::size_t rest = static_cast<std::size_t>(word.size()) - 1;
    const char *from = all;
    auto record = ends_.begin();
    while (from < end) {
        const auto *p =
            static_cast<const char *>(std::memchr(from, first, static_cast<std::size_t>(end - from)));
        if (!p || static_cast<std::size_t>(end - p) <= rest) break;
        if (std::memcmp(p + 1, word.constData() + 1, rest) != 0) {
            from = p + 1;
            continue;
        }
        // The record it lies in: records are looked through in order, so the
        // search for its end goes on from the last one found.
        const auto at = static_cast<std::uint32_t>(p - all);
        record = std::upper_bound(record, ends_.end(), at);
        hits[static_cast<std::size_t>(record - ends_.begin())] = 1;
        from = all + *record;  // on with the next record
    }
}

RecordFilter::RecordFilter(const QString &text) {
    // Blanks: spaces (the ideographic one included), tabs and line breaks. A NUL
    // cannot be typed into a field; one pasted in is a blank too.
    static const QRegularExpression blanks(QStringLiteral("[\\s\\x{0}]+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    for (const QString &word : text.split(blanks, Qt::SkipEmptyParts)) {
        words_ << word.toUpper();
        utf8_.push_back(words_.back().toUtf8());
        ascii_.push_back(IsAsciiText(words_.back()));
    }
}

std::vector<char> RecordFilter::passing(const FilterTexts &texts,
                                        const std::function<QStringView(int)> &passwordOf) const {
    const std::size_t count = static_cast<std::size_t>(texts.count());
    std::vector<char> pass(count, 1);
    if (words_.isEmpty()) return pass;
    // Per word, the records whose fields hold it.
    std::vector<std::vector<char>> hits(utf8_.size(), std::vector<char>(count, 0));
    for (std::size_t w = 0; w < utf8_.size(); ++w) texts.markHits(utf8_[w], hits[w]);
    QString scratch;
    for (std::size_t i = 0; i < count; ++i) {
        bool lacking = false;
        for (std::size_t w = 0; w < hits.size() && !lacking; ++w) lacking = !hits[w][i];
        if (!lacking) continue;
        if (!passwordOf) {
            pass[i] = 0;
            continue;
        }
        // The words the fields lack may lie in the password shown.
        const QStringView password = passwordOf(static_cast<int>(i));
        for (std::size_t w = 0; w < hits.size(); ++w)
            if (!hits[w][i] &&
                !ContainsUpperCased(password, words_[static_cast<qsizetype>(w)], ascii_[w], scratch)) {
                pass[i] = 0;
                break;
            }
    }
    // The upper-cased copy of a password goes.
    scratch.fill(QChar(u'\0'));
    return pass;
}

bool RecordFilter::matches(const FilterFields &fields) const {
    FilterTexts one;
    one.append(fields);
    return passing(
               one, fields.password.isEmpty() ? std::function<QStringView(int)>()
                                              : [&](int) { return fields.password; })[0] != 0;
}

}  // namespace vc
