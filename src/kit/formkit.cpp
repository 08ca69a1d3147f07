/*
 * Builds the program's forms from twips and named parts, and installs an application style that
 * masks password boxes with "*". SetUpFixedDialog names the dialog, fixes its size in twips and
 * attaches a CentreOnOwner filter. On each Show event that filter asks CentredOnOwner where the
 * frame goes and moves the window there. The OK and Cancel helpers create buttons parented to the
 * form, and LayOutFrameAboveButtons then places them by role under a frame. OverrideCursor pairs
 * one push on the application's cursor stack with one pop, whichever of restore() or the
 * destructor comes first.
 */
#include "kit/formkit.h"

#include "kit/pastedtext.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace vc {

int TwipsToPixels(const QWidget *w, double twips) {
    // Rounds to the nearest pixel at the widget's horizontal logical DPI: at 96 DPI, 15 twips is 1
    // pixel and 1440 twips is 96.
    return static_cast<int>(std::lround(twips * w->logicalDpiX() / 1440.0));
}

// Not rounded, so at 96 DPI, 96 pixels gives exactly 1440.0 twips.
double PixelsToTwips(const QWidget *w, double px) { return px * 1440.0 / w->logicalDpiX(); }

void PlaceTwips(QWidget *w, double left, double top, double width, double height) {
    // Each value is converted and rounded on its own, so the right edge can differ by a pixel from
    // converting left plus width together; the DPI used is the widget's own.
    w->setGeometry(TwipsToPixels(w, left), TwipsToPixels(w, top), TwipsToPixels(w, width),
                   TwipsToPixels(w, height));
}

QPoint CentredOnOwner(const QRect &ownerFrame, const QRect &ownerInside, const QSize &form,
                      const QRect &room) {
    // The frame size is the form's inside size plus the owner's frame margins: a 300x200 form
    // beside an 820x640 owner frame around an 800x600 inside gives 320x240.
    const QSize frame(form.width() + ownerFrame.width() - ownerInside.width(),
                      form.height() + ownerFrame.height() - ownerInside.height());
    QRect placed(QPoint(), frame);
    placed.moveCenter(ownerFrame.center());
    // Without a valid room, for example when the owner has no screen, the centred place stands
    // even if it lies off screen.
    if (room.isValid()) {
        // The min keeps the right edge inside room, then the max keeps the left edge inside. With
        // room 0 to 1919 and a 320 wide frame, left is at most 1600; a frame wider than room
        // starts at room's left.
        placed.moveLeft(std::max(room.left(), std::min(placed.left(), room.right() + 1 - frame.width())));
        placed.moveTop(std::max(room.top(), std::min(placed.top(), room.bottom() + 1 - frame.height())));
    }
    return placed.topLeft();
}

namespace {

// Qt centres a dialog's inside on its owner's inside and then lifts it by the
// whole height of the window manager's frame, so a dialog opened over the
// window sat a title bar's height above its middle. Each time the form is
// shown, its frame is centred on the owner's frame instead, taking the frame
// the owner has as the one the form will get, and kept on the owner's screen.
class CentreOnOwner : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show) centre(static_cast<QWidget *>(watched));
        // Returning false lets the Show event reach the form as usual; the filter only adds the
        // move.
        return false;
    }

private:
    static void centre(QWidget *form) {
        // The owner is the parent's top-level window, so a form whose parent is a child widget
        // centres on the whole window.
        const QWidget *owner = form->parentWidget() ? form->parentWidget()->window() : nullptr;
        // Nothing is moved without a visible owner, since a hidden owner's frame gives no place,
        // nor for a maximised form.
        if (!owner || !owner->isVisible() || form->isMaximized()) return;
        const QScreen *screen = owner->screen();
        const QPoint frame = CentredOnOwner(owner->frameGeometry(), owner->geometry(), form->size(),
                                            screen ? screen->availableGeometry() : QRect());
        // The frame's place, said as such: a move of a window that exists
        // already places its inside on some platforms and its frame on others.
        if (QWindow *window = form->windowHandle())
            window->setFramePosition(frame);
        else
            form->move(frame);
    }
};

}  // namespace

void SetUpFixedDialog(QDialog *form, const FixedDialogLook &look) {
    form->setObjectName(QString::fromLatin1(look.name));
    form->setWindowTitle(look.caption);
    // CustomizeWindowHint makes only the listed hints count, so the title bar gets a close box but
    // no minimise or maximise box.
    form->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint);
    switch (look.icon) {
        case DialogIcon::Owner:
            // The owner window's icon is copied once, at set-up; a later change is not followed,
            // and a form without a parent keeps its icon.
            if (QWidget *owner = form->parentWidget()) form->setWindowIcon(owner->window()->windowIcon());
            break;
        case DialogIcon::None: {
            // An empty icon would fall back to the program's: a clear one shows nothing.
            QPixmap clear(16, 16);
            clear.fill(Qt::transparent);
            form->setWindowIcon(QIcon(clear));
            break;
        }
        // The form sets its own icon, so nothing is done here.
        case DialogIcon::Own: break;
    }
    // Converted at the form's own DPI; a fixed size also stops the user resizing the frame.
    form->setFixedSize(TwipsToPixels(form, look.width), TwipsToPixels(form, look.height));
    CentreOnOwnerWhenShown(form);
}

void CentreOnOwnerWhenShown(QWidget *form) {
    // The filter is a child of the form and is deleted with it. Each call installs one more
    // filter, and a form without a parent gets none, having no owner to centre on.
    if (form->parentWidget()) form->installEventFilter(new CentreOnOwner(form));
}

QFont TahomaFont() {
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSizeF(8.25);
    return f;
}

QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text, bool small) {
    QLabel *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    if (small) label->setFont(TahomaFont());
    return label;
}

QLabel *MakePicture(QWidget *parent, const char *name, const QString &resource, double sideTwips) {
    QLabel *picture = new QLabel(parent);
    picture->setObjectName(QString::fromLatin1(name));
    const int side = TwipsToPixels(parent, sideTwips);
    // The pixmap and the label share one side in pixels, converted at the parent's DPI, so the
    // label is exactly the picture's square.
    picture->setPixmap(QIcon(resource).pixmap(side, side));
    picture->setFixedSize(side, side);
    return picture;
}

PasswordBox *MakePasswordBox(QWidget *parent, const char *name, int maxLength) {
    PasswordBox *box = new PasswordBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setMaxLength(maxLength);
    box->setFont(TahomaFont());
    // The box is the connection's context, so the connection ends when the box is destroyed.
    QObject::connect(box, &QLineEdit::textChanged, box, [box] { StripPastedLineBreaks(box); });
    return box;
}

void TabToCheckedOption(std::initializer_list<QAbstractButton *> options) {
    // The list is copied into the lambda, so every toggled connection carries its own copy of the
    // group.
    const QList<QAbstractButton *> group(options);
    const auto follow = [group] {
        const bool anyChecked =
            std::any_of(group.begin(), group.end(), [](auto *b) { return b->isChecked(); });
        for (QAbstractButton *b : group) {
            // With nothing ticked, Tab reaches every option.
            const bool reached = b->isChecked() || !anyChecked;
            // Only the TabFocus bit changes, so click focus stays. With the second of three
            // options ticked, the first and third lose TabFocus and the second keeps it.
            const int policy = reached ? b->focusPolicy() | Qt::TabFocus : b->focusPolicy() & ~Qt::TabFocus;
            b->setFocusPolicy(static_cast<Qt::FocusPolicy>(policy));
        }
    };
    for (QAbstractButton *b : group) QObject::connect(b, &QAbstractButton::toggled, b, follow);
    // Sets the policies for the ticks as they stand now, before any toggle arrives.
    follow();
}

// OK is left unconnected here; the template overload connects it to the form's check. Cancel
// rejects the dialog.
OkCancelButtons MakeOkCancelButtons(QDialog *form) {
    OkCancelButtons buttons;
    buttons.cmdOk = new QPushButton(QStringLiteral("确定"), form);
    buttons.cmdOk->setObjectName(QStringLiteral("cmdOk"));
    buttons.cmdOk->setDefault(true);
    buttons.cmdCancel = new QPushButton(QStringLiteral("取消"), form);
    buttons.cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    QObject::connect(buttons.cmdCancel, &QPushButton::clicked, form, &QDialog::reject);
    return buttons;
}

void LayOutFrameAboveButtons(QDialog *form, QWidget *frame, const OkCancelButtons &buttons) {
    // The button box orders the buttons by their roles as the desktop does. The form must not
    // already have a layout, as the QVBoxLayout constructor would not set one on it.
    QDialogButtonBox *row = new QDialogButtonBox(form);
    row->addButton(buttons.cmdOk, QDialogButtonBox::AcceptRole);
    row->addButton(buttons.cmdCancel, QDialogButtonBox::RejectRole);
    QVBoxLayout *layout = new QVBoxLayout(form);
    layout->addWidget(frame);
    layout->addWidget(row);
}

namespace {

class ProgramStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override {
        // The hint is read as a character code, so every password box masks with "*" whatever the
        // base style would use.
        if (hint == SH_LineEdit_PasswordCharacter) return u'*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

void InstallProgramStyle() {
    QStyle *current = QApplication::style();
    // A second call finds its own style already installed and returns, so the style is never
    // wrapped twice.
    if (dynamic_cast<ProgramStyle *>(current)) return;
    // Over the style the application would use (a -style option included).
    QApplication::setStyle(new ProgramStyle(QStyleFactory::create(current->name())));
}

OverrideCursor::OverrideCursor(Qt::CursorShape shape) { QApplication::setOverrideCursor(shape); }

void OverrideCursor::restore() {
    // After the first pop, a second restore() or the destructor does nothing, so each guard pops
    // exactly once.
    if (!set_) return;
    set_ = false;
    QApplication::restoreOverrideCursor();
}

void SetFormTopMost(QWidget *window, bool topMost) {
    // Read before the flag changes, so only a window that was shown is shown again and a hidden
    // one stays hidden.
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
    if (visible) window->show();  // changing the flags hides a shown window
}

void SetFormForeground(QWidget *window) {
    window->raise();
    window->activateWindow();
}

}  // namespace vc
