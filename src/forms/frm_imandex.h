#pragma once
// The import and export dialog: exports the open key file's records to a CSV
// text file, or imports a CSV text file into it, with progress and a report of
// the outcome. It is modal and stays open after a run, so that several runs can
// follow one another.

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace vc {

class MainWindowHost;

class frm_ImAndEx : public QDialog {
    Q_OBJECT
public:
    // Loads the dialog in the export direction.
    frm_ImAndEx(MainWindowHost &host, QWidget *owner);

    // Chooses a direction, with its set-up (what a click on the option does).
    void optExport_Click();
    void optImport_Click();

    // Whether a run is going on (input is held back meanwhile).
    bool running() const { return running_; }

protected:
    void showEvent(QShowEvent *event) override;    // the first focus
    void closeEvent(QCloseEvent *event) override;  // the close box, 关闭 and Esc
    void reject() override;                        // Esc: closes it unless a run is going on

private:
    void cmdBrowse_Click();
    void cmdStart_Click();
    void runExport();
    void runImport();
    // Names the format of the file to import, or nothing when there is none.
    void ShowRecognisedFormat();

    MainWindowHost &host_;
    QRadioButton *optExport_ = nullptr;
    QRadioButton *optImport_ = nullptr;
    QCheckBox *chkExportSelect_ = nullptr;
    QCheckBox *chkUtf8_ = nullptr;
    QCheckBox *chkOldDate_ = nullptr;
    QLineEdit *txtFileName_ = nullptr;
    QPushButton *cmdBrowse_ = nullptr;
    QPushButton *cmdStart_ = nullptr;
    QLabel *lblFormat_ = nullptr;
    QProgressBar *pbMain_ = nullptr;
    bool running_ = false;
};

}  // namespace vc
