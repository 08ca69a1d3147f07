/*
 * Sets a key file's password in one of two modes, picked by the constructor. The first mode
 * re-keys the open session's file in place through ChangeKeyPassword. The second passes the
 * password to the caller's write callback for a new file at newPath_. Both modes share build for
 * the layout and cmdOk_Click for the rest. cmdOk_Click checks the old, new and confirmation texts,
 * then writes under a wait cursor and wipes the password string. On success it clears all three
 * boxes and accepts.
 */
#include "forms/frm_setkeypwd.h"

#include "core/keypassword.h"
#include "core/session.h"
#include "core/storemessages.h"
#include "core/text.h"
#include "kit/accessiblenames.h"
#include "kit/formkit.h"
#include "kit/framebox.h"
#include "kit/messages.h"
#include "store/crypto.h"
#include "store/keyfile.h"
#include "store/sealedfile.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace vc {

frm_SetKeyPwd::frm_SetKeyPwd(QWidget *owner) : QDialog(owner) {
    // A held sealed key picks the key-derivation check of the old password over the digest check.
    sealed_ = g_SealedKey != nullptr;
    // The old password is asked only when the file has one; the box is grey then.
    build(g_KeyFilePath, g_KeyDigest != EmptyPasswordDigest);
}

frm_SetKeyPwd::frm_SetKeyPwd(QWidget *owner, const QString &path, bool sealed,
                             std::function<StoreResult(const QString &)> write)
    : QDialog(owner), newPath_(path), sealed_(sealed), write_(std::move(write)) {
    // A new file has no old password, so its old box is built disabled.
    build(path, false);
}

void frm_SetKeyPwd::build(const QString &path, bool hasPassword) {
    SetUpFixedDialog(this, {"frm_SetKeyPwd", QStringLiteral("设置密码"), 5910, 3270});
    FrameBox *frame = new FrameBox(QStringLiteral("设置打开该文件的密码"), this);
    QGridLayout *grid = new QGridLayout(frame);
    grid->addWidget(MakePicture(frame, "Image1", QStringLiteral(":/icons/keypwd.svg"), 480), 0, 0, 2, 1,
                    Qt::AlignTop);
    QLabel *tip = MakeLabel(frame, "lblTip", QStringLiteral("请务必记住密码,否则一旦密码忘记则无法恢复"));
    tip->setWordWrap(true);
    grid->addWidget(tip, 0, 1, 1, 2);
    grid->addWidget(MakeLabel(frame, "lblFile", QStringLiteral("文件:")), 1, 1);
    grid->addWidget(MakeLabel(frame, "lblFileName", CompactPath(path, 44), true), 1, 2);
    grid->addWidget(MakeLabel(frame, "lblOldPwd", QStringLiteral("旧密码:")), 2, 1);
    txtOldPwd_ = MakePasswordBox(frame, "txtOldPwd", MaxKeyPasswordBytes);
    grid->addWidget(txtOldPwd_, 2, 2);
    grid->addWidget(MakeLabel(frame, "lblNewPwd", QStringLiteral("新密码:")), 3, 1);
    txtNewPwd_ = MakePasswordBox(frame, "txtNewPwd", MaxKeyPasswordBytes);
    grid->addWidget(txtNewPwd_, 3, 2);
    grid->addWidget(MakeLabel(frame, "lblNewPwdOk", QStringLiteral("确认:")), 4, 1);
    txtNewPwdOk_ = MakePasswordBox(frame, "txtNewPwdOk", MaxKeyPasswordBytes);
    grid->addWidget(txtNewPwdOk_, 4, 2);
    grid->setColumnStretch(2, 1);

    txtOldPwd_->setEnabled(hasPassword);
    QPalette p = txtOldPwd_->palette();
    // A disabled old box takes the application's button colour as its base, so it does not look
    // like an empty field to fill.
    p.setColor(QPalette::Base,
               QApplication::palette().color(hasPassword ? QPalette::Base : QPalette::Button));
    txtOldPwd_->setPalette(p);

    LayOutFrameAboveButtons(this, frame, MakeOkCancelButtons(this, &frm_SetKeyPwd::cmdOk_Click));
    NameControlsForScreenReaders(this);
    (hasPassword ? txtOldPwd_ : txtNewPwd_)->setFocus();
}

void frm_SetKeyPwd::cmdOk_Click() {
    // A sealed file's old password is proved by deriving its key again; a new
    // file has none.
    KeyPasswordCheck check;
    // A non-empty newPath_ marks the new-file mode: with the empty digest and no old text, only
    // the new and confirmation boxes are checked.
    if (!newPath_.isEmpty()) {
        check = CheckNewKeyPassword(EmptyPasswordDigest, {}, txtNewPwd_->text(), txtNewPwdOk_->text());
    } else if (sealed_) {
        {
            // The wait cursor ends with this block, before any message below is shown.
            const OverrideCursor wait(Qt::WaitCursor);
            if (!g_SealedKey->matches(txtOldPwd_->text()))
                check = {KeyPasswordBox::Old, QStringLiteral("旧密码错误。")};
        }
        // The new password is checked only after the old one matched, so a wrong old password is
        // the first thing reported.
        if (check.ok())
            check = CheckNewKeyPassword(EmptyPasswordDigest, {}, txtNewPwd_->text(), txtNewPwdOk_->text());
    } else {
        // An unsealed open file checks the old text against the stored digest g_KeyDigest.
        check =
            CheckNewKeyPassword(g_KeyDigest, txtOldPwd_->text(), txtNewPwd_->text(), txtNewPwdOk_->text());
    }
    // Even after every check passes, a sealed file refuses an empty new password and points at the
    // new box.
    if (check.ok() && sealed_ && txtNewPwd_->text().isEmpty())
        check = {KeyPasswordBox::New, MsgSealedNeedsPassword};
    if (!check.ok()) {
        // After the message, the focus goes to the box the check names: Old, New, or else the
        // confirmation.
        ShowMessage(this, check.message);
        (check.box == KeyPasswordBox::Old   ? txtOldPwd_
         : check.box == KeyPasswordBox::New ? txtNewPwd_
                                            : txtNewPwdOk_)
            ->setFocus();
        return;
    }

    QString password = txtNewPwd_->text();
    if (!newPath_.isEmpty()) {
        StoreResult rc;
        {
            const OverrideCursor wait(Qt::WaitCursor);
            rc = write_(password);
        }
        // Wiped before the result is reported, so a failed write that returns early leaves no copy
        // in this local.
        WipeString(password);
        if (!ReportWriteResult(this, rc, newPath_, MsgSaveFailed)) return;
        // The boxes are cleared only on success; a failure keeps the typed texts for another try.
        for (QLineEdit *box : {txtOldPwd_, txtNewPwd_, txtNewPwdOk_}) box->clear();
        accept();
        return;
    }
    QString newKey;
    StoreResult rc;
    {
        const OverrideCursor wait(Qt::WaitCursor);
        // On success ChangeKeyPassword fills newKey, which RekeySessionFile then takes.
        rc = ChangeKeyPassword(OpenKeyFileTarget(), password, newKey);
    }
    WipeString(password);
    if (!ReportWriteResult(this, rc, g_KeyFilePath, MsgUnknownFailure)) return;
    // The hold follows the re-keyed file the store put in the old one's place.
    RekeySessionFile(newKey);
    for (QLineEdit *box : {txtOldPwd_, txtNewPwd_, txtNewPwdOk_}) box->clear();
    accept();
}

}  // namespace vc
