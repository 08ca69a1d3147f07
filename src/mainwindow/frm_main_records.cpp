// The record commands of the main window: find, add, edit, delete, copy and
// select. Each runs through runEditCommand, after the 编辑 menu's refresh and
// only while its entry is enabled.

#include "mainwindow/frm_main.h"

namespace vc {

// The find dialog, the record editor, deleting, copying and selecting come
// with their own work; their entries already follow the enabling rules.
void frm_Main::mnuNewPwd_Click() {}
void frm_Main::mnuEditPwd_Click() {}
void frm_Main::mnuDelPwd_Click() {}
void frm_Main::mnuCopyType_Click(int) {}
void frm_Main::mnuSelect_Click(int) {}

}  // namespace vc
