#include "forms/frm_newpwd.h"

#include "forms/frm_generate.h"

#include "core/recordcheck.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/storemessages.h"
#include "core/text.h"
#include "kit/accessiblenames.h"
#include "kit/formkit.h"
#include "kit/mainwindowhost.h"
#include "kit/messages.h"
#include "kit/pastedtext.h"
#include "kit/themedicons.h"
#include "store/crypto.h"
#include "store/keyfile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextCursor>

namespace vc {
namespace {

// The editor's names of the types, by code: the type box's entries are the
// types in code order (the list shows some names differently).
const char16_t *const kTypeCaptions[RecordTypeCount] = {u"文件文档", u"网站信息", u"电子邮箱",
                                                        u"QQ号码",   u"银行卡",   u"通用密码"};

const char16_t *const kBanks[] = {u"中国工商银行", u"中国建设银行", u"中国农业银行", u"中国光大银行",
                                  u"中国邮政储蓄", u"中国银行",     u"交通银行",     u"招商银行",
                                  u"兴业银行",     u"浦发银行",     u"民生银行",     u"平安银行",
                                  u"广发银行",     u"中信银行",     u"恒丰银行",     u"渤海银行"};

// The notes' length as stored, each line break of the box taking lineBreak's.
int notesLength(const QString &boxText, qsizetype lineBreak) {
    return static_cast<int>(boxText.size() + boxText.count(u'\n') * (lineBreak - 1));
}

// The one form of line break the text uses (CR LF, a lone LF or a lone CR), or
// CR LF for a text with none or with more than one form.
QString LineBreakOf(const QString &text) {
    const qsizetype crlf = text.count(QStringLiteral("\r\n"));
    const qsizetype lf = text.count(u'\n') - crlf, cr = text.count(u'\r') - crlf;
    if (lf > 0 && cr == 0 && crlf == 0) return QStringLiteral("\n");
    if (cr > 0 && lf == 0 && crlf == 0) return QStringLiteral("\r");
    return QStringLiteral("\r\n");
}

template <typename Widget>
Widget *named(Widget *w, const char *name, const char16_t *tooltip) {
    w->setObjectName(QString::fromLatin1(name));
    w->setToolTip(QString::fromUtf16(tooltip));
    w->setFont(TahomaFont());
    return w;
}

QLineEdit *oneLineBox(QWidget *parent, const char *name, const char16_t *tooltip) {
    QLineEdit *box = named(new QLineEdit(parent), name, tooltip);
    box->setMaxLength(MaxFieldBytes);
    QObject::connect(box, &QLineEdit::textChanged, box, [box] { StripPastedLineBreaks(box); });
    return box;
}

}  // namespace

frm_NewPwd::frm_NewPwd(MainWindowHost &host, QWidget *owner, Mode mode)
    : QDialog(owner), host_(host), editMode_(mode == Mode::Edit) {
    SetUpFixedDialog(this, {"frm_NewPwd", editMode_ ? QStringLiteral("编辑密码") : QStringLiteral("添加密码"),
                            6690, 4365});
    buildForm();
    for (const char16_t *caption : kTypeCaptions) cmbType_->addItem(QString::fromUtf16(caption));
    if (editMode_) {
        loadEditedRow();
    } else {
        const int type = AppSettings.PasswordType;
        setChosenType(IsTypeCode(type) ? TypeOfCode(type) : RecordType::Document);
        cmbType_Click();
        lblLength_->clear();
    }
    // From here on a type chosen runs the type change (loading ran it once itself).
    connect(cmbType_, &QComboBox::currentIndexChanged, this, &frm_NewPwd::cmbType_Click);
    NameControlsForScreenReaders(this);
}

void frm_NewPwd::buildForm() {
    QGridLayout *grid = new QGridLayout(this);
    auto label = [this](const char *name, const char16_t *caption) {
        return MakeLabel(this, name, QString::fromUtf16(caption), true);
    };

    cmbType_ = named(new QComboBox(this), "cmbType", u"选择密码类型");
    cmbName_ = named(new QComboBox(this), "cmbName", u"密码显示名称,不超过255个字符");
    cmbName_->setEditable(true);
    cmbName_->setInsertPolicy(QComboBox::NoInsert);
    txtAccount_ = oneLineBox(this, "txtAccount", u"账号或用户名,不超过255个字符");
    txtPwd_ = MakePasswordBox(this, "txtPwd", MaxFieldBytes);
    txtPwd_->setToolTip(QStringLiteral("密码支持中文,不超过255个字符"));
    connect(txtPwd_, &QLineEdit::textChanged, this, &frm_NewPwd::txtPwd_Change);
    lblLength_ = MakeLabel(this, "lblLength", QString(), true);
    QPalette green = lblLength_->palette();
    // A lighter green on a dark window.
    green.setColor(QPalette::WindowText, IsDarkPalette(green) ? QColor(0x6c, 0xd0, 0x6c) : QColor(0, 128, 0));
    lblLength_->setPalette(green);
    lblLength_->setMinimumWidth(lblLength_->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
    txtURL_ = oneLineBox(this, "txtURL", u"相关网站,不超过255个字符");
    txtText_ = named(new QPlainTextEdit(this), "txtText", u"其它附加信息,不超过1023个字符");
    txtText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtText_->setTabChangesFocus(true);
    connect(txtText_->document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { limitNotes(position, added); });

    lblName_ = label("lblName", u"标题:");
    lblAccount_ = label("lblAccount", u"账号:");
    const struct {
        QLabel *label;
        QWidget *control;
    } rows[] = {{label("lblType", u"类型:"), cmbType_},
                {lblName_, cmbName_},
                {lblAccount_, txtAccount_},
                {label("lblPwd", u"密码:"), txtPwd_},
                {label("lblURL", u"网址:"), txtURL_},
                {label("lblText", u"备注:"), txtText_}};
    int r = 0;
    for (const auto &row : rows) {
        row.label->setBuddy(row.control);
        grid->addWidget(row.label, r, 0, row.control == txtText_ ? Qt::AlignTop : Qt::Alignment());
        grid->addWidget(row.control, r, 1, 1, row.control == txtPwd_ ? 1 : 2);
        ++r;
    }
    // 生成 sits in the room right of the narrower password box, after the length.
    cmdGenerate_ = new QPushButton(QStringLiteral("生成"), this);
    cmdGenerate_->setObjectName(QStringLiteral("cmdGenerate"));
    cmdGenerate_->setToolTip(QStringLiteral("生成随机密码"));
    cmdGenerate_->setAutoDefault(false);
    cmdGenerate_->setFocusPolicy(Qt::TabFocus);
    connect(cmdGenerate_, &QPushButton::clicked, this, &frm_NewPwd::cmdGenerate_Click);
    auto *lengthAndGenerate = new QHBoxLayout;
    lengthAndGenerate->addWidget(lblLength_);
    lengthAndGenerate->addWidget(cmdGenerate_);
    grid->addLayout(lengthAndGenerate, 3, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(5, 1);

    chkShowPwd_ = new QCheckBox(QStringLiteral("显示密码"), this);
    chkShowPwd_->setObjectName(QStringLiteral("chkShowPwd"));
    chkShowPwd_->setToolTip(QStringLiteral("显示密码明文"));
    // However it is ticked: a click, its key, or a screen reader's toggle action.
    connect(chkShowPwd_, &QCheckBox::toggled, this, &frm_NewPwd::chkShowPwd_Click);
    cmdNext_ = new QPushButton(QStringLiteral("确定并继续"), this);
    cmdNext_->setObjectName(QStringLiteral("cmdNext"));
    cmdNext_->setToolTip(QStringLiteral("保存并添加下一条记录"));
    connect(cmdNext_, &QPushButton::clicked, this, &frm_NewPwd::cmdNext_Click);
    const OkCancelButtons buttons = MakeOkCancelButtons(this, &frm_NewPwd::cmdOk_Click);
    cmdOk_ = buttons.cmdOk;
    cmdOk_->setToolTip(QStringLiteral("保存并关闭对话框"));
    cmdCancel_ = buttons.cmdCancel;
    cmdCancel_->setToolTip(QStringLiteral("放弃操作并关闭对话框"));
    QHBoxLayout *bottom = new QHBoxLayout;
    bottom->addWidget(chkShowPwd_);
    bottom->addStretch(1);
    for (QPushButton *b : {cmdNext_, cmdOk_, cmdCancel_}) bottom->addWidget(b);
    grid->addLayout(bottom, r, 0, 1, 3);
    cmdNext_->setVisible(!editMode_);

    // Enter saves from every box but the notes (a new line there) and the
    // buttons (each presses itself).
    for (QWidget *w : std::initializer_list<QWidget *>{cmbType_, cmbName_, cmbName_->lineEdit(), txtAccount_,
                                                       txtPwd_, txtURL_, chkShowPwd_, txtText_})
        w->installEventFilter(this);
    setTabOrder(cmbType_, cmbName_);
    setTabOrder(cmbName_, txtAccount_);
    setTabOrder(txtAccount_, txtPwd_);
    setTabOrder(txtPwd_, cmdGenerate_);
    setTabOrder(cmdGenerate_, txtURL_);
    setTabOrder(txtURL_, txtText_);
    setTabOrder(txtText_, chkShowPwd_);
    setTabOrder(chkShowPwd_, cmdNext_);
    setTabOrder(cmdNext_, cmdOk_);
    setTabOrder(cmdOk_, cmdCancel_);
}

void frm_NewPwd::loadEditedRow() {
    const int row = host_.currentRow();
    if (row < 0) return;
    editedRecord_ = GetKeyNumber(host_.rowKey(row));
    setChosenType(TypeOfName(host_.cellText(row, Column::Type)));
    cmbType_Click();
    cmbName_->setEditText(host_.cellText(row, Column::Title));
    txtAccount_->setText(host_.cellText(row, Column::Account));
    txtPwd_->setText(SubstitutePassword(host_.storedPassword(row), false));
    txtURL_->setText(host_.cellText(row, Column::Url));
    // The record's notes come in whole; the box shows every line break as one.
    loadedNotes_ = host_.cellText(row, Column::Notes);
    notesLineBreak_ = LineBreakOf(loadedNotes_);
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    limitingNotes_ = true;
    txtText_->setPlainText(QString(loadedNotes_).replace(breaks, QStringLiteral("\n")));
    limitingNotes_ = false;
    loadedBoxText_ = notesBoxText();
    txtPwd_Change();
}

RecordType frm_NewPwd::chosenType() const { return TypeOfCode(cmbType_->currentIndex()); }

void frm_NewPwd::setChosenType(RecordType type) { cmbType_->setCurrentIndex(TypeCode(type)); }

void frm_NewPwd::AddBank() {
    for (const char16_t *bank : kBanks) cmbName_->addItem(QString::fromUtf16(bank));
}

void frm_NewPwd::cmbType_Click() {
    const RecordType type = chosenType();
    cmbName_->clear();
    cmbName_->clearEditText();
    lblName_->setText(type == RecordType::Document   ? QStringLiteral("文件:")
                      : type == RecordType::BankCard ? QStringLiteral("银行:")
                                                     : QStringLiteral("标题:"));
    if (type == RecordType::BankCard) {
        lblAccount_->setText(QStringLiteral("卡号:"));
        AddBank();
        cmbName_->setCurrentIndex(0);
    } else {
        lblAccount_->setText(QStringLiteral("账号:"));
    }
    NameControlsForScreenReaders(this);  // the boxes are named as their labels now read
    cmbName_->setFocus();
}

void frm_NewPwd::txtPwd_Change() {
    const QString password = txtPwd_->text();
    lblLength_->setText(password.isEmpty() ? QString() : QString::number(AnsiLen(password)));
    // The figure describes the box for a screen reader (without a figure, the
    // box's tool tip does).
    txtPwd_->setAccessibleDescription(
        lblLength_->text().isEmpty() ? QString() : QStringLiteral("长度 %1").arg(lblLength_->text()));
}

void frm_NewPwd::cmdGenerate_Click() {
    frm_Generate generator(this);
    if (generator.exec() != QDialog::Accepted) return;
    // Into the box and nothing else: masked or shown as 显示密码 says, saved
    // only through 确定, with the box's own limits.
    txtPwd_->setText(generator.password());
    generator.wipePreview();
    txtPwd_->setFocus();
}

void frm_NewPwd::chkShowPwd_Click() {
    AllowPasswordCharChange = true;
    txtPwd_->setEchoMode(chkShowPwd_->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
    AllowPasswordCharChange = false;
}

QString frm_NewPwd::notesBoxText() const {
    // The raw text keeps a no-break space (the key file cannot hold it: the
    // check refuses it rather than store a blank); blocks end in U+2029, and a
    // line break within a block is U+2028.
    QString text = txtText_->document()->toRawText();
    for (QChar &c : text)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = u'\n';
    return text;
}

QString frm_NewPwd::notesText() const {
    const QString text = notesBoxText();
    if (editMode_ && text == loadedBoxText_) return loadedNotes_;
    return QString(text).replace(u'\n', notesLineBreak_);
}

void frm_NewPwd::limitNotes(int position, int added) {
    if (limitingNotes_ || added <= 0) return;
    const QString text = notesBoxText();
    const qsizetype lineBreak = notesLineBreak_.size();
    int over = notesLength(text, lineBreak) - MaxNotesBytes;
    if (over <= 0) return;
    // Take off the end of what was just added, as much as is over.
    const int end = std::min(position + added, static_cast<int>(text.size()));
    int cut = end;
    while (over > 0 && cut > position) {
        --cut;
        over -= text[cut] == u'\n' ? static_cast<int>(lineBreak) : 1;
    }
    limitingNotes_ = true;
    QTextCursor cursor(txtText_->document());
    cursor.setPosition(cut);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    limitingNotes_ = false;
}

bool frm_NewPwd::ValidateRecordInput() {
    const RecordCheck check = CheckRecordTexts(
        {cmbName_->currentText(), txtAccount_->text(), txtPwd_->text(), txtURL_->text(), notesText()});
    if (check.ok()) return true;
    ShowMessage(this, check.message);
    switch (check.field) {
        case RecordField::Title: cmbName_->setFocus(); break;
        case RecordField::Account: txtAccount_->setFocus(); break;
        case RecordField::Password: txtPwd_->setFocus(); break;
        case RecordField::Url: txtURL_->setFocus(); break;
        case RecordField::Notes: txtText_->setFocus(); break;
        case RecordField::None: break;
    }
    return false;
}

PasswordRecord frm_NewPwd::buildRecord(RecordTime created, RecordTime modified) const {
    PasswordRecord record = EmptyRecord();
    SetField(record.Title, cmbName_->currentText());
    SetField(record.Account, txtAccount_->text());
    SetField(record.Password, SubstitutePassword(txtPwd_->text(), true));
    SetField(record.URL, txtURL_->text());
    SetField(record.Notes, notesText());
    record.Type = TypeCode(chosenType());
    record.Created = created;
    record.Modified = modified;
    return record;
}

bool frm_NewPwd::reportSaveResult(StoreResult rc) {
    // A missing file has the same words in both modes.
    return ReportWriteResult(this, rc, g_KeyFilePath, MsgUnknownFailure, MsgAddNotFound);
}

bool frm_NewPwd::SaveNewRecord() {
    if (!ValidateRecordInput()) return false;
    const RecordTime now = GetNowFileTime();
    const PasswordRecord record = buildRecord(now, now);
    if (!reportSaveResult(AppendRecord(OpenKeyFileTarget(), record))) return false;
    // The store put the record after the last one: its number is the new count
    // of records (the filter box may hide some of their rows).
    host_.AddRecordItem(host_.recordCount() + 1, record);
    host_.ClearSelectedItem();
    host_.UpdateStatus();
    AppSettings.PasswordType = TypeCode(chosenType());
    return true;
}

bool frm_NewPwd::SaveEditedRecord() {
    if (!ValidateRecordInput()) return false;
    const int row = host_.rowOfRecord(editedRecord_);
    // The creation time comes back from the row; a cell without a time leaves none.
    RecordTime created;
    if (row >= 0) TextToFileTime(host_.cellText(row, Column::Created), created);
    const PasswordRecord record = buildRecord(created, GetNowFileTime());
    if (!reportSaveResult(RewriteRecord(OpenKeyFileTarget(), editedRecord_, record))) return false;
    if (row >= 0) host_.FillRecordItem(row, record, true);
    host_.UpdateStatus();
    return true;
}

void frm_NewPwd::cmdOk_Click() {
    if (editMode_ ? SaveEditedRecord() : SaveNewRecord()) accept();
}

void frm_NewPwd::cmdNext_Click() {
    if (editMode_ || !SaveNewRecord()) return;
    // The type, its labels and bank list, and the show-password tick stay.
    cmbName_->clearEditText();
    for (QLineEdit *box : {txtAccount_, static_cast<QLineEdit *>(txtPwd_), txtURL_}) box->clear();
    txtText_->clear();
    cmbName_->setFocus();
}

bool frm_NewPwd::eventFilter(QObject *watched, QEvent *event) {
    if (watched == txtText_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // Enter makes a new line in the notes: OK is not the default button there.
        cmdOk_->setDefault(event->type() == QEvent::FocusOut);
    } else if (event->type() == QEvent::KeyPress && watched != txtText_) {
        // An open drop-down list takes its keys itself: Enter there picks an entry.
        auto *key = static_cast<QKeyEvent *>(event);
        const bool plain = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            cmdOk_->click();
            return true;
        }
        if (plain && key->key() == Qt::Key_Escape) {
            reject();  // the title's combo box would keep Esc to itself
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frm_NewPwd::done(int r) {
    QDialog::done(r);
    SetFormForeground(host_.hostWindow());
}

}  // namespace vc
