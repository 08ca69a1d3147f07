#pragma once
// The record list's filter box, without widgets: which records a typed text
// lets through. The text is cut into words at blanks; a record passes when each
// word occurs in one of its fields (title, account, URL, notes, type name, and
// the password only while the list shows passwords in clear). Letter case is
// ignored the way the find dialog ignores it: both sides upper-cased
// (QString::toUpper); Chinese and other uncased text is matched as typed.
//
// For a list of many records the fields are prepared once (FilterTexts): upper-
// cased into one UTF-8 buffer, where each word is one byte search over every
// record. Passwords are never kept there: they are looked at, in clear, only
// while the filter runs.

#include <QAnyStringView>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <vector>

namespace vc {

// The fields of one record that the filter looks at.
struct FilterFields {
    QAnyStringView title, account, url, notes, type;
    QStringView password;  // empty unless passwords are shown in clear
};

// The prepared fields of records 0, 1, 2, ...: each field upper-cased and in
// UTF-8, followed by a NUL (which no word holds, so that no word matches
// across two fields). The passwords are not among them.
class FilterTexts {
public:
    void clear();
    int count() const { return static_cast<int>(ends_.size()); }
    bool isEmpty() const { return ends_.empty(); }
    // Adds the next record's fields (its password is left out).
    void append(const FilterFields &fields);
    // Sets hits[i] for every record i whose fields hold the word (upper-cased UTF-8).
    void markHits(const QByteArray &word, std::vector<char> &hits) const;

private:
    QByteArray bytes_;
    std::vector<std::uint32_t> ends_;  // where each record's text ends in bytes_
};

class RecordFilter {
public:
    RecordFilter() = default;
    explicit RecordFilter(const QString &text);

    // No words (an empty or blank text): every record passes, the list is not filtered.
    bool isEmpty() const { return words_.isEmpty(); }
    // The words, upper-cased, in the order typed.
    const QStringList &words() const { return words_; }

    // Which of the prepared records pass (1) or not (0). passwordOf, when
    // given (passwords shown), gives record i's password in clear; it is asked
    // only for records whose fields lack a word, and its view is used before
    // the next call.
    std::vector<char> passing(const FilterTexts &texts,
                              const std::function<QStringView(int record)> &passwordOf = {}) const;
    // The same for one record.
    bool matches(const FilterFields &fields) const;

    friend bool operator==(const RecordFilter &a, const RecordFilter &b) { return a.words_ == b.words_; }

private:
    QStringList words_;
    std::vector<QByteArray> utf8_;  // the words in UTF-8
    std::vector<bool> ascii_;       // per word: only ASCII characters
};

}  // namespace vc
