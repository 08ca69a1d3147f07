#pragma once
// The help window: the user guide, shown in a box that can only be read.

#include <QDialog>
#include <QString>

namespace vc {

// The user guide as the help window shows it, lines separated by LF.
QString HelpDocument();

class frm_Help : public QDialog {
    Q_OBJECT
public:
    explicit frm_Help(QWidget *owner);
};

}  // namespace vc
