/*
 * Builds a modal dialog that makes a password from a length and character-class choices, previews
 * it with a strength label, and saves the choices when the user takes it. Every change to a
 * control goes through optionsChanged. That method either shows the options' problem and disables
 * the buttons, or shows the strength and regenerates through cmdRegenerate_Click with the injected
 * random source. The PIN tick goes through chkPin_Click first, which swaps the length and greys
 * the other ticks. The preview is wiped on each replacement, on a problem and in the destructor.
 */
#include "forms/frm_generate.h"

#include "core/settings.h"
#include "kit/accessiblenames.h"
#include "kit/formkit.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace vc {

frm_Generate::frm_Generate(QWidget *owner, UniformSource source)
    : QDialog(owner), source_(std::move(source)) {
    setObjectName(QStringLiteral("frm_Generate"));
    setWindowTitle(QStringLiteral("生成密码"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    CentreOnOwnerWhenShown(this);
    // The dialog opens with the choices saved by the last 使用, not with fixed defaults.
    const GeneratorOptions &last = AppSettings.Generator;

    auto *grid = new QGridLayout(this);
    // Each tick box starts from the saved choice and rechecks the options on every toggle,
    // including toggles made in code.
    auto tick = [this](const char *name, const QString &caption, bool value) {
        auto *box = new QCheckBox(caption, this);
        box->setObjectName(QString::fromLatin1(name));
        box->setFont(TahomaFont());
        box->setChecked(value);
        connect(box, &QCheckBox::toggled, this, &frm_Generate::optionsChanged);
        return box;
    };
    txtLength_ = new QSpinBox(this);
    txtLength_->setObjectName(QStringLiteral("txtLength"));
    txtLength_->setRange(GeneratorMinLength, GeneratorMaxLength);
    txtLength_->setValue(last.length);
    connect(txtLength_, &QSpinBox::valueChanged, this, &frm_Generate::optionsChanged);
    grid->addWidget(MakeLabel(this, "lblGenLength", QStringLiteral("长度:")), 0, 0);
    grid->addWidget(txtLength_, 0, 1);

    chkUpper_ = tick("chkUpper", QStringLiteral("大写字母"), last.upper);
    chkLower_ = tick("chkLower", QStringLiteral("小写字母"), last.lower);
    chkDigits_ = tick("chkDigits", QStringLiteral("数字"), last.digits);
    chkSymbols_ = tick("chkSymbols", QStringLiteral("符号"), last.symbols);
    grid->addWidget(chkUpper_, 1, 0);
    grid->addWidget(chkLower_, 1, 1);
    grid->addWidget(chkDigits_, 2, 0);
    grid->addWidget(chkSymbols_, 2, 1);
    chkNoAmbiguous_ = tick("chkNoAmbiguous", QStringLiteral("排除易混淆字符 (0O1lI|)"), last.noAmbiguous);
    grid->addWidget(chkNoAmbiguous_, 3, 0, 1, 2);
    chkPin_ = tick("chkPin", QStringLiteral("仅数字"), last.pin);
    chkPin_->setToolTip(QStringLiteral("银行卡密码等只含数字的密码"));
    // The PIN box answers clicked rather than toggled, so only a user's click swaps the length;
    // setting it from code does not.
    disconnect(chkPin_, &QCheckBox::toggled, this, &frm_Generate::optionsChanged);
    connect(chkPin_, &QCheckBox::clicked, this, &frm_Generate::chkPin_Click);
    grid->addWidget(chkPin_, 4, 0, 1, 2);

    txtPreview_ = new QLineEdit(this);
    txtPreview_->setObjectName(QStringLiteral("txtPreview"));
    txtPreview_->setReadOnly(true);
    txtPreview_->setAccessibleName(QStringLiteral("生成的密码"));
    txtPreview_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    txtPreview_->setMinimumWidth(TwipsToPixels(this, 4200));
    grid->addWidget(txtPreview_, 5, 0, 1, 2);
    lblStrength_ = MakeLabel(this, "lblStrength", QString());
    grid->addWidget(lblStrength_, 6, 0, 1, 2);

    cmdRegenerate_ = new QPushButton(QStringLiteral("重新生成"), this);
    cmdRegenerate_->setObjectName(QStringLiteral("cmdRegenerate"));
    cmdRegenerate_->setAutoDefault(false);
    connect(cmdRegenerate_, &QPushButton::clicked, this, &frm_Generate::cmdRegenerate_Click);
    cmdUse_ = new QPushButton(QStringLiteral("使用"), this);
    cmdUse_->setObjectName(QStringLiteral("cmdUse"));
    cmdUse_->setDefault(true);
    connect(cmdUse_, &QPushButton::clicked, this, &frm_Generate::cmdUse_Click);
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdRegenerate_);
    buttons->addStretch(1);
    buttons->addWidget(cmdUse_);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 7, 0, 1, 2);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // When the dialog opens in PIN mode, the saved length is the PIN's, so the length to restore
    // stays at GeneratorDefaultLength. Unticking the PIN box then gives that default length.
    if (!last.pin) lengthBeforePin_ = last.length;
    for (QCheckBox *box : {chkUpper_, chkLower_, chkDigits_, chkSymbols_, chkNoAmbiguous_})
        box->setEnabled(!last.pin);
    // Fills the preview and the strength line before the dialog is shown.
    optionsChanged();
    NameControlsForScreenReaders(this);
}

// The box should hold no password once the dialog goes away.
frm_Generate::~frm_Generate() { wipePreview(); }

GeneratorOptions frm_Generate::options() const {
    GeneratorOptions o;
    o.length = txtLength_->value();
    o.upper = chkUpper_->isChecked();
    o.lower = chkLower_->isChecked();
    o.digits = chkDigits_->isChecked();
    o.symbols = chkSymbols_->isChecked();
    o.noAmbiguous = chkNoAmbiguous_->isChecked();
    o.pin = chkPin_->isChecked();
    return o;
}

QString frm_Generate::password() const { return txtPreview_->text(); }

// The box is cleared before the fill. While the box still shares the string, fill would copy it
// first and overwrite only the copy.
void frm_Generate::wipePreview() {
    QString text = txtPreview_->text();
    txtPreview_->clear();
    text.fill(QChar(u' '));
}

void frm_Generate::chkPin_Click() {
    // A PIN has a length of its own: six digits unless changed; the length of
    // the other choices comes back when the tick goes.
    const bool pin = chkPin_->isChecked();
    // Without the blocker, setValue would run optionsChanged through valueChanged and again at the
    // end, generating twice. For example, ticking at length 16 stores 16 and sets the PIN length,
    // and unticking restores 16.
    const QSignalBlocker block(txtLength_);
    if (pin) {
        lengthBeforePin_ = txtLength_->value();
        txtLength_->setValue(GeneratorDefaultPinLength);
    } else {
        txtLength_->setValue(lengthBeforePin_);
    }
    for (QCheckBox *box : {chkUpper_, chkLower_, chkDigits_, chkSymbols_, chkNoAmbiguous_})
        box->setEnabled(!pin);
    optionsChanged();
}

void frm_Generate::optionsChanged() {
    const GeneratorOptions o = options();
    const QString problem = GeneratorOptionsProblem(o);
    // Both buttons are enabled only when GeneratorOptionsProblem returns an empty text. A
    // non-empty text takes the strength line's place.
    cmdUse_->setEnabled(problem.isEmpty());
    cmdRegenerate_->setEnabled(problem.isEmpty());
    if (!problem.isEmpty()) {
        wipePreview();
        lblStrength_->setText(problem);
        return;
    }
    const int bits = GeneratorStrengthBits(o);
    lblStrength_->setText(QStringLiteral("强度: %1 位 (%2)").arg(bits).arg(StrengthWord(bits)));
    // Each valid change makes a new password at once.
    cmdRegenerate_Click();
}

void frm_Generate::cmdRegenerate_Click() {
    const QString next = GeneratePassword(options(), source_);
    // An empty result leaves the previous preview in place rather than blanking it.
    if (next.isEmpty()) return;
    wipePreview();
    txtPreview_->setText(next);
}

void frm_Generate::cmdUse_Click() {
    // Nothing is accepted while the preview is empty, as it is after a problem.
    if (password().isEmpty()) return;
    // Only a used password saves its options as the next dialog's starting choices; 取消 keeps the
    // old ones.
    AppSettings.Generator = options();
    SaveGeneratorOptions();
    accept();
}

}  // namespace vc
