// The main window's keys, as a table of key and effect: Enter on a row, the
// copies of the current record's password, account and web address, opening
// the web address, the filter box's keys, and the 编辑 menu's Ctrl+B that
// stays as it was.

#include "core/session.h"
#include "core/settings.h"
#include "guitest.h"
#include "keyfilefixture.h"
#include "kit/clipboard.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"
#include "windowfixture.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeView>

using namespace vc;
using namespace vc::test;

namespace {

// Each test puts this text on the clipboard before the key or copy. A row expecting it back shows
// that the command left the clipboard alone.
const QString Unchanged = QStringLiteral("before");

// Closes every modal dialog that comes up, keeping its title.
class ModalCatcher {
public:
    // Every 5 ms the timer looks for an active modal dialog, keeps its title and rejects it. The
    // timer also fires inside the dialog's own event loop, so exec returns and the key press can
    // finish instead of blocking keyClick.
    ModalCatcher() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                titles << d->windowTitle();
                d->reject();
            }
        });
        timer_.start();
    }
    // Titles are kept in the order the dialogs came up. When none opened the list is empty, and
    // titles.value(0) gives the empty string that the rows expecting no dialog compare against.
    QStringList titles;

private:
    // The timer belongs to the catcher and stops when the catcher goes out of scope at the end of
    // each row.
    QTimer timer_;
};

// Stands in for the desktop's browser: keeps the addresses it was asked to open.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    // The addresses arrive here because QDesktopServices calls the slot named "open" by name; that
    // is why the class has Q_OBJECT and a public slot.
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

}  // namespace

class TestKeyboard : public QObject, WindowFixture<frm_Main> {
    Q_OBJECT
    QString path;

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void keys_data();
    void keys();
    void copiesOnlyWithAFileAndARow();
    void webAddressAndEmptyFields_data();
    void webAddressAndEmptyFields();
};

// In each row the first five columns set the scene: focus, filter text, current row, key and
// modifiers. The other seven say what must follow. The three records are t1/a1/p1, t2/a2/p2 and
// x3/a3/p3, so row index 1 is t2.
void TestKeyboard::keys_data() {
    QTest::addColumn<QString>("focus");         // "list" or "filter"
    QTest::addColumn<QString>("filterBefore");  // typed into the box first
    QTest::addColumn<int>("current");           // the current (and selected) row, -1 for none
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("opened");     // the title of the dialog that opened
    QTest::addColumn<QString>("clipboard");  // the clipboard's text afterwards
    QTest::addColumn<bool>("countdown");     // the clearing countdown runs
    QTest::addColumn<QString>("focusAfter");
    QTest::addColumn<QString>("filterAfter");
    QTest::addColumn<int>("currentAfter");
    QTest::addColumn<int>("selectedAfter");

    // Modifiers are kept as int because the column is int. keys() turns them back into
    // Qt::KeyboardModifiers.
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier,
              ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const QString list = QStringLiteral("list"), filter = QStringLiteral("filter"),
                  edit = QStringLiteral("编辑密码");
    // Rows: t1/a1/p1, t2/a2/p2, x3/a3/p3.
    QTest::newRow("Enter on the current row edits it") << list << "" << 1 << int(Qt::Key_Return) << none
                                                       << edit << Unchanged << false << list << "" << 1 << 1;
    // Keypad Enter arrives as Key_Enter with KeypadModifier, not as Key_Return.
    QTest::newRow("keypad Enter edits it too")
        << list << "" << 1 << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << edit << Unchanged << false
        << list << "" << 1 << 1;
    QTest::newRow("Enter without a current row: nothing")
        << list << "" << -1 << int(Qt::Key_Return) << none << "" << Unchanged << false << list << "" << -1
        << 0;
    QTest::newRow("Shift+Enter: nothing") << list << "" << 1 << int(Qt::Key_Return) << int(Qt::ShiftModifier)
                                          << "" << Unchanged << false << list << "" << 1 << 1;
    QTest::newRow("Ctrl+C copies the password, with the countdown")
        << list << "" << 1 << int(Qt::Key_C) << ctrl << ""
        << "p2" << true << list << "" << 1 << 1;
    QTest::newRow("Ctrl+C without a current row: nothing")
        << list << "" << -1 << int(Qt::Key_C) << ctrl << "" << Unchanged << false << list << "" << -1 << 0;
    QTest::newRow("Ctrl+Shift+B copies the account, no countdown")
        << list << "" << 1 << int(Qt::Key_B) << ctrlShift << ""
        << "a2" << false << list << "" << 1 << 1;
    // Inverting with row 1 selected among three rows selects rows 0 and 2. That gives 2 selected
    // rows and no current row (-1).
    QTest::newRow("Ctrl+B still inverts the selection")
        << list << "" << 1 << int(Qt::Key_B) << ctrl << "" << Unchanged << false << list << "" << -1 << 2;
    // The box holds "t2", which leaves one row, so current row 0 is t2. keys() selects the whole
    // box text beforehand, so Ctrl+C copies "t2" from the box rather than the password p2.
    QTest::newRow("Ctrl+C in the filter box copies its own text")
        << filter << "t2" << 0 << int(Qt::Key_C) << ctrl << ""
        << "t2" << false << filter << "t2" << 0 << 1;
    QTest::newRow("Ctrl+Shift+B in the filter box: nothing")
        << filter << "t2" << 0 << int(Qt::Key_B) << ctrlShift << "" << Unchanged << false << filter << "t2"
        << 0 << 1;
    // "t" keeps t1 and t2 and hides x3. With no current row, Enter moves focus to the list and
    // makes row 0 current and selected.
    QTest::newRow("Enter in the filter box goes down to the list")
        << filter << "t" << -1 << int(Qt::Key_Return) << none << "" << Unchanged << false << list << "t" << 0
        << 1;
    QTest::newRow("Down in the filter box goes down to the list, the row stays")
        << filter << "t" << 1 << int(Qt::Key_Down) << none << "" << Unchanged << false << list << "t" << 1
        << 1;
    QTest::newRow("Ctrl+E goes to the filter box")
        << list << "" << 1 << int(Qt::Key_E) << ctrl << "" << Unchanged << false << filter << "" << 1 << 1;
    // Emptying "t2" brings back all three rows. The current record t2 stays current, but its index
    // moves from 0 in the filtered list to 1 in the full list.
    QTest::newRow("Esc in the filter box empties it and goes back to the list")
        << filter << "t2" << 0 << int(Qt::Key_Escape) << none << "" << Unchanged << false << list << "" << 1
        << 1;
    QTest::newRow("Esc in the list empties the filter too, the focus stays")
        << list << "t2" << 0 << int(Qt::Key_Escape) << none << "" << Unchanged << false << list << "" << 1
        << 1;
    QTest::newRow("Esc in the list without a filter: nothing")
        << list << "" << 1 << int(Qt::Key_Escape) << none << "" << Unchanged << false << list << "" << 1 << 1;
}

void TestKeyboard::keys() {
    QFETCH(QString, focus);
    QFETCH(QString, filterBefore);
    QFETCH(int, current);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, opened);
    QFETCH(QString, clipboard);
    QFETCH(bool, countdown);
    QFETCH(QString, focusAfter);
    QFETCH(QString, filterAfter);
    QFETCH(int, currentAfter);
    QFETCH(int, selectedAfter);

    // Each row gets a fresh key file with the same three records.
    path = folders.path(QStringLiteral("keys.qlt"));
    QVERIFY(MakeKeyFile(
        path, {{"t1", "a1", "p1", "", ""}, {"t2", "a2", "p2", "", ""}, {"x3", "a3", "p3", "", ""}}));
    QVERIFY(w->ShellOpenKeyFile(path));
    // The window has to be active, because focusWidget and hasFocus only report focus inside the
    // active window, and both the start and the end of the row rely on them.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QLineEdit *box = w->txtFilter();
    // The filter is applied before the row is selected, so `current` counts rows of the filtered
    // list.
    box->setText(filterBefore);
    if (current >= 0) w->selectOnlyRow(current);
    QWidget *start = focus == QStringLiteral("list") ? static_cast<QWidget *>(w->list()) : box;
    start->setFocus(Qt::OtherFocusReason);
    QVERIFY(start->hasFocus());
    box->selectAll();
    // The clipboard is reset after all the setup, so any other text found there afterwards came
    // from the key.
    QApplication::clipboard()->setText(Unchanged);

    // The catcher is made just before the key, so the only dialog it records is one that key
    // opened.
    ModalCatcher catcher;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The short wait lets the catcher's 5 ms timer fire and lets any queued work from the key run.
    QTest::qWait(20);

    QCOMPARE(catcher.titles.value(0), opened);
    QCOMPARE(QApplication::clipboard()->text(), clipboard);
    QCOMPARE(w->clipCountdown()->state().running(), countdown);
    QWidget *expectedFocus = focusAfter == QStringLiteral("list") ? static_cast<QWidget *>(w->list()) : box;
    QCOMPARE(QApplication::focusWidget(), expectedFocus);
    QCOMPARE(box->text(), filterAfter);
    QCOMPARE(w->currentRow(), currentAfter);
    QCOMPARE(w->GetSelectedCount(), selectedAfter);
    // The countdown is stopped so a running one cannot clear the clipboard during the next row.
    w->clipCountdown()->stop();
}

// The copies go through the clipboard's rules: marked as secret; nothing with
// no file, a locked window, or no current row.
void TestKeyboard::copiesOnlyWithAFileAndARow() {
    QApplication::clipboard()->setText(Unchanged);
    w->CopyCurrentField(Column::Password);  // no file
    QCOMPARE(QApplication::clipboard()->text(), Unchanged);

    path = folders.path(QStringLiteral("copies.qlt"));
    QVERIFY(MakeKeyFile(path, {{"t1", "a1", "密码1", "", ""}}));
    QVERIFY(w->ShellOpenKeyFile(path));
    w->selectOnlyRow(0);
    w->list()->setFocus();
    w->CopyCurrentField(Column::Password);
    const QMimeData *clip = QApplication::clipboard()->mimeData();
    QCOMPARE(clip->text(), QStringLiteral("密码1"));  // in clear though the list masks it
    // The copy is marked secret with the MIME hint that KDE's clipboard tools read, even though
    // the list shows the password masked.
    QCOMPARE(clip->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    QVERIFY(w->clipCountdown()->state().running());

    QApplication::clipboard()->setText(Unchanged);
    // Once locked, even the account cannot be copied, although the file and the current row are
    // still there.
    w->mnuLock_Click();
    w->CopyCurrentField(Column::Account);
    QCOMPARE(QApplication::clipboard()->text(), Unchanged);
    w->clipCountdown()->stop();
}

// Ctrl+U opens the current record's web address (web pages only), Ctrl+Shift+U
// copies it; copying a field a record does not have leaves the clipboard as it
// was and says so in the status bar.
void TestKeyboard::webAddressAndEmptyFields_data() {
    // Rows 0 to 3 are the four records made in webAddressAndEmptyFields. An empty "opened" means
    // the browser must get nothing, and an empty "note" skips the status bar check.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("opened");     // the address the browser got
    QTest::addColumn<QString>("clipboard");  // the clipboard's text afterwards
    QTest::addColumn<QString>("note");       // in the status bar
    const int ctrl = Qt::ControlModifier, ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // Rows: a full record, one with a title only, a bare host, a file's address.
    QTest::newRow("Ctrl+U opens the address") << 0 << int(Qt::Key_U) << ctrl << "https://mail.site.test/in"
                                              << Unchanged << "已在浏览器中打开网址。";
    QTest::newRow("Ctrl+U: a bare host is a web page")
        << 2 << int(Qt::Key_U) << ctrl << "http://mail.site.test" << Unchanged << "已在浏览器中打开网址。";
    QTest::newRow("Ctrl+U without an address")
        << 1 << int(Qt::Key_U) << ctrl << "" << Unchanged << "此记录没有网址。";
    // Row 3's address uses the file scheme. It is refused and sent to nobody, and the status bar
    // says it is not a web page.
    QTest::newRow("Ctrl+U: no file is opened")
        << 3 << int(Qt::Key_U) << ctrl << "" << Unchanged << "此记录的网址不是网页地址，未打开。";
    // The address is copied as it is written, and the note is empty, so the status bar is not
    // checked here.
    QTest::newRow("Ctrl+Shift+U copies the address") << 0 << int(Qt::Key_U) << ctrlShift << ""
                                                     << "https://mail.site.test/in"
                                                     << "";
    QTest::newRow("Ctrl+Shift+U without an address")
        << 1 << int(Qt::Key_U) << ctrlShift << "" << Unchanged << "此记录没有网址，剪贴板未改变。";
    QTest::newRow("Ctrl+C without a password")
        << 1 << int(Qt::Key_C) << ctrl << "" << Unchanged << "此记录没有密码，剪贴板未改变。";
    QTest::newRow("Ctrl+Shift+B without an account")
        << 1 << int(Qt::Key_B) << ctrlShift << "" << Unchanged << "此记录没有账号，剪贴板未改变。";
}

void TestKeyboard::webAddressAndEmptyFields() {
    QFETCH(int, row);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, opened);
    QFETCH(QString, clipboard);
    QFETCH(QString, note);
    BrowserStandIn browser;
    for (const char *scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &browser, "open");
    // The scope guard removes the handlers on every way out of the function, including a failed
    // QCOMPARE, which returns early.
    const auto unset = qScopeGuard([] {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    });
    path = folders.path(QStringLiteral("web.qlt"));
    QVERIFY(MakeKeyFile(path, {{"t1", "a1", "p1", "https://mail.site.test/in", ""},
                               {"t2", "", "", "", ""},
                               {"t3", "a3", "p3", "mail.site.test", ""},
                               {"t4", "a4", "p4", "file:///etc/passwd", ""}}));
    QVERIFY(w->ShellOpenKeyFile(path));
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->selectOnlyRow(row);
    w->list()->setFocus(Qt::OtherFocusReason);
    QApplication::clipboard()->setText(Unchanged);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTest::qWait(20);

    // Expecting an empty list or exactly one address shows that the browser was asked once at
    // most.
    QCOMPARE(browser.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
    QCOMPARE(QApplication::clipboard()->text(), clipboard);
    QVERIFY(!w->clipCountdown()->state().running());  // an address is no secret
    if (!note.isEmpty()) {
        QCOMPARE(w->clipCountdownLabel()->text(), note);
        // isVisibleTo is measured against the window, so the check does not depend on how the
        // window itself is shown.
        QVERIFY(w->clipCountdownLabel()->isVisibleTo(w.get()));
    }
    // Both commands are the 编辑 menu's last entries.
    const QList<QAction *> entries = w->menus().mnuEdit->actions();
    // mid(size - 2) takes the last two entries, so the order of the pair is checked too.
    QCOMPARE(entries.mid(entries.size() - 2),
             (QList<QAction *>{w->menus().mnuOpenUrl, w->menus().mnuCopyUrl}));
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
