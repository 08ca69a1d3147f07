// The main window's frame and record list, offscreen.

#include "core/commandline.h"
#include "core/inifile.h"
#include "core/session.h"
#include "core/settings.h"
#include "files.h"
#include "guitest.h"
#include "keyfilefixture.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"
#include "mainwindow/recordlistview.h"
#include "windowfixture.h"

#include <QAction>
#include <QClipboard>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>

using namespace vc;
using namespace vc::test;

namespace {

// Cancels every modal dialog that opens while it lives.
class ModalCanceller {
public:
    // Every 10 ms the timer looks at the active modal widget and rejects it if it is a QDialog.
    // Any other kind of modal widget makes qobject_cast return null, so it is left open. Because
    // the timer fires from inside the dialog's own exec() loop, it still runs while the test is
    // blocked on a modal call.
    ModalCanceller() {
        // The lambda captures nothing and reaches the dialog only through QApplication, so it
        // keeps no reference into the canceller.
        QObject::connect(&timer_, &QTimer::timeout, [] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) d->reject();
        });
        timer_.start(10);
    }

private:
    // The timer is held by value, so it is stopped and destroyed with the canceller. Cancelling
    // therefore lasts exactly as long as the canceller's scope.
    QTimer timer_;
};

// The looks of the window that the shortcut table runs in.
enum ListState { NoFile, EmptyFile, RowsNoneCurrent, CurrentRow, SelectedRows };

}  // namespace

// setUp in init and tearDown in cleanup give every test function, and every data row, a fresh
// frm_Main. The files counter gives each file opened through open() a name of its own.
class TestMainWindow : public QObject, WindowFixture<frm_Main> {
    Q_OBJECT

    QString file(const QString &name) const { return folders.path(name); }
    // Reads the model row by row in display order, so comparing the result checks the sort as the
    // list shows it.
    QStringList column(Column c) const {
        QStringList out;
        for (int r = 0; r < w->listModel()->rowCount(); ++r) out << w->listModel()->cellText(r, c);
        return out;
    }
    // The record number of each row, in display order. After a record-number sort it counts up
    // from 1.
    QList<int> keys() const {
        QList<int> out;
        for (int r = 0; r < w->listModel()->rowCount(); ++r) out << w->listModel()->row(r).key;
        return out;
    }
    // Opens a key file of records with these titles (accounts title@acc).
    void open(const QStringList &titles) {
        // The counter is pre-incremented, so the first file of a test is list1.qlt.
        const QString path = file(QStringLiteral("list%1.qlt").arg(++files));
        QVERIFY(MakeKeyFile(path, Titled(titles)));
        QVERIFY(w->ShellOpenKeyFile(path));
    }
    // Counts the files made by open(), for their names only.
    int files = 0;

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Each entry of the table is an object name, its caption with the & mnemonic, and its shortcut
    // as text. An empty shortcut means none, because an empty QKeySequence renders as an empty
    // string.
    void menusAndToolbar() {
        const struct {
            const char *name, *caption, *shortcut;
        } entries[] = {
            {"mnuNewKey", "新建钥匙(&N)...", "Ctrl+N"},
            {"mnuOpenKey", "打开钥匙(&O)...", "Ctrl+O"},
            {"mnuSaveAs", "另存为(&S)...", ""},
            {"mnuSetKeyPwd", "设置钥匙密码(&K)...", ""},
            {"mnuLock", "锁定(&L)", "Ctrl+L"},
            {"mnuCloseKey", "关闭(&C)", ""},
            {"mnuExit", "退出(&E)", ""},
            {"mnuFind", "搜索(&F)...", "Ctrl+F"},
            {"mnuNewPwd", "添加密码(&P)...", "Ctrl+P"},
            {"mnuEditPwd", "编辑密码(&M)...", "Ctrl+M"},
            {"mnuDelPwd", "删除密码(&D)", "Del"},
            {"mnuCopyList", "复制(&C)", ""},
            {"mnuSelect_0", "全部选择(&A)", "Ctrl+A"},
            {"mnuSelect_1", "反向选择(&B)", "Ctrl+B"},
            {"mnuToolBar", "工具栏(&T)", ""},
            {"mnuStatusBar", "状态栏(&S)", ""},
            {"mnuSort", "列排序(&T)", ""},
            {"mnuAutoColumn", "自动调整列宽(&A)", "F6"},
            {"mnuFont", "设置字体(&F)...", ""},
            {"mnuShowPassword", "显示密码内容(&P)", ""},
            {"mnuSet", "选项(&S)...", "Ctrl+T"},
            {"mnuImportAndExport_0", "导入数据(&I)...", ""},
            {"mnuImportAndExport_1", "导出数据(&E)...", ""},
            {"mnuWhat", "如何使用(&U)...", ""},
            {"mnuAbout", "关于(&A)...", ""},
            {"mnuSortKey_0", "&0 记录号", ""},
            {"mnuSortKey_9", "&8 修改时间", ""},
            {"mnuCopyType_3", "&4 密码", ""},
            {"mnuEditPopup_2", "删除密码(&D)     Del", ""},
            {"mnuEditPopup_0", "添加密码(&P)...  Ctrl+P", ""},
        };
        // Each action is found by object name, the same way shortcutKeys finds its entries, so a
        // renamed entry fails here first.
        for (const auto &e : entries) {
            // The table names the entries as the window names them.
            QAction *a = w->findChild<QAction *>(QString::fromLatin1(e.name));
            // QVERIFY2 comes before the comparisons so that a missing entry reports its name
            // rather than dereferencing null.
            QVERIFY2(a, e.name);
            QCOMPARE(a->text(), QString::fromUtf8(e.caption));
            QCOMPARE(a->shortcut().toString(), QString::fromLatin1(e.shortcut));
        }
        // Toolbar positions run from 1 to 15, and tooltips[i - 1] belongs to position i. A nullptr
        // marks a position that has no button of its own.
        const char *tooltips[] = {"新建钥匙", "打开钥匙",     "另存为",   "设置钥匙密码", nullptr,
                                  "搜索",     "添加密码",     "编辑密码", "删除密码",     nullptr,
                                  "设置字体", "显示密码内容", "选项",     nullptr,        "帮助"};
        // For example, i = 5 reads tooltips[4], which is null, so toolbarButton(5) must return
        // null. i = 15 reads "帮助".
        for (int i = 1; i <= 15; ++i) {
            if (!tooltips[i - 1]) {
                QVERIFY(!w->toolbarButton(i));
                continue;
            }
            // Each real button needs both its tooltip and an icon, since the toolbar may show
            // icons alone.
            QCOMPARE(w->toolbarButton(i)->toolTip(), QString::fromUtf8(tooltips[i - 1]));
            QVERIFY(!w->toolbarButton(i)->icon().isNull());
        }
        // The show-password button is a toggle, so its checked state can mirror
        // AppSettings.ShowPassword, as maskingCountsBytes checks.
        QVERIFY(w->toolbarButton(tbShowPassword)->isCheckable());
        // The 15 positions, and the lock button right after 设置钥匙密码.
        QCOMPARE(w->toolbar().tbMain->actions().size(), 16);
        // actions() is zero-based: indexes 0 to 3 are positions 1 to 4. The lock button therefore
        // sits between position 4 and position 5.
        QCOMPARE(w->toolbar().tbMain->actions().at(4), w->lockButton());
        QCOMPARE(w->lockButton()->toolTip(), QStringLiteral("锁定"));
        QVERIFY(!w->lockButton()->icon().isNull());
    }

    // Checks that each handle the window keeps in MainMenus is the action carrying the matching
    // object name. Code that uses the handles and code that searches by name then reach the same
    // action.
    void handlesAreTheNamedEntries() {
        const MainMenus &m = w->menus();
        QList<QPair<QAction *, QString>> named = {
            {m.mnuNewKey, "mnuNewKey"},
            {m.mnuOpenKey, "mnuOpenKey"},
            {m.mnuSaveAs, "mnuSaveAs"},
            {m.mnuFileSplit1, "mnuFileSplit1"},
            {m.mnuSetKeyPwd, "mnuSetKeyPwd"},
            {m.mnuLock, "mnuLock"},
            {m.mnuFileSplit2, "mnuFileSplit2"},
            {m.mnuCloseKey, "mnuCloseKey"},
            {m.mnuFileSplitRec, "mnuFileSplitRec"},
            {m.mnuRecent.at(0), "mnuRecent_0"},
            {m.mnuFileSplit3, "mnuFileSplit3"},
            {m.mnuExit, "mnuExit"},
            {m.mnuFind, "mnuFind"},
            {m.mnuEditSplit1, "mnuEditSplit1"},
            {m.mnuNewPwd, "mnuNewPwd"},
            {m.mnuEditPwd, "mnuEditPwd"},
            {m.mnuDelPwd, "mnuDelPwd"},
            {m.mnuEditSplit2, "mnuEditSplit2"},
            {m.mnuCopyList, "mnuCopyList"},
            {m.mnuEditSplit3, "mnuEditSplit3"},
            {m.mnuToolBar, "mnuToolBar"},
            {m.mnuStatusBar, "mnuStatusBar"},
            {m.mnuViewSplit1, "mnuViewSplit1"},
            {m.mnuSort, "mnuSort"},
            {m.mnuViewSplit2, "mnuViewSplit2"},
            {m.mnuAutoColumn, "mnuAutoColumn"},
            {m.mnuFont, "mnuFont"},
            {m.mnuViewSplit3, "mnuViewSplit3"},
            {m.mnuShowPassword, "mnuShowPassword"},
            {m.mnuSet, "mnuSet"},
            {m.mnuToolsSplit1, "mnuToolsSplit1"},
            {m.mnuWhat, "mnuWhat"},
            {m.mnuAbout, "mnuAbout"},
        };
        // Appends each element of a menu array under name_index; for example, mnuCopyType[3]
        // becomes "mnuCopyType_3". The first arg() fills %1 and the second fills the %2 that is
        // left.
        auto array = [&named](const auto &entries, const char *name) {
            for (std::size_t i = 0; i < entries.size(); ++i)
                named.append({entries[i], QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i)});
        };
        array(m.mnuCopyType, "mnuCopyType");
        array(m.mnuSelect, "mnuSelect");
        array(m.mnuSortKey, "mnuSortKey");
        array(m.mnuImportAndExport, "mnuImportAndExport");
        array(m.mnuEditPopup, "mnuEditPopup");
        array(m.mnuCopyTypePopup, "mnuCopyTypePopup");
        // QVERIFY2 runs before objectName() so that a null handle fails with its name instead of
        // crashing.
        for (const auto &[a, name] : named) {
            QVERIFY2(a, qPrintable(name));
            QCOMPARE(a->objectName(), name);
        }
        for (const auto &[menu, name] : {std::pair<QMenu *, const char *>{m.mnuFile, "mnuFile"},
                                         {m.mnuEdit, "mnuEdit"},
                                         {m.mnuView, "mnuView"},
                                         {m.mnuTools, "mnuTools"},
                                         {m.mnuHelp, "mnuHelp"},
                                         {m.mnuPopup, "mnuPopup"}})
            QCOMPARE(menu->objectName(), QString::fromLatin1(name));
        // Walks every toolbar position from tbNewKey to tbHelp. Positions without a button hold
        // null and are skipped; the others must be named tbButton_ followed by their position.
        for (int i = tbNewKey; i <= tbHelp; ++i)
            if (QAction *b = w->toolbar().buttons[static_cast<std::size_t>(i)])
                QCOMPARE(b->objectName(), QStringLiteral("tbButton_%1").arg(i));
        // button() and toolbarButton() are two ways to reach the same action.
        QCOMPARE(w->toolbar().button(tbShowPassword), w->toolbarButton(tbShowPassword));
        // tbFontMenu is indexed from 0 while its names count from 1, so index 2 is "tbFontMenu_3".
        // This matches the 1-based entries passed to tbMain_ButtonMenuClick.
        QCOMPARE(w->toolbar().tbFontMenu[2]->objectName(), QStringLiteral("tbFontMenu_3"));
    }

    // A fresh window with no file shows only the start panel. Every command that needs a key is
    // disabled, while new, open, options and help stay available.
    void noFileLook() {
        QCOMPARE(w->windowTitle(), QStringLiteral("青枢宝匣"));
        QVERIFY(w->fraFile()->isVisible());
        QVERIFY(!w->list()->isVisible());
        QVERIFY(!w->cmdAddPwd()->isVisible());
        const MainMenus &m = w->menus();
        for (QAction *a :
             {m.mnuSaveAs, m.mnuCloseKey, m.mnuSetKeyPwd, m.mnuFind, m.mnuNewPwd, m.mnuEditPwd, m.mnuDelPwd,
              m.mnuCopyList, m.mnuSelect[0], m.mnuSelect[1], m.mnuSort, m.mnuAutoColumn, m.mnuFont,
              m.mnuShowPassword, m.mnuImportAndExport[0], m.mnuImportAndExport[1]})
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        for (ToolbarPosition i :
             {tbSaveAs, tbSetKeyPwd, tbFind, tbNewPwd, tbEditPwd, tbDelPwd, tbFont, tbShowPassword})
            QVERIFY(!w->toolbarButton(i)->isEnabled());
        for (ToolbarPosition i : {tbNewKey, tbOpenKey, tbSet, tbHelp})
            QVERIFY(w->toolbarButton(i)->isEnabled());
        QCOMPARE(w->fraRunFlag()->text(), QStringLiteral("VellumcaskClassMutex417"));
        // In this fresh window the recent-files separator and the first recent entry are both
        // hidden.
        QVERIFY(!w->menus().mnuFileSplitRec->isVisible());
        QVERIFY(!w->menus().mnuRecent[0]->isVisible());
    }

    // The default size is given in twips and converted with twipsToPixels, while the minimum size
    // is in plain pixels.
    void defaultSizeAndMinimum() {
        QCOMPARE(w->width(), w->twipsToPixels(12000));
        QCOMPARE(w->height(), w->twipsToPixels(7500));
        QCOMPARE(w->minimumSize(), QSize(600, 300));
    }

    // An empty file shows the list together with the add button, and find stays disabled until the
    // list has a row.
    void emptyAndFilledLooks() {
        open({});
        QVERIFY(w->list()->isVisible());
        QVERIFY(!w->fraFile()->isVisible());
        QVERIFY(w->cmdAddPwd()->isVisible());
        QVERIFY(!w->listFilled());
        QVERIFY(!w->toolbarButton(tbFind)->isEnabled());
        QVERIFY(w->toolbarButton(tbNewPwd)->isEnabled());
        QCOMPARE(w->statusPanel(1)->text(), QStringLiteral("共有记录: 0"));

        // AddRecordItem is followed by an explicit UpdateStatus, so the count in panel 1 is
        // checked only after a refresh.
        w->AddRecordItem(1, MakeRecord(QStringLiteral("one")));
        w->UpdateStatus();
        QVERIFY(w->listFilled());
        QVERIFY(!w->cmdAddPwd()->isVisible());
        QVERIFY(w->toolbarButton(tbFind)->isEnabled());
        // A list with rows takes the palette's ordinary base colour; tst_looks checks that an
        // empty list stays grey.
        QCOMPARE(w->list()->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
        QCOMPARE(w->statusPanel(1)->text(), QStringLiteral("共有记录: 1"));
        QCOMPARE(w->statusPanel(2)->text(), g_KeyFilePath);
    }

    // Seven records sorted by title, descending: row 0 is "g", which is record 7. Panel 3
    // therefore reads a 1-based index of 1 and record number 7.
    void statusPanelThree() {
        open({"a", "b", "c", "d", "e", "f", "g"});
        w->mnuSortKey_Click(SortEntryOf(Column::Title));  // first click on 标题 after start: descending
        QCOMPARE(column(Column::Title), QStringList({"g", "f", "e", "d", "c", "b", "a"}));
        w->list()->setCurrentIndex(w->listModel()->index(0, 0));
        QCOMPARE(w->statusPanel(3)->text(), QStringLiteral("索引号:1, 记录号:7"));
        QVERIFY(w->toolbarButton(tbEditPwd)->isEnabled());
        QVERIFY(w->toolbarButton(tbDelPwd)->isEnabled());
        // ClearSelectedItem drops the current row as well as the selection, which empties panel 3
        // and disables editing.
        w->ClearSelectedItem();
        QCOMPARE(w->currentRow(), -1);
        QCOMPARE(w->GetSelectedCount(), 0);
        QCOMPARE(w->statusPanel(3)->text(), QString());
        QVERIFY(!w->toolbarButton(tbEditPwd)->isEnabled());
    }

    // A column sorts ascending the first time it is picked and flips on each repeat. The
    // record-number sort is always ascending.
    void sortRules() {
        open({"b", "a", "c"});
        // rows: 1 b, 2 a, 3 c; accounts b@acc, a@acc, c@acc
        w->mnuSortKey_Click(SortEntryOf(Column::Account));  // 账号 ascending
        QCOMPARE(column(Column::Account), QStringList({"a@acc", "b@acc", "c@acc"}));
        w->mnuSortKey_Click(SortEntryOf(Column::Account));  // again: descending
        QCOMPARE(column(Column::Account), QStringList({"c@acc", "b@acc", "a@acc"}));
        // Emitting the header's public signal directly stands in for a mouse click on the 标题
        // section.
        w->list()->header()->sectionClicked(0);  // 标题: another column, ascending
        QCOMPARE(column(Column::Title), QStringList({"a", "b", "c"}));
        // Picking the title column saves entry 2 as the remembered sort.
        QCOMPARE(AppSettings.ColumnSort, 2);
        w->mnuSortKey_Click(SortByRecordNumberEntry);
        QCOMPARE(keys(), QList<int>({1, 2, 3}));
        // A second click on the record-number entry does not reverse the order; keys stay 1, 2, 3.
        w->mnuSortKey_Click(SortByRecordNumberEntry);
        QCOMPARE(keys(), QList<int>({1, 2, 3}));
        // After the record-number sort only entry 0 may be checked. Entry 1 is left out of the
        // check.
        for (int k = 0; k < 10; ++k)
            if (k != 1) QCOMPARE(w->menus().mnuSortKey[k]->isChecked(), k == 0);
        w->mnuSortKey_Click(
            SortEntryOf(Column::Title));  // after the record-number sort a column starts ascending
        QCOMPARE(column(Column::Title), QStringList({"a", "b", "c"}));
    }

    // Titles "1" to "100" make text order and numeric order differ.
    void recordNumberSortIsNumeric() {
        QStringList titles;
        for (int i = 1; i <= 100; ++i) titles << QString::number(i);
        open(titles);
        // Compared as text, "99" sorts above "100", so the descending title sort starts 99, 98,
        // 97.
        w->mnuSortKey_Click(SortEntryOf(Column::Title));  // by title, as text: 1, 10, 100, 11, ...
        QCOMPARE(column(Column::Title).mid(0, 3),
                 QStringList({"99", "98", "97"}));  // text order, descending (first click)
        w->mnuSortKey_Click(SortByRecordNumberEntry);
        // Numeric order puts 8, 9, 10, 11 at rows 7 to 10, whereas text order would place 10 right
        // after 1.
        QCOMPARE(keys().mid(7, 4), QList<int>({8, 9, 10, 11}));
        QCOMPARE(keys().last(), 100);
    }

    // The saved column is URL, toggled to descending before the open. Opening a file still sorts
    // that column ascending and leaves no row current.
    void savedSortAppliesAscendingOnOpen() {
        AppSettings.ColumnSort = 5;  // URL
        w->mnuSortKey_Click(SortEntryOf(Column::Url));
        w->mnuSortKey_Click(SortEntryOf(Column::Url));  // the remembered order is now descending
        const QString path = file("urls.qlt");
        // The URLs are given out of order, b, c, a, so the expected a, b, c can only come from the
        // sort.
        QVERIFY(MakeKeyFile(path, {{"t1", "", "", "b.example", "", RecordType::Other},
                                   {"t2", "", "", "c.example", "", RecordType::Other},
                                   {"t3", "", "", "a.example", "", RecordType::Other}}));
        QVERIFY(w->ShellOpenKeyFile(path));
        QCOMPARE(column(Column::Url), QStringList({"a.example", "b.example", "c.example"}));
        QCOMPARE(w->currentRow(), -1);
    }

    void maskingCountsBytes() {
        const QString path = file("mask.qlt");
        // Five characters are masked as eight stars with a tooltip of length 8: three two-byte
        // characters plus two one-byte ones, not the character count.
        QVERIFY(MakeKeyFile(path, {{"t", "", QStringLiteral("密码字ab"), "", "", RecordType::Other}}));
        QVERIFY(w->ShellOpenKeyFile(path));
        const QModelIndex cell = w->listModel()->index(0, ColumnIndex(Column::Password));
        QCOMPARE(cell.data().toString(), QStringLiteral("********"));
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), QStringLiteral("长度 8"));
        // The stored password is kept so the test can show that toggling the display never changes
        // what the row stores.
        const QString stored = w->listModel()->row(0).storedPassword().toString();

        // Triggering the toolbar button has to update the setting, the menu's check mark and its
        // own check mark together.
        w->toolbarButton(tbShowPassword)->trigger();  // the button works like the menu entry
        QVERIFY(AppSettings.ShowPassword);
        QVERIFY(w->menus().mnuShowPassword->isChecked());
        QVERIFY(w->toolbarButton(tbShowPassword)->isChecked());
        QCOMPARE(cell.data().toString(), QStringLiteral("密码字ab"));
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), QStringLiteral("密码字ab"));
        w->menus().mnuShowPassword->trigger();
        QVERIFY(!AppSettings.ShowPassword);
        QVERIFY(!w->toolbarButton(tbShowPassword)->isChecked());
        QCOMPARE(w->listModel()->row(0).storedPassword().toString(), stored);
        // With passwords hidden, the title cell's tooltip is simply the title.
        QCOMPARE(w->listModel()->index(0, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("t"));
    }

    // UpdateDelKey(2) marks record 2's row with DeletedKey, shown as "del", and numbers the
    // following records one lower, so old record 3 becomes key_2. Removing the marked row then
    // leaves keys 1 to 4 and titles without "2".
    void renumberAfterDelete() {
        open({"1", "2", "3", "4", "5"});
        w->UpdateDelKey(2);
        const int row = w->listModel()->rowOfKey(RecordListModel::DeletedKey);
        QCOMPARE(w->rowKey(row), QStringLiteral("del"));
        QCOMPARE(w->rowKey(row + 1), QStringLiteral("key_2"));
        w->listModel()->removeRowAt(row);
        QCOMPARE(keys(), QList<int>({1, 2, 3, 4}));
        QCOMPARE(column(Column::Title), QStringList({"1", "3", "4", "5"}));
    }

    // GetKeyNumber reads the digits after "key_" up to the first non-digit, so "key_7x" gives 7.
    // It gives 0 when there are no digits, and for "del".
    void keyNumbers_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("number");
        QTest::newRow("key_12") << "key_12" << 12;
        QTest::newRow("key_") << "key_" << 0;
        QTest::newRow("del") << "del" << 0;
        QTest::newRow("key_7x") << "key_7x" << 7;
    }
    void keyNumbers() {
        QFETCH(QString, key);
        QFETCH(int, number);
        QCOMPARE(GetKeyNumber(key), number);
    }

    // With no file, SetEditMenuStatus disables the record commands but leaves the select-all entry
    // as it found it. The entry is enabled by hand first to prove this.
    void editMenuRefresh() {
        w->menus().mnuSelect[0]->setEnabled(true);
        w->menus().mnuNewPwd->setEnabled(true);
        w->SetEditMenuStatus();
        const MainMenus &m = w->menus();
        for (QAction *a : {m.mnuFind, m.mnuNewPwd, m.mnuEditPwd, m.mnuDelPwd, m.mnuCopyList})
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(w->menus().mnuSelect[0]->isEnabled());  // unchanged without a file

        // With a file but no current row, find, add and invert-selection are enabled, while edit
        // and delete wait for a current row.
        open({"a", "b"});
        w->SetEditMenuStatus();
        QVERIFY(w->menus().mnuFind->isEnabled());
        QVERIFY(w->menus().mnuNewPwd->isEnabled());
        QVERIFY(!w->menus().mnuEditPwd->isEnabled());
        QVERIFY(!w->menus().mnuDelPwd->isEnabled());
        QVERIFY(w->menus().mnuSelect[1]->isEnabled());
        w->list()->setCurrentIndex(w->listModel()->index(1, 0));
        w->SetEditMenuStatus();
        QVERIFY(w->menus().mnuEditPwd->isEnabled());
        QVERIFY(w->menus().mnuDelPwd->isEnabled());
        // With a current row the copy entries open up. The popup menu is refreshed separately by
        // SetPopupEditMenuStatus.
        QVERIFY(w->menus().mnuCopyType[5]->isEnabled());
        w->SetPopupEditMenuStatus();
        QVERIFY(w->menus().mnuEditPopup[1]->isEnabled());
        QVERIFY(w->menus().mnuCopyTypePopup[0]->isEnabled());
    }

    // At 9 pt, SetListViewColumnWidth widens all eight columns to fixed twips widths. A smaller
    // font never narrows them, and auto-fit on a window without rows changes nothing.
    void columnWidthsFollowTheFont() {
        QFont f = w->list()->font();
        f.setPointSizeF(9);
        w->list()->setFont(f);
        // Every column is first shrunk to 10 pixels so that each expected width must come from
        // SetListViewColumnWidth.
        for (int c = 0; c < 8; ++c) w->list()->header()->resizeSection(c, 10);
        w->SetListViewColumnWidth();
        // The expected widths are in twips for columns 0 to 7 at 9 pt, converted with
        // twipsToPixels before comparing.
        const int expected[] = {2727, 2178, 2178, 2178, 1638, 3276, 2178, 2178};
        for (int c = 0; c < 8; ++c)
            QCOMPARE(w->list()->header()->sectionSize(c), w->twipsToPixels(expected[c]));
        f.setPointSizeF(6);
        w->list()->setFont(f);
        w->SetListViewColumnWidth();  // never narrows
        QCOMPARE(w->list()->header()->sectionSize(0), w->twipsToPixels(2727));
        w->mnuAutoColumn_Click();  // empty list: nothing happens
        QCOMPARE(w->list()->header()->sectionSize(0), w->twipsToPixels(2727));
    }

    // A title of 60 'w' characters forces column 0 wider than before. Every column ends at least
    // as wide as its header needs; column 5 is the one checked.
    void autoColumnFitsContents() {
        open({QString(60, u'w')});
        const int before = w->list()->header()->sectionSize(0);
        w->mnuAutoColumn_Click();
        QVERIFY(w->list()->header()->sectionSize(0) > before);
        QVERIFY(w->list()->header()->sectionSize(5) >= w->list()->header()->sectionSizeHint(5));
    }

    // 2500 rows, with one long title at index 1700, which is record 1701 because record numbers
    // start at 1.
    void autoColumnOnALongListFindsTheWidestCell() {
        QStringList titles;
        for (int i = 0; i < 2500; ++i) titles << QStringLiteral("t%1").arg(i);
        titles[1700] = QStringLiteral("一个很长很长很长很长很长很长很长的标题");
        open(titles);
        // Sorting by title moves the long row, so the test finds it again with rowOfKey.
        w->mnuSortKey_Click(SortEntryOf(Column::Title));
        w->mnuAutoColumn_Click();
        const int row = w->listModel()->rowOfKey(1701);
        // The width must be exactly the larger of that cell's hint and the header's hint. Auto-fit
        // therefore measures every row, not only the ones near the top.
        QCOMPARE(w->list()->header()->sectionSize(0),
                 std::max(w->list()->sizeHintForIndex(w->listModel()->index(row, 0)).width(),
                          w->list()->header()->sectionSizeHint(0)));
    }

    // Bold is set first to show that a quick font replaces the whole font. Entry 3 gives Fixedsys
    // at 10 pt, not bold.
    void quickFonts() {
        open({"a"});
        QFont f = w->list()->font();
        f.setBold(true);
        w->list()->setFont(f);
        w->tbMain_ButtonMenuClick(3);
        QCOMPARE(w->list()->font().family(), QStringLiteral("Fixedsys"));
        QCOMPARE(w->list()->font().pointSizeF(), 10.0);
        QVERIFY(!w->list()->font().bold());
        // The charset set by entry 3 is compared as a plain number.
        QCOMPARE(int(w->listFontCharset()), 134);
        w->tbMain_ButtonMenuClick(4);
        QCOMPARE(w->list()->font().family(), QStringLiteral("宋体"));
        QCOMPARE(w->list()->font().pointSizeF(), 9.0);
        QCOMPARE(int(w->listFontCharset()), 134);  // unchanged by the others
    }

    // The hook stands in for the font dialog. Asking for 100 pt yields 72, so the size is capped.
    // An empty optional acts as cancel and keeps the font, and resetting the hook to nullptr keeps
    // it from reaching later tests.
    void fontDialogCommand() {
        open({"a"});
        SetFontDialogHook([](const QFont &initial) -> std::optional<QFont> {
            QFont f = initial;
            f.setPointSizeF(100);
            f.setWeight(QFont::Bold);
            return f;
        });
        w->mnuFont_Click();
        QCOMPARE(w->list()->font().pointSizeF(), 72.0);
        QVERIFY(w->list()->font().bold());
        SetFontDialogHook([](const QFont &) { return std::optional<QFont>(); });
        w->mnuFont_Click();
        QCOMPARE(w->list()->font().pointSizeF(), 72.0);
        SetFontDialogHook(nullptr);
    }

    // Hiding both bars lets the list fill the central widget exactly. Showing the toolbar again
    // puts the list directly below it.
    void barsToggleAndLayout() {
        open({"a"});
        QVERIFY(w->list()->y() > 0);
        w->menus().mnuToolBar->trigger();
        w->menus().mnuStatusBar->trigger();
        QVERIFY(!AppSettings.ToolBar && !AppSettings.StatusBar);
        QCOMPARE(w->list()->geometry(), w->centralWidget()->rect());
        w->menus().mnuToolBar->trigger();
        QVERIFY(AppSettings.ToolBar);
        QCOMPARE(w->list()->y(), w->toolbar().tbMain->height());
    }

    // HighlightFindItem(2) does nothing while g_FindOpen is false. Once it is set, row 1, record 2
    // in record order, gets a red band with white text.
    void highlightOnlyWhileFindIsOpen() {
        open({"a", "b", "c"});
        w->HighlightFindItem(2);
        QCOMPARE(w->listModel()->highlightRow(), -1);
        g_FindOpen = true;
        w->HighlightFindItem(2);
        QCOMPARE(w->listModel()->index(1, 3).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 0, 0));
        QCOMPARE(w->listModel()->index(1, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));
        // The found row is the selected one too: the band, not the selection
        // colour, is drawn behind it; the other rows keep the selection look.
        struct Drawn : OneLineDelegate {
            using OneLineDelegate::initStyleOption;
        } drawn;
        // Both rows start with State_Selected in the option. Only the highlighted row 1 loses it,
        // so its band is drawn in place of the selection colour.
        for (int row : {1, 2}) {
            QStyleOptionViewItem cell;
            cell.state = QStyle::State_Selected;
            drawn.initStyleOption(&cell, w->listModel()->index(row, 3));
            QCOMPARE(bool(cell.state & QStyle::State_Selected), row != 1);
        }
        w->mnuSortKey_Click(SortEntryOf(Column::Account));  // a sort clears it
        QCOMPARE(w->listModel()->highlightRow(), -1);
        // g_FindOpen is a global, so it is reset here to keep it from leaking into the next test.
        g_FindOpen = false;
    }

    // With ExitClearClip on, closing empties the copied password and writes Set.ini. The file then
    // holds the install mark, the opened file as recent File1, and the list font name.
    void closeWritesSettingsAndClearsClipboard() {
        open({"a"});
        AppSettings.ExitClearClip = true;
        w->selectOnlyRow(0);
        w->mnuCopyType_Click(3);  // the password, as the copy command puts it there
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("pw"));
        w->close();
        QVERIFY(QApplication::clipboard()->text().isEmpty());
        const IniFile ini(SettingsPath());
        QCOMPARE(ini.readInt("Install", "Installed", 0), 1);
        QCOMPARE(ini.readString("Recent", "File1", ""), g_KeyFilePath);
        QCOMPARE(ini.readString("Font Set", "FontName", ""), QStringLiteral("Tahoma"));
    }

    // The shortcuts of the menus, pressed as keys in every look of the window:
    // an entry's key runs it exactly when the entry is enabled.
    void shortcutKeys_data() {
        // Each row is one key in one look of the window. The data has ten keys across five looks,
        // so 50 rows.
        QTest::addColumn<int>("state");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("fires");
        // In each fires string, character n stands for look n in ListState order. For example,
        // Ctrl+M "---Y-" fires only with a current row.
        const struct {
            const char *keys, *entry;
            // Fires in: no file, empty file, rows without a current row, a
            // current row, selected rows without a current row.
            const char *fires;
        } table[] = {
            {"Ctrl+N", "mnuNewKey", "YYYYY"},   {"Ctrl+O", "mnuOpenKey", "YYYYY"},
            {"Ctrl+F", "mnuFind", "--YYY"},     {"Ctrl+P", "mnuNewPwd", "-YYYY"},
            {"Ctrl+M", "mnuEditPwd", "---Y-"},  {"Del", "mnuDelPwd", "---YY"},
            {"Ctrl+A", "mnuSelect_0", "--YYY"}, {"Ctrl+B", "mnuSelect_1", "--YYY"},
            {"F6", "mnuAutoColumn", "-YYYY"},   {"Ctrl+T", "mnuSet", "YYYYY"},
        };
        // The names are indexed by ListState values, so their order must follow the enum, NoFile
        // to SelectedRows.
        const char *states[] = {"no file", "empty file", "rows", "current row", "selected rows"};
        for (const auto &row : table)
            for (int state = NoFile; state <= SelectedRows; ++state)
                QTest::addRow("%s, %s", states[state], row.keys)
                    << state << QKeySequence(QString::fromLatin1(row.keys)) << QString::fromLatin1(row.entry)
                    << (row.fires[state] == 'Y');
    }
    void shortcutKeys() {
        QFETCH(int, state);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, entry);
        QFETCH(bool, fires);
        const QString name = entry;
        // The fixture's file dialog answers cancel every file dialog.
        ModalCanceller cancel;
        // EmptyFile opens a file without records, and every look from RowsNoneCurrent up opens
        // three rows.
        if (state == EmptyFile) open({});
        if (state >= RowsNoneCurrent) open({"a", "b", "c"});
        // Menu shortcuts reach only the active window, so the key is sent after the window is
        // active.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // Without a file the list is hidden, so the focus goes to the start panel's new-key
        // button.
        QWidget *target = state == NoFile ? static_cast<QWidget *>(w->cmdNewKey()) : w->list();
        target->setFocus();
        QApplication::processEvents();
        // The look is set after the focus, which may make a row current.
        w->ClearSelectedItem();
        // ClearSelectedItem is not relied on for the selection; the selection model is cleared as
        // well.
        w->list()->clearSelection();
        if (state == CurrentRow) w->list()->setCurrentIndex(w->listModel()->index(1, 0));
        // select() does not move the current index, so rows 0 and 2 become selected while no row
        // is current.
        if (state == SelectedRows) {
            w->list()->selectionModel()->select(w->listModel()->index(0, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
            w->list()->selectionModel()->select(w->listModel()->index(2, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // Checks that the intended look was reached before the key is pressed. setCurrentIndex
        // also selects, which is why CurrentRow counts as having a selection.
        QCOMPARE(w->currentRow() >= 0, state == CurrentRow);
        QCOMPARE(w->anyRowSelected(), state >= CurrentRow);

        // The table names the entries as the window names them.
        QSignalSpy triggered(w->findChild<QAction *>(name), &QAction::triggered);
        QTest::keySequence(target, keys);
        // The key has to run the entry exactly once when it is enabled, and not at all otherwise.
        QCOMPARE(triggered.size(), fires ? 1 : 0);
    }

    // Set.ini, read into the window, is written back as it was when the window
    // closes unchanged: placement, bars, sort, passwords, font and the recent
    // files (any path, in UTF-8).
    void settingsRoundTrip_data() {
        // In each item "section/key=value", %1 stands for the test folder's "files" path.
        QTest::addColumn<QStringList>("keys");  // section/key=value, %1 the test folder
        QTest::newRow("maximised, bars hidden, passwords shown")
            << QStringList{"Display/Maximized=1",
                           "Display/Width=9000",
                           "Display/Height=6000",
                           "Display/Left=300",
                           "Display/Top=450",
                           "Display/ToolBar=0",
                           "Display/StatusBar=0",
                           "Display/ColumnSort=5",
                           "Display/ShowPassword=1",
                           "Font Set/FontName=宋体",
                           "Font Set/FontSize=10.5",
                           "Font Set/FontBold=1",
                           "Recent/File1=%1/Passwörter.qlt",
                           "Recent/File2=%1/🔑 钥匙.qlt"};
        QTest::newRow("normal, status bar hidden, sorted by modification time")
            << QStringList{"Display/Maximized=0",
                           "Display/Width=9750",
                           "Display/Height=6300",
                           "Display/Left=600",
                           "Display/Top=750",
                           "Display/ToolBar=1",
                           "Display/StatusBar=0",
                           "Display/ColumnSort=9",
                           "Display/ShowPassword=0",
                           "Font Set/FontName=DejaVu Sans Mono",
                           "Font Set/FontSize=12",
                           "Font Set/FontBold=0",
                           "Recent/File1=%1/비밀번호.qlt",
                           "Recent/File2=%1/a.qlt",
                           "Recent/File3=%1/b.qlt",
                           "Recent/File4=%1/c.qlt"};
    }
    // Builds Set.ini from the row, reloads the global settings from it into a new window, then
    // closes that window and expects every key written back unchanged.
    void settingsRoundTrip() {
        QFETCH(QStringList, keys);
        w.reset();
        struct Key {
            QString section, key, value;
        };
        QList<Key> entries;
        QByteArray ini = "[Install]\nInstalled=1\n";
        QString section;
        for (const QString &k : keys) {
            // For example, "Font Set/FontSize=10.5" has its slash at 8 and its equals at 17,
            // giving section "Font Set", key "FontSize" and value "10.5".
            const qsizetype slash = k.indexOf(u'/'), equals = k.indexOf(u'=');
            Key e{k.left(slash), k.mid(slash + 1, equals - slash - 1), k.mid(equals + 1)};
            e.value.replace(QStringLiteral("%1"), folders.path("files"));
            // A section header is written only when the section changes, so each row keeps the
            // keys of one section together.
            if (e.section != section) ini += "[" + (section = e.section).toUtf8() + "]\n";
            ini += e.key.toUtf8() + "=" + e.value.toUtf8() + "\n";
            entries << e;
        }
        QVERIFY(WriteFile(SettingsPath(), ini));
        // Looks a value up by key name alone, taking the first match. This works only because key
        // names are unique across the sections of a row.
        auto value = [&](const QString &key) {
            for (const Key &e : entries)
                if (e.key == key) return e.value;
            return QString();
        };
        // The global settings and the recent list are reset first, so what the window shows comes
        // only from the file just written.
        AppSettings = Settings();
        RecentFiles = {};
        RecentFileCount = 0;
        LoadSettings(QSizeF(19200, 14400), nullptr);
        w = std::make_unique<frm_Main>();
        w->InitSet();

        // In the window.
        const bool maximised = value("Maximized") == "1";
        QCOMPARE(w->isMaximized(), maximised);
        // Width and height are stored in twips and compared after conversion to pixels.
        const QSize normal(w->twipsToPixels(value("Width").toDouble()),
                           w->twipsToPixels(value("Height").toDouble()));
        // A maximised window keeps its restored size in normalGeometry, so that is what must
        // match.
        QCOMPARE(maximised ? w->normalGeometry().size() : w->size(), normal);
        // The position is compared only for a normal window.
        if (!maximised)
            QCOMPARE(w->pos(), QPoint(w->twipsToPixels(value("Left").toDouble()),
                                      w->twipsToPixels(value("Top").toDouble())));
        QCOMPARE(w->toolbar().tbMain->isVisibleTo(w.get()), value("ToolBar") == "1");
        QCOMPARE(w->menus().mnuToolBar->isChecked(), value("ToolBar") == "1");
        QCOMPARE(w->sbMain()->isVisibleTo(w.get()), value("StatusBar") == "1");
        QCOMPARE(w->menus().mnuStatusBar->isChecked(), value("StatusBar") == "1");
        QVERIFY(w->menus().mnuSortKey[value("ColumnSort").toUInt()]->isChecked());
        QCOMPARE(w->menus().mnuShowPassword->isChecked(), value("ShowPassword") == "1");
        QCOMPARE(w->toolbarButton(tbShowPassword)->isChecked(), value("ShowPassword") == "1");
        QCOMPARE(w->list()->font().family(), value("FontName"));
        QCOMPARE(w->list()->font().pointSizeF(), value("FontSize").toDouble());
        QCOMPARE(w->list()->font().bold(), value("FontBold") == "1");
        const QStringList recent = keys.filter(QStringLiteral("Recent/"));
        QCOMPARE(RecentFileCount, recent.size());
        // The recent menu lists files newest first. With four recent files, mnuRecent[1] holds
        // File4 and mnuRecent[4] holds File1.
        QCOMPARE(w->menus().mnuRecent[1]->data().toString(),
                 value(QStringLiteral("File%1").arg(recent.size())));
        QCOMPARE(w->menus().mnuRecent[recent.size()]->data().toString(), value("File1"));

        // And back.
        w->close();
        const IniFile after(SettingsPath());
        for (const Key &e : entries)
            QCOMPARE(after.readString(e.section, e.key, QStringLiteral("(missing)")), e.value);
    }

    // Return on the new-key button and the keypad Enter on the open-key button each make exactly
    // one file dialog request, with the matching title.
    void enterPressesAFocusedStartPanelButton() {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        const struct {
            QPushButton *button;
            Qt::Key key;
            const char16_t *dialog;
        } presses[] = {{w->cmdNewKey(), Qt::Key_Return, u"创建钥匙文件"},
                       {w->cmdOpenKey(), Qt::Key_Enter, u"打开钥匙文件"}};
        for (const auto &p : presses) {
            QPushButton *button = p.button;
            button->setFocus();
            // The count is taken before each press so that each press is checked on its own.
            // QTRY_COMPARE waits in case the press is handled through the event loop.
            const qsizetype before = dialogs->requests.size();
            QTest::keyClick(button, p.key);
            QTRY_COMPARE(dialogs->requests.size(), before + 1);
            QCOMPARE(dialogs->requests.last().title, QString::fromUtf16(p.dialog));
        }
    }

    // A second copy's contact restores a minimised window to the state it had.
    void handOverRestoresAMinimisedWindow_data() {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("normal") << false;
        QTest::newRow("maximised") << true;
    }
    // A command-line handover with an empty path only brings the window back. It undoes the
    // minimising and keeps the window maximised if it was.
    void handOverRestoresAMinimisedWindow() {
        QFETCH(bool, maximised);
        if (maximised) w->showMaximized();
        w->showMinimized();
        QVERIFY(w->isMinimized());
        w->ReceiveHandOver(HandOverCommandLine, QString());  // no file: only brought to the front
        QVERIFY(!w->isMinimized());
        QCOMPARE(w->isMaximized(), maximised);
    }

    // Files handed over while a dialog is open wait for it to close, then open
    // in the order they came; another kind of message opens nothing.
    void handOverWaitsForTheModalDialog() {
        const QString first = file("handover1.qlt"), second = file("handover2.qlt");
        QVERIFY(MakeKeyFile(first, Titled({"x"})));
        QVERIFY(MakeKeyFile(second, Titled({"y"})));
        QStringList waiting;
        QDialog modal(w.get());
        // The zero-delay timer runs inside modal.exec()'s event loop, so the handovers arrive
        // while a modal dialog is open.
        QTimer::singleShot(0, [&] {
            // HandOverCommandLine + 1 is a different kind of message, so its file is never queued.
            w->ReceiveHandOver(HandOverCommandLine + 1, first);
            w->ReceiveHandOver(HandOverCommandLine, first);
            w->ReceiveHandOver(HandOverCommandLine, second);
            waiting = w->pendingHandOvers();
            modal.reject();
        });
        // exec() returns once the timer's lambda rejects the dialog, after the pending list has
        // been captured.
        modal.exec();
        QCOMPARE(waiting, QStringList({first, second}));
        QVERIFY(!g_KeyFileOpen);
        // The queued files open only after the dialog closes, through the event loop; QTRY waits
        // for the queue to empty.
        QTRY_VERIFY(w->pendingHandOvers().isEmpty());
        QVERIFY(g_KeyFileOpen);
        QCOMPARE(g_KeyFilePath, second);
        // Files are opened in arrival order, so second is current and first sits just before the
        // newest recent entry.
        QVERIFY(RecentFileCount >= 2);  // the newest last: first was opened before it
        QCOMPARE(RecentFiles[static_cast<std::size_t>(RecentFileCount - 2)], first);
        // A message of the other kind, sent with no dialog open, still opens nothing.
        w->ReceiveHandOver(HandOverCommandLine + 1, first);
        QCOMPARE(g_KeyFilePath, second);
    }
};

// Builds the application object and runs every private slot, with init and cleanup around each
// test function.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
