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
#include <QLineEdit>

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
        w->menus().mnuSaveAs->trigger();
        QVERIFY(dialogClosed);
        QVERIFY(StartsSealed(sealed));
        QCOMPARE(readTitles(sealed, "s"), QStringList({"a", "b"}));
        QCOMPARE(g_KeyFilePath, classic);  // the open file stays the one shown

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
        messages->answers << QMessageBox::Yes;
        fillPasswordDialog(QString(), QString());  // a classic file may have none
        w->menus().mnuSaveAs->trigger();
        QVERIFY(dialogClosed);
        QCOMPARE(messages->texts().size(), 2);
        QCOMPARE(ValidateKeyFile(back), StoreCode::Ok);
        QCOMPARE(readTitles(back, QString()), QStringList({"a", "b"}));

        // Sealed to sealed: a copy, byte for byte.
        const QString copy = file("copy.qlts");
        dialogs->paths << copy;
        w->menus().mnuSaveAs->trigger();
        QCOMPARE(ReadFile(copy), ReadFile(sealed));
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
