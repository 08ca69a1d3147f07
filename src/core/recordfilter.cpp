#include "core/recordfilter.h"

#include "core/findscan.h"

#include <QRegularExpression>
#include <algorithm>

namespace vc {

namespace {

bool IsAsciiText(QStringView s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
}

}  // namespace

RecordFilter::RecordFilter(const QString &text) {
    // Blanks: spaces (the ideographic one included), tabs and line breaks. A NUL
    // cannot be typed into a field; one pasted in is a blank too.
    static const QRegularExpression blanks(QStringLiteral("[\\s\\x{0}]+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    for (const QString &word : text.split(blanks, Qt::SkipEmptyParts)) {
        words_ << word.toUpper();
        ascii_.push_back(IsAsciiText(words_.back()));
    }
}

bool RecordFilter::matches(const FilterFields &fields) const {
    const std::array<QStringView, 6> all = fields.all();
    for (qsizetype w = 0; w < words_.size(); ++w) {
        const QString &word = words_[w];
        const bool ascii = ascii_[static_cast<std::size_t>(w)];
        const bool found = std::any_of(all.begin(), all.end(), [&](QStringView field) {
            return !field.isEmpty() && ContainsUpperCased(field, word, ascii, scratch_);
        });
        if (!found) return false;
    }
    return true;
}

void RecordFilter::wipeScratch() const {
    scratch_.fill(QChar(u'\0'));
    scratch_.clear();
}

bool RecordFilter::narrows(const RecordFilter &earlier) const {
    return std::all_of(earlier.words_.begin(), earlier.words_.end(), [&](const QString &old) {
        return std::any_of(words_.begin(), words_.end(), [&](const QString &now) { return now.contains(old); });
    });
}

}  // namespace vc
