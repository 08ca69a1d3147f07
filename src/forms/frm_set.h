#pragma once
// The options dialog: three options and the button that registers the key file
// type again.

#include <QDialog>

class QCheckBox;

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
};

}  // namespace vc
