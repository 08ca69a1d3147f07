// The key password dialog over the dialog tests' stand-in window: no main
// window is needed, and the hold follows the re-keyed file.

#include "core/session.h"
#include "fakehost.h"
#include "files.h"
#include "forms/frm_keypwd.h"
#include "forms/frm_setkeypwd.h"
#include "guitest.h"
#include "keyfilefixture.h"
#include "platform/fileio.h"
#include "windowfixture.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>

using namespace vc;
using namespace vc::test;

// The keys pressed that reach a widget.
class KeysSeen : public QObject {
public:
    explicit KeysSeen(QWidget *widget) { widget->installEventFilter(this); }
    QList<int> keys;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::KeyPress) keys << static_cast<QKeyEvent *>(event)->key();
        return false;
    }
};

class TestKeyPasswordForms : public QObject, DialogFixture {
    Q_OBJECT
    PrivateFolders folders;

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Every password box shows "*" for each character typed.
    void passwordBoxesMaskWithStars() {
        FakeHost host;
        g_KeyDigest = GetKeyDigest("old");
        frm_KeyPwd prompt(host.hostWindow(), QStringLiteral("/x/a.qlt"));
        frm_SetKeyPwd setPassword(host.hostWindow());
        QList<QLineEdit *> boxes = {prompt.passwordBox()};
        for (const char *name : {"txtOldPwd", "txtNewPwd", "txtNewPwdOk"})
            boxes << Control<QLineEdit>(&setPassword, QString::fromLatin1(name));
        for (QLineEdit *box : boxes) {
            QCOMPARE(box->echoMode(), QLineEdit::Password);
            QCOMPARE(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box), int(u'*'));
            box->setText(QStringLiteral("密码ab"));
            QCOMPARE(box->displayText(), QStringLiteral("****"));
        }
    }

    // A key the password box does not use goes on to the dialog: the frame
    // around the box takes none. Select is a key Qt's group box takes under
    // every platform theme (under GNOME's also Return, which then never
    // reached the default button).
    void keysPassTheFrameToTheDialog() {
        FakeHost host;
        g_KeyDigest = GetKeyDigest("old");
        frm_KeyPwd prompt(host.hostWindow(), QStringLiteral("/x/a.qlt"));
        frm_SetKeyPwd setPassword(host.hostWindow());
        const QList<std::pair<QDialog *, QLineEdit *>> boxes = {
            {&prompt, prompt.passwordBox()},
            {&setPassword, Control<QLineEdit>(&setPassword, "txtNewPwd")},
        };
        for (const auto &[dialog, box] : boxes) {
            KeysSeen seen(dialog);
            QTest::keyClick(box, Qt::Key_Select);
            QVERIFY2(seen.keys.contains(Qt::Key_Select), qPrintable(dialog->objectName()));
        }
    }

    void rekeyWithoutTheMainWindow() {
        FakeHost host;
        QPixmap mark(16, 16);
        mark.fill(Qt::darkGreen);
        host.window.setWindowIcon(QIcon(mark));
        const QString path = folders.path("rekey.qlt");
        QVERIFY(MakeKeyFile(path, Titled({"a"})));
        g_KeyFilePath = path;
        g_KeyDigest = EmptyPasswordDigest;
        LockKeyFile(true);
        QVERIFY(OpenKeyFileHold().isOpen());

        frm_SetKeyPwd dialog(host.hostWindow());
        QCOMPARE(dialog.windowIcon().cacheKey(), host.window.windowIcon().cacheKey());
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QVERIFY(!Control<QLineEdit>(&dialog, "txtOldPwd")->isEnabled());
        OnNextModal([](QDialog *d) { FillAndConfirm(d, {{"txtNewPwd", "新"}, {"txtNewPwdOk", "新"}}); });
        dialog.exec();

        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(messages->messages.isEmpty());
        QCOMPARE(g_KeyDigest, GetKeyDigest("新"));
        // The file was replaced by its re-keyed copy; the hold is on the copy.
        QVERIFY(HeldBySelf(path));
        LockKeyFile(false);
        QVERIFY(!HeldBySelf(path));
    }

    // Every fixed dialog opens with its frame centred on the owner's frame,
    // title bar counted (the owner's frame margins are taken for its own), and
    // on the owner's screen.
    void dialogsAreCentredFrameOnFrame_data() {
        QTest::addColumn<QRect>("ownerFrame");
        QTest::addColumn<QRect>("ownerInside");
        QTest::addColumn<QRect>("room");
        QTest::addColumn<QPoint>("placed");
        // Owner 800 x 600 inside, 1 px borders and a 20 px title; form 300 x 100
        // inside, so 302 x 122 with its frame; Qt put that frame a title bar's
        // height higher (350, 329).
        const QRect frame(100, 100, 802, 622), inside(101, 121, 800, 600);
        QTest::newRow("window manager frame") << frame << inside << QRect() << QPoint(350, 350);
        QTest::newRow("no frame") << inside << inside << QRect() << QPoint(351, 371);
        QTest::newRow("kept on the screen") << QRect(-500, 700, 802, 622) << QRect(-499, 721, 800, 600)
                                            << QRect(0, 0, 1280, 800) << QPoint(0, 678);
    }
    void dialogsAreCentredFrameOnFrame() {
        QFETCH(QRect, ownerFrame);
        QFETCH(QRect, ownerInside);
        QFETCH(QRect, room);
        QFETCH(QPoint, placed);
        QCOMPARE(CentredOnOwner(ownerFrame, ownerInside, QSize(300, 100), room), placed);
    }
};

QTEST_MAIN(TestKeyPasswordForms)
#include "tst_keypwdforms.moc"
