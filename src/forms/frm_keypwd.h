#pragma once
// The password prompt shown while a key file with a key password is opened.

#include <QDialog>

class QLineEdit;

namespace vc {

class frm_KeyPwd : public QDialog {
    Q_OBJECT
public:
    frm_KeyPwd(QWidget *owner, const QString &path);
    // 1 confirmed with OK, 2 cancelled or closed (g_KeyPwdResult).
    int keyPwdResult() const { return result_; }
    // The typed password; the box is emptied.
    QString takePassword();
    QLineEdit *passwordBox() const { return txtPwd_; }

protected:
    void done(int r) override;

private:
    void cmdOk_Click();
    QLineEdit *txtPwd_ = nullptr;
    QString password_;
    int result_ = 0;
};

}  // namespace vc
