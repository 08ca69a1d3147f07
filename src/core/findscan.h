#pragma once
// The find dialog's search over the record list, without widgets: which row the
// next "查找下一个" press finds, and where the search after it starts.
//
// Positions (the current row, the search start and the row found) count the list's
// rows from 1 in display order, 0 meaning none, as the dialog keeps them. The rows
// themselves are read through FindRows, whose rows count from 0 like a Qt model's.

#include <QAnyStringView>
#include <QString>
#include <QStringView>

namespace vc {

// The texts the list shows: column 0 is the title, columns 1 to columnCount() - 1
// the cells (account, password, URL, type, notes, creation and modification
// time). The password column must hold what is shown, so a masked password is
// searched as its asterisks.
class FindRows {
public:
    virtual ~FindRows() = default;
    virtual int rowCount() const = 0;
    virtual int columnCount() const = 0;
    virtual QString cellText(int row, int column) const = 0;  // row from 0
    // The same text, without a copy where the rows hold it (in UTF-8 or
    // UTF-16): valid until the next call with this holder. By default
    // cellText() kept in holder.
    virtual QAnyStringView cellView(int row, int column, QString &holder) const {
        holder = cellText(row, column);
        return holder;
    }
    // Whether the cell shows a time's text, made of digits, "-", ":" and
    // blanks only, so that a search text with any other character need not
    // look at it. By default no cell does.
    virtual bool isTimeText(int /*row*/, int /*column*/) const { return false; }
    // A number that orders the rows as their texts lie in memory, so that a
    // long search reads them in that order, whatever order the list shows
    // them in. By default the row itself.
    virtual int readingKey(int row) const { return row; }
};

enum class FindDirection { Up, Down };

struct FindOutcome {
    int foundRow = 0;                // from 1; 0 when nothing was found
    bool madeRowOneCurrent = false;  // the list had no current row: row 1 is to be made current
                                     // whether or not a row was found
};

// Whether upperNeedle (upper-cased by QString::toUpper) occurs in text once that is
// upper-cased the same way, as the search compares without matchCase; needleAscii
// tells that the needle holds only ASCII characters. scratch keeps an allocation
// from call to call. The filter box compares this way too.
bool ContainsUpperCased(QStringView text, QStringView upperNeedle, bool needleAscii, QString &scratch);

// Whether upper-casing the UTF-8 text changes none but its ASCII letters (it
// holds ASCII and caseless characters, Chinese ones among them, only).
bool UpperCasesAsAscii(QUtf8StringView text);

// One press of "查找下一个". currentRow is the list's current row (0 for none);
// searchStart is the dialog's search start, read and updated. A row matches when
// text occurs in its cells joined by NUL characters; without matchCase both sides
// are upper-cased first (QString::toUpper). There is no wrapping around the ends.
// With no rows nothing is searched and searchStart stays: the caller reports the
// empty list before it gets here.

FindOutcome FindNextRow(const FindRows &rows, int currentRow, int &searchStart, const QString &text,
                        bool matchCase, FindDirection direction);

}  // namespace vc
