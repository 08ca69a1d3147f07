#pragma once
// Names for screen readers. Every control of a form is announced by name: the
// text of its label, or its own caption, as a sighted user reads it, without
// the mnemonic ("(&O)", "&") and the colon the eye needs and the ear does not.

#include <QString>

class QWidget;

namespace vc {

// A caption or label text as it is spoken: without its mnemonic ("打开(&O)"
// and "&Tahoma" lose "(&O)" and "&"; "&&" stays one "&"), without the dots of
// a command that asks for more ("...") and without a colon at its end.
QString SpokenCaption(const QString &caption);

// Names every control under form (focusable ones, and the boxes inside spin
// and combo boxes) that has no accessible name of its own: after its buddy
// label, else its own caption (a button's), else the label before it in its
// layout row (which becomes its buddy, if it has none: screen readers here
// find a control's label through that link), else its tool tip or its
// placeholder text. A name given here follows its label when this runs again
// after the label changed; a name set by hand stays.
void NameControlsForScreenReaders(QWidget *form);

}  // namespace vc
