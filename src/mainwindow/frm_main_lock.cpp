// The lock of the main window: the 锁定 command, the lock after a time without
// input and when the desktop's screen saver starts, the cover with 解锁, and
// unlocking through the ordinary prompt; and the clipboard's countdown in the
// status bar. When to lock is decided in core/lockstate.h.

#include "core/clipcountdown.h"
#include "core/lockstate.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/text.h"
#include "kit/clipboard.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace vc {

void frm_Main::buildLockCover() {
    fraLocked_ = new QWidget(client_);
    fraLocked_->setObjectName(QStringLiteral("fraLocked"));
    fraLocked_->setAutoFillBackground(true);
    QPalette grey = fraLocked_->palette();
    grey.setColor(QPalette::Window, ListGrey);
    grey.setColor(QPalette::WindowText, Qt::white);
    fraLocked_->setPalette(grey);
    fraLocked_->setAccessibleName(QStringLiteral("已锁定"));
    auto *layout = new QVBoxLayout(fraLocked_);
    lblLockedFile_ = new QLabel(fraLocked_);
    lblLockedFile_->setObjectName(QStringLiteral("lblLockedFile"));
    lblLockedFile_->setAlignment(Qt::AlignCenter);
    QFont bigger = lblLockedFile_->font();
    bigger.setPointSizeF(bigger.pointSizeF() * 1.3);
    bigger.setBold(true);
    lblLockedFile_->setFont(bigger);
    cmdUnlock_ = new QPushButton(QStringLiteral("解锁"), fraLocked_);
    cmdUnlock_->setObjectName(QStringLiteral("cmdUnlock"));
    cmdUnlock_->installEventFilter(this);  // Enter presses it
    // The file's name labels the button: a screen reader reads "解锁" with the
    // name of the file it unlocks.
    cmdUnlock_->setAccessibleName(QStringLiteral("解锁"));
    lblLockedFile_->setBuddy(cmdUnlock_);
    layout->addStretch(1);
    layout->addWidget(lblLockedFile_);
    layout->addSpacing(12);
    layout->addWidget(cmdUnlock_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    fraLocked_->hide();
    connect(cmdUnlock_, &QPushButton::clicked, this, [this] { cmdUnlock_Click(); });

    // Input anywhere in the program counts as the user's presence.
    idleClock_.start();
    idleTimer_.setSingleShot(true);
    connect(&idleTimer_, &QTimer::timeout, this, &frm_Main::checkIdleLock);
    qApp->installEventFilter(this);
    restartIdleTimer();

    clipCountdown_ = new ClipboardCountdown(this);
    connect(clipCountdown_, &ClipboardCountdown::textChanged, this, [this](const QString &text) {
        lblClipCountdown_->setText(text);
        lblClipCountdown_->setVisible(!text.isEmpty());
    });

    connectScreenSaverSignals();
}

void frm_Main::noteInput() { idleClock_.restart(); }

void frm_Main::setIdleLockMs(qint64 ms) {
    idleLockMsOverride_ = ms;
    idleClock_.restart();
    restartIdleTimer();
}

void frm_Main::restartIdleTimer() {
    const qint64 limit =
        idleLockMsOverride_ > 0 ? idleLockMsOverride_ : IdleLockLimitMs(AppSettings.LockMinutes);
    const qint64 next = NextIdleCheckMs(limit, idleClock_.elapsed());
    if (next < 0)
        idleTimer_.stop();
    else
        idleTimer_.start(static_cast<int>(std::min<qint64>(next, 24LL * 3600 * 1000)));
}

void frm_Main::checkIdleLock() {
    const qint64 limit =
        idleLockMsOverride_ > 0 ? idleLockMsOverride_ : IdleLockLimitMs(AppSettings.LockMinutes);
    if (ShouldLockWhenIdle(limit, idleClock_.elapsed(), LockSituation{g_KeyFileOpen, g_ExchangeRunning}))
        mnuLock_Click();
    restartIdleTimer();
}

void frm_Main::connectScreenSaverSignals() {
    // Only a session bus that is there: asking Qt for one that is not would
    // have the system start one.
    const QString runtimeBus = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") && !QFileInfo::exists(runtimeBus)) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;  // no bus: quietly nothing
    // From whichever program sends them: the freedesktop name (also under
    // KDE's short path) and GNOME's own.
    const struct {
        const char *path, *interface;
    } sources[] = {
        {"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
        {"/ScreenSaver", "org.freedesktop.ScreenSaver"},
        {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
    };
    for (const auto &s : sources)
        bus.connect(QString(), QString::fromLatin1(s.path), QString::fromLatin1(s.interface),
                    QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActiveChanged(bool)));
}

void frm_Main::onScreenSaverActiveChanged(bool active) { ScreenSaverActiveChanged(active); }

void frm_Main::ScreenSaverActiveChanged(bool active) {
    if (ShouldLockOnScreenSaver(AppSettings.LockOnScreenLock, active,
                                LockSituation{g_KeyFileOpen, g_ExchangeRunning}))
        mnuLock_Click();
}

RecordMark frm_Main::markOfRow(int row) const {
    if (row < 0 || row >= model_->rowCount()) return {};
    const RecordRow &r = model_->row(row);
    return RecordMark{r.key, r.title().toString(), r.created};
}

void frm_Main::mnuLock_Click() {
    if (!CanLock(LockSituation{g_KeyFileOpen, g_ExchangeRunning})) return;
    // Every dialog of the file goes as if cancelled, the innermost first: an
    // editor writes nothing, a question is answered with no.
    for (int guard = 0; guard < 64; ++guard) {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog) break;
        dialog->reject();
    }
    UnloadFindDialog();

    const QModelIndex top = lvMain_->indexAt(QPoint(1, 1));
    lockedView_ = {g_KeyFilePath, sort_, markOfRow(top.isValid() ? top.row() : -1), markOfRow(currentRow())};
    // The rows (their stored passwords are wiped as they go) and the key.
    HighlightFindItem(0);
    ForgetFilter();
    model_->clear();
    LockSessionFile();
    locked_ = true;

    setOpenCommandsEnabled(false);
    const MainMenus &m = menus_;
    for (QAction *a : {m.mnuFind, m.mnuEditPwd, m.mnuDelPwd, m.mnuCopyList, m.mnuSelect[0], m.mnuSelect[1]})
        a->setEnabled(false);
    for (ToolbarPosition b : {tbFind, tbEditPwd, tbDelPwd}) toolbar_.button(b)->setEnabled(false);
    m.mnuCloseKey->setEnabled(true);  // the locked file can be closed as it is
    cmdAddPwd_->hide();
    lvMain_->hide();
    statusPanel(1)->setText(QString());
    statusPanel(3)->setText(QString());
    lblWeakKey_->hide();

    lblLockedFile_->setText(CompactFileName(GetFileNamePart(lockedView_.path), 64));
    setWindowTitle(windowTitle() + QStringLiteral(" [已锁定]"));
    layoutClientArea();
    fraLocked_->show();
    fraLocked_->raise();
    cmdUnlock_->setFocus();
}

void frm_Main::leaveLockedState() {
    if (!locked_) return;
    locked_ = false;
    fraLocked_->hide();
    lblLockedFile_->clear();
}

bool frm_Main::cmdUnlock_Click() {
    if (!locked_) return false;
    const LockedView view = lockedView_;
    const bool opened = ShellOpenKeyFile(view.path);
    if (opened) {
        lockedView_ = view;
        restoreLockedView();
    }
    return opened;
}

void frm_Main::restoreLockedView() {
    const SortState &was = lockedView_.sort;
    if (was.column != sort_.column || (sort_.column && was.order != sort_.order)) {
        sort_ = was;
        if (sort_.column)
            model_->sortByColumn(*sort_.column, sort_.order);
        else
            model_->sortByRecordNumber();
    }
    const auto mark = [this](int row) { return markOfRow(row); };
    const int rows = model_->rowCount();
    // The row that was current is current and selected again, as a click
    // leaves it: Del, Ctrl+C and the arrow keys act from it.
    const int current = FindMarkedRow(lockedView_.current, rows, mark);
    if (current >= 0) selectOnlyRow(current);
    const int top = FindMarkedRow(lockedView_.top, rows, mark);
    if (top >= 0) lvMain_->scrollTo(model_->index(top, 0), QAbstractItemView::PositionAtTop);
    lockedView_ = {};
    UpdateStatusPanels3();
    UpdateToolbarStatus();
    focusList();
}

}  // namespace vc
