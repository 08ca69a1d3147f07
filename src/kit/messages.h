#pragma once
// Every message box of the program goes through here: the application's title
// with the warning or information icon, and the error box with the system's own
// words when it gave a reason. Tests answer the boxes through a hook.

#include "store/result.h"

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace vc {

inline const QString AppTitle = QStringLiteral("Vellumcask");
inline const QString ErrorTitle = QStringLiteral("错误");

enum class MessageIcon { Information, Warning, Question };

struct ShownMessage {
    QString title;
    QString text;  // lines separated by CR LF
    MessageIcon icon = MessageIcon::Warning;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QWidget *owner = nullptr;  // the window the box belongs to (none: the active window)
};

// When set, a message is handed to the hook instead of being shown, and the hook
// answers it (the button pressed).
using MessageHook = std::function<QMessageBox::StandardButton(const ShownMessage &)>;
void SetMessageHook(MessageHook hook);

// A message with the application's title; returns the button pressed.
QMessageBox::StandardButton ShowMessage(QWidget *parent, const QString &text,
                                        MessageIcon icon = MessageIcon::Warning,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);
// A message with a title of its own (the find dialog's "提示").
QMessageBox::StandardButton ShowTitledMessage(QWidget *parent, const QString &title, const QString &text,
                                              MessageIcon icon);
// A message about a file: the message, CR LF, the path.
void ShowFileMessage(QWidget *parent, const QString &message, const QString &path);
// The error box: the system's text for systemError (an errno) when there is
// one, else the message; then CR LF and the detail when it is not empty.
void ShowError(const QString &message, const QString &detail, int systemError);

// Tells the user how a write of the key file at path went, and whether the
// change is in the file. Nothing is said when it worked; a change made but not
// flushed is made, with a warning. A failure has the store's own words for a
// file in use, changed behind our back, full, without room for a safe copy or
// no longer whole (with the path); notFound (with the path) for a missing file
// when the caller has words for it; otherwise the error box with the caller's
// failure message. after, when given, is a line after the words (what was
// done before the write failed).
bool ReportWriteResult(QWidget *parent, StoreResult rc, const QString &path, const QString &failure,
                       const QString &notFound = {}, const QString &after = {});

}  // namespace vc
