#pragma once
// The find dialog: searches the rows of the main window's record list for a
// text, from the current row up or down, and makes the next matching row the
// list's only selected and current row, marked with the find highlight. It is
// modeless, so the user can go on working in the list while it is open.

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vc {

class MainWindowHost;

// The text of the last search: put into the search box whenever the dialog
// opens, kept while the program runs.
extern QString g_OldFindText;
// The search start: 0 at program start, afterwards the row (from 1) at which the
// last search began; it decides whether the next search starts at the current
// row or next to it. Kept while the program runs, also while the dialog is closed.
extern int g_FindStart;

class frm_Find : public QDialog {
    Q_OBJECT
public:
    // Loads the dialog (g_FindOpen is set until it unloads); the main window
    // owns it and shows it.
    frm_Find(MainWindowHost &host, QWidget *owner);

    // Makes row nLine (from 1) the list's only selected and current row,
    // scrolled into view, and refreshes the window's status panel (which takes
    // the find highlight away) and toolbar.
    void SelectList(int nLine);

    // Unloads the dialog, however it is closed: the highlight goes, then
    // g_FindOpen is cleared.
    void done(int result) override;

private:
    void cmdFind_Click();

    MainWindowHost &host_;
    QLineEdit *txtFind_ = nullptr;
    QPushButton *cmdFind_ = nullptr;
    QCheckBox *chkMatchCase_ = nullptr;
    QRadioButton *optUp_ = nullptr;
    QRadioButton *optDown_ = nullptr;
};

}  // namespace vc
