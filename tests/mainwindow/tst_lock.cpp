// The window's lock and the clipboard's countdown: 锁定 empties the list and
// wipes the key but keeps the hold; an open editor goes without writing; 解锁
// with a wrong and a right password, restoring the sort and the current row;
// a file replaced while locked shows its new records; the idle lock; the
// desktop's screen saver signal on a private session bus; a copied password
// emptied from the clipboard after its countdown, not when another program's
// text replaced it, and at once when the window closes.

#include "core/recordrow.h"
#include "core/session.h"
#include "core/settings.h"
#include "files.h"
#include "guitest.h"
#include "keyfilefixture.h"
#include "kit/clipboard.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"
#include "platform/fileio.h"
#include "windowfixture.h"

#include <QAction>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

using namespace vc;
using namespace vc::test;

class TestLock : public QObject, WindowFixture<frm_Main> {
    Q_OBJECT
    QString path;
    int files = 0;

    RecordListModel *model() const { return w->listModel(); }
    QStringList titles() const {
        QStringList out;
        for (int r = 0; r < model()->rowCount(); ++r) out << model()->cellText(r, Column::Title);
        return out;
    }
    QStringList fileAccounts() const {
        StoreHost read;
        read.passwords << QStringLiteral("pw");
        QString key;
        if (!ReadKeyFile(path, read, key).ok()) return {QStringLiteral("unreadable")};
        QStringList out;
        for (const auto &[n, r] : read.records) out << FieldView(r.Account).toString();
        return out;
    }
    void answerPrompt(const QString &password) {
        OnNextModal([password](QDialog *d) { FillAndConfirm(d, {{"txtPwd", password}}); });
    }
    // A file with a password and the records, opened in the window.
    void open(const QList<FixtureRecord> &records, const QString &password = QStringLiteral("pw")) {
        path = folders.path(QStringLiteral("lock%1.qlt").arg(++files));
        QVERIFY(MakeKeyFile(path, records, password));
        answerPrompt(password);
        QVERIFY(w->ShellOpenKeyFile(path));
    }
    void verifyLocked() {
        QVERIFY(w->isLocked());
        QCOMPARE(model()->rowCount(), 0);
        QVERIFY(g_KeyDigest.isEmpty());
        QVERIFY(!g_KeyFileOpen);
        QVERIFY(OpenKeyFileHold().isOpen());
        QVERIFY(w->fraLocked()->isVisibleTo(w.get()));
        QVERIFY(!w->list()->isVisibleTo(w.get()));
    }

private slots:
    void init() {
        setUp();
        w->show();
    }
    void cleanup() {
        QApplication::clipboard()->clear();
        tearDown();
    }

    // 锁定 from the menu, its key and the toolbar alike: the list, the key and
    // every shown password go; the hold and the caption stay; only 关闭 and
    // the file commands that need no key remain.
    void lockEmptiesTheWindowButKeepsTheHold() {
        open(Titled({"b", "a", "c"}));
        const QString caption = w->windowTitle();
        QVERIFY(w->menus().mnuLock->isEnabled());
        QCOMPARE(w->menus().mnuLock->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
        w->lockButton()->trigger();
        verifyLocked();
        // The caption says so; the cover is named, and the file's name labels 解锁.
        QCOMPARE(w->windowTitle(), caption + QStringLiteral(" [已锁定]"));
        QLabel *fileName = Control<QLabel>(w->fraLocked(), "lblLockedFile");
        QCOMPARE(fileName->text(), QFileInfo(path).fileName());
        QCOMPARE(w->fraLocked()->accessibleName(), QStringLiteral("已锁定"));
        QCOMPARE(fileName->buddy(), w->cmdUnlock());
        QCOMPARE(w->cmdUnlock()->accessibleName(), QStringLiteral("解锁"));
        QVERIFY(!w->menus().mnuNewPwd->isEnabled());
        QVERIFY(!w->menus().mnuLock->isEnabled());
        QVERIFY(w->menus().mnuCloseKey->isEnabled());
        QVERIFY(w->statusPanel(1)->text().isEmpty());
        // Nothing else writes the file meanwhile: the hold keeps the tool's write out.
        KeyFileTarget other(path, QString(), nullptr);
        other.lockWaitMs = 100;
        QCOMPARE(DeleteRecord(other, 1), StoreCode::Busy);
        // Closing from the locked window works as usual.
        w->menus().mnuCloseKey->trigger();
        QVERIFY(!w->isLocked());
        QCOMPARE(w->windowTitle(), QStringLiteral("青枢宝匣"));
        QVERIFY(!OpenKeyFileHold().isOpen());
        QVERIFY(!w->fraLocked()->isVisibleTo(w.get()));
        QVERIFY(w->fraFile()->isVisibleTo(w.get()));
    }

    // The lock lets go of the list's texts, not only hides them: the rows
    // wiped theirs and their memory went back to the system, and the filter
    // box's prepared texts are gone.
    void lockReleasesTheListsTexts() {
        open(Titled({"b", "a", "c"}));
        w->txtFilter()->setText(QStringLiteral("b"));
        QTRY_COMPARE(model()->rowCount(), 1);
        QVERIFY(RecordRowBlockBytes() > 0);
        w->menus().mnuLock->trigger();
        verifyLocked();
        QCOMPARE(RecordRowBlockBytes(), std::size_t(0));
        QVERIFY(w->filter().isEmpty());
        QVERIFY(w->txtFilter()->text().isEmpty());
    }

    void noLockWithoutAFile() {
        w->menus().mnuLock->trigger();
        w->mnuLock_Click();
        QVERIFY(!w->isLocked());
        QVERIFY(!w->menus().mnuLock->isEnabled());
    }

    // A wrong password keeps the window locked with the ordinary message; the
    // right one brings the rows back in their sort, with the current row
    // current and selected and the list holding the focus, as before the lock.
    void unlockWithWrongThenRightPassword() {
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        open(Titled({"b", "a", "c", "d"}));
        const QString caption = w->windowTitle();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QCOMPARE(QApplication::focusWidget(), w->list());  // after the prompt closed
        w->mnuSortKey_Click(SortEntryOf(Column::Title));   // by title, whatever the saved sort
        if (w->sortOrder() == Qt::AscendingOrder) w->mnuSortKey_Click(SortEntryOf(Column::Title));
        QCOMPARE(titles(), QStringList({"d", "c", "b", "a"}));
        w->setCurrentRow(2);  // "b"
        w->mnuLock_Click();
        verifyLocked();

        answerPrompt(QStringLiteral("wrong"));
        QVERIFY(!w->cmdUnlock_Click());
        verifyLocked();
        QCOMPARE(w->windowTitle(), caption + QStringLiteral(" [已锁定]"));
        QVERIFY(messages->texts().join("|").contains(QStringLiteral("密码错误")));

        answerPrompt(QStringLiteral("pw"));
        QVERIFY(w->cmdUnlock_Click());
        QVERIFY(!w->isLocked());
        QVERIFY(g_KeyFileOpen);
        QVERIFY(!g_KeyDigest.isEmpty());
        QVERIFY(!w->fraLocked()->isVisibleTo(w.get()));
        QCOMPARE(titles(), QStringList({"d", "c", "b", "a"}));
        QCOMPARE(w->windowTitle(), caption);
        QCOMPARE(w->currentRow(), 2);
        QCOMPARE(w->GetSelectedCount(), 1);
        QVERIFY(w->isRowSelected(2));
        QVERIFY(w->menus().mnuNewPwd->isEnabled());
        QVERIFY(w->toolbar().button(tbDelPwd)->isEnabled());
        QVERIFY(w->toolbar().button(tbEditPwd)->isEnabled());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QCOMPARE(QApplication::focusWidget(), w->list());
        // The keys go on from the restored row: Down to the next one, and Del
        // asks about the restored one.
        messages->answers << QMessageBox::No;
        QTest::keyClick(w->list(), Qt::Key_Delete);
        QCOMPARE(messages->messages.size(), 2);  // the wrong password's, and the question
        QCOMPARE(titles().size(), 4);
        QTest::keyClick(w->list(), Qt::Key_Down);
        QCOMPARE(w->currentRow(), 3);
    }

    // The record editor open at the lock goes as if cancelled: nothing is
    // written, and the window is locked after it.
    void lockWithTheEditorOpenWritesNothing() {
        open(Titled({"a", "b"}));
        const QStringList accounts = fileAccounts();
        w->setCurrentRow(0);
        bool editorSeen = false;
        OnNextModal([&](QDialog *editor) {
            editorSeen = editor->objectName() == u"frm_NewPwd";
            Control<QLineEdit>(editor, "txtAccount")->setText(QStringLiteral("typed"));
            w->mnuLock_Click();
        });
        w->menus().mnuEditPwd->trigger();
        QVERIFY(editorSeen);
        verifyLocked();
        QCOMPARE(fileAccounts(), accounts);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Another copy of the file put in its place while the window was locked
    // (as a program that saves by renaming does) is what unlocking shows.
    void fileReplacedWhileLockedShowsTheChange() {
        open(Titled({"a", "b"}));
        w->setCurrentRow(w->rowOfRecord(2));
        w->mnuLock_Click();
        const QString other = folders.path(QStringLiteral("other.qlt"));
        // A copy keeps the records' creation times, by which the current row is found again.
        QVERIFY(QFile::copy(path, other));
        QVERIFY(AppendRecord(other, GetKeyDigest(QStringLiteral("pw")),
                             MakeRecord(QStringLiteral("new"), QStringLiteral("pw"))) == StoreCode::Ok);
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(other, path));
        answerPrompt(QStringLiteral("pw"));
        QVERIFY(w->cmdUnlock_Click());
        QVERIFY(titles().contains(QStringLiteral("new")));
        QCOMPARE(model()->rowCount(), 3);
        QCOMPARE(model()->cellText(w->currentRow(), Column::Title), QStringLiteral("b"));
        // The hold is on the file read now.
        QVERIFY(OpenKeyFileHold().identity() == PathIdentity(path));
    }

    void idleLock() {
        open(Titled({"a"}));
        w->setIdleLockMs(300);
        QVERIFY(WaitUntil([&] { return w->isLocked(); }, 10000));
        verifyLocked();
        // Unlocked, it stays unlocked while there is input.
        answerPrompt(QStringLiteral("pw"));
        QVERIFY(w->cmdUnlock_Click());
        w->setIdleLockMs(0);
        QTest::qWait(500);
        QVERIFY(!w->isLocked());
    }

    void screenSaverLocksWhenTicked() {
        open(Titled({"a"}));
        AppSettings.LockOnScreenLock = false;
        w->ScreenSaverActiveChanged(true);
        QVERIFY(!w->isLocked());
        AppSettings.LockOnScreenLock = true;
        w->ScreenSaverActiveChanged(false);
        QVERIFY(!w->isLocked());
        w->ScreenSaverActiveChanged(true);
        verifyLocked();
    }

    // Run under dbus-run-session (its own test entry): the signal of a screen
    // saver on the session bus locks the window.
    void screenSaverSignalOnTheBus() {
        if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) QSKIP("no private session bus");
        // The window made by the fixture watches the bus from its start.
        open(Titled({"a"}));
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                         QStringLiteral("org.freedesktop.ScreenSaver"),
                                                         QStringLiteral("ActiveChanged"));
        signal << true;
        QVERIFY(QDBusConnection::sessionBus().send(signal));
        QVERIFY(WaitUntil([&] { return w->isLocked(); }, 10000));
        verifyLocked();
    }

    // A copied password: the countdown shows in the status bar and empties the
    // clipboard when it ends; a title copy starts none.
    void copiedPasswordIsEmptiedAfterItsCountdown() {
        open({{"t", "acc", "secret", "", ""}});
        AppSettings.ClipClearSeconds = 3;
        w->clipCountdown()->setTickMs(30);
        w->list()->selectAll();
        w->mnuCopyType_Click(1);  // title: no countdown
        QVERIFY(!w->clipCountdown()->state().running());
        QVERIFY(!w->clipCountdownLabel()->isVisibleTo(w.get()));
        w->mnuCopyType_Click(3);  // password
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("secret"));
        QCOMPARE(w->clipCountdownLabel()->text(), QStringLiteral("剪贴板将在 3 秒后清空"));
        QVERIFY(w->clipCountdownLabel()->isVisibleTo(w.get()));
        QVERIFY(WaitUntil([] { return QApplication::clipboard()->text().isEmpty(); }, 5000));
        QVERIFY(!w->clipCountdownLabel()->isVisibleTo(w.get()));
        // "&1 所有" holds the clear passwords as well.
        w->mnuCopyType_Click(0);
        QVERIFY(w->clipCountdown()->state().running());
    }

    void anotherProgramsTextStays() {
        open({{"t", "acc", "secret", "", ""}});
        AppSettings.ClipClearSeconds = 2;
        w->clipCountdown()->setTickMs(30);
        w->list()->selectAll();
        w->mnuCopyType_Click(3);
        QApplication::clipboard()->setText(QStringLiteral("someone else's"));
        QVERIFY(WaitUntil([&] { return !w->clipCountdown()->state().running(); }, 5000));
        QTest::qWait(100);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("someone else's"));
    }

    void neverWhenOff() {
        open({{"t", "acc", "secret", "", ""}});
        AppSettings.ClipClearSeconds = 0;
        w->list()->selectAll();
        w->mnuCopyType_Click(3);
        QVERIFY(!w->clipCountdown()->state().running());
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("secret"));
    }

    // Closing with a countdown running empties the clipboard at once, even
    // with ExitClearClip off; without one, ExitClearClip decides as before.
    void closeWithACountdownRunning() {
        open({{"t", "acc", "secret", "", ""}});
        AppSettings.ExitClearClip = false;
        w->list()->selectAll();
        w->mnuCopyType_Click(3);
        QVERIFY(w->clipCountdown()->state().running());
        w->close();
        QVERIFY(QApplication::clipboard()->text().isEmpty());
    }

    void closeWithoutACountdownKeepsTheCopy() {
        open({{"t", "acc", "secret", "", ""}});
        AppSettings.ExitClearClip = false;
        w->list()->selectAll();
        w->mnuCopyType_Click(2);  // account: no countdown
        w->close();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("acc"));
    }
};

QTEST_MAIN(TestLock)
#include "tst_lock.moc"
