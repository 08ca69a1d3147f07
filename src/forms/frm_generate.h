#pragma once
// The password generator of the record editor (its 生成 button): length,
// character classes, the choice for bank PINs, a preview with its strength,
// 重新生成 and 使用. The rules are core/passwordgen.h's; the dialog shows them.

#include "core/passwordgen.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace vc {

class frm_Generate : public QDialog {
    Q_OBJECT
public:
    // Starts from the last choices (AppSettings.Generator); source is the
    // random source (the system's unless a test passes its own).
    explicit frm_Generate(QWidget *owner, UniformSource source = SystemUniformSource());
    ~frm_Generate() override;

    GeneratorOptions options() const;
    // The password shown now (after 使用: the one chosen).
    QString password() const;
    // The preview's password is wiped and the box emptied.
    void wipePreview();

    void cmdRegenerate_Click();
    void cmdUse_Click();

private:
    void optionsChanged();
    void chkPin_Click();

    UniformSource source_;
    QSpinBox *txtLength_ = nullptr;
    QCheckBox *chkUpper_ = nullptr, *chkLower_ = nullptr, *chkDigits_ = nullptr, *chkSymbols_ = nullptr;
    QCheckBox *chkNoAmbiguous_ = nullptr, *chkPin_ = nullptr;
    QLineEdit *txtPreview_ = nullptr;
    QLabel *lblStrength_ = nullptr;
    QPushButton *cmdRegenerate_ = nullptr, *cmdUse_ = nullptr;
    int lengthBeforePin_ = GeneratorDefaultLength;
};

}  // namespace vc
