#include "forms/frm_set.h"

#include "core/association.h"
#include "core/clipcountdown.h"
#include "core/lockstate.h"
#include "core/settings.h"
#include "kit/accessiblenames.h"
#include "kit/formkit.h"
#include "kit/framebox.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>

namespace vc {
namespace {

// How far a frame's contents go down to clear its title. The places of the
// controls inside a frame count from its top edge, with the frame's line drawn
// through the middle of the title; here the style gives the title the room
// above its contents rectangle, the line included.
int TitleRoom(QGroupBox *frame) {
    frame->ensurePolished();
    return std::max(0, frame->contentsRect().top() - frame->fontMetrics().height() / 2);
}

// Makes room for a frame's title: its children and its bottom edge go down by
// the title's room; returns that room, by which everything below moves too.
int MakeTitleRoom(QGroupBox *frame) {
    const int room = TitleRoom(frame);
    for (QWidget *child : frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->move(child->x(), child->y() + room);
    frame->resize(frame->width(), frame->height() + room);
    return room;
}

}  // namespace

frm_Set::frm_Set(QWidget *owner) : QDialog(owner) {
    SetUpFixedDialog(this, {"frm_Set", QStringLiteral("选项"), 4980, 4530});

    FrameBox *fraSet = new FrameBox(QStringLiteral("基本设置"), this);
    fraSet->setObjectName(QStringLiteral("fraSet"));
    PlaceTwips(fraSet, 120, 120, 4695, 1575);
    struct Option {
        QCheckBox *&box;
        const char *name;
        const char16_t *caption;
        double top;
        bool value;
    };
    const Option options[] = {
        {chkMultiInstance_, "chkMultiInstance", u"允许同时运行多个实例(&A)", 360, AppSettings.MultiInstance},
        {chkAutoHidePwd_, "chkAutoHidePwd", u"打开文件时自动屏蔽密码内容(&H)", 720,
         AppSettings.AutoHidePassword},
        {chkClearClip_, "chkClearClip", u"退出时清除剪贴板内容(&C)", 1080, AppSettings.ExitClearClip},
    };
    for (const Option &o : options) {
        o.box = new QCheckBox(QString::fromUtf16(o.caption), fraSet);
        o.box->setObjectName(QString::fromLatin1(o.name));
        o.box->setFont(TahomaFont());
        o.box->setChecked(o.value);
        PlaceTwips(o.box, 240, o.top, 3735, 255);
    }

    FrameBox *fraFileAssoc = new FrameBox(QStringLiteral("文件关联"), this);
    fraFileAssoc->setObjectName(QStringLiteral("fraFileAssoc"));
    PlaceTwips(fraFileAssoc, 120, 1800, 4695, 735);
    QLabel *label = MakeLabel(fraFileAssoc, "lblFileAssoc", QStringLiteral("恢复钥匙文件关联信息"));
    label->adjustSize();
    label->move(TwipsToPixels(this, 240), TwipsToPixels(this, 315));
    QPushButton *assoc = new QPushButton(QStringLiteral("重新设置文件关联(&R)"), fraFileAssoc);
    assoc->setObjectName(QStringLiteral("cmdSetAssoc"));
    assoc->setFont(TahomaFont());
    PlaceTwips(assoc, 2400, 240, 1935, 325);
    connect(assoc, &QPushButton::clicked, this, [] { RegisterFileType(); });

    // Below the file association: the clipboard's countdown and the lock.
    FrameBox *fraSecurity = new FrameBox(QStringLiteral("安全"), this);
    fraSecurity->setObjectName(QStringLiteral("fraSecurity"));
    PlaceTwips(fraSecurity, 120, 2640, 4695, 1335);
    auto tickAndNumber = [&](QCheckBox *&tick, const char *tickName, const QString &caption, QSpinBox *&box,
                             const char *boxName, int min, int max, const QString &unit, double top) {
        tick = new QCheckBox(caption, fraSecurity);
        tick->setObjectName(QString::fromLatin1(tickName));
        tick->setFont(TahomaFont());
        PlaceTwips(tick, 240, top, 2775, 255);
        box = new QSpinBox(fraSecurity);
        box->setObjectName(QString::fromLatin1(boxName));
        box->setFont(TahomaFont());
        box->setRange(min, max);
        PlaceTwips(box, 3060, top - 30, 855, 300);
        // The number box has no label of its own: the tick before it and the unit after it tell it.
        box->setAccessibleName(SpokenCaption(caption) + QLatin1Char(' ') + unit);
        QLabel *after = new QLabel(unit, fraSecurity);
        after->setFont(TahomaFont());
        PlaceTwips(after, 3975, top, 600, 255);
        connect(tick, &QCheckBox::toggled, box, &QWidget::setEnabled);
    };
    tickAndNumber(chkClipTimer_, "chkClipTimer", QStringLiteral("复制密码后清除剪贴板(&W)"), txtClipSeconds_,
                  "txtClipSeconds", ClipClearMinSeconds, ClipClearMaxSeconds, QStringLiteral("秒后"), 330);
    tickAndNumber(chkIdleLock_, "chkIdleLock", QStringLiteral("无操作时自动锁定(&L)"), txtLockMinutes_,
                  "txtLockMinutes", 1, LockMinutesMax, QStringLiteral("分钟后"), 660);
    const int clip = AppSettings.ClipClearSeconds;
    chkClipTimer_->setChecked(clip > 0);
    txtClipSeconds_->setValue(clip > 0 ? clip : ClipClearDefaultSeconds);
    txtClipSeconds_->setEnabled(clip > 0);
    const int minutes = AppSettings.LockMinutes;
    chkIdleLock_->setChecked(minutes > 0);
    txtLockMinutes_->setValue(minutes > 0 ? minutes : 5);
    txtLockMinutes_->setEnabled(minutes > 0);
    chkLockOnScreenLock_ = new QCheckBox(QStringLiteral("屏幕保护或锁屏时锁定(&S)"), fraSecurity);
    chkLockOnScreenLock_->setObjectName(QStringLiteral("chkLockOnScreenLock"));
    chkLockOnScreenLock_->setFont(TahomaFont());
    chkLockOnScreenLock_->setChecked(AppSettings.LockOnScreenLock);
    PlaceTwips(chkLockOnScreenLock_, 240, 960, 3735, 255);

    const OkCancelButtons buttons = MakeOkCancelButtons(this, &frm_Set::cmdOk_Click);
    PlaceTwips(buttons.cmdOk, 2520, 4080, 1095, 325);
    PlaceTwips(buttons.cmdCancel, 3720, 4080, 1095, 325);

    // The frames' titles take room of their own: what lies below each moves down.
    const int setRoom = MakeTitleRoom(fraSet);
    fraFileAssoc->move(fraFileAssoc->x(), fraFileAssoc->y() + setRoom);
    const int assocRoom = setRoom + MakeTitleRoom(fraFileAssoc);
    fraSecurity->move(fraSecurity->x(), fraSecurity->y() + assocRoom);
    const int below = assocRoom + MakeTitleRoom(fraSecurity);
    for (QPushButton *b : {buttons.cmdOk, buttons.cmdCancel}) b->move(b->x(), b->y() + below);
    setFixedSize(width(), height() + below);

    NameControlsForScreenReaders(this);
    SetFormTopMost(this, false);
}

void frm_Set::cmdOk_Click() {
    AppSettings.MultiInstance = chkMultiInstance_->isChecked();
    AppSettings.AutoHidePassword = chkAutoHidePwd_->isChecked();
    AppSettings.ExitClearClip = chkClearClip_->isChecked();
    AppSettings.ClipClearSeconds = chkClipTimer_->isChecked() ? txtClipSeconds_->value() : 0;
    AppSettings.LockMinutes = chkIdleLock_->isChecked() ? txtLockMinutes_->value() : 0;
    AppSettings.LockOnScreenLock = chkLockOnScreenLock_->isChecked();
    SaveOptions();
    accept();
}

}  // namespace vc
