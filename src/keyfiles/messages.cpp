/*
 * Shows every message through one modal QMessageBox built in show, unless a hook set by
 * SetMessageHook answers in its place and returns the button. ShowMessage and ShowFileMessage use
 * AppTitle. ShowError uses ErrorTitle, a warning icon and only OK, and puts the last system
 * error's text ahead of its own message.
 */
#include "keyfiles/messages.h"

#include "platform/fileio.h"

#include <QApplication>
#include <QWidget>

namespace vc {
namespace {

MessageHook g_hook;

QMessageBox::StandardButton show(QWidget *parent, const ShownMessage &m) {
    // With a hook set, no box is built and the hook's answer is returned as the button pressed.
    if (g_hook) return g_hook(m);
    // Without an owner, the box is parented to whatever window is active.
    if (!parent) parent = QApplication::activeWindow();
    QMessageBox box(parent);
    box.setWindowTitle(m.title);
    // Messages are composed with \r\n (ShowFileMessage, ShowError); the box gets plain \n.
    box.setText(QString(m.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    box.setIcon(m.icon == MessageIcon::Information ? QMessageBox::Information
                : m.icon == MessageIcon::Question  ? QMessageBox::Question
                                                   : QMessageBox::Warning);
    box.setStandardButtons(m.buttons);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void SetMessageHook(MessageHook hook) { g_hook = std::move(hook); }

QMessageBox::StandardButton ShowMessage(QWidget *parent, const QString &text, MessageIcon icon,
                                        QMessageBox::StandardButtons buttons) {
    return show(parent, {AppTitle, text, icon, buttons});
}

void ShowFileMessage(QWidget *parent, const QString &message, const QString &path) {
    ShowMessage(parent, message + QStringLiteral("\r\n") + path);
}

void ShowError(const QString &message, const QString &detail) {
    const QString system = LastSystemErrorText();
    // When a system error is set, its text replaces message instead of joining it; detail is
    // always added on its own line.
    QString text = system.isEmpty() ? message : system;
    if (!detail.isEmpty()) text += QStringLiteral("\r\n") + detail;
    show(nullptr, {ErrorTitle, text, MessageIcon::Warning, QMessageBox::Ok});
}

}  // namespace vc
