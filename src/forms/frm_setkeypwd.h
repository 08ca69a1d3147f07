#pragma once
// The dialog that sets, changes or removes the open key file's password; and
// the same dialog asking the password of a new file (a new sealed key file, a
// copy of the open file of the other type).

#include "store/result.h"

#include <QDialog>
#include <functional>

class QLineEdit;

namespace vc {

class frm_SetKeyPwd : public QDialog {
    Q_OBJECT
public:
    explicit frm_SetKeyPwd(QWidget *owner);
    // For a new file at path: no old password; write makes the file with the
    // password given (a store result). sealed: the password may not be empty.
    frm_SetKeyPwd(QWidget *owner, const QString &path, bool sealed,
                  std::function<StoreResult(const QString &)> write);

private:
    void build(const QString &path, bool hasPassword);
    void cmdOk_Click();
    QString newPath_;  // a new file's path, empty for the open file
    bool sealed_ = false;
    std::function<StoreResult(const QString &)> write_;
    QLineEdit *txtOldPwd_ = nullptr;
    QLineEdit *txtNewPwd_ = nullptr;
    QLineEdit *txtNewPwdOk_ = nullptr;
};

}  // namespace vc
