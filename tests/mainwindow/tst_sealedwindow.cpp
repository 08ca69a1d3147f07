// Sealed key files (.qlts) in the window: a new one is made with its password
// and opened without asking again; records and the key password work on it;
// save as goes between the two types.

#include "core/session.h"
#include "core/storemessages.h"
#include "files.h"
#include "guitest.h"
#include "keyfilefixture.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"
#include "store/sealedfile.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

using namespace vc;
using namespace vc::test;

class TestSealedWindow : public QObject, WindowFixture<frm_Main> {
    Q_OBJECT
    int prompts = 0;

    QString file(const QString &name) const { return folders.path(name); }
    QStringList titles() const {
        QStringList out;
        for (int r = 0; r < w->listModel()->rowCount(); ++r)
            out << w->listModel()->cellText(r, Column::Title);
        return out;
    }
    QString sealedFile(const QString &name, const QStringList &names, const QString &password) {
        SealedRecords records;
        for (const QString &t : names) records.append(MakeRecord(t, QStringLiteral("pw")));
        return CreateSealedFile(file(name), password, records) == StoreCode::Ok ? file(name) : QString();
    }
    void answerPrompt(const QString &password) {
        OnNextModal([this, password](QDialog *d) {
            ++prompts;
            FillAndConfirm(d, {{"txtPwd", password}});
        });
    }
    // Fills the next key password dialog; dialogClosed says whether it closed
    // (else it was cancelled).
    bool dialogClosed = false;
    void fillPasswordDialog(const QString &oldPassword, const QString &newPassword) {
        dialogClosed = false;
        OnNextModal([this, oldPassword, newPassword](QDialog *d) {
            QCOMPARE(d->objectName(), QStringLiteral("frm_SetKeyPwd"));
            QList<QPair<QString, QString>> boxes{{"txtNewPwd", newPassword}, {"txtNewPwdOk", newPassword}};
            if (!oldPassword.isNull()) boxes.prepend({"txtOldPwd", oldPassword});
            FillAndConfirm(d, boxes);
            dialogClosed = !d->isVisible();
            if (!dialogClosed) d->reject();
        });
    }
    QStringList readTitles(const QString &path, const QString &password) {
        StoreHost host;
        host.passwords << password;
        QString key;
        if (ReadKeyFile(path, host, key) != StoreCode::Ok) return {QStringLiteral("<unreadable>")};
        return host.titles();
    }

private slots:
    void initTestCase() { SetSealedCostForTests({1, 8192}); }
    void init() {
        setUp();
        prompts = 0;
    }
    void cleanup() { tearDown(); }

    void newSealedFileIsMadeWithItsPassword() {
        const QString path = file("new.qlts");
        // No password: refused, the dialog stays, nothing is made.
        dialogs->paths << path;
        fillPasswordDialog(QString(), QString());
        w->menus().mnuNewKey->trigger();
        QVERIFY(!dialogClosed);
        QCOMPARE(messages->texts(), QStringList({MsgSealedNeedsPassword}));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!g_KeyFileOpen);

        dialogs->paths << path;
        fillPasswordDialog(QString(), QStringLiteral("封"));
        w->menus().mnuNewKey->trigger();
        QVERIFY(dialogClosed);
        QVERIFY(g_KeyFileOpen);
        QCOMPARE(prompts, 0);  // opened under the key just made
        QCOMPARE(g_KeyFilePath, path);
        QCOMPARE(g_KeyDigest, SealedKeyMarker);
        QVERIFY(g_SealedKey);
        QVERIFY(StartsSealed(path));
        QVERIFY(HeldBySelf(path));
        QCOMPARE(readTitles(path, QStringLiteral("封")), QStringList());

        // The window's writes go to the sealed file; closing lets the key go.
        QCOMPARE(AppendRecord(OpenKeyFileTarget(), MakeRecord(QStringLiteral("a"))), StoreCode::Ok);
        QCOMPARE(readTitles(path, QStringLiteral("封")), QStringList({"a"}));
        w->menus().mnuCloseKey->trigger();
        QVERIFY(!g_SealedKey);
    }

    void aLongDerivationCanBeCancelled_data() {
        QTest::addColumn<bool>("byLock");
        QTest::newRow("取消") << false;
        QTest::newRow("the window locks") << true;
    }
    void aLongDerivationCanBeCancelled() {
        QFETCH(bool, byLock);
        // The file open stays open and shown when another file's derivation is
        // cancelled; the derivation (the most passes over 256 MiB: many
        // seconds) stops at once.
        const QString shown = sealedFile("shown.qlts", {"a", "b"}, "pw");
        answerPrompt("pw");
        QVERIFY(w->ShellOpenKeyFile(shown));
        const QString slow = sealedFile("slow.qlts", {"z"}, "pw");
        QByteArray bytes = ReadFile(slow);
        bytes.replace(12, 4, QByteArray("\x40\x00\x00\x00", 4));                  // 64 passes
        bytes.replace(16, 8, QByteArray("\x00\x00\x00\x10\x00\x00\x00\x00", 8));  // 256 MiB
        QVERIFY(WriteFile(slow, bytes));
        messages->messages.clear();
        answerPrompt("pw");
        QElapsedTimer clock;
        qint64 boxAfter = -1, closedIn = -1;
        auto *timer = new QTimer(this);
        timer->setInterval(20);
        connect(timer, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            timer->stop();
            boxAfter = clock.elapsed();
            QCOMPARE(box->objectName(), QStringLiteral("frm_Deriving"));
            QCOMPARE(
                QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::BlankCursor,
                Qt::ArrowCursor);
            clock.restart();
            QPushButton *cancel = box->findChild<QPushButton *>();
            QVERIFY(cancel);
            QCOMPARE(cancel->text(), QStringLiteral("取消"));
            if (byLock)
                w->mnuLock_Click();  // rejects every dialog, this box too
            else
                cancel->click();
        });
        clock.start();
        timer->start();
        const bool opened = w->ShellOpenKeyFile(slow);
        closedIn = clock.elapsed();
        QVERIFY(!opened);
        delete timer;
        QVERIFY2(boxAfter >= 900, qPrintable(QString::number(boxAfter)));
        QVERIFY2(closedIn < 3000, qPrintable(QString::number(closedIn)));
        qInfo("the box came after %lld ms; cancelled, the open ended in %lld ms", boxAfter, closedIn);
        QCOMPARE(messages->texts(), QStringList());  // cancelled: nothing to say
        QVERIFY(!QApplication::overrideCursor());
        if (byLock) {
            // Locked with the file that was open, which unlocks as ever.
            QVERIFY(!g_KeyFileOpen);
            answerPrompt("pw");
            QVERIFY(w->cmdUnlock_Click());
        }
        QVERIFY(g_KeyFileOpen);
        QCOMPARE(g_KeyFilePath, shown);
        QCOMPARE(titles(), QStringList({"a", "b"}));
    }

    void aWeakKeyIsShownUntilAChangeRaisesIt() {
        const QString path = sealedFile("weak.qlts", {"a"}, "pw");  // 1 pass over 8 KiB
        answerPrompt("pw");
        SetSealedCostForTests({2, 16384});  // this machine's cost, for this test
        const bool opened = w->ShellOpenKeyFile(path);
        QVERIFY(opened);
        QVERIFY(w->weakKeyLabel()->isVisibleTo(w.get()));
        QCOMPARE(w->weakKeyLabel()->text(), QStringLiteral("密钥强度低于下限，下次修改时加强"));
        QVERIFY(g_SealedKey && g_SealedKey->raised);
        QCOMPARE(AppendRecord(OpenKeyFileTarget(), MakeRecord(QStringLiteral("b"))), StoreCode::Ok);
        SetSealedCostForTests({1, 8192});
        w->UpdateStatus();
        QCOMPARE(g_SealedKey->cost(), (SealedCost{2, 16384}));
        QVERIFY(!w->weakKeyLabel()->isVisibleTo(w.get()));
        QCOMPARE(readTitles(path, "pw"), QStringList({"a", "b"}));
        w->menus().mnuCloseKey->trigger();
        // A file at this machine's cost shows nothing, however low the tests' cost is.
        answerPrompt("pw");
        QVERIFY(w->ShellOpenKeyFile(sealedFile("fine.qlts", {"a"}, "pw")));
        QVERIFY(!g_SealedKey->raised);
        QVERIFY(!w->weakKeyLabel()->isVisibleTo(w.get()));
    }

    void openAndChangeThePassword() {
        const QString path = sealedFile("open.qlts", {"x", "y"}, "old");
        answerPrompt("wrong");
        QVERIFY(!w->ShellOpenKeyFile(path));
        QCOMPARE(messages->texts().size(), 1);
        QCOMPARE(messages->texts()[0], QStringLiteral("无法打开文件: 密码错误。\r\n") + path);
        answerPrompt("old");
        QVERIFY(w->ShellOpenKeyFile(path));
        QCOMPARE(titles(), QStringList({"x", "y"}));
        messages->messages.clear();

        fillPasswordDialog("bad", "new");
        w->menus().mnuSetKeyPwd->trigger();
        QVERIFY(!dialogClosed);
        QCOMPARE(messages->texts(), QStringList({QStringLiteral("旧密码错误。")}));
        fillPasswordDialog("old", "");  // removing it is refused
        w->menus().mnuSetKeyPwd->trigger();
        QVERIFY(!dialogClosed);
        QCOMPARE(messages->texts().last(), MsgSealedNeedsPassword);
        fillPasswordDialog("old", "new");
        w->menus().mnuSetKeyPwd->trigger();
        QVERIFY(dialogClosed);
        QCOMPARE(readTitles(path, "new"), QStringList({"x", "y"}));
        QVERIFY(HeldBySelf(path));
        // The writes go on under the new key.
        QCOMPARE(DeleteRecords(OpenKeyFileTarget(), {1}), StoreCode::Ok);
        QCOMPARE(readTitles(path, "new"), QStringList({"y"}));
    }

    void saveAsBetweenTypes() {
        const QString classic = file("plain.qlt");
        QVERIFY(MakeKeyFile(classic, Titled({"a", "b"}), "pw"));
        answerPrompt("pw");
        QVERIFY(w->ShellOpenKeyFile(classic));

        // Classic to sealed: the sealed file's password is asked.
        const QString sealed = file("plain.qlts");
        dialogs->paths << sealed;
        fillPasswordDialog(QString(), "s");
        messages->messages.clear();
        messages->answers << QMessageBox::No;  // not opened now
        w->menus().mnuSaveAs->trigger();
        QVERIFY(dialogClosed);
        QVERIFY(!dialogs->requests.last().sealedFirst);  // the dialog starts at the open file's type
        QVERIFY(StartsSealed(sealed));
        QCOMPARE(readTitles(sealed, "s"), QStringList({"a", "b"}));
        // The new file is offered to open; declined, the open file stays the one shown.
        QCOMPARE(messages->texts(), QStringList({QStringLiteral("现在打开新文件吗?")}));
        QCOMPARE(messages->messages.last().icon, MessageIcon::Question);
        QCOMPARE(g_KeyFilePath, classic);

        // Sealed to classic: one plain warning; No writes nothing.
        w->menus().mnuCloseKey->trigger();
        answerPrompt("s");
        QVERIFY(w->ShellOpenKeyFile(sealed));
        messages->messages.clear();
        const QString back = file("back.qlt");
        dialogs->paths << back;
        messages->answers << QMessageBox::No;
        w->menus().mnuSaveAs->trigger();
        QCOMPARE(messages->texts(), QStringList({MsgClassicKeepsNoSecret}));
        QVERIFY(!QFileInfo::exists(back));
        dialogs->paths << back;
        messages->answers << QMessageBox::Yes << QMessageBox::No;
        fillPasswordDialog(QString(), QString());  // a classic file may have none
        w->menus().mnuSaveAs->trigger();
        QVERIFY(dialogClosed);
        QVERIFY(dialogs->requests.last().sealedFirst);
        QCOMPARE(messages->texts().size(), 3);
        QCOMPARE(messages->texts().last(), QStringLiteral("现在打开新文件吗?"));
        QCOMPARE(ValidateKeyFile(back), StoreCode::Ok);
        QCOMPARE(readTitles(back, QString()), QStringList({"a", "b"}));

        // Sealed to sealed: a copy, byte for byte, and no question.
        const QString copy = file("copy.qlts");
        dialogs->paths << copy;
        messages->messages.clear();
        w->menus().mnuSaveAs->trigger();
        QCOMPARE(ReadFile(copy), ReadFile(sealed));
        QVERIFY(messages->texts().isEmpty());

        // Yes opens the new file in the window.
        const QString again = file("again.qlt");
        dialogs->paths << again;
        messages->answers << QMessageBox::Yes << QMessageBox::Yes;
        fillPasswordDialog(QString(), QString());
        w->menus().mnuSaveAs->trigger();
        QVERIFY(dialogClosed);
        QCOMPARE(g_KeyFilePath, again);
        QVERIFY(!g_SealedKey);
        QCOMPARE(titles(), QStringList({"a", "b"}));
        QVERIFY(HeldBySelf(again));
    }

    void saveAsHoldsItsTargetDuringThePassword_data() {
        QTest::addColumn<bool>("moveOntoTheName");
        QTest::newRow("the link flipped onto another key file") << false;
        QTest::newRow("another key file moved onto the name") << true;
    }
    // The target of 另存为 is settled before the new file's password is asked
    // for: a link flipped meanwhile onto another key file does not lead the
    // copy there, and a name that names another file by then is refused with
    // the changed-file message, both files as they were.
    void saveAsHoldsItsTargetDuringThePassword() {
        QFETCH(bool, moveOntoTheName);
        const QString row = moveOntoTheName ? QStringLiteral("moved-") : QStringLiteral("flipped-");
        const QString classic = file(row + "open.qlt");
        QVERIFY(MakeKeyFile(classic, Titled({"a", "b"}), "pw"));
        const QString old = file(row + "old.qlts"), victim = sealedFile(row + "victim.qlts", {"v"}, "v"),
                      moved = sealedFile(row + "moved.qlts", {"m"}, "m"), link = file(row + "out.qlts");
        QVERIFY(WriteFile(old, "previous"));
        QVERIFY(QFile::link(old, link));
        const QByteArray victimBytes = ReadFile(victim), movedBytes = ReadFile(moved);
        answerPrompt("pw");
        QVERIFY(w->ShellOpenKeyFile(classic));
        messages->messages.clear();

        dialogs->paths << link;
        dialogClosed = false;
        OnNextModal([&](QDialog *d) {
            if (moveOntoTheName) {
                QVERIFY(::rename(QFile::encodeName(moved).constData(), QFile::encodeName(old).constData()) ==
                        0);
            } else {
                QVERIFY(QFile::remove(link) && QFile::link(victim, link));
            }
            FillAndConfirm(d, {{"txtNewPwd", "s"}, {"txtNewPwdOk", "s"}});
            dialogClosed = !d->isVisible();
            if (!dialogClosed) d->reject();
        });
        w->menus().mnuSaveAs->trigger();
        QCOMPARE(ReadFile(victim), victimBytes);
        if (moveOntoTheName) {
            QVERIFY(!dialogClosed);
            QCOMPARE(messages->texts(), QStringList({MsgFileChanged + QStringLiteral("\r\n") + link}));
            QCOMPARE(ReadFile(old), movedBytes);
        } else {
            QVERIFY(dialogClosed);
            QCOMPARE(readTitles(old, "s"), QStringList({"a", "b"}));
            QCOMPARE(QFile::symLinkTarget(link), victim);
        }
    }
};

QTEST_MAIN(TestSealedWindow)
#include "tst_sealedwindow.moc"
