// Key files end to end in the window: opening from every entry, the password
// prompt, closing, new files, save as, the key password and the recent files.

#include "core/commandline.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/storemessages.h"
#include "core/text.h"
#include "files.h"
#include "forms/frm_keypwd.h"
#include "guitest.h"
#include "keyfilefixture.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"
#include "platform/fileio.h"
#include "windowfixture.h"

#include <QAction>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QStatusBar>
#include <QTreeView>
#include <cerrno>
#include <cstdio>

using namespace vc;
using namespace vc::test;

// Drives the main window through every key file command and checks the window, the globals
// g_KeyFileOpen, g_KeyFilePath and g_KeyDigest, the recent list and the file on disk after each
// one. QtTest calls init before each slot and cleanup after it, so every slot starts from the
// fixture's fresh window with the prompt counter and cursor record reset. Helpers build key files
// under the fixture's folders and queue a handler for the next modal dialog through OnNextModal
// before the command that shows it. They also read back list titles and recent captions. The
// fixture's dialogs object hands out paths queued in dialogs->paths and logs each request, and
// messages collects every message shown and supplies queued answers.
class TestKeyFileCommands : public QObject, WindowFixture<frm_Main> {
    Q_OBJECT
    int prompts = 0;

    // Resolves a name inside the fixture's folders, which is also why program/../Same.qlt later
    // reaches the same file.
    QString file(const QString &name) const { return folders.path(name); }
    // Reads the Title column row by row, so a comparison also checks the order the records are
    // shown in.
    QStringList titles() const {
        QStringList out;
        for (int r = 0; r < w->listModel()->rowCount(); ++r)
            out << w->listModel()->cellText(r, Column::Title);
        return out;
    }
    // Gives an empty path when MakeKeyFile fails, and ShellOpenKeyFile refuses an empty path, so
    // the test then fails rather than opening something else. With the default empty password,
    // opening needs no prompt.
    QString keyFile(const QString &name, const QStringList &records, const QString &password = {}) {
        const QString path = file(name);
        return MakeKeyFile(path, Titled(records), password) ? path : QString();
    }
    // Answers the next password prompt with the text, or cancels it when empty.
    void answerPrompt(const QString &password) {
        // The handler must be queued before the call that shows the prompt, because that call does
        // not return until the modal prompt closes.
        OnNextModal([this, password](QDialog *d) {
            ++prompts;
            if (password.isEmpty())
                d->reject();
            else
                FillAndConfirm(d, {{"txtPwd", password}});
        });
    }
    // Skips slot 0 of mnuRecent and reads slots 1 to 4 at most, stopping early on a shorter vector
    // and skipping null slots; captions look like "&1 name".
    QStringList recentCaptions() const {
        QStringList out;
        const std::vector<QAction *> &recent = w->menus().mnuRecent;
        for (std::size_t j = 1; j <= 4 && j < recent.size(); ++j)
            if (recent[j]) out << recent[j]->text();
        return out;
    }
    // Changes the open file's password in the key password dialog; true when
    // the dialog closed (after a failure it stays open, and is then cancelled).
    bool changeKeyPassword(const QString &oldPassword, const QString &newPassword) {
        // Captured by reference and set inside the handler, which runs before trigger() returns.
        bool closed = false;
        OnNextModal([&](QDialog *d) {
            FillAndConfirm(
                d, {{"txtOldPwd", oldPassword}, {"txtNewPwd", newPassword}, {"txtNewPwdOk", newPassword}});
            // A dialog that refused the change is still visible after OK, so visibility here tells
            // whether the change went through.
            closed = !d->isVisible();
            // Left open, the modal dialog would keep trigger() from returning.
            if (!closed) d->reject();
        });
        w->menus().mnuSetKeyPwd->trigger();
        return closed;
    }
    // Records the messages as the recorder does, and whether a busy cursor was
    // still set while each was shown.
    QList<bool> busyCursorAtMessages;
    void watchCursorAtMessages() {
        // The hook replaces the recorder, so it appends to messages itself to keep texts()
        // working, and it answers Ok to every message instead of taking queued answers.
        SetMessageHook([this](const ShownMessage &m) {
            messages->messages << m;
            busyCursorAtMessages << (QApplication::overrideCursor() != nullptr);
            return QMessageBox::Ok;
        });
    }
    void drop(const QStringList &paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString &p : paths) urls << QUrl::fromLocalFile(p);
        mime.setUrls(urls);
        // As the system delivers it: the drag enters the window, then drops.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &enter);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Both events go straight to the window through sendEvent, so no drag loop runs and the
        // drop is handled before drop() returns.
        QApplication::sendEvent(w.get(), &event);
    }

private slots:
    // setUp must come first; the two per-slot values are reset after it so nothing carries over
    // from the previous slot.
    void init() {
        setUp();
        prompts = 0;
        busyCursorAtMessages.clear();
    }
    void cleanup() { tearDown(); }

    // The queued path answers the open dialog, and answerPrompt answers the password prompt that
    // follows it.
    void openThroughTheOpenDialog() {
        const QString path = keyFile("dialog.qlt", {"a", "b"}, "pw");
        dialogs->paths << path;
        answerPrompt("pw");
        w->menus().mnuOpenKey->trigger();
        // Exactly one dialog request is recorded, with its title and its kind.
        QCOMPARE(dialogs->requests.size(), 1);
        QCOMPARE(dialogs->requests[0].title, QStringLiteral("打开钥匙文件"));
        QCOMPARE(int(dialogs->requests[0].kind), int(FileDialogKind::OpenKey));
        QCOMPARE(prompts, 1);
        QVERIFY(g_KeyFileOpen);
        QCOMPARE(titles(), QStringList({"a", "b"}));
        QCOMPARE(w->windowTitle(), QStringLiteral("青枢宝匣 - dialog.qlt"));
        // The held key is the digest of the text typed into the prompt.
        QCOMPARE(g_KeyDigest, GetKeyDigest("pw"));
        // The window keeps the file held for as long as it is open.
        QVERIFY(HeldBySelf(path));
        QVERIFY(w->menus().mnuSaveAs->isEnabled());
        QVERIFY(w->menus().mnuNewPwd->isEnabled());  // its shortcut works at once
        QVERIFY(w->menus().mnuFind->isEnabled());
        QVERIFY(!w->menus().mnuEditPwd->isEnabled());
        QVERIFY(w->toolbarButton(tbShowPassword)->isEnabled());
        // Status panel 2 shows the full path, and panel 3 stays empty.
        QCOMPARE(w->statusPanel(2)->text(), path);
        QCOMPARE(w->statusPanel(3)->text(), QString());
        QVERIFY(messages->messages.isEmpty());

        // An empty queued path stands for a cancelled dialog, and the open file stays as it was.
        dialogs->paths << QString();  // cancelled dialog: nothing happens
        w->menus().mnuOpenKey->trigger();
        QCOMPARE(g_KeyFilePath, path);
    }

    void promptChecksItsInput() {
        const QString path = keyFile("prompt.qlt", {"a"}, "密");
        // Every check runs inside the handler, because the prompt is modal and is only open while
        // the handler runs.
        OnNextModal([this](QDialog *d) {
            auto *prompt = qobject_cast<frm_KeyPwd *>(d);
            QCOMPARE(prompt->windowTitle(), QStringLiteral("密码"));
            QVERIFY(Control<QLabel>(prompt, "lblFileName")->text().endsWith("prompt.qlt"));
            // An empty password is refused with a message, and the prompt stays up for another
            // try.
            FillAndConfirm(d, {{"txtPwd", ""}});
            QCOMPARE(messages->texts(), QStringList({"密码不能为空。"}));
            // 128 copies of this character are refused under a 255 limit, while
            // keyPasswordDialogChecks accepts 127 of them plus 'a', so the limit does not count
            // this character as one.
            FillAndConfirm(d, {{"txtPwd", QString(128, QChar(0x5BC6))}});
            QCOMPARE(messages->texts().last(), QStringLiteral("密码不能超过255个字符。"));
            QVERIFY(d->isVisible());
            // A paste with a line break loses the CR LF and keeps the caret behind it.
            QLineEdit *box = Control<QLineEdit>(d, "txtPwd");
            box->clear();
            box->insert(QStringLiteral("ab"));
            box->setCursorPosition(1);
            // Inserting "x\r\ny" at caret 1 of "ab" drops the CR LF and gives "axyb", with the
            // caret after the y at 3.
            box->insert(QStringLiteral("x\r\ny"));
            QCOMPARE(box->text(), QStringLiteral("axyb"));
            QCOMPARE(box->cursorPosition(), 3);
            // A valid password closes the prompt, so ShellOpenKeyFile below returns true.
            FillAndConfirm(d, {{"txtPwd", QStringLiteral("密")}});
        });
        QVERIFY(w->ShellOpenKeyFile(path));
    }

    void wrongPasswordOnASecondFileKeepsTheFirst() {
        const QString first = keyFile("first.qlt", {"one", "two"});
        const QString second = keyFile("second.qlt", {"x"}, "right");
        QVERIFY(w->ShellOpenKeyFile(first));
        const QString caption = w->windowTitle();
        answerPrompt("wrong");
        // The message puts the reason, then CR LF, then the path of the file that failed.
        QVERIFY(!w->ShellOpenKeyFile(second));
        QCOMPARE(messages->texts(), QStringList({QStringLiteral("无法打开文件: 密码错误。\r\n") + second}));
        QCOMPARE(messages->messages[0].title, QStringLiteral("Vellumcask"));
        QCOMPARE(g_KeyFilePath, first);
        QCOMPARE(titles(), QStringList({"one", "two"}));
        QCOMPARE(w->windowTitle(), caption);
        QVERIFY(HeldBySelf(first));
        // Only the first file's successful open added a recent entry.
        QCOMPARE(RecentFileCount, 1);
        // The start panel stays hidden because the first file is still open.
        QVERIFY(!w->fraFile()->isVisible());

        // A cancelled prompt shows no message, and the first file stays open.
        answerPrompt({});  // cancel: no message
        QVERIFY(!w->ShellOpenKeyFile(second));
        QCOMPARE(messages->messages.size(), 1);
        QCOMPARE(g_KeyFilePath, first);
    }

    void readFailurePartWayClosesTheWindowsFile() {
        const QString first = keyFile("intact.qlt", {"one"});
        QStringList many;
        for (int i = 0; i < 25; ++i) many << QString::number(i);
        // 25 records make a file that reaches past block 10.
        const QString broken = keyFile("breaks.qlt", many);
        QVERIFY(w->ShellOpenKeyFile(first));
        watchCursorAtMessages();
        // The hook returns true only for blocks below 10, so the read breaks part way through the
        // file rather than at its start.
        SetStoreReadHook([](std::int64_t block) { return block < 10; });
        QVERIFY(!w->ShellOpenKeyFile(broken));
        // Cleared at once, so every later read in the run goes normally.
        SetStoreReadHook(nullptr);
        QCOMPARE(messages->messages.size(), 1);
        // The one message appears under the normal cursor, and no override cursor is left behind
        // afterwards.
        QCOMPARE(busyCursorAtMessages, QList<bool>{false});  // shown under the normal cursor
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(messages->messages[0].title, QStringLiteral("错误"));
        QVERIFY(messages->messages[0].text.endsWith(broken));
        // Unlike a wrong password, a failure after reading has begun leaves no file open at all,
        // and the first file is released too.
        QVERIFY(!g_KeyFileOpen);
        QCOMPARE(g_KeyFilePath, QString());
        QCOMPARE(w->listModel()->rowCount(), 0);
        QVERIFY(!HeldBySelf(first));
        QVERIFY(w->fraFile()->isVisible());
    }

    // Four ways an open can fail while no file is open; each row gives the expected reason text.
    void failuresWithNoFileShowTheStartPanel_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a key file") << "garbage" << QStringLiteral("不是一个有效的钥匙文件。");
        QTest::newRow("damaged") << "damaged" << QStringLiteral("该文件已经损坏。");
        QTest::newRow("2 GB or more") << "huge" << QStringLiteral("文件超出最大长度2GB。");
        QTest::newRow("missing") << "missing" << QStringLiteral("系统找不到指定文件。");
    }
    void failuresWithNoFileShowTheStartPanel() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QString path = file("bad.qlt");
        // Removed first, so the missing row really has no file and every other row starts fresh.
        QFile::remove(path);
        // 5000 bytes of 'x' stand for a file that is not a key file.
        if (kind == "garbage") QVERIFY(WriteFile(path, QByteArray(5000, 'x')));
        if (kind == "damaged") {
            // A key file without password whose block 1 no longer matches its header.
            QVERIFY(MakeKeyFile(path, Titled({"a"})));
            QFile f(path);
            // Overwrites the byte at offset 100.
            QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(100));
            f.write("x");
        }
        if (kind == "huge") {
            // A key file grown to 2^31 bytes, without taking the room on the disk.
            QVERIFY(MakeKeyFile(path, Titled({"a"})));
            // 1 << 31 is 2147483648 bytes, which is exactly 2 GB and so already over the limit.
            QVERIFY(QFile::resize(path, qint64(1) << 31));
        }
        watchCursorAtMessages();
        QVERIFY(!w->ShellOpenKeyFile(path));
        // Removed right after the open, so the 2 GB file does not stay behind.
        QFile::remove(path);
        QCOMPARE(messages->texts(), QStringList({message + "\r\n" + path}));
        QCOMPARE(messages->messages[0].title, QStringLiteral("Vellumcask"));
        QCOMPARE(busyCursorAtMessages, QList<bool>{false});
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(w->fraFile()->isVisible());
        // The cover picture stays hidden when the failed open came from a call rather than from
        // the command line.
        QVERIFY(!w->picLock()->isVisible());
        // A failed open adds no recent entry.
        QCOMPARE(RecentFileCount, 0);
    }

    void folderDroppedIsReported() {
        // A dropped folder gets the same not-found message as a missing file, followed by its
        // path.
        drop({folders.path("program")});
        QCOMPARE(messages->texts(), QStringList({"系统找不到指定文件。\r\n" + folders.path("program")}));
    }

    // The open file, under any of its names, is not opened again; a name that
    // differs only in letter case is another file.
    void alreadyOpenFileDoesNothing() {
        const QString path = keyFile("Same.qlt", {"a"}, "pw");
        answerPrompt("pw");
        QVERIFY(w->ShellOpenKeyFile(path));
        // A second open of the same path returns false without a prompt or a message.
        QVERIFY(!w->ShellOpenKeyFile(path));
        const QString link = file("link-to-same.qlt");
        QVERIFY(QFile::link(path, link));
        QVERIFY(!w->ShellOpenKeyFile(link));
        // The folder program exists in the fixture, so this path resolves to Same.qlt.
        QVERIFY(!w->ShellOpenKeyFile(folders.path("program/../Same.qlt")));
        QCOMPARE(prompts, 1);
        QVERIFY(messages->messages.isEmpty());
        // An empty path is refused as well.
        QVERIFY(!w->ShellOpenKeyFile(QString()));  // nothing to open

        // The test expects a file system where SAME.qlt and Same.qlt are two files.
        const QString other = keyFile("SAME.qlt", {"b"});
        // Without a password it opens with no prompt and replaces the open file.
        QVERIFY(w->ShellOpenKeyFile(other));
        QCOMPARE(g_KeyFilePath, other);
        QCOMPARE(titles(), QStringList({"b"}));
    }

    void autoHideMasksOnSuccessOnly() {
        // With AutoHidePassword on, a successful open turns ShowPassword off.
        AppSettings.AutoHidePassword = true;
        const QString good = keyFile("good.qlt", {"a"});
        const QString locked = keyFile("locked.qlt", {"b"}, "pw");
        QVERIFY(w->ShellOpenKeyFile(good));
        // Shows the passwords, so the cell holds plain text before the next open is tried.
        w->mnuShowPassword_Click();
        QVERIFY(AppSettings.ShowPassword);
        QCOMPARE(w->listModel()->cellText(0, Column::Password), QStringLiteral("pw"));
        // While the next file's prompt is up, the rows shown keep their look.
        QString shownDuringPrompt;
        OnNextModal([&](QDialog *d) {
            shownDuringPrompt = w->listModel()->cellText(0, Column::Password);
            FillAndConfirm(d, {{"txtPwd", "wrong"}});
        });
        // A wrong password leaves the showing state and the cells exactly as they were.
        QVERIFY(!w->ShellOpenKeyFile(locked));
        QCOMPARE(shownDuringPrompt, QStringLiteral("pw"));
        QCOMPARE(w->listModel()->cellText(0, Column::Password), QStringLiteral("pw"));
        QVERIFY(AppSettings.ShowPassword);
        QVERIFY(w->menus().mnuShowPassword->isChecked());
        answerPrompt("pw");
        QVERIFY(w->ShellOpenKeyFile(locked));
        // After the successful open, the setting, the menu check and the toolbar button are all
        // off, and the cell is masked.
        QVERIFY(!AppSettings.ShowPassword);
        QVERIFY(!w->menus().mnuShowPassword->isChecked());
        QVERIFY(!w->toolbarButton(tbShowPassword)->isChecked());
        QCOMPARE(w->listModel()->cellText(0, Column::Password), QStringLiteral("**"));
    }

    void closeCommand() {
        const QString path = keyFile("close.qlt", {"a"});
        QVERIFY(w->ShellOpenKeyFile(path));
        QVERIFY(HeldBySelf(path));
        // Closing clears the globals and the list, brings back the start panel, and disables the
        // close command itself.
        w->menus().mnuCloseKey->trigger();
        QVERIFY(!g_KeyFileOpen);
        QCOMPARE(g_KeyFilePath, QString());
        QCOMPARE(w->windowTitle(), QStringLiteral("青枢宝匣"));
        QVERIFY(w->fraFile()->isVisible());
        QVERIFY(!w->list()->isVisible());
        QCOMPARE(w->listModel()->rowCount(), 0);
        QVERIFY(!HeldBySelf(path));
        QVERIFY(!w->menus().mnuCloseKey->isEnabled());
        // The rename can only succeed once the window has let the file go.
        QVERIFY(QFile::rename(path, path + ".moved"));  // free to be renamed
    }

    void commandLineOpensWithTheCoverFirst() {
        const QString path = keyFile("cmd line.qlt", {"a"});
        // The window is rebuilt because the new window reads CommandLine; the path is quoted since
        // it contains a space.
        w.reset();
        CommandLine = JoinArguments({"\"" + path + "\""});
        w = std::make_unique<frm_Main>();
        w->InitSet();
        // After InitSet, the cover is up and the start panel is hidden until ExecuteCmdline opens
        // the file.
        QVERIFY(w->picLock()->isVisible());
        QVERIFY(!w->fraFile()->isVisible());
        w->ExecuteCmdline();
        QCOMPARE(g_KeyFilePath, path);
        QVERIFY(!w->picLock()->isVisible());
        // Cleared so the windows of later slots get no command line.
        CommandLine.clear();
    }

    // The window has its place before the prompt is centred on it: maximised,
    // here, with the saved size kept for when it is restored.
    void commandLinePromptIsCentredOnTheMaximisedWindow() {
        const QString path = keyFile("centred.qlt", {"a"}, "pw");
        w.reset();
        // The first field marks the window as maximised, with 9000 by 6000 twips as its normal
        // size, as the check at the end shows.
        AppSettings.WindowPlacement = {true, 9000, 6000, 300, 450};
        CommandLine = JoinArguments({path});
        w = std::make_unique<frm_Main>();
        w->InitSet();
        QPoint promptCentre, windowCentre;
        // Both centres are measured while the prompt is up, and the prompt is then cancelled.
        OnNextModal([&](QDialog *d) {
            promptCentre = d->frameGeometry().center();
            windowCentre = w->frameGeometry().center();
            d->reject();
        });
        w->ExecuteCmdline();
        CommandLine.clear();
        QVERIFY(w->isMaximized());
        // A Manhattan distance of 2 pixels at most allows for rounding.
        QVERIFY2((promptCentre - windowCentre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("prompt %1,%2 window %3,%4")
                                .arg(promptCentre.x())
                                .arg(promptCentre.y())
                                .arg(windowCentre.x())
                                .arg(windowCentre.y())));
        // What the window goes back to when it is restored.
        QCOMPARE(w->normalGeometry().size(), QSize(w->twipsToPixels(9000), w->twipsToPixels(6000)));
    }

    void dropOpensExactlyOneFile() {
        const QString a = keyFile("drop-a.qlt", {"a"}), b = keyFile("drop-b.qlt", {"b"});
        // With two files dropped, nothing opens and no message is shown; a single dropped file
        // opens.
        drop({a, b});
        QVERIFY(!g_KeyFileOpen);
        QVERIFY(messages->messages.isEmpty());
        drop({b});
        QCOMPARE(g_KeyFilePath, b);
    }

    void recentFilesOrder() {
        QStringList paths;
        for (int i = 1; i <= 5; ++i) paths << keyFile(QStringLiteral("recent%1.qlt").arg(i), {"r"});
        // The separator stays hidden while the recent list is empty.
        QVERIFY(!w->menus().mnuFileSplitRec->isVisible());
        for (const QString &p : paths) QVERIFY(w->ShellOpenKeyFile(p));
        QVERIFY(w->menus().mnuFileSplitRec->isVisible());
        // After five opens, the four newest are listed, newest first.
        QCOMPARE(recentCaptions(),
                 QStringList({"&1 recent5.qlt", "&2 recent4.qlt", "&3 recent3.qlt", "&4 recent2.qlt"}));
        // Slot 3 holds recent3; opening it from the menu moves it to the top.
        w->menus().mnuRecent[3]->trigger();  // recent3 moves to the top
        QCOMPARE(recentCaptions(),
                 QStringList({"&1 recent3.qlt", "&2 recent5.qlt", "&3 recent4.qlt", "&4 recent2.qlt"}));
        QCOMPARE(RecentFiles[3], paths[2]);

        // A failed open leaves the list alone.
        answerPrompt("wrong");
        // A refused password leaves the top entry as it was.
        QVERIFY(!w->ShellOpenKeyFile(keyFile("locked.qlt", {"x"}, "pw")));
        QCOMPARE(recentCaptions().first(), QStringLiteral("&1 recent3.qlt"));

        // Already newest: nothing changes, not even the letter case.
        w->menus().mnuCloseKey->trigger();
        QVERIFY(w->ShellOpenKeyFile(paths[2]));
        QCOMPARE(RecentFiles[3], paths[2]);

        // Names that differ only in letter case are two files; a listed file
        // opened through a link counts as the listed one and takes that name.
        const QString mixed = keyFile("Case.qlt", {"m"}), upperCase = keyFile("CASE.qlt", {"u"});
        QVERIFY(w->ShellOpenKeyFile(mixed));
        QVERIFY(w->ShellOpenKeyFile(upperCase));
        // Case.qlt and CASE.qlt take two entries of their own.
        QCOMPARE(recentCaptions(),
                 QStringList({"&1 CASE.qlt", "&2 Case.qlt", "&3 recent3.qlt", "&4 recent5.qlt"}));
        const QString link = file("case-link.qlt");
        QVERIFY(QFile::link(mixed, link));
        // Opening Case.qlt through a link moves its entry to the top under the link's name, so the
        // count stays at 4.
        QVERIFY(w->ShellOpenKeyFile(link));
        QCOMPARE(recentCaptions(),
                 QStringList({"&1 case-link.qlt", "&2 CASE.qlt", "&3 recent3.qlt", "&4 recent5.qlt"}));
        QCOMPARE(RecentFileCount, 4);

        // A long name is shortened; its entry keeps the full path.
        const QString longName = keyFile(QString(50, u'n') + ".qlt", {"l"});
        QVERIFY(w->ShellOpenKeyFile(longName));
        // A name of 54 characters, 50 'n' plus ".qlt", is shown as 27 'n', "..." and "nn.qlt", 36
        // characters in all.
        QCOMPARE(w->menus().mnuRecent[1]->text(), "&1 " + QString(27, u'n') + "...nn.qlt");
        // The action's data keeps the full path, so the entry opens the right file.
        QCOMPARE(w->menus().mnuRecent[1]->data().toString(), longName);
    }

    void recentFilesPersist() {
        const QString path = keyFile("persist.qlt", {"p"});
        QVERIFY(w->ShellOpenKeyFile(path));
        w->close();
        w.reset();
        // The globals are cleared, so the entry seen after InitSet can only come from what the
        // closed window saved.
        RecentFiles = {};
        RecentFileCount = 0;
        w = std::make_unique<frm_Main>();
        w->InitSet();
        QCOMPARE(RecentFileCount, 1);
        QCOMPARE(w->menus().mnuRecent[1]->text(), QStringLiteral("&1 persist.qlt"));
        QVERIFY(w->menus().mnuFileSplitRec->isVisible());
    }

    void newKeyFileOffersAPassword() {
        const QString path = file("new.qlt");
        // A file that is not a key file already sits at the chosen path and gets replaced.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("something else");
        old.close();
        dialogs->paths << path;
        OnNextModal([](QDialog *d) {
            // The old password box is disabled because the file is new.
            QCOMPARE(d->objectName(), QStringLiteral("frm_SetKeyPwd"));
            QVERIFY(!Control<QLineEdit>(d, "txtOldPwd")->isEnabled());
            FillAndConfirm(d, {{"txtNewPwd", "新"}, {"txtNewPwdOk", "新"}});
        });
        w->menus().mnuNewKey->trigger();
        QCOMPARE(dialogs->requests[0].title, QStringLiteral("创建钥匙文件"));
        QCOMPARE(dialogs->requests[0].proposedName, QStringLiteral("新建 钥匙文件"));
        QCOMPARE(g_KeyFilePath, path);
        QCOMPARE(g_KeyDigest, GetKeyDigest("新"));
        // A new file is 4146 bytes, with or without a password, as newKeyFileOverTheOpenFile also
        // expects.
        QCOMPARE(QFileInfo(path).size(), 4146);
        QVERIFY(HeldBySelf(path));  // the hold follows the re-keyed file
        QVERIFY(messages->messages.isEmpty());
    }

    void newKeyFileOverTheOpenFile() {
        const QString path = keyFile("open-then-new.qlt", {"a", "b"});
        QVERIFY(w->ShellOpenKeyFile(path));
        dialogs->paths << path;
        // Cancelling the password dialog leaves the new file on the empty-password digest.
        OnNextModal([](QDialog *d) { d->reject(); });  // no password for it
        w->menus().mnuNewKey->trigger();
        QVERIFY(g_KeyFileOpen);
        QCOMPARE(g_KeyFilePath, path);
        // The open file is replaced by the new, empty one at the same path, which stays open.
        QCOMPARE(w->listModel()->rowCount(), 0);
        QCOMPARE(QFileInfo(path).size(), 4146);
        QCOMPARE(g_KeyDigest, EmptyPasswordDigest);
    }

    // The new file cannot be made over the open one: the open file stays open,
    // held, with its rows, and as it was on disk.
    void newKeyFileOverTheOpenFileThatCannotBeMade_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("read-only") << true;
        QTest::newRow("in use by another program") << false;
    }
    void newKeyFileOverTheOpenFileThatCannotBeMade() {
        QFETCH(bool, readOnly);
        const QString path = keyFile("keep-open.qlt", {"a", "b"});
        QVERIFY(w->ShellOpenKeyFile(path));
        const QByteArray bytes = ReadFile(path);
        KeyFileHold otherProgram;
        // Read-only for owner and group in one row; in the other row a second hold stands for
        // another program using the file.
        if (readOnly)
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
        else
            QCOMPARE(otherProgram.open(path), StoreCode::Ok);
        dialogs->paths << path;
        w->menus().mnuNewKey->trigger();
        // The hold is released and write permission restored before the checks, so the fixture can
        // remove the file later.
        otherProgram.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(messages->messages.size(), 1);
        // A read-only file gives a generic error, while a file in use gives MsgFileBusy with its
        // path.
        if (readOnly)
            QCOMPARE(messages->messages[0].title, QStringLiteral("错误"));
        else
            QCOMPARE(messages->texts()[0], MsgFileBusy + "\r\n" + path);
        QVERIFY(g_KeyFileOpen);
        QCOMPARE(g_KeyFilePath, path);
        QCOMPARE(titles(), QStringList({"a", "b"}));
        QCOMPARE(ReadFile(path), bytes);
        QVERIFY(HeldBySelf(path));
        // The hold is still on the file now found at the path.
        QCOMPARE(OpenKeyFileHold().identity(), PathIdentity(path));
        QCOMPARE(w->windowTitle(), QStringLiteral("青枢宝匣 - keep-open.qlt"));
    }

    void newKeyFileThatCannotBeMade() {
        // The folder does not exist, so the file cannot be created; an error is shown and nothing
        // opens.
        dialogs->paths << folders.path("no/such/folder/x.qlt");
        w->menus().mnuNewKey->trigger();
        QCOMPARE(messages->messages.size(), 1);
        QCOMPARE(messages->messages[0].title, QStringLiteral("错误"));
        QVERIFY(!g_KeyFileOpen);
    }

    void saveAs() {
        const QString path = keyFile("Source.qlt", {"a"}, "pw");
        answerPrompt("pw");
        QVERIFY(w->ShellOpenKeyFile(path));
        const QString link = file("source-link.qlt");
        QVERIFY(QFile::link(path, link));
        // The link names the open file, so save as refuses it with a message.
        dialogs->paths << link;  // the open file under another name
        w->menus().mnuSaveAs->trigger();
        QCOMPARE(dialogs->requests.last().title, QStringLiteral("另存为"));
        QCOMPARE(dialogs->requests.last().proposedName, QString());
        QCOMPARE(messages->texts(), QStringList({"源文件与目标文件相同。"}));

        // A name that differs in letter case is another file.
        dialogs->paths << file("source.qlt");
        w->menus().mnuSaveAs->trigger();
        // The copy holds the same bytes as the open file, and no message is added.
        QCOMPARE(ReadFile(file("source.qlt")), ReadFile(path));
        QCOMPARE(messages->messages.size(), 1);

        const QString copy = keyFile("existing.qlt", {"other"});
        dialogs->paths << copy;
        w->menus().mnuSaveAs->trigger();
        // An existing key file is overwritten without a message.
        QCOMPARE(ReadFile(copy), ReadFile(path));
        QCOMPARE(g_KeyFilePath, path);  // the open file stays the one shown
        // Save as adds no recent entry.
        QCOMPARE(RecentFileCount, 1);

        dialogs->paths << folders.path("missing/dir/c.qlt");
        w->menus().mnuSaveAs->trigger();
        QCOMPARE(messages->messages.last().title, QStringLiteral("错误"));
    }

    // The copy is made from the file the window holds, also when another file
    // took its name meanwhile; a target another program is using is left alone.
    void saveAsCopiesTheHeldFile() {
        const QString path = keyFile("held.qlt", {"a", "b"});
        QVERIFY(w->ShellOpenKeyFile(path));
        const QByteArray shown = ReadFile(path);
        const QString other = keyFile("newcomer.qlt", {"x"});
        // std::rename puts another file at the open file's path while the window still holds the
        // original.
        QVERIFY(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
        const QString copy = file("held-copy.qlt");
        dialogs->paths << copy;
        w->menus().mnuSaveAs->trigger();
        QVERIFY(messages->messages.isEmpty());
        // The copy matches the bytes read before the rename, so it comes from the held file.
        QCOMPARE(ReadFile(copy), shown);

        KeyFileHold otherProgram;
        QCOMPARE(otherProgram.open(copy), StoreCode::Ok);
        // Another program now holds the target.
        QVERIFY(WriteFile(path, "changed"));  // what is at the path now does not matter
        const QByteArray before = ReadFile(copy);
        dialogs->paths << copy;
        w->menus().mnuSaveAs->trigger();
        // The busy target is refused with MsgFileBusy and left byte for byte as it was.
        QCOMPARE(messages->texts(), QStringList({MsgFileBusy + "\r\n" + copy}));
        QCOMPARE(ReadFile(copy), before);
    }

    void keyPasswordDialogChecks() {
        const QString path = keyFile("rekey.qlt", {"a", "b"}, "Old");
        answerPrompt("Old");
        QVERIFY(w->ShellOpenKeyFile(path));
        const QString bigNew = QString(128, QChar(0x5BC6));
        const QString longest = QString(127, QChar(0x5BC6)) + u'a';
        OnNextModal([&](QDialog *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("设置密码"));
            QVERIFY(Control<QLineEdit>(d, "txtOldPwd")->isEnabled());
            // Three refusals in turn: an old password differing only in case, a new one over the
            // limit, and two boxes that do not match.
            FillAndConfirm(d, {{"txtOldPwd", "old"}, {"txtNewPwd", ""}, {"txtNewPwdOk", ""}});
            FillAndConfirm(d, {{"txtOldPwd", "Old"}, {"txtNewPwd", bigNew}, {"txtNewPwdOk", bigNew}});
            // txtOldPwd is not listed here; it is expected to keep "Old" from the round before,
            // since the only new message is the mismatch.
            FillAndConfirm(d, {{"txtNewPwd", "abc"}, {"txtNewPwdOk", "ABC"}});
            QCOMPARE(messages->texts(),
                     QStringList({"旧密码错误。", "密码最长不能超过255个字符。", "两次密码输入不一致。"}));
            QVERIFY(d->isVisible());
            // 127 of the wide character plus 'a' is the longest password that is accepted.
            FillAndConfirm(d, {{"txtNewPwd", longest}, {"txtNewPwdOk", longest}});
        });
        w->menus().mnuSetKeyPwd->trigger();
        QCOMPARE(g_KeyDigest, GetKeyDigest(longest));
        QVERIFY(HeldBySelf(path));

        // The right old password and two empty boxes remove the password.
        OnNextModal([&](QDialog *d) { FillAndConfirm(d, {{"txtOldPwd", longest}}); });
        w->menus().mnuSetKeyPwd->trigger();
        QCOMPARE(g_KeyDigest, EmptyPasswordDigest);
        w->menus().mnuCloseKey->trigger();
        QVERIFY(w->ShellOpenKeyFile(path));  // no prompt now
        QCOMPARE(titles(), QStringList({"a", "b"}));
    }

    // A re-key that fails part way leaves the key, the hold and the file as
    // they were, and the dialog open.
    void failedRekeyChangesNothing_data() {
        QTest::addColumn<int>("error");
        // Two write errors; ENOSPC has a message of its own.
        QTest::newRow("I/O error") << EIO;
        QTest::newRow("disk full") << ENOSPC;  // no room for a copy: the file's own words
    }
    void failedRekeyChangesNothing() {
        QFETCH(int, error);
        const QString path = keyFile("rekey-fails.qlt", {"a", "b"}, "Old");
        answerPrompt("Old");
        QVERIFY(w->ShellOpenKeyFile(path));
        const QByteArray bytes = ReadFile(path);
        const QString key = g_KeyDigest;
        const FileIdentity held = OpenKeyFileHold().identity();
        // Every Write or Allocate call fails with the chosen error, and all other calls go through
        // untouched.
        SetWriteCallHook([error](const WriteCallInfo &info) {
            return info.call == WriteCall::Write || info.call == WriteCall::Allocate
                       ? WriteFault{error, false}
                       : WriteFault{};
        });
        const bool closed = changeKeyPassword("Old", "New");
        SetWriteCallHook(nullptr);
        // The dialog stayed open after the failure and changeKeyPassword cancelled it.
        QVERIFY(!closed);
        QCOMPARE(messages->messages.size(), 1);
        if (error == ENOSPC) {
            QCOMPARE(messages->texts(), QStringList({MsgNoRoomForCopy + "\r\n" + path}));
        } else {
            QCOMPARE(messages->messages[0].title, QStringLiteral("错误"));
        }
        // The key, the file bytes, the held file's identity, the path's identity and the shared
        // lock are all as they were.
        QCOMPARE(g_KeyDigest, key);
        QCOMPARE(ReadFile(path), bytes);
        QCOMPARE(OpenKeyFileHold().identity(), held);
        QCOMPARE(PathIdentity(path), held);
        QCOMPARE(OpenKeyFileHold().lock(), File::Shared);

        // And it works once the disk does.
        QVERIFY(changeKeyPassword("Old", "New"));
        QCOMPARE(g_KeyDigest, GetKeyDigest("New"));
        QVERIFY(HeldBySelf(path));
    }

    // A file that ends in a cut-off piece of a block opens with its whole
    // records; the window offers to cut the piece off, and until it is gone
    // the file is not written.
    void cutOffTailIsOfferedForCutting_data() {
        QTest::addColumn<bool>("cut");
        QTest::newRow("cut it off") << true;
        QTest::newRow("keep it") << false;
    }
    void cutOffTailIsOfferedForCutting() {
        QFETCH(bool, cut);
        const QString path = keyFile("cut-off.qlt", {"a", "b"}, "pw");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append));
            // 100 bytes appended after the last block form the cut-off piece.
            f.write(QByteArray(100, 'x'));
        }
        const QByteArray bytes = ReadFile(path);
        answerPrompt("pw");
        // The queued answer is for the question about cutting the piece off.
        messages->answers << (cut ? QMessageBox::Yes : QMessageBox::No);
        QVERIFY(w->ShellOpenKeyFile(path));
        QCOMPARE(titles(), QStringList({"a", "b"}));
        QCOMPARE(messages->messages.size(), 1);
        // The question's text is MsgCutOffTail filled with 100 and 2, and it carries the question
        // icon.
        QVERIFY(messages->texts()[0].startsWith(MsgCutOffTail.arg(100).arg(2)));
        QCOMPARE(messages->messages[0].icon, MessageIcon::Question);
        // A yes drops exactly the last 100 bytes; a no leaves the file unchanged.
        QCOMPARE(ReadFile(path), cut ? bytes.left(bytes.size() - 100) : bytes);
        messages->messages.clear();
        // A change to the file: refused while the piece is there.
        w->list()->setCurrentIndex(w->listModel()->index(1, 0));
        w->list()->selectionModel()->select(w->listModel()->index(1, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        messages->answers << QMessageBox::Yes;
        w->mnuDelPwd_Click();
        if (cut) {
            QCOMPARE(titles(), QStringList({"a"}));
        } else {
            // With the piece still there, the delete is refused with this message, and the rows
            // and the file stay unchanged.
            QCOMPARE(messages->texts().last(), MsgCutOffTailRefused + "\r\n" + path);
            QCOMPARE(titles(), QStringList({"a", "b"}));
            QCOMPARE(ReadFile(path), bytes);
        }
    }

    // Another key file renamed over the open one (under the same password) is
    // not re-keyed: the window says so and writes nothing.
    void rekeyRefusesAFileReplacedBehindTheWindow() {
        const QString path = keyFile("replaced.qlt", {"a"}, "pw");
        answerPrompt("pw");
        QVERIFY(w->ShellOpenKeyFile(path));
        // The replacement uses the same password, so the old password box alone cannot tell the
        // two files apart.
        const QString other = keyFile("replacement.qlt", {"x", "y"}, "pw");
        const QByteArray otherBytes = ReadFile(other);
        QVERIFY(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
        // The dialog stayed open and changeKeyPassword cancelled it.
        QVERIFY(!changeKeyPassword("pw", "New"));
        QCOMPARE(messages->texts(),
                 QStringList({QStringLiteral("钥匙文件已被其他程序修改，请重新打开。\r\n") + path}));
        // The replacement file is left byte for byte as it was, and the key is unchanged.
        QCOMPARE(ReadFile(path), otherBytes);
        QCOMPARE(g_KeyDigest, GetKeyDigest("pw"));
    }

    void longCaptionIsShortened() {
        // A 134-character name is compacted to 128 in the caption, with "..." in it.
        const QString name = QString(130, u'c') + ".qlt";
        const QString path = keyFile(name, {"a"});
        QVERIFY(w->ShellOpenKeyFile(path));
        QCOMPARE(w->windowTitle(), "青枢宝匣 - " + CompactFileName(name, 128));
        QVERIFY(w->windowTitle().contains("..."));
        // The status bar still shows the full path.
        QCOMPARE(w->statusPanel(2)->text(), path);
    }
};

// QTEST_MAIN creates the application and runs every private slot; the moc include is needed
// because Q_OBJECT sits in this .cpp file.
QTEST_MAIN(TestKeyFileCommands)
#include "tst_keyfilecommands.moc"
