#include "kit/framebox.h"

#include <QEvent>

namespace vc {

bool FrameBox::event(QEvent *e) {
    // Without a check box a key has nothing here to press: it goes on to the
    // dialog as it would from any other widget.
    if (e->type() == QEvent::KeyPress && !isCheckable()) return QWidget::event(e);
    return QGroupBox::event(e);
}

}  // namespace vc
