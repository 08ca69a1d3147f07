// The record commands of the main window: add, edit, delete, copy and
// select. Each runs through runEditCommand, after the 编辑 menu's refresh and
// only while its entry is enabled.

#include "core/session.h"
#include "core/storemessages.h"
#include "forms/frm_newpwd.h"
#include "kit/clipboard.h"
#include "kit/formkit.h"
#include "kit/messages.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"
#include "store/keyfile.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QTreeView>

namespace vc {

void frm_Main::mnuNewPwd_Click() {
    if (!g_KeyFileOpen) return;
    g_EditMode = false;
    frm_NewPwd editor(*this, this, frm_NewPwd::Mode::Add);
    editor.exec();
}

void frm_Main::mnuEditPwd_Click() {
    if (currentRow() < 0) return;
    g_EditMode = true;
    frm_NewPwd editor(*this, this, frm_NewPwd::Mode::Edit);
    editor.exec();
}

void frm_Main::mnuDelPwd_Click() {
    if (ShowMessage(this, QStringLiteral("确认删除?"), MessageIcon::Warning,
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    OverrideCursor wait(Qt::WaitCursor);
    // One pass over the file for all of them, all or nothing: on a failure
    // every record and every row stays.
    const std::vector<int> numbers = selectedRecordNumbers();
    const StoreResult rc = numbers.empty() ? StoreResult() : DeleteRecords(OpenKeyFileTarget(), numbers);
    if (rc.made()) removeRecordRows(numbers);
    wait.restore();
    ClearSelectedItem();
    UpdateStatus();
    if (rc.ok()) return;
    // A file in use or changed behind our back is named as such, so the user
    // knows what to do; any other failure has the general words.
    if (const QString why = WriteResultMessage(rc); !why.isEmpty())
        ShowFileMessage(this, why, g_KeyFilePath);
    else
        ShowMessage(this, MsgDeleteFailed);
}

void frm_Main::mnuCopyType_Click(int index) {
    if (index < 0 || index >= CopyEntryCount) return;
    PutSecretText(index == CopyRowsEntry ? FormatListText(26, false)
                                         : SelectedCellsText(ColumnOfCopyEntry(index)));
}

void frm_Main::mnuSelect_Click(int index) {
    QItemSelectionModel *selection = lvMain_->selectionModel();
    const int rows = model_->rowCount();
    if (rows > 0) {
        const QItemSelection all(model_->index(0, 0), model_->index(rows - 1, ColumnCount - 1));
        selection->select(all, index == 0 ? QItemSelectionModel::Select : QItemSelectionModel::Toggle);
    }
    if (index == 1) clearCurrentRow();
    UpdateToolbarStatus();
    UpdateStatusPanels3();
}

}  // namespace vc
