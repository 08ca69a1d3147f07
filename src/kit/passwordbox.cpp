/*
 * Keeps the password box's text inside the program through three parts: an accessibility factory
 * that gives screen readers a view without the masked text, one shared proxy style that forces the
 * "*" mask with no delay, and overrides on the box itself. The constructor installs the factory
 * once and sets the style, then keepSealed restores the echo mode, the secret input-method hints
 * and disabled dragging. event runs keepSealed before every event that QLineEdit handles and
 * withdrawSelectionCopy after it. setEchoMode only records allowedMode_, so each echo change
 * reaches the widget through keepSealed.
 */
#include "kit/passwordbox.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QProxyStyle>
#include <QStyleFactory>

namespace vc {

// While this is false, PasswordBox::setEchoMode drops every request, so the box stays in whatever
// mode allowedMode_ already holds.
bool AllowPasswordCharChange = false;

namespace {

// These hints are ORed in both by keepSealed and by the ImHints query, because QLineEdit
// recomputes its hints whenever the echo mode changes.
constexpr Qt::InputMethodHints SecretHints =
    Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;

// What accessibility clients see of the box. Masked: an editable password
// field with its name and description, but no text, no value and no text
// interface (which would also let them read or replace the text piece by
// piece). Shown in clear (显示密码): an editable text field whose text a screen
// reader can read as the eye reads it, through a text interface that reads
// only (nothing is written into the box from outside).
class PasswordBoxAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // The role is always editable text; state() adds the passwordEdit flag only while the box is
    // masked.
    explicit PasswordBoxAccessible(QWidget *box) : QAccessibleWidget(box, QAccessible::EditableText) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.passwordEdit = !shown();
        s.editable = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return shown() ? box()->text() : QString();
        return QAccessibleWidget::text(t);
    }
    void *interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface && shown()) return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The text interface, while the text is shown.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override {
        *startOffset = *endOffset = 0;
        // Only selection index 0 exists. For another index, or with nothing selected, the offsets
        // stay 0,0. Otherwise the end is the start plus the selected length: start 3 with "abc"
        // selected gives 3..6.
        if (selectionIndex != 0 || !box()->hasSelectedText()) return;
        *startOffset = box()->selectionStart();
        *endOffset = *startOffset + static_cast<int>(box()->selectedText().size());
    }
    int selectionCount() const override { return box()->hasSelectedText() ? 1 : 0; }
    // The write side of the text interface does nothing, so no client can move the caret, change
    // the selection or put text in.
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return box()->cursorPosition(); }
    void setCursorPosition(int) override {}
    // A negative start, an end before the start, or a start past the text gives empty. An end past
    // the text is clipped by mid: "secret" with 2..10 gives "cret".
    QString text(int startOffset, int endOffset) const override {
        const QString all = shown() ? box()->text() : QString();
        if (startOffset < 0 || endOffset < startOffset || startOffset > all.size()) return {};
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return shown() ? static_cast<int>(box()->text().size()) : 0; }
    // No character geometry or attributes are given; attributes report an empty span at the asked
    // offset.
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    // The factory builds this only for PasswordBox objects, which derive from QLineEdit, so this
    // cast holds.
    const QLineEdit *box() const { return static_cast<const QLineEdit *>(object()); }
    bool shown() const { return box()->echoMode() == QLineEdit::Normal; }
};

// Claims only objects whose class name is exactly PasswordBox; for anything else it returns null,
// which leaves the object to Qt's other factories.
QAccessibleInterface *passwordBoxAccessible(const QString &className, QObject *object) {
    if (object && object->isWidgetType() &&
        className == QLatin1String(PasswordBox::staticMetaObject.className()))
        return new PasswordBoxAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

// The "*" mask whatever the desktop style would draw; everything else is the
// application's style.
class AsteriskMaskStyle : public QProxyStyle {
public:
    // Builds a new style of the application style's kind instead of reusing the application's
    // instance, because a proxy takes ownership of its base style.
    AsteriskMaskStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override {
        // A mask delay of 0 means a typed character is never shown briefly before it is masked.
        if (hint == SH_LineEdit_PasswordCharacter) return u'*';
        if (hint == SH_LineEdit_PasswordMaskDelay) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// One style is shared by every box. It is built on first use and parented to the application so
// that it is deleted with it, since setStyle does not take ownership.
QStyle *asteriskMaskStyle() {
    static QStyle *style = [] {
        QStyle *s = new AsteriskMaskStyle;
        s->setParent(qApp);
        return s;
    }();
    return style;
}

}  // namespace

PasswordBox::PasswordBox(QWidget *parent) : QLineEdit(parent) {
    // A function-local static installs the accessibility factory exactly once, when the first box
    // is constructed.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(passwordBoxAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setStyle(asteriskMaskStyle());
    // Calls the base setter directly, because the box's own setEchoMode refuses while
    // AllowPasswordCharChange is clear.
    QLineEdit::setEchoMode(Password);
    keepSealed();
}

void PasswordBox::setEchoMode(EchoMode mode) {
    // Besides the flag, only Normal and Password are accepted. changed is taken before
    // allowedMode_ is overwritten, so repeating the current mode raises no accessibility event.
    if (!AllowPasswordCharChange || (mode != Normal && mode != Password)) return;
    const bool changed = mode != allowedMode_;
    allowedMode_ = mode;
    keepSealed();
    if (changed && QAccessible::isActive()) {
        // A screen reader hears the field turn from a password field into a
        // text field and back.
        QAccessible::State password;
        password.passwordEdit = true;
        QAccessibleStateChangeEvent event(this, password);
        QAccessible::updateAccessibility(&event);
    }
}

void PasswordBox::keepSealed() {
    // Uses QLineEdit's getter and setter, so this never loops back through the box's own
    // setEchoMode.
    if (QLineEdit::echoMode() != allowedMode_) QLineEdit::setEchoMode(allowedMode_);
    // QLineEdit sets the hints from the echo mode; a shown password stays secret.
    if ((inputMethodHints() & SecretHints) != SecretHints)
        setInputMethodHints(inputMethodHints() | SecretHints);
    if (dragEnabled()) setDragEnabled(false);
}

QVariant PasswordBox::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The one-argument form forwards to the two-argument one, so both entry points filter the same
    // queries.
    return inputMethodQuery(query, QVariant());
}

QVariant PasswordBox::inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const {
    switch (query) {
        case Qt::ImSurroundingText:
        case Qt::ImCurrentSelection:
        case Qt::ImTextBeforeCursor:
        // These text-revealing queries answer empty in every echo mode, including while the text
        // is shown in clear.
        case Qt::ImTextAfterCursor: return QString();
        case Qt::ImHints:
            return static_cast<int>(QLineEdit::inputMethodQuery(query, argument).toInt() | SecretHints);
        default: return QLineEdit::inputMethodQuery(query, argument);
    }
}

// The menu is rebuilt on each call, so each entry's enabled state reflects the box at that moment.
// Undo, redo, paste and delete also need the box to be editable.
QMenu *PasswordBox::createContextMenu() {
    QMenu *menu = new QMenu(this);
    const bool editable = !isReadOnly();
    QAction *undoEntry = menu->addAction(QStringLiteral("撤销(&U)"), this, &QLineEdit::undo);
    undoEntry->setEnabled(editable && isUndoAvailable());
    QAction *redoEntry = menu->addAction(QStringLiteral("重做(&R)"), this, &QLineEdit::redo);
    redoEntry->setEnabled(editable && isRedoAvailable());
    menu->addSeparator();
    QAction *pasteEntry = menu->addAction(QStringLiteral("粘贴(&P)"), this, &QLineEdit::paste);
    const QMimeData *clip = QApplication::clipboard()->mimeData();
    pasteEntry->setEnabled(editable && clip && clip->hasText() && !clip->text().isEmpty());
    QAction *deleteEntry = menu->addAction(QStringLiteral("删除(&D)"), this, [this] { del(); });
    deleteEntry->setEnabled(editable && hasSelectedText());
    menu->addSeparator();
    QAction *all = menu->addAction(QStringLiteral("全选(&A)"), this, &QLineEdit::selectAll);
    // Select all is disabled when the box is empty or everything is already selected, compared by
    // length: 6 characters with 6 selected gives disabled.
    all->setEnabled(!text().isEmpty() && selectedText().size() != text().size());
    return menu;
}

bool PasswordBox::event(QEvent *e) {
    // keepSealed runs before the base handles the event, so an echo mode changed through a
    // QLineEdit pointer is put back before any paint. The withdraw runs after, because the base
    // may have just placed the selection on the X11 selection.
    keepSealed();
    const bool handled = QLineEdit::event(e);
    withdrawSelectionCopy();
    return handled;
}

void PasswordBox::keyPressEvent(QKeyEvent *e) {
    // Accepting the event keeps it from travelling on to the parent widget.
    if (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::Cut)) {
        e->accept();  // nothing leaves the box, and nothing is taken out of it
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void PasswordBox::contextMenuEvent(QContextMenuEvent *e) {
    // Shows the box's own menu instead of QLineEdit's standard one. popup does not block, so
    // WA_DeleteOnClose frees the menu once it closes.
    QMenu *menu = createContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void PasswordBox::withdrawSelectionCopy() {
    // Acts only in clear text with a selection. Only an X11-style selection that this program owns
    // is cleared, and only when its text equals the box's selection.
    if (QLineEdit::echoMode() != Normal || !hasSelectedText()) return;
    QClipboard *clipboard = QApplication::clipboard();
    if (!clipboard->supportsSelection() || !clipboard->ownsSelection()) return;
    const QMimeData *selection = clipboard->mimeData(QClipboard::Selection);
    if (selection && selection->text() == selectedText()) clipboard->clear(QClipboard::Selection);
}

}  // namespace vc
