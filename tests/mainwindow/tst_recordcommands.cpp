// The record commands in the window: add and edit open the editor, delete in
// one pass, copy, select, the popup and the list's mouse, keyboard and focus.

#include "core/session.h"
#include "core/settings.h"
#include "files.h"
#include "guitest.h"
#include "keyfilefixture.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"
#include "mainwindow/recordlistview.h"
#include "platform/fileio.h"
#include "windowfixture.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTreeView>

using namespace vc;
using namespace vc::test;

// Drives a frm_Main window through its record commands and checks the list model, the selection,
// the status panels, the clipboard and the bytes of the key file on disk. Each test opens a
// freshly written key file, acts through menus, toolbar, mouse or keyboard, and compares what the
// view shows with what fileTitles reads back from the file. keysMatchTheFile ties the two together
// through the window's record numbers. init and cleanup call the fixture's setUp and tearDown
// around every test, and the fixture's messages object queues answers for message boxes and
// records each box shown.
class TestRecordCommands : public QObject, WindowFixture<frm_Main> {
    Q_OBJECT
    QString path;
    // Counts the opens in a test so that each open writes a new file name (records1.qlt,
    // records2.qlt, and so on).
    int files = 0;

    QTreeView *list() const { return w->list(); }
    RecordListModel *model() const { return w->listModel(); }
    // Titles in view order, which follows the current sort, unlike fileTitles, which follows file
    // order.
    QStringList titles() const {
        QStringList out;
        for (int r = 0; r < model()->rowCount(); ++r) out << model()->cellText(r, Column::Title);
        return out;
    }
    // The titles of the key file's records, in file order.
    QStringList fileTitles() const {
        StoreHost read;
        QString key;
        // A one-item marker list makes an unreadable file fail comparisons, including the
        // expectation of no records after deleting everything.
        if (ReadKeyFile(path, read, key) != StoreCode::Ok) return {QStringLiteral("unreadable")};
        return read.titles();
    }
    void open(const QList<FixtureRecord> &records) {
        // Incrementing before formatting makes the first name records1.qlt, and path keeps the
        // latest file for fileTitles and ReadFile.
        path = folders.path(QStringLiteral("records%1.qlt").arg(++files));
        // A failed QVERIFY here returns only from this helper, not from the calling test.
        QVERIFY(MakeKeyFile(path, records));
        QVERIFY(w->ShellOpenKeyFile(path));
    }
    // The Select and Rows flags add each whole row to the existing selection without moving the
    // current index, and an empty list selects nothing.
    void select(const QList<int> &rows) {
        for (int r : rows)
            list()->selectionModel()->select(model()->index(r, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Every row's key names the file's record with the row's title, and the
    // keys run from 1 without gaps.
    void keysMatchTheFile() {
        const QStringList inFile = fileTitles();
        QCOMPARE(model()->rowCount(), inFile.size());
        QList<int> keys;
        for (int r = 0; r < model()->rowCount(); ++r) {
            keys << w->recordNumber(r);
            // Record numbers are 1-based, so a row keyed 3 must show the title at index 2 of the
            // file's list.
            QCOMPARE(model()->cellText(r, Column::Title), inFile.value(w->recordNumber(r) - 1));
        }
        // After sorting, the keys must be exactly 1..n: keys 3,1,2 pass, while 1,2,4 or a
        // duplicate fail.
        std::sort(keys.begin(), keys.end());
        for (int i = 0; i < keys.size(); ++i) QCOMPARE(keys[i], i + 1);
    }
    void deleteAnswering(QMessageBox::StandardButton answer) {
        // The answer is queued before the trigger so that the confirmation box the delete shows
        // takes it.
        messages->answers << answer;
        w->menus().mnuDelPwd->trigger();
    }
    // The centre of the row's column-1 cell, in viewport coordinates, as a point inside the row
    // for mouse events.
    QPoint rowCentre(int row) const { return list()->visualRect(model()->index(row, 1)).center(); }
    // Five pixels above the viewport's bottom edge, used as a spot with no row under it in the
    // three-row tests.
    QPoint emptySpace() const { return QPoint(10, list()->viewport()->height() - 5); }

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void deleteRowsOfAListSortedByTitle() {
        open(Titled({"d", "b", "e", "a", "c"}));
        w->mnuSortKey_Click(SortEntryOf(Column::Account));
        w->mnuSortKey_Click(SortEntryOf(Column::Title));  // by title, ascending
        QCOMPARE(titles(), QStringList({"a", "b", "c", "d", "e"}));
        // The file holds d,b,e,a,c while the view shows a,b,c,d,e, so view rows 1 and 3 are b and
        // d, at file positions 2 and 1.
        select({1, 3});
        // The current row is put on d, a row being deleted, and NoUpdate leaves the selection as
        // it is.
        list()->selectionModel()->setCurrentIndex(model()->index(3, 0), QItemSelectionModel::NoUpdate);
        deleteAnswering(QMessageBox::Yes);

        QCOMPARE(messages->messages.size(), 1);
        QCOMPARE(messages->messages[0].text, QStringLiteral("确认删除?"));
        QCOMPARE(messages->messages[0].icon, MessageIcon::Warning);
        QCOMPARE(messages->messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
        // The file keeps the survivors in their old relative order (e,a,c), while the view stays
        // sorted.
        QCOMPARE(fileTitles(), QStringList({"e", "a", "c"}));
        QCOMPARE(titles(), QStringList({"a", "c", "e"}));
        keysMatchTheFile();
        QCOMPARE(w->currentRow(), -1);
        QVERIFY(!w->anyRowSelected());
        QCOMPARE(w->statusPanel(1)->text(), QStringLiteral("共有记录: 3"));
        QVERIFY(!w->toolbarButton(tbDelPwd)->isEnabled());
    }

    void deleteKeepsTheRowsInView() {
        QStringList many;
        for (int i = 1; i <= 200; ++i) many << QStringLiteral("r%1").arg(i);
        open(Titled(many));
        // Scrolls so that row 100, titled r101, is the top visible row, which the next line
        // confirms.
        list()->scrollTo(model()->index(100, 0), QAbstractItemView::PositionAtTop);
        QCOMPARE(list()->indexAt(QPoint(0, 0)).row(), 100);
        // Rows 3 and 50 lie above the view and row 100 is the top row, so after the delete r102
        // should sit at the top.
        select({3, 50, 100, 150});  // the top row goes too: the next row takes its place
        deleteAnswering(QMessageBox::Yes);
        QCOMPARE(model()->cellText(list()->indexAt(QPoint(0, 0)).row(), Column::Title),
                 QStringLiteral("r102"));
        keysMatchTheFile();
    }

    void answeringNoChangesNothing() {
        open(Titled({"a", "b"}));
        select({0});
        // The file's bytes are captured to show that answering No writes nothing.
        const QByteArray before = ReadFile(path);
        deleteAnswering(QMessageBox::No);
        QCOMPARE(ReadFile(path), before);
        QCOMPARE(titles(), QStringList({"a", "b"}));
        QVERIFY(w->isRowSelected(0));
    }

    void deletingEveryRowLeavesTheEmptyLook() {
        open(Titled({"a", "b", "c"}));
        // mnuSelect[0] is select all, as the last lines of invertTwiceLeavesNoCurrentRow also use
        // it.
        w->menus().mnuSelect[0]->trigger();
        deleteAnswering(QMessageBox::Yes);
        QCOMPARE(model()->rowCount(), 0);
        QCOMPARE(RecordCount(path), 0);
        QVERIFY(!w->listFilled());
        QVERIFY(w->cmdAddPwd()->isVisible());
        QVERIFY(!w->toolbarButton(tbFind)->isEnabled());
    }

    // Each data row names a kind of write call and which occurrence of it to fail, and the row
    // names label the write path each fault aims at.
    void aFailedDeleteKeepsEverything_data() {
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("nth");  // fail the nth such call
        QTest::addColumn<bool>("fromTheEnd");
        QTest::newRow("copy, part way") << int(WriteCall::Write) << 3 << false;
        QTest::newRow("copy, flush") << int(WriteCall::Sync) << 1 << false;
        QTest::newRow("copy, rename") << int(WriteCall::Rename) << 1 << false;
        QTest::newRow("in place, cutting the end") << int(WriteCall::Truncate) << 1 << true;
    }
    void aFailedDeleteKeepsEverything() {
        QFETCH(int, call);
        QFETCH(int, nth);
        QFETCH(bool, fromTheEnd);
        QStringList many;
        for (int i = 1; i <= 40; ++i) many << QStringLiteral("r%1").arg(i);
        open(Titled(many));
        // Removing the last two of the 40 rows is the case named as cutting the file's end, while
        // rows 1, 20 and 39 are spread across the file.
        select(fromTheEnd ? QList<int>{38, 39} : QList<int>{1, 20, 39});
        const QByteArray before = ReadFile(path);
        int seen = 0;
        // The hook counts only calls of the chosen kind and returns an EIO fault on the nth one,
        // and every other call gets a default-constructed WriteFault.
        SetWriteCallHook([&](const WriteCallInfo &info) {
            return int(info.call) == call && ++seen == nth ? WriteFault{EIO, false} : WriteFault{};
        });
        deleteAnswering(QMessageBox::Yes);
        // The hook is removed at once because it refers to the local seen, which must not outlive
        // this test.
        SetWriteCallHook(nullptr);

        // The chosen call was reached at least nth times, so the fault really fired.
        QVERIFY(seen >= nth);
        QCOMPARE(messages->texts(), QStringList({"确认删除?", "部分记录删除失败。"}));
        QCOMPARE(ReadFile(path), before);
        QCOMPARE(titles(), many);
        keysMatchTheFile();
        // One row from the selection is checked to show the marks survive the failed delete.
        QVERIFY(w->isRowSelected(fromTheEnd ? 38 : 20));  // the marks stay
    }

    void copyTexts_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QString>("text");  // %C and %M: the row's creation and modification times
        const auto blanks = [](int n) { return QString(n, u' '); };
        // Each caption and field is followed by blanks to 26 bytes (a CJK character takes 2).
        const QString header = "标题" + blanks(22) + "账号" + blanks(22) + "密码" + blanks(22) + "网址" +
                               blanks(22) + "类型" + blanks(22) + "备注" + blanks(22) + "创建时间" +
                               blanks(18) + "修改时间" + blanks(18) + "\r\n";
        const QString title30 = QString(30, u't');
        // The passwords come out in clear even though ShowPassword is off, which copyTexts checks,
        // and CRLF only separates rows, so the last row has none.
        QTest::newRow("passwords, masked, in clear") << 3 << QList<int>{0, 1} << "p1\r\n密码2";
        QTest::newRow("titles") << 1 << QList<int>{1, 2} << "中文标题\r\n" + title30;
        // Row 2's notes are empty, so the text ends with the separator after n1.
        QTest::newRow("notes, the last empty") << 5 << QList<int>{0, 2} << "n1\r\n";
        // Type 2 with no selection gives empty text, while type 0 still gives the header line.
        QTest::newRow("nothing selected") << 2 << QList<int>{} << QString();
        QTest::newRow("all, nothing selected") << 0 << QList<int>{} << header;
        QTest::newRow("all, a 30-byte title")
            << 0 << QList<int>{2}
            << header + title30 + blanks(2) + "a3" + blanks(24) + blanks(26) + blanks(26) + "其它密码" +
                   blanks(18) + blanks(26) + "%C" + blanks(7) + "%M\r\n";
        QTest::newRow("all, password in clear")
            << 0 << QList<int>{1}
            << header + "中文标题" + blanks(18) + "a2" + blanks(24) + "密码2" + blanks(21) + blanks(26) +
                   "腾讯QQ" + blanks(20) + blanks(26) + "%C" + blanks(7) + "%M\r\n";
    }
    void copyTexts() {
        QFETCH(int, type);
        QFETCH(QList<int>, rows);
        QFETCH(QString, text);
        open({{"t1", "a1", "p1", "", "n1", RecordType::Other},
              {"中文标题", "a2", "密码2", "", "", RecordType::QQ},
              {QString(30, u't'), "a3", "", "", "", RecordType::Other}});
        QVERIFY(!AppSettings.ShowPassword);
        select(rows);
        // The times are known only at run time, so they are read from the model, and the rows that
        // use %C and %M select a single row.
        if (!rows.isEmpty())
            text.replace(QStringLiteral("%C"), model()->cellText(rows[0], Column::Created))
                .replace(QStringLiteral("%M"), model()->cellText(rows[0], Column::Modified));
        w->mnuCopyType_Click(type);
        const QMimeData *clip = QApplication::clipboard()->mimeData();
        QCOMPARE(clip->text(), text);
        // The clipboard must also carry the password-manager hint format with the value "secret".
        QCOMPARE(clip->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    }

    void exitClearsOnlyWhatWeCopied() {
        open(Titled({"a"}));
        AppSettings.ExitClearClip = true;
        select({0});
        w->mnuCopyType_Click(1);
        QApplication::clipboard()->setText(QStringLiteral("the user's own"));
        w->close();
        // Text the user set after the copy must survive the clear on exit.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("the user's own"));
    }

    void invertTwiceLeavesNoCurrentRow() {
        open(Titled({"a", "b", "c", "d"}));
        select({0, 2});
        list()->selectionModel()->setCurrentIndex(model()->index(2, 0), QItemSelectionModel::NoUpdate);
        // The invert flips rows 0 and 2 to rows 1 and 3 and drops the current row, and a second
        // invert restores 0 and 2 with still no current row.
        w->menus().mnuSelect[1]->trigger();
        QVERIFY(!w->isRowSelected(0) && w->isRowSelected(1) && !w->isRowSelected(2) && w->isRowSelected(3));
        QCOMPARE(w->currentRow(), -1);
        w->menus().mnuSelect[1]->trigger();
        QVERIFY(w->isRowSelected(0) && !w->isRowSelected(1) && w->isRowSelected(2) && !w->isRowSelected(3));
        QCOMPARE(w->currentRow(), -1);
        // Edit needs a current row while delete needs only a selection, so the two buttons differ
        // here.
        w->SetEditMenuStatus();
        QVERIFY(!w->menus().mnuEditPwd->isEnabled());
        QVERIFY(!w->toolbarButton(tbEditPwd)->isEnabled());
        QVERIFY(w->toolbarButton(tbDelPwd)->isEnabled());
        QVERIFY(w->statusPanel(3)->text().isEmpty());

        list()->setCurrentIndex(model()->index(1, 0));
        // Select all keeps the current row set on the line before, unlike invert.
        w->menus().mnuSelect[0]->trigger();  // all, and the current row stays
        QCOMPARE(w->GetSelectedCount(), 4);
        QCOMPARE(w->currentRow(), 1);
    }

    void noCurrentRowWhateverTheFocusDoes() {
        open(Titled({"a", "b"}));
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        for (Qt::FocusReason reason :
             {Qt::TabFocusReason, Qt::ActiveWindowFocusReason, Qt::OtherFocusReason}) {
            // Focus is cleared first so that each setFocus delivers a fresh focus-in event for its
            // reason.
            w->list()->clearFocus();
            list()->setFocus(reason);
            QVERIFY(list()->hasFocus());
            QCOMPARE(w->currentRow(), -1);
        }
        QWidget other;
        other.show();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // Deactivating and reactivating the window must not make a row current either.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QCOMPARE(w->currentRow(), -1);
        QVERIFY(w->statusPanel(3)->text().isEmpty());
        QVERIFY(!w->toolbarButton(tbEditPwd)->isEnabled());
        QTest::keyClick(list(), Qt::Key_Down);  // the keys still pick a row
        QCOMPARE(w->currentRow(), 0);
    }

    void mouseOnTheList() {
        open(Titled({"a", "b", "c"}));
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QWidget *viewport = list()->viewport();

        // A right click on a row makes it current and selected, then the popup comes.
        QMenu *popup = nullptr;
        bool editEnabled = false, deleteEnabled = false;
        // The press (and, where the platform says so, the release) asks for the popup.
        auto rightClick = [&](QPoint at) {
            QTest::mouseClick(viewport, Qt::RightButton, {}, at);
            QContextMenuEvent ask(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
            QApplication::sendEvent(viewport, &ask);
        };
        auto catchPopup = [&] {
            // The popup runs its own event loop, so this timer, started before the click, fires
            // inside that loop, records the enabled states while the popup is open and closes it
            // so the click returns. If no popup is active by then, popup stays null and
            // QTRY_VERIFY times out.
            QTimer::singleShot(50, [&] {
                popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                if (!popup) return;
                editEnabled = w->menus().mnuEditPopup[1]->isEnabled();
                deleteEnabled = w->menus().mnuEditPopup[2]->isEnabled();
                popup->close();
            });
        };
        catchPopup();
        rightClick(rowCentre(1));
        QTRY_VERIFY(popup);
        QCOMPARE(popup, w->menus().mnuPopup);
        QCOMPARE(w->currentRow(), 1);
        QVERIFY(w->isRowSelected(1));
        QVERIFY(editEnabled && deleteEnabled);
        // View order equals file order here, so row 1 gives index 2 and record 2, both 1-based.
        QCOMPARE(w->statusPanel(3)->text(), QStringLiteral("索引号:2, 记录号:2"));

        // A right click on empty space: no current row, panel 3 empty.
        popup = nullptr;
        catchPopup();
        rightClick(emptySpace());
        QTRY_VERIFY(popup);
        QCOMPARE(w->currentRow(), -1);
        QVERIFY(!editEnabled);
        QVERIFY(w->statusPanel(3)->text().isEmpty());
        QVERIFY(!w->toolbarButton(tbEditPwd)->isEnabled());

        // A double click on empty space opens nothing; on a row, the editor.
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, emptySpace());
        // A double click that opened the editor would leave a modal widget active, so none must be
        // active.
        QVERIFY(!QApplication::activeModalWidget());
        QString opened;
        // The next modal dialog has its title recorded and is rejected so that its exec returns.
        OnNextModal([&](QDialog *d) {
            opened = d->windowTitle();
            d->reject();
        });
        // The single click makes row 2 current before the double click asks for the editor.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(2));
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, rowCentre(2));
        QCOMPARE(opened, QStringLiteral("编辑密码"));
    }

    void addAndEditOpenTheEditor() {
        open(Titled({"a"}));
        QString opened;
        OnNextModal([&](QDialog *d) {
            opened = d->windowTitle();
            d->reject();
        });
        w->toolbarButton(tbNewPwd)->trigger();
        QCOMPARE(opened, QStringLiteral("添加密码"));
        // Adding leaves g_EditMode false.
        QVERIFY(!g_EditMode);
        opened.clear();
        w->menus().mnuEditPwd->trigger();  // no current row: nothing
        QVERIFY(opened.isEmpty());
        // With the key file closed, add must open nothing.
        w->mnuCloseKey_Click();
        w->mnuNewPwd_Click();  // no file open: nothing
        QVERIFY(opened.isEmpty());
    }

    void rowsAreOneLineOfOneHeight() {
        open({{"b plain", "", "", "", "", RecordType::Other},
              {"a notes", "", "", "", "line one\r\nline two\nthree", RecordType::Other},
              {"c 中文汉字", "", "", "", "", RecordType::Other}});
        QFont large = list()->font();  // the text, not the icons, sets the height
        large.setPointSizeF(16);
        list()->setFont(large);
        auto *delegate = dynamic_cast<OneLineDelegate *>(list()->itemDelegate());
        QVERIFY(delegate);
        // The subclass only exposes the protected initStyleOption so that the display text can be
        // read.
        struct Drawn : OneLineDelegate {
            using OneLineDelegate::initStyleOption;
        } drawn;
        QStyleOptionViewItem cell;
        drawn.initStyleOption(&cell, model()->index(1, ColumnIndex(Column::Notes)));
        // CRLF and a lone LF each become one ↵, so "\r\n" does not give two.
        QCOMPARE(cell.text, QStringLiteral("line one↵line two↵three"));
        QStyleOptionViewItem option;
        option.initFrom(list());
        option.font = large;
        // The multi-line notes row must be no taller than a plain row in the same font.
        QCOMPARE(delegate->sizeHint(option, model()->index(1, ColumnIndex(Column::Notes))).height(),
                 delegate->sizeHint(option, model()->index(0, ColumnIndex(Column::Notes))).height());

        // Whichever row sorts first, the rows have one height.
        QList<int> heights;
        for (int k : {2, 2, 3}) {  // title descending, ascending, then by account (file order)
            w->mnuSortKey_Click(k);
            list()->doItemsLayout();
            for (int r = 0; r < 3; ++r)
                heights << list()->visualRect(model()->index(r, ColumnIndex(Column::Notes))).height();
        }
        // Three sorts times three rows gives nine heights, all equal to the first.
        QCOMPARE(heights, QList<int>(9, heights.first()));
        // Less than two text lines high, so no row grew to show a second line.
        QVERIFY(heights.first() < 2 * list()->fontMetrics().height());
    }
};

// QTEST_MAIN creates the application object and runs every private slot, with init before and
// cleanup after each test.
QTEST_MAIN(TestRecordCommands)
#include "tst_recordcommands.moc"
