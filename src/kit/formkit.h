#pragma once
// What every form of the program is built from: geometry in twips, the frame of
// a fixed dialog, the Tahoma 8.25 text, named labels, pictures and password
// boxes, the OK and Cancel buttons, and the two window routines that forms call
// on other windows.

#include "kit/passwordbox.h"

#include <QAbstractButton>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QString>
#include <Qt>
#include <initializer_list>

class QDialog;
class QFont;
class QLabel;
class QLineEdit;
class QWidget;

namespace vc {

// Twips (1/1440 inch) and pixels in the widget's logical resolution.
int TwipsToPixels(const QWidget *w, double twips);
double PixelsToTwips(const QWidget *w, double px);
// Puts a widget at left, top with width and height, all in twips of its parent.
void PlaceTwips(QWidget *w, double left, double top, double width, double height);

// The picture in a dialog's title bar: the owner's (the main window's), none
// at all, or the form's own, which the form sets itself.
enum class DialogIcon { Owner, None, Own };

struct FixedDialogLook {
    const char *name = "";  // the form's name, its objectName
    QString caption;
    double width = 0, height = 0;  // twips
    DialogIcon icon = DialogIcon::Owner;
};

// A fixed dialog: the name and caption, a size that cannot be changed, a close
// box but no minimise or maximise box. With an owner it stays out of the task
// bar and opens centred on the owner, frame on frame, whenever it is shown.
void SetUpFixedDialog(QDialog *form, const FixedDialogLook &look);

// Centres the form's frame on its owner's frame each time it is shown (Qt
// places a dialog a title bar's height above the middle of its owner).
void CentreOnOwnerWhenShown(QWidget *form);

// Where a form of the given inside size goes (the top left of its frame) so
// that its frame is centred on its owner's, taking the owner's frame margins
// for its own, and kept inside room when room is valid.
QPoint CentredOnOwner(const QRect &ownerFrame, const QRect &ownerInside, const QSize &form,
                      const QRect &room);

// Tahoma 8.25; where the system has no Tahoma, the font it puts in its place.
QFont TahomaFont();

// A named label; in Tahoma 8.25 when small is true.
QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text, bool small = false);
// A named square picture from the resources, side in twips.
QLabel *MakePicture(QWidget *parent, const char *name, const QString &resource, double sideTwips);
// A one-line password box in Tahoma 8.25 whose text stays inside the program:
// masked with "*", at most maxLength characters, and pasted CR LF pairs taken
// out as they arrive.
PasswordBox *MakePasswordBox(QWidget *parent, const char *name, int maxLength);

// Tab reaches a group of options (radio buttons) at the ticked one, as Tab
// into a group of options does on every desktop; the arrow keys move within
// the group. Follows the tick as it moves.
void TabToCheckedOption(std::initializer_list<QAbstractButton *> options);

// The buttons a dialog ends with: cmdOk "确定", the default button, and cmdCancel
// "取消", which closes the dialog as a cancel (as Esc and the close box do).
struct OkCancelButtons {
    QPushButton *cmdOk = nullptr;
    QPushButton *cmdCancel = nullptr;
};
OkCancelButtons MakeOkCancelButtons(QDialog *form);
// The same, with OK running the form's own check, which closes the dialog only
// when it passes.
template <typename Form>
OkCancelButtons MakeOkCancelButtons(Form *form, void (Form::*onOk)()) {
    const OkCancelButtons buttons = MakeOkCancelButtons(static_cast<QDialog *>(form));
    QObject::connect(buttons.cmdOk, &QPushButton::clicked, form, onOk);
    return buttons;
}
// Lays a dialog out as one frame above a right-aligned row of OK and Cancel, in
// the order the desktop uses.
void LayOutFrameAboveButtons(QDialog *form, QWidget *frame, const OkCancelButtons &buttons);

// The program's style, installed once for the whole application: the system's
// own look, with every password box masked by "*".
void InstallProgramStyle();

// An override cursor for as long as the guard lives, or until restore(); the
// cursor stack is balanced on every way out.
class OverrideCursor {
public:
    explicit OverrideCursor(Qt::CursorShape shape);
    ~OverrideCursor() { restore(); }
    OverrideCursor(const OverrideCursor &) = delete;
    OverrideCursor &operator=(const OverrideCursor &) = delete;
    void restore();

private:
    bool set_ = true;
};

// Puts a window into the topmost band or takes it out, without moving or sizing it.
void SetFormTopMost(QWidget *window, bool topMost);
// Makes a window the active, foreground window.
void SetFormForeground(QWidget *window);

}  // namespace vc
