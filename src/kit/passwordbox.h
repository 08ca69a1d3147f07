#pragma once
// A one-line password box whose text stays inside the program. Its text cannot
// be copied, cut or dragged out (not by keys, not through its context menu, and
// not into the X11 selection while it is shown in clear); input methods get
// none of it and are told that the field is hidden and sensitive, and
// accessibility clients get none of it while it is masked (shown in clear, a
// screen reader reads it as the eye does). It is masked with "*", and the mask changes only while
// AllowPasswordCharChange is set: the record editor's 显示密码 sets it around
// its one change. The program itself reads the text with text().

#include <QLineEdit>

class QMenu;

namespace vc {

// True only while the record editor shows or masks its password box.
extern bool AllowPasswordCharChange;

class PasswordBox : public QLineEdit {
    Q_OBJECT
public:
    explicit PasswordBox(QWidget *parent = nullptr);

    // Shows the text in clear (Normal) or masks it (Password); refused unless
    // AllowPasswordCharChange is set. A change that goes past this (through a
    // QLineEdit pointer or the echoMode property) is undone before the box next
    // handles an event, so the clear text is never painted.
    void setEchoMode(EchoMode mode);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    Q_INVOKABLE QVariant inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const;

    // The box's context menu: undo, redo, paste, delete and select all; no cut
    // or copy. The caller owns it.
    QMenu *createContextMenu();

public slots:
    // Nothing leaves the box: these take the place of QLineEdit's slots of the
    // same names for every caller that reaches them by name.
    void copy() const {}
    void cut() {}

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    // Puts back the mask and the settings that keep the text in.
    void keepSealed();
    // Takes back a copy of the selected text that QLineEdit put into the X11
    // selection on its own (it does so while the text is shown in clear).
    void withdrawSelectionCopy();

    EchoMode allowedMode_ = Password;
};

}  // namespace vc
