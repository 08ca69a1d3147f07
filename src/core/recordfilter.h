#pragma once
// The record list's filter box, without widgets: which records a typed text
// lets through. The text is cut into words at blanks; a record passes when each
// word occurs in one of its fields (title, account, URL, notes, type name, and
// the password only while the list shows passwords in clear). Letter case is
// ignored the way the find dialog ignores it: both sides upper-cased
// (QString::toUpper); Chinese and other uncased text is matched as typed.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <vector>

namespace vc {

// The fields of one record that the filter looks at.
struct FilterFields {
    QStringView title, account, url, notes, type;
    QStringView password;  // empty unless passwords are shown in clear
    std::array<QStringView, 6> all() const { return {title, account, url, notes, type, password}; }
};

class RecordFilter {
public:
    RecordFilter() = default;
    explicit RecordFilter(const QString &text);

    // No words (an empty or blank text): every record passes, the list is not filtered.
    bool isEmpty() const { return words_.isEmpty(); }
    // The words, upper-cased, in the order typed.
    const QStringList &words() const { return words_; }

    bool matches(const FilterFields &fields) const;
    // Wipes the upper-cased copy of the last field matched (it may have been a password).
    void wipeScratch() const;

    // Whether every record this filter lets through also passes earlier (each
    // earlier word lies inside one of this filter's words), so that only the
    // records earlier let through need to be looked at again.
    bool narrows(const RecordFilter &earlier) const;

    friend bool operator==(const RecordFilter &a, const RecordFilter &b) { return a.words_ == b.words_; }

private:
    QStringList words_;
    std::vector<bool> ascii_;  // per word: only ASCII characters
    mutable QString scratch_;  // an upper-cased field, its allocation kept
};

}  // namespace vc
