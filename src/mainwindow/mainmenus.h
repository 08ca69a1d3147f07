#pragma once
// The main window's menu entries and toolbar buttons under their own names, so
// that the code reaches each through a typed handle rather than a lookup by
// name. Every handle's objectName is the same name (arrays: name_index).

#include "core/listcolumns.h"

#include <array>
#include <vector>

class QAction;
class QMenu;
class QToolBar;

namespace vc {

// The 复制 submenus' entries (mnuCopyType, mnuCopyTypePopup): entry 0 copies
// the selected rows whole, entries 1 to 5 one column of them.
constexpr int CopyRowsEntry = 0;
inline constexpr std::array<Column, 5> CopyEntryColumns = {Column::Title, Column::Account, Column::Password,
                                                           Column::Url, Column::Notes};
constexpr int CopyEntryCount = 1 + static_cast<int>(CopyEntryColumns.size());
constexpr Column ColumnOfCopyEntry(int entry) {
    return CopyEntryColumns[static_cast<std::size_t>(entry - 1)];
}

struct MainMenus {
    // 文件(&F)
    QMenu *mnuFile = nullptr;
    QAction *mnuNewKey = nullptr, *mnuOpenKey = nullptr, *mnuSaveAs = nullptr, *mnuFileSplit1 = nullptr,
            *mnuSetKeyPwd = nullptr, *mnuLock = nullptr, *mnuFileSplit2 = nullptr, *mnuCloseKey = nullptr,
            *mnuFileSplitRec = nullptr;
    // Entry 0 is the hidden template; entries 1 to RecentFileCount are the recent
    // files, newest first, made by BuildRecentMenu.
    std::vector<QAction *> mnuRecent;
    QAction *mnuFileSplit3 = nullptr, *mnuExit = nullptr;

    // 编辑(&E)
    QMenu *mnuEdit = nullptr;
    QAction *mnuFind = nullptr, *mnuEditSplit1 = nullptr, *mnuNewPwd = nullptr, *mnuEditPwd = nullptr,
            *mnuDelPwd = nullptr, *mnuEditSplit2 = nullptr, *mnuCopyList = nullptr;
    std::array<QAction *, CopyEntryCount> mnuCopyType{};
    QAction *mnuEditSplit3 = nullptr;
    std::array<QAction *, 2> mnuSelect{};
    // The current record's web address: opened in the browser, or copied.
    QAction *mnuEditSplit4 = nullptr, *mnuOpenUrl = nullptr, *mnuCopyUrl = nullptr;

    // 查看(&V)
    QMenu *mnuView = nullptr;
    QAction *mnuToolBar = nullptr, *mnuStatusBar = nullptr, *mnuViewSplit1 = nullptr, *mnuSort = nullptr;
    std::array<QAction *, SortEntryCount> mnuSortKey{};  // entry 1 is a separator (see listcolumns.h)
    QAction *mnuViewSplit2 = nullptr, *mnuAutoColumn = nullptr, *mnuFont = nullptr, *mnuViewSplit3 = nullptr,
            *mnuShowPassword = nullptr;

    // 工具(&T)
    QMenu *mnuTools = nullptr;
    QAction *mnuSet = nullptr, *mnuToolsSplit1 = nullptr;
    std::array<QAction *, 2> mnuImportAndExport{};

    // 帮助(&H)
    QMenu *mnuHelp = nullptr;
    QAction *mnuWhat = nullptr, *mnuAbout = nullptr;

    // The list's popup, never in the menu bar; entry 3 is a separator, entry 4
    // the copy submenu.
    QMenu *mnuPopup = nullptr;
    std::array<QAction *, 5> mnuEditPopup{};
    std::array<QAction *, CopyEntryCount> mnuCopyTypePopup{};
};

// The toolbar's positions, 1 to 15 (objectName tbButton_<position>).
enum ToolbarPosition : int {
    tbNewKey = 1,
    tbOpenKey = 2,
    tbSaveAs = 3,
    tbSetKeyPwd = 4,
    tbSplit1 = 5,
    tbFind = 6,
    tbNewPwd = 7,
    tbEditPwd = 8,
    tbDelPwd = 9,
    tbSplit2 = 10,
    tbFont = 11,
    tbShowPassword = 12,
    tbSet = 13,
    tbSplit3 = 14,
    tbHelp = 15,
};

struct MainToolbar {
    QToolBar *tbMain = nullptr;
    // The buttons by position; the separators' places stay empty.
    std::array<QAction *, tbHelp + 1> buttons{};
    // The font button's drop-down: the quick fonts 1 to 4 (tbFontMenu_1 ...).
    std::array<QAction *, 4> tbFontMenu{};

    QAction *button(ToolbarPosition position) const { return buttons[position]; }
};

}  // namespace vc
