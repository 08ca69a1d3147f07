// The main window's find and its import and export of CSV text: the commands
// that open their dialogs, and the find dialog closing with the file.

#include "core/session.h"
#include "forms/frm_find.h"
#include "forms/frm_imandex.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"

namespace vc {

void frm_Main::mnuFind_Click() {
    if (model_->rowCount() == 0) return;
    // Open already: it only comes forward. A dialog that is being unloaded
    // (closed, not yet deleted) is not opened again: a new one is loaded.
    if (!findDialog_ || !g_FindOpen) findDialog_ = new frm_Find(*this, this);
    findDialog_->show();
    findDialog_->raise();
    findDialog_->activateWindow();
}

void frm_Main::UnloadFindDialog() {
    if (g_FindOpen && findDialog_) findDialog_->close();
}

void frm_Main::mnuImportAndExport_Click(int index) {
    if (!g_KeyFileOpen) return;
    frm_ImAndEx dialog(*this, this);
    if (index == 1)
        dialog.optExport_Click();
    else
        dialog.optImport_Click();
    dialog.exec();
}

}  // namespace vc
