// The record list's operations that the main window and its dialogs share,
// driven through the dialog tests' stand-in window.

#include "core/session.h"
#include "fakehost.h"

#include <QItemSelectionModel>
#include <QTest>

using namespace vc;
using namespace vc::test;

// Checks the row operations that the main window and its dialogs share, using FakeHost and
// reaching into its model and list directly where a test needs to. Each test builds its own
// FakeHost and fills it before reading rows back by row, record number or key. The find test also
// sets the global g_FindOpen and clears it again at the end, so any test that runs after it sees
// find closed.
class TestRecordListHost : public QObject {
    Q_OBJECT

private slots:
    void rowsKeepTheirRecordsWhenSorted() {
        FakeHost host;
        host.addTitled({"a", "b", "c"});
        // Sorting by title descending gives c, b, a, so row 0 holds record 3 and row 2 holds
        // record 1; the lookups below must follow the records rather than the insertion order.
        host.model.sortByColumn(Column::Title, Qt::DescendingOrder);
        QCOMPARE(host.rowCount(), 3);
        QCOMPARE(host.cellText(0, Column::Title), QStringLiteral("c"));
        QCOMPARE(host.recordNumber(0), 3);
        QCOMPARE(host.rowKey(0), QStringLiteral("key_3"));
        QCOMPARE(GetKeyNumber(host.rowKey(2)), 1);
        QCOMPARE(host.rowOfRecord(1), 2);
        // Record 4 has no row, so the lookup gives -1.
        QCOMPARE(host.rowOfRecord(4), -1);
        QCOMPARE(host.storedPassword(0), SubstitutePassword(QStringLiteral("c-pw"), true));
        // Deleting record 2 puts the "del" key on its row (row 1, "b") and moves record 3's key
        // down to key_2, while the row order stays the same.
        host.model.renumberAfterDelete(2);
        QCOMPARE(host.rowKey(1), QStringLiteral("del"));
        QCOMPARE(host.rowKey(0), QStringLiteral("key_2"));
    }

    void editingARowKeepsItsCreationTime() {
        FakeHost host;
        PasswordRecord first = MakeRecord(QStringLiteral("old"));
        TextToFileTime(QStringLiteral("2001-02-03 04:05:06"), first.Created);
        host.AddRecordItem(1, first);
        const QString created = host.cellText(0, Column::Created);
        QCOMPARE(created, QStringLiteral("2001-02-03 04:05:06"));
        PasswordRecord edited = MakeRecord(QStringLiteral("new"));
        // Passing true keeps the row's old creation time; the later call without it takes the
        // edited record's own Created value.
        host.FillRecordItem(0, edited, true);
        QCOMPARE(host.cellText(0, Column::Title), QStringLiteral("new"));
        QCOMPARE(host.cellText(0, Column::Created), created);
        QCOMPARE(host.cellText(0, Column::Modified), FileTimeToText(edited.Modified));
        host.FillRecordItem(0, edited);
        QCOMPARE(host.cellText(0, Column::Created), FileTimeToText(edited.Created));
    }

    void currentRowAndSelection() {
        FakeHost host;
        host.addTitled({"a", "b", "c", "d"});
        QCOMPARE(host.currentRow(), -1);
        QVERIFY(!host.anyRowSelected());
        QItemSelectionModel *s = host.list.selectionModel();
        // Marks rows 0 and 2 without making either one current, so the current row is still -1.
        for (int r : {0, 2})
            s->select(host.model.index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

        host.setCurrentRow(2);  // the marks stay as they are
        QCOMPARE(host.currentRow(), 2);
        QVERIFY(host.isRowSelected(0) && !host.isRowSelected(1) && host.isRowSelected(2));

        host.ClearSelectedItem();  // only the current row loses its mark
        QCOMPARE(host.currentRow(), -1);
        QVERIFY(host.isRowSelected(0) && !host.isRowSelected(2));
        QCOMPARE(host.GetSelectedCount(), 1);

        // Clears the earlier marks, so row 3 ends up as both the only selected row and the current
        // row.
        host.selectOnlyRow(3);
        QCOMPARE(host.currentRow(), 3);
        QCOMPARE(host.GetSelectedCount(), 1);
        QVERIFY(host.isRowSelected(3));

        host.clearCurrentRow();
        QCOMPARE(host.currentRow(), -1);
        QVERIFY(host.isRowSelected(3));

        host.selectOnlyRow(4);  // no such row: nothing stays selected
        QVERIFY(!host.anyRowSelected());
    }

    void findHighlightOnlyWhileFindIsOpen() {
        FakeHost host;
        host.addTitled({"a", "b"});
        // While find is closed, the highlight stays off.
        host.HighlightFindItem(2);
        QCOMPARE(host.model.highlightRow(), -1);
        g_FindOpen = true;
        // Once find is open, the argument 2 highlights row 1.
        host.HighlightFindItem(2);
        QCOMPARE(host.model.highlightRow(), 1);
        host.HighlightFindItem(3);  // names no row: the highlight goes
        QCOMPARE(host.model.highlightRow(), -1);
        host.HighlightFindItem(1);
        // Refreshing the status panels removes the find highlight.
        host.UpdateStatusPanels3();
        QCOMPARE(host.model.highlightRow(), -1);
        // Cleared so that later tests start with find closed.
        g_FindOpen = false;
    }
};

QTEST_MAIN(TestRecordListHost)
#include "tst_recordlisthost.moc"
