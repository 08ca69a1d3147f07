/*
 * Builds the find dialog and runs each search through FindNextRow, which reads the host's rows
 * through the HostRows adapter. The last text and the search start live in globals, so they
 * outlast the dialog, which deletes itself when closed. cmdFind_Click saves the text and scans
 * from the current row; on a match it selects the row with SelectList before drawing the find
 * highlight. done clears the highlight, then g_FindOpen.
 */
#include "forms/frm_find.h"

#include "core/findscan.h"
#include "core/session.h"
#include "kit/accessiblenames.h"
#include "kit/formkit.h"
#include "kit/framebox.h"
#include "kit/mainwindowhost.h"
#include "kit/messages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <limits>

namespace vc {

QString g_OldFindText;
int g_FindStart = 0;

namespace {

// The list's rows as the list shows them, for the scan.
class HostRows : public FindRows {
public:
    explicit HostRows(const MainWindowHost &host) : host_(host) {}
    int rowCount() const override { return host_.rowCount(); }
    int columnCount() const override { return ColumnCount; }
    // Every column index from the scan goes through ColumnAt before it reaches the host; the row
    // index is passed on unchanged.
    QString cellText(int row, int column) const override { return host_.cellText(row, ColumnAt(column)); }
    QAnyStringView cellView(int row, int column, QString &holder) const override {
        return host_.cellView(row, ColumnAt(column), holder);
    }
    bool isTimeText(int row, int column) const override { return host_.isTimeText(row, ColumnAt(column)); }
    // A row's texts are made when its record is read, so rows lie in memory
    // much in the order of their records.
    int readingKey(int row) const override { return host_.recordNumber(row); }

private:
    const MainWindowHost &host_;
};

}  // namespace

frm_Find::frm_Find(MainWindowHost &host, QWidget *owner) : QDialog(owner), host_(host) {
    SetUpFixedDialog(this, {"frm_Find", QStringLiteral("查找"), 5715, 1425, DialogIcon::None});
    // With this attribute, closing the dialog deletes it, so nothing may keep using it after done.
    setAttribute(Qt::WA_DeleteOnClose);

    QLabel *lblFind = MakeLabel(this, "lblFind", QStringLiteral("查找内容(&N):"));
    txtFind_ = new QLineEdit(this);
    txtFind_->setObjectName(QStringLiteral("txtFind"));
    txtFind_->setMaxLength(std::numeric_limits<int>::max());  // a line edit stops at 32767 otherwise
    lblFind->setBuddy(txtFind_);

    cmdFind_ = new QPushButton(QStringLiteral("查找下一个(&F)"), this);
    cmdFind_->setObjectName(QStringLiteral("cmdFind"));
    cmdFind_->setDefault(true);
    QPushButton *cmdCancel = new QPushButton(QStringLiteral("取消"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    chkMatchCase_ = new QCheckBox(QStringLiteral("区分大小写(&C)"), this);
    chkMatchCase_->setObjectName(QStringLiteral("chkMatchCase"));
    FrameBox *frame = new FrameBox(QStringLiteral("方向"), this);
    frame->setObjectName(QStringLiteral("fraDirection"));
    optUp_ = new QRadioButton(QStringLiteral("向上(&U)"), frame);
    optUp_->setObjectName(QStringLiteral("optUp"));
    optDown_ = new QRadioButton(QStringLiteral("向下(&D)"), frame);
    optDown_->setObjectName(QStringLiteral("optDown"));
    QHBoxLayout *directions = new QHBoxLayout(frame);
    directions->setContentsMargins(6, 0, 6, 2);
    directions->addWidget(optUp_);
    directions->addWidget(optDown_);

    // The search line and the options on the left, the two buttons on the right.
    QGridLayout *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setVerticalSpacing(4);
    grid->addWidget(lblFind, 0, 0);
    grid->addWidget(txtFind_, 0, 1, 1, 2);
    grid->addWidget(chkMatchCase_, 1, 0, 1, 2, Qt::AlignLeft | Qt::AlignBottom);
    grid->addWidget(frame, 1, 2);
    QVBoxLayout *buttons = new QVBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(cmdFind_);
    buttons->addWidget(cmdCancel);
    buttons->addStretch();
    grid->addLayout(buttons, 0, 3, 2, 1);
    grid->setColumnStretch(1, 1);

    // Tab goes through what the search looks for, then the buttons.
    setTabOrder(txtFind_, chkMatchCase_);
    setTabOrder(chkMatchCase_, optUp_);
    setTabOrder(optUp_, optDown_);
    setTabOrder(optDown_, cmdFind_);
    setTabOrder(cmdFind_, cmdCancel);

    // The find button is usable only while there is text to look for.
    connect(txtFind_, &QLineEdit::textChanged, this,
            [this](const QString &text) { cmdFind_->setEnabled(!text.isEmpty()); });
    connect(cmdFind_, &QPushButton::clicked, this, &frm_Find::cmdFind_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Form_Load.
    g_FindOpen = true;
    // Each opening starts searching downwards; the direction is not kept between openings.
    optDown_->setChecked(true);
    TabToCheckedOption({optUp_, optDown_});
    txtFind_->setText(g_OldFindText);
    // Set here because setText with an empty saved text changes nothing and so emits no
    // textChanged.
    cmdFind_->setEnabled(!g_OldFindText.isEmpty());
    // The old text is selected so that typing replaces it.
    txtFind_->selectAll();
    txtFind_->setFocus();
    NameControlsForScreenReaders(this);
}

void frm_Find::done(int result) {
    // The highlight goes first, with row 0, which no match ever has, while g_FindOpen still says
    // the dialog is open.
    host_.HighlightFindItem(0);
    g_FindOpen = false;
    QDialog::done(result);
}

void frm_Find::SelectList(int nLine) {
    // A row that is not there is left alone; the refreshes run in any case.
    host_.scrollToRow(nLine - 1);
    host_.selectOnlyRow(nLine - 1);
    host_.UpdateStatusPanels3();
    host_.UpdateToolbarStatus();
}

void frm_Find::cmdFind_Click() {
    // With no rows nothing is searched, and the typed text is not saved.
    if (host_.rowCount() == 0) {
        ShowMessage(this, QStringLiteral("无内容。"), MessageIcon::Information);
        return;
    }
    const QString text = txtFind_->text();
    g_OldFindText = text;
    // The current row goes in 1-based, so 1 is the first row, and g_FindStart goes along with it;
    // foundRow is also 1-based, with 0 meaning no match.
    const FindOutcome outcome =
        FindNextRow(HostRows(host_), host_.currentRow() + 1, g_FindStart, text, chkMatchCase_->isChecked(),
                    optUp_->isChecked() ? FindDirection::Up : FindDirection::Down);
    // When the outcome says row one became current, the host's index 0 is made current before the
    // result is checked, so this happens even when nothing matched.
    if (outcome.madeRowOneCurrent) host_.setCurrentRow(0);
    if (outcome.foundRow == 0) {
        ShowTitledMessage(this, QStringLiteral("提示"), QStringLiteral("已搜索完毕。"),
                          MessageIcon::Information);
        return;
    }
    // SelectList takes the highlight away: it is drawn after it.
    SelectList(outcome.foundRow);
    host_.HighlightFindItem(outcome.foundRow);
}

}  // namespace vc
