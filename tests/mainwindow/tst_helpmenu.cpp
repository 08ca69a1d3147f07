// The 帮助 menu and the toolbar's help button open the help window and the
// About box over the main window, modally.

#include "core/settings.h"
#include "guitest.h"
#include "mainwindow/frm_main.h"
#include "windowfixture.h"

#include <QAction>
#include <QToolBar>
#include <QToolButton>

using namespace vc;
using namespace vc::test;

class TestHelpMenu : public QObject, WindowFixture<frm_Main> {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void commandsOpenTheirWindows_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("caption");
        QTest::newRow("如何使用") << "mnuWhat"
                                  << "frm_Help" << QStringLiteral("帮助");
        QTest::newRow("toolbar button 15") << "tbButton_15"
                                           << "frm_Help" << QStringLiteral("帮助");
        QTest::newRow("关于") << "mnuAbout"
                              << "frm_About" << QStringLiteral("关于");
    }
    void commandsOpenTheirWindows() {
        QFETCH(QString, command);
        QFETCH(QString, form);
        QFETCH(QString, caption);
        // The window is shown and exposed first so the toolbar button has an on-screen widget to
        // click, and so the dialog opens over a visible owner.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));

        QString opened, title;
        QWidget *owner = nullptr;
        bool modal = false;
        // The dialog's name, title, owner and modality are read inside the callback, while it is
        // still up. Once it is closed it is unloaded, so the check after the trigger expects no
        // modal widget to remain.
        OnNextModal([&](QDialog *d) {
            opened = d->objectName();
            title = d->windowTitle();
            owner = d->parentWidget();
            modal = d->isModal();
            d->close();
        });
        // The toolbar row first checks that the action behind tbHelp carries the name from the
        // table. It then clicks that action's button with the mouse, so the path through the
        // toolbar's widget runs, not just the action.
        if (command == QLatin1String("tbButton_15")) {
            QAction *button = w->toolbarButton(tbHelp);
            QCOMPARE(button->objectName(), command);
            QToolBar *bar = w->toolbar().tbMain;
            QTest::mouseClick(bar->widgetForAction(button), Qt::LeftButton);
        } else {
            w->findChild<QAction *>(command)->trigger();
        }
        QCOMPARE(opened, form);
        QCOMPARE(title, caption);
        QCOMPARE(owner, w.get());
        QVERIFY(modal);
        QVERIFY(!QApplication::activeModalWidget());  // closing it unloads it
    }
};

QTEST_MAIN(TestHelpMenu)
#include "tst_helpmenu.moc"
