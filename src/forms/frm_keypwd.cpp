/*
 * Prompts for the password of the key file at the given path. OK keeps the typed text only when
 * CheckTypedKeyPassword gives no refusal, sets result 1 and holds the text until takePassword
 * hands it out. Any other close leaves result 2.
 */
#include "forms/frm_keypwd.h"

#include "core/keypassword.h"
#include "core/text.h"
#include "kit/accessiblenames.h"
#include "kit/formkit.h"
#include "kit/framebox.h"
#include "kit/messages.h"
#include "store/crypto.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace vc {

frm_KeyPwd::frm_KeyPwd(QWidget *owner, const QString &path) : QDialog(owner) {
    SetUpFixedDialog(this, {"frm_KeyPwd", QStringLiteral("密码"), 5910, 2325});
    FrameBox *frame = new FrameBox(QStringLiteral("输入打开该文件的密码"), this);
    QGridLayout *grid = new QGridLayout(frame);
    grid->addWidget(MakePicture(frame, "Image1", QStringLiteral(":/icons/keypwd.svg"), 480), 0, 0, 2, 1,
                    Qt::AlignTop);
    grid->addWidget(MakeLabel(frame, "lblFileName", CompactPath(path, 44), true), 0, 1, 1, 2);
    grid->addWidget(MakeLabel(frame, "lblPwd", QStringLiteral("密码:"), true), 1, 1);
    // The box is capped at MaxKeyPasswordBytes, the same limit the set-password dialog puts on its
    // boxes.
    txtPwd_ = MakePasswordBox(frame, "txtPwd", MaxKeyPasswordBytes);
    grid->addWidget(txtPwd_, 1, 2);
    grid->setColumnStretch(2, 1);

    LayOutFrameAboveButtons(this, frame, MakeOkCancelButtons(this, &frm_KeyPwd::cmdOk_Click));
    NameControlsForScreenReaders(this);
    txtPwd_->setFocus();
}

void frm_KeyPwd::cmdOk_Click() {
    const QString typed = txtPwd_->text();
    // A non-empty refusal keeps the dialog open with the focus back in the box, and result_ stays
    // unchanged.
    if (const QString refusal = CheckTypedKeyPassword(typed); !refusal.isEmpty()) {
        ShowMessage(this, refusal);
        txtPwd_->setFocus();
        return;
    }
    password_ = typed;
    // Clearing the box leaves password_ as the dialog's only holder of the typed text.
    txtPwd_->clear();
    // Set before accept(), so done() sees 1 and does not turn it into 2.
    result_ = 1;
    accept();
}

void frm_KeyPwd::done(int r) {
    // Closing by the close box or Esc is a cancel.
    if (result_ != 1) result_ = 2;
    QDialog::done(r);
}

QString frm_KeyPwd::takePassword() {
    QString p = password_;
    // The held field goes to WipeString once its text is taken.
    WipeString(password_);
    return p;
}

}  // namespace vc
