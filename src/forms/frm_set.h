#pragma once
// The options dialog: three options, the button that registers the key file
// type again, and the clipboard's countdown and the lock.

#include <QDialog>

class QCheckBox;
class QSpinBox;

namespace vc {

class frm_Set : public QDialog {
    Q_OBJECT
public:
    explicit frm_Set(QWidget *owner);

private:
    void cmdOk_Click();
    QCheckBox *chkMultiInstance_ = nullptr;
    QCheckBox *chkAutoHidePwd_ = nullptr;
    QCheckBox *chkClearClip_ = nullptr;
    QCheckBox *chkClipTimer_ = nullptr;
    QSpinBox *txtClipSeconds_ = nullptr;
    QCheckBox *chkIdleLock_ = nullptr;
    QSpinBox *txtLockMinutes_ = nullptr;
    QCheckBox *chkLockOnScreenLock_ = nullptr;
};

}  // namespace vc
