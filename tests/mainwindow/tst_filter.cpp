// The filter box in the window: typing hides the rows without every word, the
// status bar counts the rows shown, the record commands act on the rows shown,
// rows added or edited stay, and nothing of it reaches the key file.

#include "core/session.h"
#include "core/settings.h"
#include "files.h"
#include "guitest.h"
#include "keyfilefixture.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"
#include "platform/codepage.h"
#include "windowfixture.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QTreeView>

using namespace vc;
using namespace vc::test;

class TestFilter : public QObject, WindowFixture<frm_Main> {
    Q_OBJECT
    QString path;
    int files = 0;

    RecordListModel *model() const { return w->listModel(); }
    QLineEdit *box() const { return w->txtFilter(); }
    QStringList titles() const {
        QStringList out;
        for (int r = 0; r < model()->rowCount(); ++r) out << model()->cellText(r, Column::Title);
        return out;
    }
    void open(const QList<FixtureRecord> &records) {
        path = folders.path(QStringLiteral("filter%1.qlt").arg(++files));
        QVERIFY(MakeKeyFile(path, records));
        QVERIFY(w->ShellOpenKeyFile(path));
    }
    // Types the text into the box a key at a time, as a user does (Chinese
    // comes as the input method commits it: text without a key code).
    void type(const QString &text) {
        box()->setFocus();
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, c == u' ' ? Qt::Key_Space : 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(box(), &press);
        }
    }
    QString status() const { return w->statusPanel(1)->text(); }
    // How much the box's clear button shows: it fades in with the first
    // character and out when the box is emptied (Qt's own button, found by
    // the name Qt gives its action).
    qreal clearButtonOpacity() const {
        auto *action = box()->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction"));
        if (!action || action->associatedObjects().isEmpty()) return -1;
        return action->associatedObjects().constFirst()->property("opacity").toReal();
    }
    // The titles of the key file's records, in file order.
    QStringList fileTitles() const {
        StoreHost read;
        QString key;
        if (ReadKeyFile(path, read, key) != StoreCode::Ok) return {QStringLiteral("unreadable")};
        return read.titles();
    }
    static QList<FixtureRecord> mail() {
        return {{"QQ邮箱", "alice", "secret1", "https://mail.qq.com", "工作"},
                {"网易邮箱", "bob", "pw2", "https://mail.163.com", ""},
                {"工商银行", "carol", "Mail9", "", "储蓄卡", RecordType::BankCard},
                {"GitHub", "alice", "gh", "https://github.com", "code"}};
    }

private slots:
    void init() {
        setUp();
        AppSettings.ShowPassword = false;
    }
    void cleanup() { tearDown(); }

    // Unused, the box changes nothing: it is there, empty and without a file
    // disabled; the status bar shows the count as it did.
    void unseenUntilUsed() {
        QVERIFY(box());
        QCOMPARE(box()->objectName(), QStringLiteral("txtFilter"));
        QCOMPARE(box()->placeholderText(), QStringLiteral("筛选 (Ctrl+E)"));
        QVERIFY(box()->isClearButtonEnabled());
        QVERIFY(!box()->isEnabled());
        open(mail());
        QVERIFY(box()->isEnabled());
        QCOMPARE(status(), QStringLiteral("共有记录: 4"));
        QVERIFY(!model()->isFiltered());
        // The box sits at the right end of the toolbar, inside its height and
        // clear of its buttons.
        QToolBar *bar = w->toolbar().tbMain;
        QCOMPARE(box()->parentWidget(), bar);
        QVERIFY(box()->geometry().right() > bar->width() - 20);
        QVERIFY(box()->geometry().top() >= 0 && box()->geometry().bottom() < bar->height());
        for (QAction *a : bar->actions())
            if (QWidget *button = bar->widgetForAction(a))
                QVERIFY2(button->geometry().right() < box()->geometry().left(), qPrintable(a->toolTip()));
        // Hiding the toolbar hides the box, and the filter goes with it.
        type(QStringLiteral("alice"));
        QCOMPARE(titles(), (QStringList{"QQ邮箱", "GitHub"}));
        w->mnuToolBar_Click();
        QVERIFY(!box()->isVisible());
        QVERIFY(box()->text().isEmpty());
        QCOMPARE(titles().size(), 4);
        w->mnuToolBar_Click();
        QVERIFY(box()->isVisible());
    }

    void typingFilters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("showPasswords");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("title, case ignored") << "qq" << false << QStringList{"QQ邮箱"};
        QTest::newRow("account") << "ALICE" << false << QStringList{"QQ邮箱", "GitHub"};
        QTest::newRow("url") << "163" << false << QStringList{"网易邮箱"};
        QTest::newRow("notes") << "储蓄" << false << QStringList{"工商银行"};
        QTest::newRow("type name") << "银行卡" << false << QStringList{"工商银行"};
        QTest::newRow("two words") << "alice 工作" << false << QStringList{"QQ邮箱"};
        QTest::newRow("Chinese as typed") << "邮箱" << false << QStringList{"QQ邮箱", "网易邮箱"};
        QTest::newRow("masked passwords are not searched") << "mail9" << false << QStringList{};
        QTest::newRow("shown passwords are") << "mail9" << true << QStringList{"工商银行"};
        QTest::newRow("mail everywhere, passwords masked")
            << "mail" << false << QStringList{"QQ邮箱", "网易邮箱"};
        QTest::newRow("mail everywhere, passwords shown")
            << "mail" << true << QStringList{"QQ邮箱", "网易邮箱", "工商银行"};
        QTest::newRow("nothing") << "zzz" << false << QStringList{};
    }
    void typingFilters() {
        QFETCH(QString, text);
        QFETCH(bool, showPasswords);
        QFETCH(QStringList, shown);
        open(mail());
        if (showPasswords) w->mnuShowPassword_Click();
        type(text);
        QCOMPARE(titles(), shown);
        QCOMPARE(status(), QStringLiteral("显示 %1 / 共有记录: 4").arg(shown.size()));
        // With no row shown the list keeps its look: it is not an empty file.
        QVERIFY(w->listFilled());
        QVERIFY(!w->cmdAddPwd()->isVisible());
        QCOMPARE(w->menus().mnuFind->isEnabled(), !shown.isEmpty());
        // Words typed one letter at a time and taken back give the same rows.
        box()->clear();
        QCOMPARE(titles().size(), 4);
        QCOMPARE(status(), QStringLiteral("共有记录: 4"));
    }

    // Showing or masking the passwords filters again.
    void passwordToggleFiltersAgain() {
        open(mail());
        type(QStringLiteral("mail9"));
        QVERIFY(titles().isEmpty());
        w->mnuShowPassword_Click();
        QCOMPARE(titles(), QStringList{"工商银行"});
        w->mnuShowPassword_Click();
        QVERIFY(titles().isEmpty());
    }

    // Select all, invert and copy act on the rows shown; the selection of a
    // row that is hidden goes, that of a row still shown stays.
    void commandsActOnTheRowsShown() {
        open(mail());
        w->selectOnlyRow(2);  // 工商银行
        w->menus().mnuSelect[1]->trigger();
        QCOMPARE(w->GetSelectedCount(), 3);
        type(QStringLiteral("邮箱"));
        QCOMPARE(titles(), (QStringList{"QQ邮箱", "网易邮箱"}));
        QCOMPARE(w->GetSelectedCount(), 2);
        w->mnuCopyType_Click(1);  // titles of the selected rows
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("QQ邮箱\r\n网易邮箱"));
        w->selectOnlyRow(0);
        w->menus().mnuSelect[1]->trigger();
        QCOMPARE(w->selectedRecordNumbers(), std::vector<int>{2});
        w->menus().mnuSelect[0]->trigger();
        QCOMPARE(w->selectedRecordNumbers(), (std::vector<int>{1, 2}));
        QCOMPARE(w->FormatListText(26, true).count(QStringLiteral("\r\n")), 3);  // caption line and two rows
        // Widening the filter: the rows that come back are not selected.
        box()->clear();
        QCOMPARE(w->selectedRecordNumbers(), (std::vector<int>{1, 2}));
    }

    // A big selection of every row shown does not spread to the rows that come back.
    void wholeSelectionStaysOnItsRows() {
        QList<FixtureRecord> many;
        for (int i = 0; i < 300; ++i)
            many.append({QStringLiteral("r%1").arg(i), i % 2 ? "odd" : "even", "", "", ""});
        open(many);
        type(QStringLiteral("odd"));
        QCOMPARE(model()->rowCount(), 150);
        w->menus().mnuSelect[0]->trigger();
        QCOMPARE(w->GetSelectedCount(), 150);
        box()->clear();
        QCOMPARE(model()->rowCount(), 300);
        QCOMPARE(w->GetSelectedCount(), 150);
        QVERIFY(!w->isRowSelected(0) && w->isRowSelected(1));
    }

    // Deleting while filtered deletes the selected rows shown; the file and
    // the rows keep their numbers in step.
    void deleteWhileFiltered() {
        open(mail());
        type(QStringLiteral("alice"));
        w->selectOnlyRow(1);  // GitHub, record 4
        messages->answers << QMessageBox::Yes;
        w->menus().mnuDelPwd->trigger();
        QCOMPARE(fileTitles(), (QStringList{"QQ邮箱", "网易邮箱", "工商银行"}));
        QCOMPARE(titles(), QStringList{"QQ邮箱"});
        QCOMPARE(status(), QStringLiteral("显示 1 / 共有记录: 3"));
        box()->clear();
        QCOMPARE(titles(), (QStringList{"QQ邮箱", "网易邮箱", "工商银行"}));
        for (int r = 0; r < 3; ++r) QCOMPARE(w->recordNumber(r), r + 1);

        // The first record goes: the others are numbered anew, and the words
        // are looked for in the records under their new numbers.
        type(QStringLiteral("qq"));
        w->selectOnlyRow(0);
        messages->answers << QMessageBox::Yes;
        w->menus().mnuDelPwd->trigger();
        QVERIFY(titles().isEmpty());
        box()->setText(QStringLiteral("carol"));
        QCOMPARE(titles(), QStringList{"工商银行"});
        QCOMPARE(w->recordNumber(0), 2);
    }

    // A record added while filtered takes the number after the last record,
    // and its row is shown until the filter changes; an edited row stays.
    void addAndEditWhileFiltered() {
        open(mail());
        type(QStringLiteral("alice"));
        OnNextModal([](QDialog *d) {
            Control<QComboBox>(d, QStringLiteral("cmbName"))->setEditText(QStringLiteral("新记录"));
            Control<QPushButton>(d, QStringLiteral("cmdOk"))->click();
        });
        w->menus().mnuNewPwd->trigger();
        QCOMPARE(fileTitles(), (QStringList{"QQ邮箱", "网易邮箱", "工商银行", "GitHub", "新记录"}));
        QCOMPARE(titles(), (QStringList{"QQ邮箱", "GitHub", "新记录"}));
        QCOMPARE(w->recordNumber(2), 5);
        QCOMPARE(status(), QStringLiteral("显示 3 / 共有记录: 5"));

        w->selectOnlyRow(0);
        OnNextModal([](QDialog *d) {
            Control<QLineEdit>(d, QStringLiteral("txtAccount"))->setText(QStringLiteral("dave"));
            Control<QPushButton>(d, QStringLiteral("cmdOk"))->click();
        });
        w->menus().mnuEditPwd->trigger();
        QCOMPARE(titles(), (QStringList{"QQ邮箱", "GitHub", "新记录"}));
        QCOMPARE(model()->cellText(0, Column::Account), QStringLiteral("dave"));

        type(QStringLiteral(" "));  // the same words: the rows stay
        QCOMPARE(titles().size(), 3);
        type(QStringLiteral("g"));  // "alice g": the filter changed
        QCOMPARE(titles(), QStringList{"GitHub"});
        // The words are looked for in the records as they are now: the edited
        // account, the added record.
        box()->setText(QStringLiteral("dave"));
        QCOMPARE(titles(), QStringList{"QQ邮箱"});
        box()->setText(QStringLiteral("新记录"));
        QCOMPARE(titles(), QStringList{"新记录"});
    }

    // Sorting while filtered sorts every row; the filter's end shows them all in that order.
    void sortWhileFiltered() {
        open(mail());
        type(QStringLiteral("邮箱"));
        w->mnuSortKey_Click(SortEntryOf(Column::Account));
        w->mnuSortKey_Click(SortEntryOf(Column::Account));  // descending
        QCOMPARE(titles(), (QStringList{"网易邮箱", "QQ邮箱"}));
        box()->clear();
        QCOMPARE(titles(), (QStringList{"工商银行", "网易邮箱", "QQ邮箱", "GitHub"}));
    }

    // The find dialog searches the rows shown.
    void findOverTheRowsShown() {
        open(mail());
        type(QStringLiteral("alice"));
        w->mnuFind_Click();
        auto *find = w->findChild<QDialog *>(QStringLiteral("frm_Find"));
        QVERIFY(find);
        Control<QLineEdit>(find, QStringLiteral("txtFind"))->setText(QStringLiteral("163"));
        Control<QPushButton>(find, QStringLiteral("cmdFind"))->click();
        QCOMPARE(w->currentRow(), 0);  // the search ran from row 1 and found nothing
        QVERIFY(!messages->texts().isEmpty());
        w->UnloadFindDialog();
    }

    // Opening another file, closing and locking empty the box.
    void fileChangesEmptyTheBox() {
        open(mail());
        type(QStringLiteral("alice"));
        open(mail());
        QVERIFY(box()->text().isEmpty());
        QCOMPARE(titles().size(), 4);
        type(QStringLiteral("alice"));
        QTRY_COMPARE(clearButtonOpacity(), 1.0);
        w->mnuLock_Click();
        QVERIFY(box()->text().isEmpty());
        QVERIFY(!box()->isEnabled());
        QTRY_COMPARE(clearButtonOpacity(), 0.0);  // no clear button over the empty box
        w->mnuCloseKey_Click();
        QVERIFY(box()->text().isEmpty());
        QVERIFY(!box()->isEnabled());
        QVERIFY(!model()->isFiltered());
    }

    // Export of all records exports every record, the filter or not; export of
    // the selected rows those selected among the rows shown.
    void exportWhileFiltered_data() {
        QTest::addColumn<bool>("selectedOnly");
        QTest::addColumn<int>("lines");
        QTest::newRow("all records") << false << 5;
        QTest::newRow("selected rows") << true << 2;
    }
    void exportWhileFiltered() {
        QFETCH(bool, selectedOnly);
        QFETCH(int, lines);
        open(mail());
        type(QStringLiteral("alice"));
        w->selectOnlyRow(1);
        const QString csv = folders.path(QStringLiteral("out.csv"));
        OnNextModal([&](QDialog *d) {
            Control<QCheckBox>(d, QStringLiteral("chkExportSelect"))->setChecked(selectedOnly);
            dialogs->paths << csv;
            Control<QPushButton>(d, QStringLiteral("cmdStart"))->click();
            d->close();
        });
        w->mnuImportAndExport_Click(1);
        const QString text = FromAnsi(ReadFile(csv));
        QCOMPARE(text.count(QStringLiteral("\r\n")), lines);
        if (selectedOnly) QVERIFY(text.contains(QStringLiteral("GitHub")));
    }

    // The filter never writes: the key file stays byte for byte.
    void theFileStaysAsItWas() {
        open(mail());
        const QByteArray before = ReadFile(path);
        type(QStringLiteral("alice"));
        w->mnuSortKey_Click(SortEntryOf(Column::Title));
        box()->clear();
        QCOMPARE(ReadFile(path), before);
    }
};

QTEST_MAIN(TestFilter)
#include "tst_filter.moc"
