#pragma once
// The titled frame that groups a dialog's controls.

#include <QGroupBox>

namespace vc {

// A group box that leaves key presses to the dialog it sits in. Qt's group
// box takes the keys that press buttons even when it has no check box to
// press: Space and Select everywhere, and Return and Enter under the GNOME
// platform theme, where Return typed into a box inside the frame then never
// reached the dialog's default button.
class FrameBox : public QGroupBox {
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;

protected:
    bool event(QEvent *e) override;
};

}  // namespace vc
