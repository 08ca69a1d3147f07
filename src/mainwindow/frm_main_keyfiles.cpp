// Opening and closing key files in the main window, the new key file, save-as
// and key password commands, and the recent files menu.

#include "core/paths.h"
#include "core/recentfiles.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/storemessages.h"
#include "core/text.h"
#include "forms/frm_keypwd.h"
#include "forms/frm_setkeypwd.h"
#include "kit/commondialogs.h"
#include "kit/formkit.h"
#include "kit/messages.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"
#include "store/crypto.h"
#include "store/filecopy.h"
#include "store/keyfile.h"
#include "store/record.h"
#include "store/sealedfile.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTreeView>
#include <algorithm>
#include <optional>

namespace vc {
namespace {

StoreResult DeriveInWindow(QWidget *parent, const QString &password, const SealedHeader &header,
                           SealedKey &key);

// The main window's side of reading a key file: the prompt, the cover, and the
// rows, which are collected and put into the list in one step.
class WindowReadHost : public ReadKeyFileHost {
public:
    WindowReadHost(frm_Main *window, std::shared_ptr<SealedKey> known)
        : w_(window), known_(std::move(known)) {}

    bool askPassword(const QString &path, QString &password) override {
        const OverrideCursor arrow(Qt::ArrowCursor);
        frm_KeyPwd prompt(w_, path);
        prompt.exec();
        if (prompt.keyPwdResult() != 1) return false;
        password = prompt.takePassword();
        return true;
    }
    void beginRecords() override {
        began_ = true;
        w_->ShowLockCover(true);
        wait_.emplace(Qt::WaitCursor);
        w_->ForgetFilter();  // the new file's rows come unfiltered
        w_->listModel()->clear();
        // The new rows are masked or shown as the setting now says; the rows
        // of the file shown until now kept their look while the prompt was up.
        w_->ShowListPassword(AppSettings.ShowPassword);
        rows_.clear();
    }
    void addRecord(int n, const PasswordRecord &record) override {
        rows_.push_back(MakeRecordRow(n, record));
    }
    // A row takes the texts, the type and the times: the spaces after the
    // texts are never deciphered.
    bool readsTextsOnly() const override { return true; }
    void endRecords() override {
        flush();
        if (AppSettings.ColumnSort != SortByRecordNumberEntry) w_->CallSortKeyMenu();
        w_->ClearSelectedItem();
    }
    void cutOffTail(std::int64_t bytes) override { cutOffBytes_ = bytes; }
    void sealedKey(const std::shared_ptr<SealedKey> &key) override { sealed = key; }
    std::shared_ptr<SealedKey> knownSealedKey() const override { return known_; }
    // The window writes the file it opens: a weak sealed file's raised key is made.
    bool mayWrite() const override { return true; }
    StoreResult deriveSealedKey(const QString &password, const SealedHeader &header,
                                SealedKey &key) override {
        return DeriveInWindow(w_, password, header, key);
    }
    std::shared_ptr<SealedKey> sealed;
    // Whether the list was emptied for the new file's records.
    bool began() const { return began_; }
    std::int64_t cutOffBytes() const { return cutOffBytes_; }
    // Puts the rows read so far into the list (also after a failure part way).
    void flush() {
        w_->listModel()->appendRows(std::move(rows_));
        rows_.clear();
    }

private:
    frm_Main *w_;
    std::shared_ptr<SealedKey> known_;
    std::vector<RecordRow> rows_;
    std::optional<OverrideCursor> wait_;
    bool began_ = false;
    std::int64_t cutOffBytes_ = 0;
};

// Derives a sealed file's key where the user can stop it: a busy cursor, and
// after a second a box with 取消 (StoreCode::Cancelled, nothing changed).
StoreResult DeriveInWindow(QWidget *parent, const QString &password, const SealedHeader &header,
                           SealedKey &key) {
    // In a child process, which can be stopped at once (see SealedDerivation);
    // where none can be started, here as before.
    SealedDerivation job;
    if (!job.start(password, header.salt, header.cost)) return key.derive(password, header.salt, header.cost);
    const OverrideCursor busy(Qt::WaitCursor);
    // Most derivations end within the first second: no box for them.
    if (!job.wait(1000)) {
        QProgressDialog box(QStringLiteral("正在由密码推导密钥（Argon2id，%1遍，%2 MiB），请稍候…")
                                .arg(header.cost.passes)
                                .arg(header.cost.memory >> 20),
                            QStringLiteral("取消"), 0, 0, parent);
        box.setObjectName(QStringLiteral("frm_Deriving"));
        box.setWindowTitle(AppTitle);
        box.setWindowModality(Qt::ApplicationModal);
        box.setAutoReset(false);
        box.setAutoClose(false);
        box.setMinimumDuration(0);
        QEventLoop loop;
        bool cancelled = false;
        QSocketNotifier done(job.fd(), QSocketNotifier::Read);
        QObject::connect(&done, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        // 取消, Esc, closing the box, or the window's lock rejecting every dialog.
        const auto cancel = [&] {
            cancelled = true;
            loop.quit();
        };
        QObject::connect(&box, &QProgressDialog::canceled, &loop, cancel);
        QObject::connect(&box, &QDialog::rejected, &loop, cancel);
        const OverrideCursor arrow(Qt::ArrowCursor);  // the box's button is pressed with the normal cursor
        box.show();
        loop.exec();
        box.hide();
        done.setEnabled(false);  // the pipe it watches goes with the child
        if (cancelled) {
            // The child goes at once, with its memory and its copy of the password.
            job.cancel();
            return StoreResult(StoreCode::Cancelled, 0);
        }
    }
    return job.finish(key);
}

// The open file as it is on disk, to tell whether a write that failed left it
// as it was: the same file, as long, with the same header and block 1.
struct OpenFileState {
    FileIdentity identity;
    std::int64_t length = -1;
    QByteArray head;

    static OpenFileState of(KeyFileHold &hold) {
        OpenFileState s;
        if (!hold.isOpen()) return s;
        File &f = hold.file();
        s.identity = f.identity();
        s.length = f.size();
        s.head.resize(static_cast<qsizetype>(std::clamp<std::int64_t>(s.length, 0, MinKeyFileSize)));
        if (s.length < 0 || !f.readAt(0, s.head.data(), static_cast<std::size_t>(s.head.size())))
            s.identity = {};
        return s;
    }
    bool known() const { return identity.valid(); }
    friend bool operator==(const OpenFileState &, const OpenFileState &) = default;
};

}  // namespace

bool frm_Main::ShellOpenKeyFile(const QString &path) {
    // Already open (under this or another name of the file), or nothing to open.
    // (A locked window's file is not open: opening it again unlocks the window.)
    if (path.isEmpty() || (g_KeyFileOpen && SameKeyFilePath(path, g_KeyFilePath))) return false;
    // A file handed over by a second copy meanwhile waits for this open to end.
    const QScopedValueRollback<int> opening(openDepth_, openDepth_ + 1);
    OverrideCursor wait(Qt::WaitCursor);
    bool previous = false;
    if (AppSettings.AutoHidePassword) {
        // The rows about to be filled are masked (the list applies it when they
        // arrive, so that the rows shown now stay as they are meanwhile).
        previous = AppSettings.ShowPassword;
        AppSettings.ShowPassword = false;
    }
    sbMain_->repaint();

    // The file is read through a hold of its own, which becomes the window's
    // hold once the file is open: exactly the file read is the file held.
    KeyFileHold hold;
    QString key;
    StoreResult r(StoreCode::Failure, 0);
    bool began = false;
    std::int64_t cutOff = 0;
    std::shared_ptr<SealedKey> sealed;
    {
        WindowReadHost host(this, knownSealedKey_);
        r = ReadKeyFile(path, host, key, hold);
        host.flush();
        began = host.began();
        cutOff = host.cutOffBytes();
        sealed = std::move(host.sealed);
    }
    if (r.ok()) {
        if (g_KeyFileOpen) HighlightFindItem(0);
        OpenSessionFile(path, key, std::move(hold), std::move(sealed));
    }
    HidePassword(r.ok(), previous);

    if (r.ok()) {
        leaveLockedState();
        setWindowTitle(QStringLiteral("青枢宝匣 - ") + CompactFileName(GetFileNamePart(path), 128));
        setOpenCommandsEnabled(true);
        fraFile_->hide();
        list()->show();
        UpdateStatus();
        statusPanel(3)->setText(QString());
        AddRecentFile(path);
        BuildRecentMenu();
        SetEditMenuStatus();
        ShowLockCover(false);
        focusList();
        if (cutOff > 0) {
            wait.restore();
            offerToCutOffTail(cutOff);
        }
        return true;
    }

    ShowLockCover(false);
    wait.restore();  // the message is shown under the normal cursor
    if (began) {
        // Reading failed part way: the list no longer shows the file that was
        // open, so that file is closed rather than left behind rows that are
        // not its own (commands would act on the wrong records).
        if (g_KeyFileOpen)
            mnuCloseKey_Click();
        else
            CloseKeyFile();
    }
    if (IsGeneralOpenFailure(r))
        ShowError(MsgOpenFailure, path, r.systemError());
    else if (const QString message = OpenResultMessage(r); !message.isEmpty())
        ShowFileMessage(this, message, path);
    if (!g_KeyFileOpen && !locked_) fraFile_->show();
    return false;
}

void frm_Main::offerToCutOffTail(std::int64_t bytes) {
    // The records before the cut-off piece are shown; the file is not written
    // until the piece is gone, and goes only when the user says so.
    const QString text = MsgCutOffTail.arg(bytes).arg(listModel()->rowCount()) +
                         QStringLiteral("\r\n截去这段数据，以便修改该文件吗？\r\n") + g_KeyFilePath;
    if (ShowMessage(this, text, MessageIcon::Question, QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    ReportWriteResult(this, RepairKeyFile(OpenKeyFileTarget()), g_KeyFilePath, MsgUnknownFailure);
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
    leaveLockedState();
    setWindowTitle(QStringLiteral("青枢宝匣"));
    setOpenCommandsEnabled(false);
    const MainMenus &m = menus_;
    for (QAction *a : {m.mnuFind, m.mnuEditPwd, m.mnuDelPwd, m.mnuCopyList, m.mnuSelect[0], m.mnuSelect[1]})
        a->setEnabled(false);
    for (ToolbarPosition b : {tbFind, tbEditPwd, tbDelPwd}) toolbar_.button(b)->setEnabled(false);
    HidePassword(true, false);
    cmdAddPwd_->hide();
    lvMain_->hide();
    ForgetFilter();
    model_->clear();
    setListLook(false);
    for (int i = 1; i <= 3; ++i) statusPanel(i)->setText(QString());
    lblWeakKey_->hide();
    CloseSessionFile();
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
    const bool overOpenFile = g_KeyFileOpen && SameKeyFilePath(path, g_KeyFilePath);
    if (HasSealedExtension(path)) {
        // A sealed file is made with its password: asked first, then the file
        // is made and opened under the key just derived. Where it goes is
        // settled before the password is asked for.
        OutputLocation target;
        if (!target.resolve(path)) {
            ShowError(MsgUnknownFailure, QString(), LastSystemError());
            return;
        }
        std::shared_ptr<SealedKey> made;
        frm_SetKeyPwd dialog(this, path, true, [&](const QString &password) {
            const auto create = [&] { return CreateSealedFile(target, password, {}, &made); };
            return overOpenFile ? createOverOpenKeyFile(create) : create();
        });
        if (dialog.exec() != QDialog::Accepted) return;
        knownSealedKey_ = made;
        ShellOpenKeyFile(path);
        knownSealedKey_.reset();
        return;
    }
    const StoreResult rc =
        overOpenFile ? createOverOpenKeyFile([&] { return CreateKeyFile(path); }) : CreateKeyFile(path);
    if (!ReportWriteResult(this, rc, path, MsgUnknownFailure)) return;
    if (ShellOpenKeyFile(path)) {
        frm_SetKeyPwd dialog(this);
        dialog.exec();
    }
}

StoreResult frm_Main::createOverOpenKeyFile(const std::function<StoreResult()> &create) {
    // The window's own hold would keep the store from writing the file, so it
    // is let go for the write. Made: the window closes the old file (the new one
    // is opened next). Not made: the hold is taken again and the file stays open
    // as long as it is still exactly the file the window shows; otherwise it is
    // closed, so that the window never shows what the file no longer holds.
    const QString path = g_KeyFilePath;
    const OpenFileState before = OpenFileState::of(OpenKeyFileHold());
    LockKeyFile(false);
    const StoreResult rc = create();
    if (rc.made()) {
        mnuCloseKey_Click();
        return rc;
    }
    LockKeyFile(true);
    if (!before.known() || OpenFileState::of(OpenKeyFileHold()) != before) mnuCloseKey_Click();
    return rc;
}

void frm_Main::mnuSaveAs_Click() {
    // The file type starts at the open file's.
    const QString path = ShowSaveKeyDialog(this, QStringLiteral("另存为"), QString(), g_SealedKey != nullptr);
    if (path.isEmpty()) return;
    // Where the copy goes is settled now, before any password is asked for: it
    // is written there only while the name still names what it named now.
    OutputLocation target;
    if (!target.resolve(path)) {
        ShowError(MsgSaveFailed, QString(), LastSystemError());
        return;
    }
    const KeyFileHold &open = OpenKeyFileHold();
    if (SameKeyFilePath(path, g_KeyFilePath) ||
        (target.found().valid() && open.isOpen() && target.found() == open.identity())) {
        ShowMessage(this, QStringLiteral("源文件与目标文件相同。"));
        return;
    }
    const bool toSealed = HasSealedExtension(path);
    if (toSealed != (g_SealedKey != nullptr)) {
        // A copy of the other type: the records of the open file, under a
        // password asked for the new file.
        if (!toSealed && ShowMessage(this, MsgClassicKeepsNoSecret, MessageIcon::Warning,
                                     QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
        SealedRecords records;
        StoreResult rc;
        {
            const OverrideCursor wait(Qt::WaitCursor);
            rc = collectOpenRecords(records);
        }
        if (!ReportWriteResult(this, rc, g_KeyFilePath, MsgSaveFailed)) return;
        frm_SetKeyPwd dialog(this, path, toSealed, [&](const QString &password) {
            if (toSealed) return CreateSealedFile(target, password, records);
            return WriteKeyFile(target, password, records.count(), [&](int n, PasswordRecord &r) {
                records.get(n, r);
                return true;
            });
        });
        if (dialog.exec() != QDialog::Accepted) return;
        // The copy of the other type is a new file the user usually goes on
        // with: offered to open in the window's place.
        if (ShowMessage(this, QStringLiteral("现在打开新文件吗?"), MessageIcon::Question,
                        QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
            ShellOpenKeyFile(path);
        return;
    }
    // The copy is made from the file the window holds: exactly the file it shows.
    KeyFileHold &hold = OpenKeyFileHold();
    LockKeyFile(true);  // should it have been lost
    const StoreResult rc = hold.isOpen() ? CopyKeyFile(hold, target) : StoreResult(StoreCode::Failure);
    ReportWriteResult(this, rc, path, MsgSaveFailed);
}

StoreResult frm_Main::collectOpenRecords(SealedRecords &records) {
    LockKeyFile(true);  // should the hold have been lost
    if (g_SealedKey) return ReadSealedRecords(OpenKeyFileTarget(), records);
    KeyFileHold &hold = OpenKeyFileHold();
    if (!hold.isOpen()) return StoreCode::Failure;
    ClearLastSystemError();
    const std::optional<int> count = RecordCount(hold);
    if (!count) return StoreCode::Failure;
    PasswordRecord r;
    WipeOnExit wipe(&r, sizeof r);
    for (int n = 1; n <= *count; ++n) {
        if (const StoreResult rc = ReadRecord(hold, g_KeyDigest, n, r); !rc.ok()) return rc;
        records.append(r);
    }
    return StoreCode::Ok;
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
