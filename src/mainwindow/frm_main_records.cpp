// The record commands of the main window: add, edit, delete, copy and
// select. Each runs through runEditCommand, after the 编辑 menu's refresh and
// only while its entry is enabled.

#include "core/session.h"
#include "core/settings.h"
#include "core/storemessages.h"
#include "forms/frm_newpwd.h"
#include "kit/clipboard.h"
#include "kit/formkit.h"
#include "kit/messages.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"
#include "store/keyfile.h"

#include <QApplication>
#include <QDesktopServices>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QUrl>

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
    // knows what to do; a missing file and any other failure say that nothing
    // was deleted. Every message names the file.
    if (const QString why = WriteResultMessage(rc); !why.isEmpty())
        ShowFileMessage(this, why, g_KeyFilePath);
    else
        ShowFileMessage(this, rc == StoreCode::NotFound ? MsgDeleteNotFound : MsgDeleteFailed, g_KeyFilePath);
}

void frm_Main::mnuCopyType_Click(int index) {
    if (index < 0 || index >= CopyEntryCount) return;
    // The whole rows hold the clear passwords too: both kinds of copy start the
    // countdown that empties the clipboard again; a copy of anything else stops it.
    const bool secret = index == CopyRowsEntry || ColumnOfCopyEntry(index) == Column::Password;
    PutSecretText(index == CopyRowsEntry ? FormatListText(26, false)
                                         : SelectedCellsText(ColumnOfCopyEntry(index)));
    clipCountdown_->copied(AppSettings.ClipClearSeconds, secret);
}

void frm_Main::mnuOpenUrl_Click() {
    const int row = currentRow();
    if (!g_KeyFileOpen || locked_ || row < 0) return;
    const QString text = copyText(row, Column::Url).trimmed();
    // A bare host ("mail.qq.com") is a web page; only web pages are opened, so
    // that an address never starts a program or a file of the computer.
    const QUrl url = QUrl::fromUserInput(text);
    if (text.isEmpty()) {
        ShowStatusNote(QStringLiteral("此记录没有网址。"));
        return;
    }
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https")) {
        ShowStatusNote(QStringLiteral("此记录的网址不是网页地址，未打开。"));
        return;
    }
    // The desktop's browser (xdg-open); whether it started is not looked at.
    QDesktopServices::openUrl(url);
    ShowStatusNote(QStringLiteral("已在浏览器中打开网址。"));
}

void frm_Main::mnuCopyUrl_Click() { CopyCurrentField(Column::Url, false); }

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
