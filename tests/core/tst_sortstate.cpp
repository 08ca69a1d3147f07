// What the 排序 entries make of the list's order: a table.

#include "core/listcolumns.h"

#include <QTest>

using namespace vc;
Q_DECLARE_METATYPE(vc::SortState)
Q_DECLARE_METATYPE(std::optional<vc::SortState>)

class TestSortState : public QObject {
    Q_OBJECT
private slots:
    void choose_data() {
        QTest::addColumn<SortState>("current");
        QTest::addColumn<int>("entry");
        QTest::addColumn<std::optional<SortState>>("next");
        // A default-built SortState stands for the order by record number; the record-number entry
        // leads back to it.
        const SortState byNumber{};
        const SortState titleUp{Column::Title, Qt::AscendingOrder};
        const SortState titleDown{Column::Title, Qt::DescendingOrder};
        const SortState urlUp{Column::Url, Qt::AscendingOrder};
        // SortEntryOf gives the entry number of a column, so the rows follow the entries' order
        // instead of fixed numbers.
        const int title = SortEntryOf(Column::Title), url = SortEntryOf(Column::Url);
        auto row = [](const char *name, SortState current, int entry, std::optional<SortState> next) {
            QTest::newRow(name) << current << entry << next;
        };
        row("a column sorts up", byNumber, url, urlUp);
        // Choosing the entry of the column already sorted flips its direction each time: Title up
        // becomes Title down, and Title down becomes Title up.
        row("the same column turns round", titleUp, title, titleDown);
        row("and back", titleDown, title, titleUp);
        // A different column always begins ascending, whatever direction the old one had.
        row("another column starts up", titleDown, url, urlUp);
        // The record-number entry gives the default state, even when that state is already
        // current.
        row("record number", titleDown, SortByRecordNumberEntry, byNumber);
        row("record number again", byNumber, SortByRecordNumberEntry, byNumber);
        row("the last column", byNumber, SortEntryOf(Column::Modified),
            SortState{Column::Modified, Qt::AscendingOrder});
        // std::nullopt means the entry changes nothing: the separator and numbers outside 0 to
        // SortEntryCount - 1 give no new state.
        row("the separator sorts nothing", titleUp, SortSeparatorEntry, std::nullopt);
        row("past the entries", titleUp, SortEntryCount, std::nullopt);
        row("below the entries", titleUp, -1, std::nullopt);
    }
    void choose() {
        QFETCH(SortState, current);
        QFETCH(int, entry);
        QFETCH(std::optional<SortState>, next);
        // An empty optional equals only another empty one, so a row expecting nullopt fails if any
        // state comes back.
        QVERIFY(ChooseSortEntry(current, entry) == next);
    }
};

QTEST_GUILESS_MAIN(TestSortState)
#include "tst_sortstate.moc"
