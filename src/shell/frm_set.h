#pragma once
// The options dialog: three options and the button that registers the key file
// type again.

#include <QDialog>

namespace vc {

class frm_Set : public QDialog {
    Q_OBJECT
public:
    explicit frm_Set(QWidget *owner);

private:
    void cmdOk_Click();
};

// Keeps a window out of the topmost band without moving or sizing it.
void SetFormTopMost(QWidget *window, bool topMost);
// Makes a window the active, foreground window.
void SetFormForeground(QWidget *window);

}  // namespace vc
