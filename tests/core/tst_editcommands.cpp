// Which edit commands may run, from the window's state: a table.

#include "core/editcommands.h"

#include <QTest>

using namespace vc;

class TestEditCommands : public QObject {
    Q_OBJECT
private slots:
    // Each row gives four window flags: a file open, rows listed, a row selected, a current row.
    // With no file open every command is off, even when the other three flags are set.
    void commands_data() {
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("rows");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("current");
        // find, add, edit, remove, copy list; copy type and select: -1 left as they are
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("no file") << false << false << false << false << QList<int>{0, 0, 0, 0, 0, -1, -1};
        QTest::newRow("no file, rows still listed")
            << false << true << true << true << QList<int>{0, 0, 0, 0, 0, -1, -1};
        QTest::newRow("empty file") << true << false << false << false << QList<int>{0, 1, 0, 0, 0, 0, 0};
        QTest::newRow("rows, none selected")
            << true << true << false << false << QList<int>{1, 1, 0, 0, 0, 0, 1};
        QTest::newRow("current row, not selected")
            << true << true << false << true << QList<int>{1, 1, 1, 0, 0, 0, 1};
        // Edit follows the current row, while remove and both copies follow the selection:
        // selected without a current row enables remove and the copies but not edit.
        QTest::newRow("selected, no current row")
            << true << true << true << false << QList<int>{1, 1, 0, 1, 1, 1, 1};
        QTest::newRow("selected and current")
            << true << true << true << true << QList<int>{1, 1, 1, 1, 1, 1, 1};
    }
    void commands() {
        QFETCH(bool, open);
        QFETCH(bool, rows);
        QFETCH(bool, selected);
        QFETCH(bool, current);
        QFETCH(QList<int>, expected);
        const EditCommands c = DecideEditCommands(open, rows, selected, current);
        // Folds each std::optional into the table's int scale, so one QCOMPARE checks all seven
        // values and prints a mismatch as a whole list.
        auto optional = [](const std::optional<bool> &v) { return v ? int(*v) : -1; };
        const QList<int> got{
            c.find, c.add, c.edit, c.remove, c.copyList, optional(c.copyType), optional(c.select)};
        QCOMPARE(got, expected);
    }
};

QTEST_GUILESS_MAIN(TestEditCommands)
#include "tst_editcommands.moc"
