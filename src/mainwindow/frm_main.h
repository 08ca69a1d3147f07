#pragma once
// The main window: menus, toolbar, status bar, the record list and the elements
// that stand in for it (start panel, add button, grey background, cover).
// Its procedures are spread over the subsystems' folders: the frame here, the
// record list in recordlist.cpp, opening, closing, new files, the key password
// and the recent files under keyfiles/.

#include "platform/fileio.h"
#include "store/record.h"

#include <QColor>
#include <QMainWindow>
#include <array>
#include <vector>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QToolBar;
class QToolButton;
class QTreeView;

namespace vc {

class RecordListModel;

class frm_Main : public QMainWindow {
    Q_OBJECT
public:
    // The single-instance marker a running copy carries.
    static const QString RunMarker;

    explicit frm_Main(QWidget *parent = nullptr);
    ~frm_Main() override;

    // ---- frame ----
    void InitSet();
    void ExecuteCmdline();
    void UpdateStatus();
    void UpdateStatusPanels3();
    void UpdateToolbarStatus();
    void SetEditMenuStatus();
    void SetPopupEditMenuStatus();
    void ClearClipboardText();
    // A second copy's hand-over: the window comes to the front on every contact;
    // the path is opened unless a modal dialog is open.
    void ReceiveHandOver(quint32 kind, const QString &path);

    // ---- key files ----
    bool ShellOpenKeyFile(const QString &path);
    void CloseKeyFile();
    void LockKeyFile(bool lock);
    void HidePassword(bool success, bool previous);
    void ShowLockCover(bool show);
    void AddRecentFile(const QString &path);
    int FindRecentFile(const QString &path) const;
    void BuildRecentMenu();

    // ---- record list ----
    void AddRecordItem(int n, const PasswordRecord &record);
    void FillRecordItem(int row, const PasswordRecord &record, bool keepCreated = false);
    int GetSelectedCount() const;
    void ClearSelectedItem();
    void ShowListPassword(bool show);
    void CallSortKeyMenu();
    void SetListViewColumnWidth();
    void HighlightFindItem(int index, const QColor &color = QColor(255, 0, 0));
    void UpdateDelKey(int n);
    int currentRow() const;  // -1 when the list has no current row
    QString rowKey(int row) const;

    // ---- commands ----
    void mnuNewKey_Click();
    void mnuOpenKey_Click();
    void mnuSaveAs_Click();
    void mnuSetKeyPwd_Click();
    void mnuCloseKey_Click();
    void mnuExit_Click();
    void mnuToolBar_Click();
    void mnuStatusBar_Click();
    void mnuShowPassword_Click();
    void mnuSortKey_Click(int k);
    void mnuAutoColumn_Click();
    void mnuFont_Click();
    void QuickFont(int entry);
    void mnuSet_Click();
    void tbMain_ButtonClick(int index);
    void tbMain_ButtonMenuClick(int entry) { QuickFont(entry); }

    // ---- for the tests and the dialogs ----
    RecordListModel *listModel() const { return model_; }
    QTreeView *list() const { return lvMain_; }
    QAction *toolbarButton(int index) const;
    QLabel *statusPanel(int index) const;
    int sortKey() const { return sortKey_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }
    std::uint8_t listFontCharset() const { return listFontCharset_; }
    bool listFilled() const { return listFilled_; }
    // Pixels and twips in this window's resolution.
    double pixelsToTwips(double px) const;
    int twipsToPixels(double twips) const;
    // Lays the client area out (the window's Resize handling).
    void layoutClientArea();

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void buildToolbar();
    void buildStatusBar();
    void buildClientArea();
    void setUpList();
    void setOpenCommandsEnabled(bool enabled);
    QAction *addMenuAction(QMenu *menu, const QString &name, const QString &caption,
                           const QKeySequence &shortcut = {});
    void runEditCommand(QAction *entry, void (frm_Main::*command)());
    void editCommandStub() {}
    void applyListFont(const QFont &font);
    void setShowPasswordButton(bool pressed);
    void setListLook(bool filled);

    RecordListModel *model_ = nullptr;
    QWidget *client_ = nullptr;
    QToolBar *tbMain_ = nullptr;
    QStatusBar *sbMain_ = nullptr;
    std::array<QLabel *, 3> panels_{};
    QTreeView *lvMain_ = nullptr;
    QLabel *lblBackground_ = nullptr;
    QGroupBox *fraFile_ = nullptr;
    QPushButton *cmdNewKey_ = nullptr;
    QPushButton *cmdOpenKey_ = nullptr;
    QPushButton *cmdAddPwd_ = nullptr;
    QWidget *picLock_ = nullptr;
    QLabel *fraRunFlag_ = nullptr;

    QMenu *mnuFile_ = nullptr;
    QMenu *mnuEdit_ = nullptr;
    QMenu *mnuPopup_ = nullptr;
    QAction *mnuFileSplitRec_ = nullptr;
    QAction *mnuFileSplit3_ = nullptr;
    QAction *mnuRecentTemplate_ = nullptr;
    std::vector<QAction *> recentEntries_;
    std::array<QAction *, 16> toolbarButtons_{};  // by 1-based position; separators stay null
    QToolButton *fontButton_ = nullptr;

    int sortKey_ = 0;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    int highlightIndex_ = 0;   // g_HighlightIndex: the row under the find highlight, 0 for none
    bool listFilled_ = false;  // g_ListFilled
    std::uint8_t listFontCharset_ = 0;
    File hold_;  // the hold on the open key file
};

// The one main window of the process (null before it is made).
frm_Main *MainWindow();

// Record number of a row key: "key_12" gives 12; 0 when there is no number.
int GetKeyNumber(const QString &key);

}  // namespace vc
