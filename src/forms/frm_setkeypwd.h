#pragma once
// The dialog that sets, changes or removes the open key file's password.

#include <QDialog>

class QLineEdit;

namespace vc {

class frm_SetKeyPwd : public QDialog {
    Q_OBJECT
public:
    explicit frm_SetKeyPwd(QWidget *owner);

private:
    void cmdOk_Click();
    QLineEdit *txtOldPwd_ = nullptr;
    QLineEdit *txtNewPwd_ = nullptr;
    QLineEdit *txtNewPwdOk_ = nullptr;
};

}  // namespace vc
