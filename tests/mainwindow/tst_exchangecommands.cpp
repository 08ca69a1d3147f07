// Find, import and export in the window: which entries open the dialogs and
// when, the find dialog going with the file, and an import bringing the list
// and the status bar up to date.

#include "core/commandline.h"
#include "core/session.h"
#include "core/settings.h"
#include "files.h"
#include "forms/frm_find.h"
#include "forms/frm_imandex.h"
#include "guitest.h"
#include "keyfilefixture.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"
#include "platform/codepage.h"
#include "windowfixture.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QTreeView>

using namespace vc;
using namespace vc::test;

class TestExchangeCommands : public QObject, WindowFixture<frm_Main> {
    Q_OBJECT

    QString file(const QString &name) const { return folders.path(name); }
    QString keyFile(const QString &name, const QStringList &records) {
        const QString path = file(name);
        return MakeKeyFile(path, Titled(records)) ? path : QString();
    }
    QList<frm_Find *> findDialogs() const {
        QList<frm_Find *> out;
        for (frm_Find *d : w->findChildren<frm_Find *>())
            if (d->isVisible()) out << d;
        return out;
    }

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Ctrl+F and the toolbar's 搜索 button open the dialog only when the list has rows;
    // opening it again brings the same dialog forward; closing the file closes
    // it, opening another file does not.
    void findOpensOnceAndClosesWithTheFile() {
        const QString empty = keyFile("empty.qlt", {});
        const QString two = keyFile("two.qlt", {"a", "b"});
        QVERIFY(w->ShellOpenKeyFile(empty));
        w->menus().mnuFind->trigger();
        w->toolbarButton(tbFind)->trigger();
        QVERIFY(findDialogs().isEmpty());

        QVERIFY(w->ShellOpenKeyFile(two));
        w->menus().mnuFind->trigger();
        QCOMPARE(findDialogs().size(), 1);
        frm_Find *dialog = findDialogs().first();
        QVERIFY(!dialog->isModal());
        QVERIFY(g_FindOpen);
        w->toolbarButton(tbFind)->trigger();
        QCOMPARE(findDialogs(), QList<frm_Find *>{dialog});

        // A find in the real list: the row is selected, current, highlighted.
        Control<QLineEdit>(dialog, QStringLiteral("txtFind"))->setText(QStringLiteral("b"));
        Control<QPushButton>(dialog, QStringLiteral("cmdFind"))->click();
        QCOMPARE(w->currentRow(), 1);
        QCOMPARE(w->listModel()->highlightRow(), 1);
        QCOMPARE(w->statusPanel(3)->text(), QStringLiteral("索引号:2, 记录号:2"));
        QVERIFY(w->menus().mnuEditPwd->isEnabled());

        QVERIFY(w->ShellOpenKeyFile(empty));  // another file: the dialog stays
        QCOMPARE(findDialogs(), QList<frm_Find *>{dialog});
        QVERIFY(w->ShellOpenKeyFile(two));
        QPointer<frm_Find> watched(dialog);
        w->menus().mnuCloseKey->trigger();
        QVERIFY(!g_FindOpen);
        QVERIFY(findDialogs().isEmpty());
        QTRY_VERIFY(watched.isNull());  // unloaded
    }

    void importAndExportEntries_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("导入数据") << 0 << "optImport";
        QTest::newRow("导出数据") << 1 << "optExport";
    }
    void importAndExportEntries() {
        QFETCH(int, index);
        QFETCH(QString, chosen);
        QAction *item = w->menus().mnuImportAndExport[static_cast<std::size_t>(index)];
        QVERIFY(!item->isEnabled());
        w->mnuImportAndExport_Click(index);  // no file open: nothing
        QVERIFY(!QApplication::activeModalWidget());

        QVERIFY(w->ShellOpenKeyFile(keyFile("io.qlt", {"a"})));
        QVERIFY(item->isEnabled());
        bool seen = false;
        OnNextModal([&](QDialog *d) {
            seen = qobject_cast<frm_ImAndEx *>(d) != nullptr;
            QVERIFY(Control<QRadioButton>(d, chosen)->isChecked());
            QCOMPARE(Control<QLineEdit>(d, QStringLiteral("txtFileName"))->isEnabled(), index == 0);
            QCOMPARE(Control<QCheckBox>(d, QStringLiteral("chkExportSelect"))->isEnabled(), index == 1);
            d->close();
        });
        item->trigger();
        QVERIFY(seen);
    }

    // An import in the window: the rows, the record count and the filled look.
    void importBringsTheWindowUpToDate() {
        const QString path = keyFile("import.qlt", {});
        QVERIFY(w->ShellOpenKeyFile(path));
        QCOMPARE(w->statusPanel(1)->text(), QStringLiteral("共有记录: 0"));
        const QString csv = file("three.csv");
        QVERIFY(WriteFile(csv, ToAnsi(QStringLiteral("h\r\na,1,p,u,网站信息,n,,\"\"\r\n"
                                                     "b,2,p,u,网站信息,n,,\"\"\r\nc,3,p,u,x,n,,\"\"\r\n"))));
        OnNextModal([&](QDialog *d) {
            Control<QLineEdit>(d, QStringLiteral("txtFileName"))->setText(csv);
            Control<QPushButton>(d, QStringLiteral("cmdStart"))->click();
            QVERIFY(d->isVisible());  // it stays for another run
            d->close();
        });
        w->menus().mnuImportAndExport[0]->trigger();
        QCOMPARE(messages->texts(), QStringList{QStringLiteral("导入完成。共导入3个记录。")});
        QCOMPARE(w->listModel()->rowCount(), 3);
        QCOMPARE(w->statusPanel(1)->text(), QStringLiteral("共有记录: 3"));
        QVERIFY(w->listFilled());
        QVERIFY(w->menus().mnuFind->isEnabled());
        QCOMPARE(w->currentRow(), -1);
        QCOMPARE(w->listModel()->cellText(2, Column::Type), QStringLiteral("x"));
    }
};

QTEST_MAIN(TestExchangeCommands)
#include "tst_exchangecommands.moc"
