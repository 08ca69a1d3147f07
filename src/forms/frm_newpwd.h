#pragma once
// The record editor: adds records to the open key file, or edits the record of
// the list's current row, and brings the list up to date without
// reading the file again. It reaches the window only through MainWindowHost.

#include "store/record.h"
#include "store/result.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vc {

class MainWindowHost;
class PasswordBox;

class frm_NewPwd : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Add, Edit };
    // Adds a record, or edits the record of the host's current row.
    frm_NewPwd(MainWindowHost &host, QWidget *owner, Mode mode);

    // The six checks of the typed texts; a failure is shown and the focus goes
    // to the box to correct.
    bool ValidateRecordInput();
    // Appends the typed record to the key file and its row to the list.
    bool SaveNewRecord();
    // Rewrites the edited record in the key file and refreshes its row.
    bool SaveEditedRecord();
    // Appends the 16 banks to the title list.
    void AddBank();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int r) override;

private:
    void buildForm();
    void loadEditedRow();
    void cmbType_Click();
    // The type box's entries are the types in code order.
    RecordType chosenType() const;
    void setChosenType(RecordType type);
    void txtPwd_Change();
    void chkShowPwd_Click();
    void cmdOk_Click();
    void cmdNext_Click();
    // The notes as the key file keeps them (lines ending in CR LF).
    QString notesText() const;
    // Keeps the notes within their limit: what a change added beyond it is taken off.
    void limitNotes(int position, int added);
    PasswordRecord buildRecord(RecordTime created, RecordTime modified) const;
    bool reportSaveResult(StoreResult rc);

    MainWindowHost &host_;
    const bool editMode_;
    int editedRecord_ = 0;  // edit mode: the record number of the row's key

    QLabel *lblName_ = nullptr;
    QLabel *lblAccount_ = nullptr;
    QLabel *lblLength_ = nullptr;
    QComboBox *cmbType_ = nullptr;
    QComboBox *cmbName_ = nullptr;
    QLineEdit *txtAccount_ = nullptr;
    PasswordBox *txtPwd_ = nullptr;
    QLineEdit *txtURL_ = nullptr;
    QPlainTextEdit *txtText_ = nullptr;
    QCheckBox *chkShowPwd_ = nullptr;
    QPushButton *cmdNext_ = nullptr;
    QPushButton *cmdOk_ = nullptr;
    QPushButton *cmdCancel_ = nullptr;
    bool limitingNotes_ = false;
};

}  // namespace vc
