/*
 * Builds the options dialog by hand at fixed positions given in twips, with three check boxes
 * filled from AppSettings and a button that reruns RegisterFileType. OK reads the boxes back by
 * their object names, stores them with SaveOptions and accepts; Cancel closes without saving. The
 * two window helpers set the stay-on-top flag, and raise and activate a window.
 */
#include "shell/frm_set.h"

#include "mainwindow/twips.h"
#include "shell/association.h"
#include "shell/settings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <cmath>

namespace vc {

void SetFormTopMost(QWidget *window, bool topMost) {
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
    // Without this show the window would stay hidden after the flag change; a window that was
    // hidden is left hidden.
    if (visible) window->show();  // changing the flags hides a shown window
}

void SetFormForeground(QWidget *window) {
    window->raise();
    window->activateWindow();
}

frm_Set::frm_Set(QWidget *owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frm_Set"));
    setWindowTitle(QStringLiteral("选项"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    if (owner) setWindowIcon(owner->window()->windowIcon());
    // Every position and size below is in twips and goes through TwipsToPixels for this widget.
    auto px = [this](double twips) { return TwipsToPixels(this, twips); };
    auto place = [&](QWidget *w, double left, double top, double width, double height) {
        w->setGeometry(px(left), px(top), px(width), px(height));
    };
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSizeF(8.25);
    setFixedSize(px(4980), px(3090));

    QGroupBox *fraSet = new QGroupBox(QStringLiteral("基本设置"), this);
    fraSet->setObjectName(QStringLiteral("fraSet"));
    place(fraSet, 120, 120, 4695, 1575);
    struct Option {
        const char *name;
        const char16_t *caption;
        double top;
        bool value;
    };
    // These object names are what cmdOk_Click looks up with findChild, so a name changed here must
    // be changed there too.
    const Option options[] = {
        {"chkMultiInstance", u"允许同时运行多个实例(&A)", 360, AppSettings.MultiInstance},
        {"chkAutoHidePwd", u"打开文件时自动屏蔽密码内容(&H)", 720, AppSettings.AutoHidePassword},
        {"chkClearClip", u"退出时清除剪贴板内容(&C)", 1080, AppSettings.ExitClearClip},
    };
    for (const Option &o : options) {
        QCheckBox *box = new QCheckBox(QString::fromUtf16(o.caption), fraSet);
        box->setObjectName(QString::fromLatin1(o.name));
        box->setFont(tahoma);
        box->setChecked(o.value);
        place(box, 240, o.top, 3735, 255);
    }

    QGroupBox *fraFileAssoc = new QGroupBox(QStringLiteral("文件关联"), this);
    fraFileAssoc->setObjectName(QStringLiteral("fraFileAssoc"));
    place(fraFileAssoc, 120, 1800, 4695, 735);
    QLabel *label = new QLabel(QStringLiteral("恢复钥匙文件关联信息"), fraFileAssoc);
    label->setObjectName(QStringLiteral("lblFileAssoc"));
    label->adjustSize();
    label->move(px(240), px(315));
    QPushButton *assoc = new QPushButton(QStringLiteral("重新设置文件关联(&R)"), fraFileAssoc);
    assoc->setObjectName(QStringLiteral("cmdSetAssoc"));
    assoc->setFont(tahoma);
    place(assoc, 2400, 240, 1935, 325);
    // Registers the file type at once, while the dialog stays open, whether or not OK is later
    // pressed.
    connect(assoc, &QPushButton::clicked, this, [] { RegisterFileType(); });

    QPushButton *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("cmdOk"));
    ok->setDefault(true);
    place(ok, 2520, 2640, 1095, 325);
    connect(ok, &QPushButton::clicked, this, &frm_Set::cmdOk_Click);
    QPushButton *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    place(cancel, 3720, 2640, 1095, 325);
    // Rejecting leaves AppSettings untouched, since only cmdOk_Click copies the boxes back.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Called before the dialog is shown, so it only clears the stay-on-top flag and shows nothing.
    SetFormTopMost(this, false);
}

void frm_Set::cmdOk_Click() {
    AppSettings.MultiInstance = findChild<QCheckBox *>(QStringLiteral("chkMultiInstance"))->isChecked();
    AppSettings.AutoHidePassword = findChild<QCheckBox *>(QStringLiteral("chkAutoHidePwd"))->isChecked();
    AppSettings.ExitClearClip = findChild<QCheckBox *>(QStringLiteral("chkClearClip"))->isChecked();
    // AppSettings is updated before SaveOptions is called and before the dialog closes.
    SaveOptions();
    accept();
}

}  // namespace vc
