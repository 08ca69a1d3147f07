#pragma once
class QLineEdit;

namespace vc {

// Removes the CR LF pairs that a paste brought into a one-line box (single CR or
// LF characters stay) and keeps the caret behind the pasted text. Boxes call it
// whenever their text changes.
void StripPastedLineBreaks(QLineEdit *box);

}  // namespace vc
