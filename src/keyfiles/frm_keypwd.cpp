/*
 * Builds the two password dialogs: frm_KeyPwd asks for the password that opens a key file, and
 * frm_SetKeyPwd sets or changes the open file's password. Both are built from the helpers in the
 * anonymous namespace: a fixed modal frame, the picture, labels, masked boxes capped at
 * MaxKeyPasswordBytes, and an OK button that runs the dialog's own check. frm_KeyPwd records its
 * outcome in result_ (1 for OK, 2 for any other close) and hands out the password through
 * takePassword. frm_SetKeyPwd reads and updates the session globals g_KeyFilePath and g_KeyDigest,
 * and has the main window take its hold on the file again after re-keying it.
 */
#include "keyfiles/frm_keypwd.h"

#include "keyfiles/keypassword.h"
#include "keyfiles/messages.h"
#include "keyfiles/pastedtext.h"
#include "keyfiles/session.h"
#include "keyfiles/storemessages.h"
#include "keyfiles/text.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/twips.h"
#include "store/crypto.h"
#include "store/keyfile.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

namespace vc {
namespace {

QFont tahoma() {
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSizeF(8.25);
    return f;
}

// The frame of both dialogs: fixed size, no minimise or maximise box, the main
// window's icon.
void setUpDialog(QDialog *d, const char *name, const QString &caption, double widthTwips,
                 double heightTwips) {
    d->setObjectName(QString::fromLatin1(name));
    d->setWindowTitle(caption);
    d->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    if (d->parentWidget()) d->setWindowIcon(d->parentWidget()->window()->windowIcon());
    d->setFixedSize(TwipsToPixels(d, widthTwips), TwipsToPixels(d, heightTwips));
    d->setModal(true);
}

QLabel *picture(QWidget *parent) {
    QLabel *image = new QLabel(parent);
    image->setObjectName(QStringLiteral("Image1"));
    const int side = TwipsToPixels(parent, 480);
    // The icon is rendered at the same square side the label is fixed to, so it is never scaled
    // inside the label.
    image->setPixmap(QIcon(QStringLiteral(":/icons/keypwd.svg")).pixmap(side, side));
    image->setFixedSize(side, side);
    return image;
}

QLineEdit *makePasswordBox(QWidget *parent, const char *name) {
    QLineEdit *box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEchoMode(QLineEdit::Password);
    box->setMaxLength(MaxKeyPasswordBytes);
    box->setFont(tahoma());
    // StripPastedLineBreaks runs on every change of the text, typed or pasted.
    QObject::connect(box, &QLineEdit::textChanged, box, [box] { StripPastedLineBreaks(box); });
    return box;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, bool small = false) {
    QLabel *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    if (small) l->setFont(tahoma());
    return l;
}

// The framed boxes above the OK and Cancel buttons; OK runs onOk, which closes
// the dialog only when its checks pass.
template <typename Dialog>
void finishDialog(Dialog *d, QGroupBox *frame, void (Dialog::*onOk)()) {
    QDialogButtonBox *box = new QDialogButtonBox(d);
    QPushButton *ok = box->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("cmdOk"));
    ok->setDefault(true);
    // Only onOk is connected to the OK button, not the button box's accepted signal, so OK closes
    // the dialog only when onOk itself calls accept.
    QObject::connect(ok, &QPushButton::clicked, d, onOk);
    QPushButton *cancel = box->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    QVBoxLayout *layout = new QVBoxLayout(d);
    layout->addWidget(frame);
    layout->addWidget(box);
}

}  // namespace

frm_KeyPwd::frm_KeyPwd(QWidget *owner, const QString &path) : QDialog(owner) {
    setUpDialog(this, "frm_KeyPwd", QStringLiteral("密码"), 5910, 2325);
    QGroupBox *frame = new QGroupBox(QStringLiteral("输入打开该文件的密码"), this);
    QGridLayout *grid = new QGridLayout(frame);
    grid->addWidget(picture(frame), 0, 0, 2, 1, Qt::AlignTop);
    // This dialog shows the path it was given, shortened by CompactPath to 44.
    grid->addWidget(label(frame, "lblFileName", CompactPath(path, 44), true), 0, 1, 1, 2);
    grid->addWidget(label(frame, "lblPwd", QStringLiteral("密码:"), true), 1, 1);
    txtPwd_ = makePasswordBox(frame, "txtPwd");
    grid->addWidget(txtPwd_, 1, 2);
    grid->setColumnStretch(2, 1);

    finishDialog(this, frame, &frm_KeyPwd::cmdOk_Click);
    txtPwd_->setFocus();
}

void frm_KeyPwd::cmdOk_Click() {
    const QString typed = txtPwd_->text();
    // A non-empty refusal keeps the dialog open and puts the focus back in the box; password_ and
    // result_ stay untouched.
    if (const QString refusal = CheckTypedKeyPassword(typed); !refusal.isEmpty()) {
        ShowMessage(this, refusal);
        txtPwd_->setFocus();
        return;
    }
    password_ = typed;
    // The box is cleared once password_ holds its own copy.
    txtPwd_->clear();
    // result_ is set before accept(), because accept() goes through done(), which would otherwise
    // turn the result into a cancel.
    result_ = 1;
    accept();
}

void frm_KeyPwd::done(int r) {
    // Closing by the close box or Esc is a cancel.
    if (result_ != 1) result_ = 2;
    // Here result_ 1 comes only from cmdOk_Click; reject, Esc and the close box all leave 2.
    QDialog::done(r);
}

QString frm_KeyPwd::takePassword() {
    QString p = password_;
    // The member is passed to WipeString only after p has been taken from it.
    WipeString(password_);
    return p;
}

frm_SetKeyPwd::frm_SetKeyPwd(QWidget *owner) : QDialog(owner) {
    setUpDialog(this, "frm_SetKeyPwd", QStringLiteral("设置密码"), 5910, 3270);
    QGroupBox *frame = new QGroupBox(QStringLiteral("设置打开该文件的密码"), this);
    QGridLayout *grid = new QGridLayout(frame);
    grid->addWidget(picture(frame), 0, 0, 2, 1, Qt::AlignTop);
    QLabel *tip = label(frame, "lblTip", QStringLiteral("请务必记住密码,否则一旦密码忘记则无法恢复"));
    tip->setWordWrap(true);
    grid->addWidget(tip, 0, 1, 1, 2);
    grid->addWidget(label(frame, "lblFile", QStringLiteral("文件:")), 1, 1);
    // Unlike frm_KeyPwd, this dialog always shows the session's open file, g_KeyFilePath.
    grid->addWidget(label(frame, "lblFileName", CompactPath(g_KeyFilePath, 44), true), 1, 2);
    grid->addWidget(label(frame, "lblOldPwd", QStringLiteral("旧密码:")), 2, 1);
    txtOldPwd_ = makePasswordBox(frame, "txtOldPwd");
    grid->addWidget(txtOldPwd_, 2, 2);
    grid->addWidget(label(frame, "lblNewPwd", QStringLiteral("新密码:")), 3, 1);
    txtNewPwd_ = makePasswordBox(frame, "txtNewPwd");
    grid->addWidget(txtNewPwd_, 3, 2);
    grid->addWidget(label(frame, "lblNewPwdOk", QStringLiteral("确认:")), 4, 1);
    txtNewPwdOk_ = makePasswordBox(frame, "txtNewPwdOk");
    grid->addWidget(txtNewPwdOk_, 4, 2);
    grid->setColumnStretch(2, 1);

    // The old password is asked only when the file has one; the box is grey then.
    const bool hasPassword = g_KeyDigest != EmptyPasswordDigest;
    txtOldPwd_->setEnabled(hasPassword);
    QPalette p = txtOldPwd_->palette();
    p.setColor(QPalette::Base,
               QApplication::palette().color(hasPassword ? QPalette::Base : QPalette::Button));
    txtOldPwd_->setPalette(p);

    finishDialog(this, frame, &frm_SetKeyPwd::cmdOk_Click);
    (hasPassword ? txtOldPwd_ : txtNewPwd_)->setFocus();
}

void frm_SetKeyPwd::cmdOk_Click() {
    // The current digest goes to the check so that it can test the old password; a failure names
    // the box that gets the focus.
    const KeyPasswordCheck check =
        CheckNewKeyPassword(g_KeyDigest, txtOldPwd_->text(), txtNewPwd_->text(), txtNewPwdOk_->text());
    if (!check.ok()) {
        ShowMessage(this, check.message);
        (check.box == KeyPasswordBox::Old   ? txtOldPwd_
         : check.box == KeyPasswordBox::New ? txtNewPwd_
                                            : txtNewPwdOk_)
            ->setFocus();
        return;
    }

    QString password = txtNewPwd_->text();
    QString newKey;
    const int rc = ChangeKeyPassword(g_KeyFilePath, g_KeyDigest, password, newKey);
    // The local copy goes to WipeString right after the call, whether the change worked or not.
    WipeString(password);
    if (rc != StoreOk) {
        // Any result other than StoreOk keeps the dialog open and leaves g_KeyDigest as it was.
        // ShowError shows the system's error text in place of MsgUnknownFailure when one is set.
        ShowError(MsgUnknownFailure, QString());
        return;
    }
    // The digest is updated only after success, so later checks compare against the new password.
    g_KeyDigest = newKey;
    for (QLineEdit *box : {txtOldPwd_, txtNewPwd_, txtNewPwdOk_}) box->clear();
    // The file was replaced by its re-keyed copy: hold the new one.
    if (frm_Main *main = MainWindow()) {
        // The hold on the replaced file is released first, then taken again on the same path.
        main->LockKeyFile(false);
        main->LockKeyFile(true);
    }
    accept();
}

}  // namespace vc
