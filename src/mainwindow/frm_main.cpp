// The main window's frame: set-up at load, layout, the status bar and the
// enabling rules, the toolbar dispatch, the dialogs of the 工具 and 帮助 menus,
// closing, the hand-over from a second copy and dropped files.

#include "mainwindow/frm_main.h"

#include "core/clientlayout.h"
#include "core/clipcountdown.h"
#include "core/commandline.h"
#include "core/editcommands.h"
#include "core/session.h"
#include "core/settings.h"
#include "forms/frm_about.h"
#include "forms/frm_help.h"
#include "forms/frm_set.h"
#include "kit/clipboard.h"
#include "kit/formkit.h"
#include "mainwindow/recordlistmodel.h"
#include "store/sealedfile.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QWindow>

namespace vc {

double frm_Main::pixelsToTwips(double px) const { return PixelsToTwips(this, px); }
int frm_Main::twipsToPixels(double twips) const { return TwipsToPixels(this, twips); }

QAction *frm_Main::toolbarButton(int index) const {
    return index >= tbNewKey && index <= tbHelp ? toolbar_.buttons[static_cast<std::size_t>(index)] : nullptr;
}

QLabel *frm_Main::statusPanel(int index) const {
    return index >= 1 && index <= 3 ? panels_[static_cast<std::size_t>(index - 1)] : nullptr;
}

void frm_Main::InitSet() {
    // 1. The single-instance marker.
    fraRunFlag_->setText(RunMarker);
    // 2. Placement. A maximised window gets its saved size and place first:
    // that is where it goes back to when it is restored.
    const WindowPlacementRecord &p = AppSettings.WindowPlacement;
    resize(twipsToPixels(p.Width), twipsToPixels(p.Height));
    move(twipsToPixels(p.Left), twipsToPixels(p.Top));
    if (p.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
    // 3. Recent files.
    RecentFileCount = LoadRecentFiles();
    if (RecentFileCount != 0) BuildRecentMenu();
    menus_.mnuFileSplitRec->setVisible(RecentFileCount != 0);
    menus_.mnuRecent[0]->setVisible(false);
    // 4. The stand-by elements.
    cmdAddPwd_->hide();
    picLock_->hide();
    fraFile_->hide();
    // 5. The record list.
    setUpList();
    // 6. Bars.
    menus_.mnuToolBar->setChecked(AppSettings.ToolBar);
    menus_.mnuStatusBar->setChecked(AppSettings.StatusBar);
    toolbar_.tbMain->setVisible(AppSettings.ToolBar);
    sbMain_->setVisible(AppSettings.StatusBar);
    // 7. Sort tick.
    for (int k = 0; k < SortEntryCount; ++k)
        menus_.mnuSortKey[static_cast<std::size_t>(k)]->setChecked(k == AppSettings.ColumnSort);
    // 8. Password tick and button.
    menus_.mnuShowPassword->setChecked(AppSettings.ShowPassword);
    setShowPasswordButton(AppSettings.ShowPassword);
    model_->setShowPassword(AppSettings.ShowPassword);
    // 10. Drops and the minimum size.
    setAcceptDrops(true);
    setMinimumSize(600, 300);
    // 11. No file yet.
    CloseKeyFile();
    // 12. Show and lay out.
    show();
    layoutClientArea();
    // 13. The cover while a file named on the command line opens, else the start panel.
    if (!CommandLine.isEmpty())
        ShowLockCover(true);
    else
        fraFile_->show();
}

void frm_Main::ExecuteCmdline() {
    if (CommandLine.isEmpty()) return;
    // A file handed over meanwhile waits, and so ends up open.
    const QScopedValueRollback<int> opening(openDepth_, openDepth_ + 1);
    // The password prompt is centred on the window: on the window as the
    // window system placed (and maximised) it.
    waitForPlacement();
    ShellOpenKeyFile(NormalizeCmdlinePath(CommandLine));
}

void frm_Main::waitForPlacement() {
    // Bounded: a window system without a window manager never maximises.
    constexpr int kMaxWaitMs = 1500;
    auto placed = [this] {
        const QWindow *native = windowHandle();
        if (!native || !native->isExposed()) return false;
        if (!isMaximized()) return true;
        const QScreen *where = screen();
        return geometry().size() != normalGeometry().size() ||
               (where && frameGeometry().width() >= where->availableGeometry().width() - 16);
    };
    QElapsedTimer clock;
    clock.start();
    while (!placed() && clock.elapsed() < kMaxWaitMs) {
        QEventLoop wait;
        QTimer::singleShot(20, &wait, &QEventLoop::quit);
        wait.exec();
    }
}

bool frm_Main::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::Wheel: noteInput(); break;
        default: break;
    }
    if (watched == client_ && event->type() == QEvent::Resize) layoutClientArea();
    // Enter and Return press a focused button of the client area, as they
    // would in a dialog.
    if (event->type() == QEvent::KeyPress &&
        (watched == cmdNewKey_ || watched == cmdOpenKey_ || watched == cmdAddPwd_ || watched == cmdUnlock_)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            static_cast<QPushButton *>(watched)->animateClick();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void frm_Main::changeEvent(QEvent *event) {
    // Restoring a minimised window brings back the state it had before.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        maximizedBeforeMinimize_ =
            (static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowMaximized) ||
            (windowState() & Qt::WindowMaximized);
    // A new palette (a change of desktop theme): the list's base colour was
    // taken from the old one, and is taken again.
    if (event->type() == QEvent::PaletteChange && lvMain_ && lvMain_->testAttribute(Qt::WA_SetPalette))
        setListLook(listFilled_);
    QMainWindow::changeEvent(event);
}

void frm_Main::layoutClientArea() {
    if (isMinimized()) return;
    QToolBar *tbMain = toolbar_.tbMain;
    const int widthPx = client_->width(), heightPx = client_->height();
    const int tbPx = tbMain->isVisibleTo(this) ? tbMain->sizeHint().height() : 0;
    const int sbPx = sbMain_->isVisibleTo(this) ? sbMain_->sizeHint().height() : 0;
    tbMain->setGeometry(0, 0, widthPx, tbPx);
    sbMain_->setGeometry(0, heightPx - sbPx, widthPx, sbPx);

    ClientLayoutInput in;
    in.W = pixelsToTwips(widthPx);
    in.H = pixelsToTwips(heightPx);
    in.T = pixelsToTwips(tbPx);
    in.S = pixelsToTwips(sbPx);
    in.fraFile = QSizeF(FraFileWidth, FraFileHeight);
    in.cmdAddPwd = QSizeF(PictureButtonWidth, PictureButtonHeight);
    in.listHeight = pixelsToTwips(lvMain_->height());
    const ClientLayout out = ComputeClientLayout(in);

    const QRect list(twipsToPixels(out.list.x()), twipsToPixels(out.list.y()),
                     twipsToPixels(out.list.width()), twipsToPixels(out.list.height()));
    lvMain_->setGeometry(list);
    fraFile_->move(twipsToPixels(out.fraFile.x()), twipsToPixels(out.fraFile.y()));
    cmdAddPwd_->move(twipsToPixels(out.cmdAddPwd.x()), twipsToPixels(out.cmdAddPwd.y()));
    lblBackground_->setGeometry(list);
    picLock_->setGeometry(list);
    fraLocked_->setGeometry(list);

    // Stacking: background, list, start panel and add button, bars, cover.
    lblBackground_->lower();
    lvMain_->raise();
    fraFile_->raise();
    cmdAddPwd_->raise();
    tbMain->raise();
    sbMain_->raise();
    fraLocked_->raise();
    picLock_->raise();
}

void frm_Main::mnuToolBar_Click() {
    AppSettings.ToolBar = !AppSettings.ToolBar;
    menus_.mnuToolBar->setChecked(AppSettings.ToolBar);
    toolbar_.tbMain->setVisible(AppSettings.ToolBar);
    // The filter goes with its box.
    if (!AppSettings.ToolBar) ClearFilter();
    layoutClientArea();
}

void frm_Main::mnuStatusBar_Click() {
    AppSettings.StatusBar = !AppSettings.StatusBar;
    menus_.mnuStatusBar->setChecked(AppSettings.StatusBar);
    sbMain_->setVisible(AppSettings.StatusBar);
    layoutClientArea();
}

void frm_Main::setListLook(bool filled) {
    // Filled: whole-row selection on a window-coloured list; empty: off, grey.
    lvMain_->setSelectionBehavior(filled ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    QPalette p = lvMain_->palette();
    p.setColor(QPalette::Base, filled ? QApplication::palette().color(QPalette::Base) : ListGrey);
    lvMain_->setPalette(p);
    listFilled_ = filled;
}

void frm_Main::UpdateStatus() {
    // While the filter box hides rows, the rows shown come first.
    const int rows = model_->recordCount();
    panels_[0]->setText(model_->isFiltered()
                            ? QStringLiteral("显示 %1 / 共有记录: %2").arg(model_->rowCount()).arg(rows)
                            : QStringLiteral("共有记录: %1").arg(rows));
    panels_[1]->setText(g_KeyFilePath);
    // A sealed file that the next change seals anew at this machine's cost.
    const bool weak = g_KeyFileOpen && g_SealedKey && g_SealedKey->raised;
    if (weak)
        lblWeakKey_->setText(SealedCostBelowFloor(g_SealedKey->cost())
                                 ? QStringLiteral("密钥强度低于下限，下次修改时加强")
                                 : QStringLiteral("密钥强度低于本机标准，下次修改时加强"));
    lblWeakKey_->setVisible(weak);
    if (rows > 0) {
        if (!listFilled_) setListLook(true);
        cmdAddPwd_->hide();
        toolbar_.button(tbFind)->setEnabled(model_->rowCount() > 0);
    } else {
        if (listFilled_) {
            setListLook(false);
            sbMain_->raise();
        }
        cmdAddPwd_->show();
        cmdAddPwd_->raise();
        panels_[2]->setText(QString());
        toolbar_.button(tbFind)->setEnabled(false);
    }
    UpdateStatusPanels3();
    UpdateToolbarStatus();
}

void frm_Main::UpdateStatusPanels3() {
    const int row = currentRow();
    panels_[2]->setText(row < 0 ? QString()
                                : QStringLiteral("索引号:%1, 记录号:%2").arg(row + 1).arg(recordNumber(row)));
    HighlightFindItem(0);
}

void frm_Main::UpdateToolbarStatus() {
    toolbar_.button(tbEditPwd)->setEnabled(currentRow() >= 0);
    // "At least one row selected", without counting a selection of every row.
    toolbar_.button(tbDelPwd)->setEnabled(anyRowSelected());
    // Keep the 编辑 entries current too, so that their shortcuts are live
    // exactly when the entries would be enabled on opening the menu.
    if (g_KeyFileOpen) SetEditMenuStatus();
}

EditCommands frm_Main::editCommands() const {
    return DecideEditCommands(g_KeyFileOpen, model_->rowCount() > 0, anyRowSelected(), currentRow() >= 0);
}

void frm_Main::SetEditMenuStatus() {
    const MainMenus &m = menus_;
    const EditCommands c = editCommands();
    m.mnuFind->setEnabled(c.find);
    m.mnuNewPwd->setEnabled(c.add);
    m.mnuEditPwd->setEnabled(c.edit);
    m.mnuDelPwd->setEnabled(c.remove);
    m.mnuCopyList->setEnabled(c.copyList);
    if (c.copyType)
        for (QAction *a : m.mnuCopyType) a->setEnabled(*c.copyType);
    if (c.select)
        for (QAction *a : m.mnuSelect) a->setEnabled(*c.select);
    // The web address commands act on the current record, as 编辑密码 does.
    m.mnuOpenUrl->setEnabled(c.edit);
    m.mnuCopyUrl->setEnabled(c.edit);
}

void frm_Main::SetPopupEditMenuStatus() {
    const MainMenus &m = menus_;
    const EditCommands c = editCommands();
    m.mnuEditPopup[0]->setEnabled(c.add);
    m.mnuEditPopup[1]->setEnabled(c.edit);
    m.mnuEditPopup[2]->setEnabled(c.remove);
    m.mnuEditPopup[4]->setEnabled(c.copyList);
    if (c.copyType)
        for (QAction *a : m.mnuCopyTypePopup) a->setEnabled(*c.copyType);
}

void frm_Main::runEditCommand(QAction *entry, const std::function<void()> &command) {
    // Shortcuts pass the same refresh as the menu; a disabled entry does nothing.
    SetEditMenuStatus();
    if (entry->isEnabled()) command();
}

void frm_Main::setOpenCommandsEnabled(bool enabled) {
    const MainMenus &m = menus_;
    for (QAction *a : {m.mnuSaveAs, m.mnuCloseKey, m.mnuSetKeyPwd, m.mnuNewPwd, m.mnuSort, m.mnuAutoColumn,
                       m.mnuFont, m.mnuShowPassword, m.mnuImportAndExport[0], m.mnuImportAndExport[1]})
        a->setEnabled(enabled);
    for (ToolbarPosition b : {tbSaveAs, tbSetKeyPwd, tbNewPwd, tbFont, tbShowPassword})
        toolbar_.button(b)->setEnabled(enabled);
    m.mnuLock->setEnabled(enabled);
    tbLock_->setEnabled(enabled);
    txtFilter_->setEnabled(enabled);
}

void frm_Main::setShowPasswordButton(bool pressed) {
    QAction *b = toolbar_.button(tbShowPassword);
    const QSignalBlocker block(b);
    b->setChecked(pressed);
}

void frm_Main::tbMain_ButtonClick(int index) {
    const MainMenus &m = menus_;
    switch (index) {
        case tbNewKey: mnuNewKey_Click(); break;
        case tbOpenKey: mnuOpenKey_Click(); break;
        case tbSaveAs: mnuSaveAs_Click(); break;
        case tbSetKeyPwd: mnuSetKeyPwd_Click(); break;
        case tbFind: runEditCommand(m.mnuFind, [this] { mnuFind_Click(); }); break;
        case tbNewPwd: runEditCommand(m.mnuNewPwd, [this] { mnuNewPwd_Click(); }); break;
        case tbEditPwd: runEditCommand(m.mnuEditPwd, [this] { mnuEditPwd_Click(); }); break;
        case tbDelPwd: runEditCommand(m.mnuDelPwd, [this] { mnuDelPwd_Click(); }); break;
        case tbFont: mnuFont_Click(); break;
        case tbShowPassword: mnuShowPassword_Click(); break;
        case tbSet: mnuSet_Click(); break;
        case tbHelp: mnuWhat_Click(); break;
        default: break;  // the separators run nothing
    }
}

void frm_Main::mnuSet_Click() {
    frm_Set dialog(this);
    if (dialog.exec() == QDialog::Accepted) restartIdleTimer();  // LockMinutes may have changed
}

void frm_Main::mnuWhat_Click() {
    frm_Help dialog(this);
    dialog.exec();
}

void frm_Main::mnuAbout_Click() {
    frm_About dialog(this);
    dialog.exec();
}

void frm_Main::mnuExit_Click() { close(); }

void frm_Main::ClearClipboardText() { ClearClipboardIfOurs(); }

void frm_Main::closeEvent(QCloseEvent *event) {
    // The close is never refused.
    pendingHandOvers_.clear();
    handOverRetry_.stop();
    if (g_KeyFileOpen || locked_) LockKeyFile(false);
    ExitState state;
    state.shape = isMinimized()   ? ExitState::Minimized
                  : isMaximized() ? ExitState::Maximized
                                  : ExitState::Normal;
    state.width = pixelsToTwips(width());
    state.height = pixelsToTwips(height());
    state.left = pixelsToTwips(x());
    state.top = pixelsToTwips(y());
    const QFont font = lvMain_->font();
    state.listFont = {font.family(), font.pointSizeF(), font.bold(), font.italic(), listFontCharset_};
    SaveSettings(state);
    // A password still counting down goes at once, whatever ExitClearClip says.
    if (ClearClipboardAtClose(clipCountdown_->state(), AppSettings.ExitClearClip)) ClearClipboardText();
    clipCountdown_->stop();
    event->accept();
}

void frm_Main::ReceiveHandOver(quint32 kind, const QString &path) {
    if (isMinimized()) {
        Qt::WindowStates state = windowState() & ~Qt::WindowMinimized;
        if (maximizedBeforeMinimize_) state |= Qt::WindowMaximized;
        setWindowState(state);
        show();
    }
    raise();
    activateWindow();
    if (kind != HandOverCommandLine || path.isEmpty()) return;
    pendingHandOvers_.append(path);
    openHandedOverFiles();
}

bool frm_Main::busyForHandOver() const {
    return openDepth_ > 0 || g_ExchangeRunning || QApplication::activeModalWidget() ||
           QApplication::activePopupWidget() || QThread::currentThread()->loopLevel() > 1;
}

void frm_Main::openHandedOverFiles() {
    if (openingHandOvers_) return;  // the loop below comes to it
    const QScopedValueRollback<bool> opening(openingHandOvers_, true);
    while (!pendingHandOvers_.isEmpty()) {
        if (busyForHandOver()) {
            handOverRetry_.start();
            return;
        }
        ShellOpenKeyFile(pendingHandOvers_.takeFirst());
    }
}

void frm_Main::dragEnterEvent(QDragEnterEvent *event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void frm_Main::dropEvent(QDropEvent *event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    if (urls.size() != 1 || !urls.first().isLocalFile()) return;  // two or more: nothing
    raise();
    activateWindow();
    ShellOpenKeyFile(urls.first().toLocalFile());
}

}  // namespace vc
