/*
 * Shows the program's message boxes and turns store results into the right message. Every route
 * ends in show(). When a hook is set, show() hands the message to it. Otherwise it builds a modal
 * QMessageBox centred on its owner and waits for the button pressed. ShowError prefers the
 * system's text for an error code over the caller's message. ReportWriteResult chooses between a
 * mapped store message, the caller's not-found text and a system error.
 */
#include "kit/messages.h"

#include "core/storemessages.h"
#include "kit/formkit.h"
#include "platform/errortext.h"
#include "platform/fileio.h"
#include "store/keyfile.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QWidget>

namespace vc {
namespace {

// Empty until SetMessageHook sets it; while it is set, show() builds no box.
MessageHook g_hook;

// A message box is as wide as its text; a short text ("导出成功。") would leave
// the window manager no room for the title beside its buttons. A spacer across
// the box's layout keeps it at least as wide as the title and that room.
void keepTitleWhole(QMessageBox &box) {
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    // Nothing is added when the box's layout is not a grid.
    if (!grid) return;
    QFont bold = box.font();
    bold.setBold(true);
    // A fixed allowance in pixels for the title bar's icon and buttons; it does not scale with the
    // font.
    const int titleButtonsAndIcon = 120;
    const int width = QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + titleButtonsAndIcon;
    // The spacer takes a new row below all existing rows and spans every column; a fixed height of
    // 0 adds width but no height.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

QMessageBox::StandardButton show(QWidget *parent, const ShownMessage &m) {
    if (g_hook) {
        // The hook gets a copy carrying the parent as passed, before the active window is put in
        // its place, so a null owner reaches the hook as null.
        ShownMessage owned = m;
        owned.owner = parent;
        return g_hook(owned);
    }
    // The active window may be null too; the box then opens unowned and CentreOnOwnerWhenShown
    // installs nothing.
    if (!parent) parent = QApplication::activeWindow();
    QMessageBox box(parent);
    box.setWindowTitle(m.title);
    // Texts join lines with CR LF; the box gets plain LF, so "a\r\nb" shows as two lines.
    box.setText(QString(m.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Any icon other than Information or Question shows as a warning.
    box.setIcon(m.icon == MessageIcon::Information ? QMessageBox::Information
                : m.icon == MessageIcon::Question  ? QMessageBox::Question
                                                   : QMessageBox::Warning);
    box.setStandardButtons(m.buttons);
    keepTitleWhole(box);
    CentreOnOwnerWhenShown(&box);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void SetMessageHook(MessageHook hook) { g_hook = std::move(hook); }

QMessageBox::StandardButton ShowMessage(QWidget *parent, const QString &text, MessageIcon icon,
                                        QMessageBox::StandardButtons buttons) {
    return show(parent, {AppTitle, text, icon, buttons});
}

QMessageBox::StandardButton ShowTitledMessage(QWidget *parent, const QString &title, const QString &text,
                                              MessageIcon icon) {
    return show(parent, {title, text, icon, QMessageBox::Ok});
}

void ShowFileMessage(QWidget *parent, const QString &message, const QString &path) {
    ShowMessage(parent, message + QStringLiteral("\r\n") + path);
}

void ShowError(const QString &message, const QString &detail, int systemError) {
    const QString system = SystemErrorText(systemError);
    // The system text replaces message instead of being added to it; message shows only when
    // SystemErrorText gives an empty text.
    QString text = system.isEmpty() ? message : system;
    if (!detail.isEmpty()) text += QStringLiteral("\r\n") + detail;
    // No owner is passed, so show() uses the active window.
    show(nullptr, {ErrorTitle, text, MessageIcon::Warning, QMessageBox::Ok});
}

bool ReportWriteResult(QWidget *parent, StoreResult rc, const QString &path, const QString &failure,
                       const QString &notFound, const QString &after) {
    if (rc.ok()) return true;
    const auto withAfter = [&after](const QString &message) {
        return after.isEmpty() ? message : message + QStringLiteral("\r\n") + after;
    };
    // The order is: the message WriteResultMessage maps for rc, then the caller's notFound text
    // for NotFound, then a system error with failure as fallback and after as detail.
    if (const QString message = WriteResultMessage(rc); !message.isEmpty())
        ShowFileMessage(parent, withAfter(message), path);
    else if (rc == StoreCode::NotFound && !notFound.isEmpty())
        ShowFileMessage(parent, withAfter(notFound), path);
    else
        ShowError(failure, after, WriteFailureError(rc.systemError(), path));
    // After a message, the result is rc.made() rather than false, so a failed write can still
    // return true when made() holds.
    return rc.made();
}

}  // namespace vc
