#pragma once
// The main window: menus, toolbar, status bar, the record list and the elements
// that stand in for it (start panel, add button, grey background, cover).
// Its members are defined in frm_main_build.cpp (making the widgets),
// frm_main.cpp (the frame's behaviour), frm_main_list.cpp (the record list),
// frm_main_records.cpp (the record commands), frm_main_keyfiles.cpp
// (opening, closing, new files, the key password and the recent files menu) and
// frm_main_exchange.cpp (find, import and export).
// Dialogs see it only through MainWindowHost.

#include "core/editcommands.h"
#include "core/lockstate.h"
#include "core/recordfilter.h"
#include "mainwindow/mainmenus.h"
#include "mainwindow/recordlisthost.h"
#include "store/result.h"
#include "store/sealedfile.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace vc {

class ClipboardCountdown;
class frm_Find;

class frm_Main : public QMainWindow, public RecordListHost {
    Q_OBJECT
public:
    explicit frm_Main(QWidget *parent = nullptr);
    ~frm_Main() override;

    QWidget *hostWindow() override { return this; }

    // ---- frame ----
    void InitSet();
    void ExecuteCmdline();
    void UpdateStatus() override;
    void UpdateStatusPanels3() override;
    void UpdateToolbarStatus() override;
    void SetEditMenuStatus();
    void SetPopupEditMenuStatus();
    void ClearClipboardText();
    // A second copy's hand-over: the window comes to the front on every contact,
    // and the path joins the files waiting to be opened. They are opened in the
    // order they came, each once no dialog is open and no other file is opening.
    void ReceiveHandOver(quint32 kind, const QString &path);
    // The handed-over files not yet opened (tests).
    const QStringList &pendingHandOvers() const { return pendingHandOvers_; }

    // ---- key files ----
    bool ShellOpenKeyFile(const QString &path);
    void CloseKeyFile();
    void HidePassword(bool success, bool previous);
    void ShowLockCover(bool show);
    void BuildRecentMenu();

    // ---- record list ----
    void ShowListPassword(bool show);
    void CallSortKeyMenu();
    void SetListViewColumnWidth();
    void UpdateDelKey(int n);

    // ---- commands ----
    void mnuNewKey_Click();
    void mnuOpenKey_Click();
    void mnuSaveAs_Click();
    void mnuSetKeyPwd_Click();
    // ---- lock (frm_main_lock.cpp) ----
    // 锁定: every dialog of the file closes as cancelled, the list is emptied,
    // the key wiped; the hold stays and the cover with 解锁 takes the list's place.
    void mnuLock_Click();
    // 解锁: the file is read again through the ordinary prompt; true when it opened.
    bool cmdUnlock_Click();
    bool isLocked() const { return locked_; }
    // The desktop's screen saver or screen lock started (true) or ended.
    void ScreenSaverActiveChanged(bool active);
    void mnuCloseKey_Click();
    void mnuExit_Click();
    void mnuFind_Click();
    // The close command takes the find dialog away with the file.
    void UnloadFindDialog();
    void mnuNewPwd_Click();
    void mnuEditPwd_Click();
    void mnuDelPwd_Click();
    void mnuCopyType_Click(int index);  // also the popup's copies
    void mnuSelect_Click(int index);
    // Ctrl+U opens the current record's web address in the desktop's browser,
    // Ctrl+Shift+U copies it; a record without one is said so in the status bar.
    void mnuOpenUrl_Click();
    void mnuCopyUrl_Click();
    void mnuToolBar_Click();
    void mnuStatusBar_Click();
    void mnuShowPassword_Click();
    void mnuSortKey_Click(int k);
    void mnuAutoColumn_Click();
    void mnuFont_Click();
    void QuickFont(int entry);
    void mnuSet_Click();
    void mnuImportAndExport_Click(int index);
    void mnuWhat_Click();
    void mnuAbout_Click();
    void tbMain_ButtonClick(int index);
    void tbMain_ButtonMenuClick(int entry) { QuickFont(entry); }

    // ---- filter box and keys (frm_main_filter.cpp) ----
    // The filter box at the toolbar's right end: it hides the rows that do not
    // hold every word typed. ClearFilter empties it and shows every row again.
    void ClearFilter();
    // The current record's password (Ctrl+C) or account (Ctrl+Shift+B) onto the
    // clipboard, as the 复制 entries copy them; nothing while a text box has
    // the focus or no row is current.
    // Copies a field of the current record. keysOfTextBoxes: the shortcut is
    // one a text box has too (Ctrl+C), and a text box with the focus keeps it.
    void CopyCurrentField(Column column, bool keysOfTextBoxes = true);
    // A short note in the status bar, where the clipboard countdown shows
    // (which takes the place back at its next tick).
    void ShowStatusNote(const QString &text);
    // Empties the box without touching the list, which is about to be emptied
    // (another file opening, the file closing, the lock).
    void ForgetFilter();

    // ---- for the tests ----
    QLineEdit *txtFilter() const { return txtFilter_; }
    const RecordFilter &filter() const { return filter_; }
    const MainMenus &menus() const { return menus_; }
    const MainToolbar &toolbar() const { return toolbar_; }
    RecordListModel *listModel() const { return model_; }
    QTreeView *list() const { return lvMain_; }
    QAction *toolbarButton(int index) const;
    QLabel *statusPanel(int index) const;
    QStatusBar *sbMain() const { return sbMain_; }
    // The client area's stand-ins for the list: the start panel and its
    // buttons, the add button, the cover; and the hidden run marker.
    QGroupBox *fraFile() const { return fraFile_; }
    QPushButton *cmdNewKey() const { return cmdNewKey_; }
    QPushButton *cmdOpenKey() const { return cmdOpenKey_; }
    QPushButton *cmdAddPwd() const { return cmdAddPwd_; }
    QWidget *picLock() const { return picLock_; }
    QLabel *fraRunFlag() const { return fraRunFlag_; }
    // The locked window's cover and its button; the lock's menu entry and
    // toolbar button; the clipboard countdown and its status bar label.
    QWidget *fraLocked() const { return fraLocked_; }
    QPushButton *cmdUnlock() const { return cmdUnlock_; }
    QAction *lockButton() const { return tbLock_; }
    ClipboardCountdown *clipCountdown() const { return clipCountdown_; }
    QLabel *clipCountdownLabel() const { return lblClipCountdown_; }
    QLabel *weakKeyLabel() const { return lblWeakKey_; }
    // Shortens the idle lock's wait (tests): the window locks after ms without
    // input, whatever LockMinutes says; 0 goes back to LockMinutes.
    void setIdleLockMs(qint64 ms);
    // The column of the last sort; none after a sort by record number.
    std::optional<Column> sortKey() const { return sort_.column; }
    Qt::SortOrder sortOrder() const { return sort_.order; }
    std::uint8_t listFontCharset() const { return listFontCharset_; }
    bool listFilled() const { return listFilled_; }
    // Pixels and twips in this window's resolution.
    double pixelsToTwips(double px) const;
    int twipsToPixels(double twips) const;
    // Lays the client area out (the window's Resize handling).
    void layoutClientArea();

private slots:
    void onScreenSaverActiveChanged(bool active);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The grey of the empty list, of the background label and of the cover.
    inline static const QColor ListGrey{0x80, 0x80, 0x80};
    // Twips sizes of the start panel and of the picture buttons.
    static constexpr double FraFileWidth = 3255, FraFileHeight = 2055;
    static constexpr double PictureButtonWidth = 2535, PictureButtonHeight = 615;

    // Lets the window system show and place the window, for at most a moment.
    void waitForPlacement();
    void buildMenus();
    void buildToolbar();
    void buildStatusBar();
    void buildClientArea();
    void setUpList();
    // Gives the shown list the keyboard focus (a screen reader's focus goes to
    // the current row's cell), bringing the window to the front when no window
    // of the program is active (the password prompt has just closed).
    void focusList();
    void setOpenCommandsEnabled(bool enabled);
    // The filter box, its keys, and the list's and the window's keys.
    void buildFilterAndKeys();
    // Shows the rows that pass the text (all of them for no words).
    void applyFilter(const QString &text);
    // The filter again, after the passwords were shown or masked.
    void refilter();
    // The records' fields ready for the filter (filterTexts_), unless they are.
    void prepareFilterTexts();

    // Which edit commands may run now (DecideEditCommands over the window's state).
    EditCommands editCommands() const;
    // Makes a new key file (create) in place of the open one; the store's result.
    StoreResult createOverOpenKeyFile(const std::function<StoreResult()> &create);
    // The records of the open file, packed (for a copy of the other type).
    StoreResult collectOpenRecords(SealedRecords &records);
    // The key of a sealed file the window has just made: it opens it without asking.
    std::shared_ptr<SealedKey> knownSealedKey_;
    // After opening a file that ends in a cut-off piece of a block: offers to cut it off.
    void offerToCutOffTail(std::int64_t bytes);
    // Runs a command of the 编辑 menu (from its entry, its shortcut, the toolbar,
    // the popup or the add button) after the menu's refresh, and only when its
    // entry is then enabled.
    void runEditCommand(QAction *entry, const std::function<void()> &command);
    void applyListFont(const QFont &font);
    void setShowPasswordButton(bool pressed);
    void setListLook(bool filled);
    void buildLockCover();
    // Watches the input of the whole program for the idle lock.
    void noteInput();
    void checkIdleLock();
    void restartIdleTimer();
    void connectScreenSaverSignals();
    // The locked state ends (the file opened again, another file opened, or closed).
    void leaveLockedState();
    // The mark of the record shown in row (none for -1).
    RecordMark markOfRow(int row) const;
    void restoreLockedView();
    // Opens the handed-over files waiting, in order, while nothing else is
    // going on; otherwise tries again a moment later.
    void openHandedOverFiles();
    // Whether a dialog, a menu, an import or export or another open is under
    // way (or a loop of one waits below): a handed-over file waits then.
    bool busyForHandOver() const;

    MainMenus menus_;
    MainToolbar toolbar_;
    QWidget *client_ = nullptr;
    QStatusBar *sbMain_ = nullptr;
    std::array<QLabel *, 3> panels_{};
    QLabel *lblBackground_ = nullptr;
    QGroupBox *fraFile_ = nullptr;
    QPushButton *cmdNewKey_ = nullptr;
    QPushButton *cmdOpenKey_ = nullptr;
    QPushButton *cmdAddPwd_ = nullptr;
    QWidget *picLock_ = nullptr;
    QLabel *fraRunFlag_ = nullptr;

    QPointer<frm_Find> findDialog_;  // while loaded (modeless)

    // The lock: its cover, and what the window showed when it locked.
    QAction *tbLock_ = nullptr;
    QWidget *fraLocked_ = nullptr;
    QLabel *lblLockedFile_ = nullptr;
    QPushButton *cmdUnlock_ = nullptr;
    bool locked_ = false;
    bool unlocking_ = false;
    struct LockedView {
        QString path;
        SortState sort;
        RecordMark top, current;
    } lockedView_;
    QElapsedTimer idleClock_;
    QTimer idleTimer_;
    qint64 idleLockMsOverride_ = 0;

    QLineEdit *txtFilter_ = nullptr;
    RecordFilter filter_;      // what the list shows; empty: every row
    FilterTexts filterTexts_;  // the records' fields prepared, by record number; empty: not made

    ClipboardCountdown *clipCountdown_ = nullptr;
    QLabel *lblClipCountdown_ = nullptr;
    QLabel *lblWeakKey_ = nullptr;
    QTimer *statusNoteTimer_ = nullptr;  // ends a note of ShowStatusNote

    SortState sort_{Column::Title, Qt::AscendingOrder};
    bool listFilled_ = false;  // g_ListFilled
    bool maximizedBeforeMinimize_ = false;
    QStringList pendingHandOvers_;  // handed over, not yet opened, oldest first
    QTimer handOverRetry_;
    bool openingHandOvers_ = false;
    int openDepth_ = 0;  // opens under way (an open's dialogs run loops of their own)
    std::uint8_t listFontCharset_ = 0;
};

}  // namespace vc
