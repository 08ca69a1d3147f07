// Opening and closing key files in the main window, the new key file, save-as
// and key password commands, and the recent files menu.

#include "keyfiles/filecopy.h"
#include "keyfiles/frm_keypwd.h"
#include "keyfiles/frm_setkeypwd.h"
#include "keyfiles/messages.h"
#include "keyfiles/recentfiles.h"
#include "keyfiles/session.h"
#include "keyfiles/storemessages.h"
#include "keyfiles/text.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"
#include "shell/commondialogs.h"
#include "shell/settings.h"
#include "store/crypto.h"
#include "store/keyfile.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeView>

namespace vc {
namespace {

// The main window's side of reading a key file: the prompt, the cover, and the
// rows, which are collected and put into the list in one step.
class WindowReadHost : public ReadKeyFileHost {
public:
    explicit WindowReadHost(frm_Main *window) : w_(window) {}

    bool askPassword(const QString &path, QString &password) override {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        frm_KeyPwd prompt(w_, path);
        prompt.exec();
        QApplication::restoreOverrideCursor();
        if (prompt.keyPwdResult() != 1) return false;
        password = prompt.takePassword();
        return true;
    }
    void beginRecords() override {
        began_ = true;
        w_->ShowLockCover(true);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        cursorSet_ = true;
        w_->listModel()->clear();
        rows_.clear();
    }
    void addRecord(int n, const PasswordRecord &record) override {
        rows_.push_back(MakeRecordRow(n, record));
    }
    void endRecords() override {
        flush();
        if (AppSettings.ColumnSort != 0) w_->CallSortKeyMenu();
        w_->ClearSelectedItem();
    }
    // Whether the list was emptied for the new file's records.
    bool began() const { return began_; }
    // Puts the rows read so far into the list (also after a failure part way).
    void flush() {
        w_->listModel()->appendRows(std::move(rows_));
        rows_.clear();
    }
    ~WindowReadHost() override {
        if (cursorSet_) QApplication::restoreOverrideCursor();
    }

private:
    frm_Main *w_;
    std::vector<RecordRow> rows_;
    bool cursorSet_ = false;
    bool began_ = false;
};

QString upper(const QString &path) { return path.toUpper(); }

}  // namespace

bool frm_Main::ShellOpenKeyFile(const QString &path) {
    if (upper(path) == upper(g_KeyFilePath)) return false;  // already open (or nothing to open)
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool previous = false;
    if (AppSettings.AutoHidePassword) {
        previous = AppSettings.ShowPassword;
        AppSettings.ShowPassword = false;
        ShowListPassword(false);
    }
    sbMain_->repaint();

    WindowReadHost host(this);
    QString key;
    // The file is read through a hold of its own, which becomes the window's
    // hold once the file is open: exactly the file read is the file held.
    KeyFileHold hold;
    const int r = ReadKeyFile(path, host, key, hold);
    host.flush();
    if (r == StoreOk) {
        g_KeyFilePath = path;
        g_KeyDigest = key;
    }
    HidePassword(r == StoreOk, previous);

    if (r == StoreOk) {
        if (g_KeyFileOpen) {
            LockKeyFile(false);
            HighlightFindItem(0);
        }
        setWindowTitle(QStringLiteral("青枢宝匣 - ") + CompactFileName(GetFileNamePart(path), 128));
        setOpenCommandsEnabled(true);
        fraFile_->hide();
        list()->show();
        UpdateStatus();
        statusPanel(3)->setText(QString());
        AddRecentFile(path);
        BuildRecentMenu();
        OpenKeyFileHold() = std::move(hold);
        LockKeyFile(true);
        g_KeyFileOpen = true;
        SetEditMenuStatus();
        ShowLockCover(false);
        QApplication::restoreOverrideCursor();
        return true;
    }

    ShowLockCover(false);
    QApplication::restoreOverrideCursor();
    if (host.began()) {
        // Reading failed part way: the list no longer shows the file that was
        // open, so that file is closed rather than left behind rows that are
        // not its own (commands would act on the wrong records).
        if (g_KeyFileOpen)
            mnuCloseKey_Click();
        else
            CloseKeyFile();
    }
    if (IsGeneralOpenFailure(r))
        ShowError(MsgOpenFailure, path);
    else if (const QString message = OpenResultMessage(r); !message.isEmpty())
        ShowFileMessage(this, message, path);
    if (!g_KeyFileOpen) fraFile_->show();
    return false;
}

void frm_Main::ShowLockCover(bool show) {
    QWidget *cover = picLock_;
    if (!show) {
        cover->hide();
        return;
    }
    // The cover takes the list's place (laid out with it) and is painted at once,
    // so that it is on screen before the records are read.
    QPalette p = cover->palette();
    p.setColor(QPalette::Window, list()->palette().color(QPalette::Base));
    cover->setPalette(p);
    layoutClientArea();
    raise();
    cover->show();
    cover->raise();
    cover->repaint();
}

void frm_Main::HidePassword(bool success, bool previous) {
    if (!AppSettings.AutoHidePassword) return;
    if (success) {
        menus_.mnuShowPassword->setChecked(false);
        setShowPasswordButton(false);
        AppSettings.ShowPassword = false;
        ShowListPassword(false);
    } else {
        AppSettings.ShowPassword = previous;
        ShowListPassword(previous);
    }
}

void frm_Main::CloseKeyFile() {
    setWindowTitle(QStringLiteral("青枢宝匣"));
    setOpenCommandsEnabled(false);
    const MainMenus &m = menus_;
    for (QAction *a : {m.mnuFind, m.mnuEditPwd, m.mnuDelPwd, m.mnuCopyList, m.mnuSelect[0], m.mnuSelect[1]})
        a->setEnabled(false);
    for (ToolbarPosition b : {tbFind, tbEditPwd, tbDelPwd}) toolbar_.button(b)->setEnabled(false);
    HidePassword(true, false);
    cmdAddPwd_->hide();
    lvMain_->hide();
    model_->clear();
    setListLook(false);
    for (int i = 1; i <= 3; ++i) statusPanel(i)->setText(QString());
    g_KeyFilePath.clear();
    g_KeyDigest.clear();
    g_KeyFileOpen = false;
}

void frm_Main::mnuCloseKey_Click() {
    CloseKeyFile();
    fraFile_->show();
    LockKeyFile(false);
    UnloadFindDialog();
}

void frm_Main::mnuOpenKey_Click() {
    const QString path = ShowOpenKeyDialog(this, QStringLiteral("打开钥匙文件"));
    if (!path.isEmpty()) ShellOpenKeyFile(path);
}

void frm_Main::mnuNewKey_Click() {
    const QString path =
        ShowSaveKeyDialog(this, QStringLiteral("创建钥匙文件"), QStringLiteral("新建 钥匙文件"));
    if (path.isEmpty()) return;
    // A new file over the open one: close it first, so that the window and the
    // file never disagree.
    if (g_KeyFileOpen &&
        (upper(path) == upper(g_KeyFilePath) ||
         QFileInfo(path).canonicalFilePath() == QFileInfo(g_KeyFilePath).canonicalFilePath()))
        mnuCloseKey_Click();
    if (CreateKeyFile(path) != StoreOk) {
        ShowError(MsgUnknownFailure, QString());
        return;
    }
    if (ShellOpenKeyFile(path)) {
        frm_SetKeyPwd dialog(this);
        dialog.exec();
    }
}

void frm_Main::mnuSaveAs_Click() {
    const QString path = ShowSaveKeyDialog(this, QStringLiteral("另存为"), QString());
    if (path.isEmpty()) return;
    const QString target = QFileInfo(path).canonicalFilePath();
    if (upper(path) == upper(g_KeyFilePath) ||
        (!target.isEmpty() && target == QFileInfo(g_KeyFilePath).canonicalFilePath())) {
        ShowMessage(this, QStringLiteral("源文件与目标文件相同。"));
        return;
    }
    if (!CopyKeyFile(g_KeyFilePath, path)) ShowError(MsgSaveFailed, QString());
}

void frm_Main::mnuSetKeyPwd_Click() {
    frm_SetKeyPwd dialog(this);
    dialog.exec();
}

void frm_Main::BuildRecentMenu() {
    std::vector<QAction *> &entries = menus_.mnuRecent;
    for (std::size_t k = 1; k < entries.size(); ++k) {
        // An entry may be the one being clicked: it goes later, nameless at once.
        menus_.mnuFile->removeAction(entries[k]);
        entries[k]->setObjectName(QString());
        entries[k]->deleteLater();
    }
    entries.resize(1);  // the template stays
    int j = 0;
    for (int i = RecentFileCount - 1; i >= 0; --i) {
        ++j;
        const QString path = RecentFiles[static_cast<std::size_t>(i)];
        QAction *a = new QAction(QStringLiteral("&%1 ").arg(j) + CompactFileName(GetFileNamePart(path), 36),
                                 menus_.mnuFile);
        a->setObjectName(QStringLiteral("mnuRecent_%1").arg(j));
        a->setData(path);
        connect(a, &QAction::triggered, this, [this, a] { ShellOpenKeyFile(a->data().toString()); });
        menus_.mnuFile->insertAction(menus_.mnuFileSplit3, a);
        entries.push_back(a);
    }
    menus_.mnuFileSplitRec->setVisible(true);
}

}  // namespace vc
