/*
 * Removes CR LF pairs from a box and puts the caret back at the same distance from the text's end.
 * Signals are blocked so that the rewrite does not re-enter a textChanged handler.
 */
#include "kit/pastedtext.h"

#include <QLineEdit>
#include <QSignalBlocker>

namespace vc {

void StripPastedLineBreaks(QLineEdit *box) {
    const QString text = box->text();
    if (!text.contains(QStringLiteral("\r\n"))) return;
    const int caret = box->cursorPosition();
    QString stripped = text;
    stripped.remove(QStringLiteral("\r\n"));
    const QSignalBlocker block(box);
    box->setText(stripped);
    // For example, "ab\r\ncd" with the caret at 6 becomes "abcd" with the caret at 4+6-6 = 4.
    box->setCursorPosition(
        std::max(0, static_cast<int>(stripped.size()) + caret - static_cast<int>(text.size())));
}

}  // namespace vc
