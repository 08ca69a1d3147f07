/*
 * Checks FindNextRow, which walks a FindRows source up or down from the current row, without
 * wrapping, for the first row whose cells contain a text. It also rewrites a caller-held start
 * value that tells a first search from a repeated one. The TableRows fake serves cells split from
 * "a|b|c" strings by 0-based index, while found rows count from 1, and can hand cells over as
 * UTF-8 views. Small subclasses add reading keys or time-text cells. Table rows pin down the start
 * rules, chained presses follow the dialog, and randomized and exhaustive cases compare each match
 * with LiteralMatch, the joined-text reference.
 */
#include "core/findscan.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QTest>
#include <vector>

using namespace vc;

namespace {

// Rows written as "title|account|password|..."; every row has as many cells as
// the widest one. Cells in UTF-8, when asked, are handed over in UTF-8 as the
// record list hands over its plain texts (a text with surrogates stays UTF-16).
class TableRows : public FindRows {
public:
    // When set, cellView hands surrogate-free texts over as UTF-8 views, so the scan's UTF-8 path
    // gets the same checks as its UTF-16 one.
    bool utf8 = false;
    // The column count becomes the widest row's cell count: "a|b" and "c|d|e" give 3, and the
    // first row's third cell then reads as empty.
    explicit TableRows(const QStringList &rows) {
        for (const QString &r : rows) {
            cells_.push_back(r.split(u'|'));
            columns_ = std::max(columns_, static_cast<int>(cells_.back().size()));
        }
    }
    explicit TableRows(std::vector<QStringList> rows) : cells_(std::move(rows)) {
        for (const QStringList &r : cells_) columns_ = std::max(columns_, static_cast<int>(r.size()));
    }
    int rowCount() const override { return static_cast<int>(cells_.size()); }
    int columnCount() const override { return columns_; }
    QString cellText(int row, int column) const override {
        const QStringList &r = cells_[static_cast<std::size_t>(row)];
        // Cells past a short row's end read as an empty QString instead of indexing out of range.
        return column < r.size() ? r[column] : QString();
    }
    // holder keeps the UTF-16 text alive for a UTF-16 view. UTF-8 bytes live in bytes_, which the
    // next call overwrites, so each view holds only until the next cellView call on the same
    // object.
    QAnyStringView cellView(int row, int column, QString &holder) const override {
        holder = cellText(row, column);
        // A text with any surrogate half stays UTF-16, so characters outside the basic plane, such
        // as the emoji piece below, reach the scan in UTF-16.
        if (!utf8 || std::any_of(holder.begin(), holder.end(), [](QChar c) { return c.isSurrogate(); }))
            return holder;
        bytes_ = holder.toUtf8();
        return QUtf8StringView(bytes_);
    }

private:
    // Mutable because cellView is const yet must own the bytes its UTF-8 view points into.
    mutable QByteArray bytes_;
    std::vector<QStringList> cells_;
    int columns_ = 0;
};

// Eight rows of eight cells; rows 2 and 5 hold "hit" in their notes.
QStringList EightRows(std::initializer_list<int> hits = {2, 5}) {
    QStringList rows;
    for (int r = 1; r <= 8; ++r) {
        const QString notes =
            std::find(hits.begin(), hits.end(), r) != hits.end() ? QStringLiteral("a hit") : QString();
        // Eight cells per row: title, account, masked password, link, Chinese text, notes (column
        // 5), a date-time and a trailing empty cell. arg(r) fills every %1, then arg(notes) fills
        // %2.
        rows << QStringLiteral("title%1|acc%1|****|http://x/%1|其它密码|%2|2013-02-23 09:05:07|")
                    .arg(r)
                    .arg(notes);
    }
    return rows;
}

// The row's search text as the dialog describes it: the cells joined by NUL
// characters, upper-cased unless the case must match.
bool LiteralMatch(const QStringList &cells, const QString &text, bool matchCase) {
    // Joining with NUL keeps a match from crossing cells unless the text itself holds a NUL.
    // Upper-casing both sides with toUpper maps "Straße" to "STRASSE".
    const QString joined = cells.join(QChar(u'\0'));
    return matchCase ? joined.contains(text) : joined.toUpper().contains(text.toUpper());
}

}  // namespace

class TestFindScan : public QObject {
    Q_OBJECT

    // The cells handed over in UTF-16, and in UTF-8.
    static void cellForms() {
        QTest::addColumn<bool>("utf8");
        QTest::newRow("UTF-16 cells") << false;
        QTest::newRow("UTF-8 cells") << true;
    }
private slots:
    void press_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("startBefore");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("found");
        QTest::addColumn<int>("startAfter");
        QTest::addColumn<bool>("madeRowOneCurrent");

        const QStringList eight = EightRows();
        const QString hit = QStringLiteral("hit");
        // startBefore 0 marks a first search, which begins at the current row itself; afterwards
        // start holds the row the search began at. Current 2 with start 0 finds row 2 and leaves
        // start 2.
        QTest::newRow("first search finds the current row itself")
            << eight << 2 << 0 << hit << false << false << 2 << 2 << false;
        // A nonzero start within the rows moves the search next to the current row. Going down
        // from 2 begins at row 3, passes row 2's own hit and finds 5, and start becomes 3, not the
        // found row.
        QTest::newRow("later search starts next to the current row")
            << eight << 2 << 1 << hit << false << false << 5 << 3 << false;
        QTest::newRow("no further match down") << eight << 5 << 3 << hit << false << false << 0 << 6 << false;
        // start may leave the rows: down from row 8 it becomes 9. A start beyond rowCount, like 9
        // here or 12 after deletions, is read as a first search again.
        QTest::newRow("down from the last row: start goes beyond")
            << eight << 8 << 3 << hit << false << false << 0 << 9 << false;
        QTest::newRow("start beyond the rows: the current row itself")
            << EightRows({8}) << 8 << 9 << hit << false << false << 8 << 8 << false;
        // Going up, start becomes current minus one, so from row 1 it is 0 and row 1's hit goes
        // unsearched. The next press, with start 0, searches row 1 itself.
        QTest::newRow("up from row 1: start becomes 0")
            << EightRows({1}) << 1 << 1 << hit << false << true << 0 << 0 << false;
        QTest::newRow("start 0: up searches row 1 itself")
            << EightRows({1}) << 1 << 0 << hit << false << true << 1 << 1 << false;
        QTest::newRow("up finds the nearest match above")
            << eight << 7 << 3 << hit << false << true << 5 << 6 << false;
        QTest::newRow("up does not wrap")
            << EightRows({5}) << 4 << 2 << hit << false << true << 0 << 3 << false;
        QTest::newRow("down does not wrap")
            << EightRows({2}) << 3 << 1 << hit << false << false << 0 << 4 << false;
        QTest::newRow("start beyond the rows after deletions")
            << eight << 2 << 12 << hit << false << false << 2 << 2 << false;
        // With current 0, row 1 is made current first (madeRowOneCurrent) and the usual start rule
        // follows. Start 3 therefore begins at row 2 and misses row 1's hit.
        QTest::newRow("no current row, start 0: row 1 first")
            << EightRows({1}) << 0 << 0 << hit << false << false << 1 << 1 << true;
        QTest::newRow("no current row, start beyond: row 1 first")
            << EightRows({1}) << 0 << 20 << hit << false << false << 1 << 1 << true;
        QTest::newRow("no current row, earlier start: row 2 first")
            << EightRows({1}) << 0 << 3 << hit << false << false << 0 << 2 << true;
        QTest::newRow("no current row, nothing found")
            << eight << 0 << 0 << QStringLiteral("nowhere") << false << false << 0 << 1 << true;

        const QStringList account = {QStringLiteral("t|ADMIN|***"), QStringLiteral("t|guest|***")};
        // Without match case both sides are upper-cased, so "admin" finds ADMIN in row 1 and
        // "GUEST" finds guest in row 2; with match case only the exact case matches.
        QTest::newRow("lower case finds upper case")
            << account << 1 << 0 << QStringLiteral("admin") << false << false << 1 << 1 << false;
        QTest::newRow("match case does not")
            << account << 1 << 0 << QStringLiteral("admin") << true << false << 0 << 1 << false;
        QTest::newRow("upper case finds lower case")
            << account << 1 << 0 << QStringLiteral("GUEST") << false << false << 2 << 1 << false;
        QTest::newRow("match case finds the same case")
            << account << 1 << 0 << QStringLiteral("ADMIN") << true << false << 1 << 1 << false;

        const QStringList unicode = {QStringLiteral("Straße|x"), QStringLiteral("café|x"),
                                     QStringLiteral("ıstanbul|x")};
        // Folding follows QString::toUpper: ß gives SS, é gives É and dotless ı gives I, so "ist"
        // finds "ıstanbul".
        QTest::newRow("ß upper-cases to SS")
            << unicode << 1 << 0 << QStringLiteral("STRASSE") << false << false << 1 << 1 << false;
        QTest::newRow("accented letters fold")
            << unicode << 1 << 0 << QStringLiteral("CAFÉ") << false << false << 2 << 1 << false;
        QTest::newRow("dotless i upper-cases to I")
            << unicode << 1 << 0 << QStringLiteral("ist") << false << false << 3 << 1 << false;
        QTest::newRow("Chinese text") << QStringList{QStringLiteral("a|b"), QStringLiteral("银行|工商")} << 1
                                      << 0 << QStringLiteral("工商") << false << false << 2 << 1 << false;

        const QStringList cells = {QStringLiteral("ab|cd"), QStringLiteral("x|bc")};
        // Row 1 joins to "ab", NUL, "cd", which holds no "bc", so the search goes on to row 2,
        // whose single cell does.
        QTest::newRow("never across two cells")
            << cells << 1 << 0 << QStringLiteral("bc") << false << false << 2 << 1 << false;
        // A NUL in the search text stands for a cell boundary: upper-cased, "ab", NUL, "C" spans
        // cells 1 and 2 of row 1.
        QTest::newRow("a NUL in the text matches the cell boundary")
            << cells << 1 << 0 << QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("C") << false << false
            << 1 << 1 << false;
        QTest::newRow("a NUL across three cells")
            << QStringList{QStringLiteral("a|b|c|d")} << 1 << 0
            << QStringLiteral("A") + QChar(u'\0') + QStringLiteral("B") + QChar(u'\0') + QStringLiteral("C")
            << false << false << 1 << 1 << false;

        const QStringList masked = {QStringLiteral("t|a|"), QStringLiteral("t|a|******"),
                                    QStringLiteral("t|a|secret")};
        // The fake's cells hold the asterisks themselves. So "*" finds row 2, SECRET finds row 3
        // case-insensitively, and row 1's empty cell matches neither.
        QTest::newRow("hidden password is searched as asterisks")
            << masked << 1 << 0 << QStringLiteral("*") << false << false << 2 << 1 << false;
        QTest::newRow("a shown password is searched as text")
            << masked << 1 << 0 << QStringLiteral("SECRET") << false << false << 3 << 1 << false;
        // An empty text matches at once, so the search stops at its first row: row 4 itself, since
        // start is 0.
        QTest::newRow("an empty text matches the first row searched")
            << eight << 4 << 0 << QString() << false << true << 4 << 4 << false;
    }
    void press() {
        QFETCH(QStringList, rows);
        QFETCH(int, current);
        QFETCH(int, startBefore);
        QFETCH(QString, text);
        QFETCH(bool, matchCase);
        QFETCH(bool, up);
        QFETCH(int, found);
        QFETCH(int, startAfter);
        QFETCH(bool, madeRowOneCurrent);
        // start is both input and output: the call rewrites it, and the table checks its new
        // value.
        int start = startBefore;
        const FindOutcome outcome = FindNextRow(TableRows(rows), current, start, text, matchCase,
                                                up ? FindDirection::Up : FindDirection::Down);
        QCOMPARE(outcome.foundRow, found);
        QCOMPARE(start, startAfter);
        QCOMPARE(outcome.madeRowOneCurrent, madeRowOneCurrent);
    }

    // Presses as the dialog makes them: a found row becomes the current row.
    void eightRowsTwoMatches() {
        const TableRows rows(EightRows());
        // Trace: start 0 searches from row 1 and finds 2 (start 1). Then start moves to 3 and
        // finds 5. Then start 6 finds nothing twice, and current stays 5 because a miss is not
        // made current.
        int start = 0, current = 1;
        QList<int> found;
        for (int press = 0; press < 4; ++press) {
            const int r =
                FindNextRow(rows, current, start, QStringLiteral("HIT"), false, FindDirection::Down).foundRow;
            found << r;
            if (r) current = r;
        }
        QCOMPARE(found, (QList<int>{2, 5, 0, 0}));
        // Back up from row 5: row 2, then nothing, then nothing again.
        found.clear();
        // Start 6 lies within the rows, so going up begins at row 4 and finds 2; after that, start
        // 1 searches row 1 alone, twice.
        for (int press = 0; press < 3; ++press) {
            const int r =
                FindNextRow(rows, current, start, QStringLiteral("hit"), false, FindDirection::Up).foundRow;
            found << r;
            if (r) current = r;
        }
        QCOMPARE(found, (QList<int>{2, 0, 0}));
    }

    // Rows are read in the order of their reading keys, however these lie;
    // the row found is still the first match in the list's order, both ways,
    // within the first rows searched and beyond them.
    void readingOrderKeepsTheFirstMatch_data() {
        QTest::addColumn<QString>("keys");
        QTest::newRow("as listed") << QStringLiteral("row");
        QTest::newRow("reversed") << QStringLiteral("reversed");
        QTest::newRow("shuffled") << QStringLiteral("shuffled");
        QTest::newRow("all alike") << QStringLiteral("alike");
        QTest::newRow("far apart and negative") << QStringLiteral("far");
    }
    void readingOrderKeepsTheFirstMatch() {
        QFETCH(QString, keys);
        // readingKey gives each 0-based row a key the scan may read rows by; no order of keys,
        // repeats included, may change which row is reported.
        class KeyedRows : public TableRows {
        public:
            using TableRows::TableRows;
            std::vector<int> keys;
            int readingKey(int row) const override { return keys[static_cast<std::size_t>(row)]; }
        };
        constexpr int Count = 5000;
        // The hits are 0-based indexes 3, 700, 1500, 2100 and 4999, that is rows 4, 701, 1501,
        // 2101 and 5000 as FindNextRow counts them.
        const std::vector<int> hits = {3, 700, 1500, 2100, 4999};
        QStringList texts;
        for (int r = 0; r < Count; ++r)
            texts << (std::find(hits.begin(), hits.end(), r) != hits.end() ? QStringLiteral("x|hit")
                                                                           : QStringLiteral("x|miss"));
        KeyedRows rows(texts);
        // A fixed seed makes the shuffled keys the same on every run; bounded(Count) may repeat a
        // key.
        QRandomGenerator random(7);
        for (int r = 0; r < Count; ++r) {
            if (keys == u"row")
                rows.keys.push_back(r);
            else if (keys == u"reversed")
                rows.keys.push_back(Count - r);
            else if (keys == u"alike")
                rows.keys.push_back(42);
            else if (keys == u"far")
                rows.keys.push_back((r % 7 - 3) * 300000000 + r);
            else
                rows.keys.push_back(static_cast<int>(random.bounded(Count)));
        }
        // Currents run 1, 98, … 4948 in steps of 97. The expected row comes from walking the list
        // one row at a time from current's neighbour, in list order, which the scan must match
        // whatever the keys say.
        for (int current = 1; current <= Count; current += 97) {
            for (const FindDirection direction : {FindDirection::Down, FindDirection::Up}) {
                int expected = 0;
                if (direction == FindDirection::Down) {
                    for (int r = current + 1; r <= Count && !expected; ++r)
                        if (std::find(hits.begin(), hits.end(), r - 1) != hits.end()) expected = r;
                } else {
                    for (int r = current - 1; r >= 1 && !expected; --r)
                        if (std::find(hits.begin(), hits.end(), r - 1) != hits.end()) expected = r;
                }
                int start = current;  // after an earlier search: the search starts next to the current row
                QCOMPARE(FindNextRow(rows, current, start, QStringLiteral("HIT"), false, direction).foundRow,
                         expected);
            }
        }
    }

    void emptyListSearchesNothing() {
        // On an empty list a start of 3 stays 3, no row is made current and nothing is found.
        int start = 3;
        const FindOutcome outcome =
            FindNextRow(TableRows(QStringList{}), 0, start, QStringLiteral("x"), false, FindDirection::Down);
        QCOMPARE(outcome.foundRow, 0);
        QVERIFY(!outcome.madeRowOneCurrent);
        QCOMPARE(start, 3);
    }

    // The scan matches cell by cell; it must agree with the joined text on every
    // row, including letters whose upper case is longer or plain ASCII, and search
    // texts that hold NUL characters.
    void agreesWithTheJoinedRowText_data() { cellForms(); }
    void agreesWithTheJoinedRowText() {
        QFETCH(bool, utf8);
        const QStringList pieces = {QStringLiteral("a"),  QStringLiteral("B"),  QStringLiteral("ss"),
                                    QStringLiteral("ß"),  QStringLiteral("ı"),  QStringLiteral("I"),
                                    QStringLiteral("ﬁ"),  QStringLiteral("FI"), QStringLiteral("é"),
                                    QStringLiteral("中"), QStringLiteral("😀"),  QStringLiteral("*"),
                                    QString(QChar(u'\0'))};
        // A fixed seed keeps the 4000 random rounds the same on every run, so a failure can be
        // reproduced.
        QRandomGenerator random(20240610);
        // Picks 0 to maxPieces pieces. With allowNul false the bound leaves out the last piece,
        // the NUL, so cells never hold one while search texts may.
        auto randomText = [&](int maxPieces, bool allowNul) {
            QString s;
            const int n = static_cast<int>(random.bounded(maxPieces + 1));
            for (int i = 0; i < n; ++i) {
                const QString &p =
                    pieces[static_cast<int>(random.bounded(pieces.size() - (allowNul ? 0 : 1)))];
                s += p;
            }
            return s;
        };
        for (int round = 0; round < 4000; ++round) {
            QStringList cells;
            // One row of 1 to 4 cells, searched from current 1 with start 0, so only that row is
            // tried; found is 1 exactly when the reference matches.
            const int columns = 1 + static_cast<int>(random.bounded(4));
            for (int c = 0; c < columns; ++c) cells << randomText(4, false);
            const QString text = randomText(3, true);
            const bool matchCase = random.bounded(2) == 0;
            int start = 0;
            TableRows rows(std::vector<QStringList>{cells});
            rows.utf8 = utf8;
            const int found = FindNextRow(rows, 1, start, text, matchCase, FindDirection::Down).foundRow;
            if ((found == 1) != LiteralMatch(cells, text, matchCase))
                QFAIL(qPrintable(QStringLiteral("cells %1, text %2, match case %3")
                                     .arg(cells.join(u'|'), text, matchCase ? u"yes" : u"no")));
        }
    }

    // Cells the rows call time texts are passed over by texts a time cannot
    // hold, and searched by the others; other cells of that column are
    // searched whatever the text.
    void timeCellsAreSearchedForTimeTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("found");
        // Row 1's time cell holds "2013-02-23 09:05:07", so a date, a date with a time, and a
        // single digit all find it.
        QTest::newRow("date") << QStringLiteral("2013-02-23") << 1;
        QTest::newRow("across date and time") << QStringLiteral("23 09:05") << 1;
        QTest::newRow("a digit") << QStringLiteral("7") << 1;
        // The text holds a letter and matches nothing, in the time cell or in the joined row.
        QTest::newRow("time and a letter") << QStringLiteral("09:05:07 x") << 0;
        // Row 2's column 6 is not a time cell, so its Chinese text and its time part are searched
        // as plain text.
        QTest::newRow("an imported row's text") << QStringLiteral("昨天") << 2;
        QTest::newRow("its time part") << QStringLiteral("10:00") << 2;
        QTest::newRow("notes") << QStringLiteral("HIT") << 3;
    }
    void timeCellsAreSearchedForTimeTexts() {
        QFETCH(QString, text);
        QFETCH(int, found);
        class TimedRows : public TableRows {
        public:
            using TableRows::TableRows;
            // Row index 1 (the second row, "昨天 10:00") is not a time text, while column 6 of every
            // other row is, even where empty.
            bool isTimeText(int row, int column) const override { return column == 6 && row != 1; }
        };
        const TimedRows rows(QStringList{QStringLiteral("a|||||x|2013-02-23 09:05:07"),
                                         QStringLiteral("b|||||x|昨天 10:00"),
                                         QStringLiteral("c|||||a hit|")});
        int start = 0;
        QCOMPARE(FindNextRow(rows, 1, start, text, false, FindDirection::Down).foundRow, found);
    }

    // Cells of Chinese text are searched without upper-casing them; every
    // character of the basic plane, in a cell beside ASCII letters and
    // searched for in its upper, lower and own case, agrees with the joined
    // text upper-cased.
    void everyCharacterAgreesWithTheJoinedRowText_data() { cellForms(); }
    void everyCharacterAgreesWithTheJoinedRowText() {
        QFETCH(bool, utf8);
        // Runs over U+0080 to U+FFFF, skipping surrogate halves, which cannot stand alone as
        // characters.
        for (char32_t u = 0x80; u <= 0xFFFF; ++u) {
            if (QChar::isSurrogate(u)) continue;
            const QString c(QChar(static_cast<char16_t>(u)));
            // Each character sits between "a" and "中b", with a second cell "z" to give a boundary.
            // The last text, "A" plus the upper case, checks a match that starts in the ASCII
            // before the character.
            const QStringList cells = {QStringLiteral("a") + c + QStringLiteral("中b"), QStringLiteral("z")};
            TableRows rows(std::vector<QStringList>{cells});
            rows.utf8 = utf8;
            for (const QString &text : {c.toUpper(), c.toLower(), c, QStringLiteral("A") + c.toUpper()}) {
                int start = 0;
                const bool found =
                    FindNextRow(rows, 1, start, text, false, FindDirection::Down).foundRow == 1;
                if (found != LiteralMatch(cells, text, false))
                    QFAIL(qPrintable(
                        QStringLiteral("U+%1, text %2").arg(static_cast<uint>(u), 4, 16).arg(text)));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestFindScan)
#include "tst_findscan.moc"
