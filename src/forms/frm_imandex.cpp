#include "forms/frm_imandex.h"

#include "core/csv.h"
#include "core/importoutcome.h"
#include "core/peercsv.h"
#include "core/session.h"
#include "core/storemessages.h"
#include "kit/accessiblenames.h"
#include "kit/commondialogs.h"
#include "kit/formkit.h"
#include "kit/mainwindowhost.h"
#include "kit/messages.h"
#include "platform/fileio.h"
#include "platform/outputfile.h"
#include "store/crypto.h"
#include "store/keyfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <future>

// The pictures are compiled into a static library; they are registered here
// too, for a dialog made without the main window (the tests).
static void initIconResources() { Q_INIT_RESOURCE(icons); }

namespace vc {
namespace {

// While a run goes on, the window repaints but does not react: clicks, keys,
// drops and closes are held back (an Enter would start a second run inside the
// first, a close would take the dialog away under it). What arrived meanwhile
// is dropped when the run ends, so it does not act on what follows.
class RunGuard : public QObject {
public:
    explicit RunGuard(bool &running) : running_(running) {
        running_ = g_ExchangeRunning = true;
        qApp->installEventFilter(this);
    }
    ~RunGuard() override {
        QCoreApplication::processEvents();  // what was held back goes through the filter
        qApp->removeEventFilter(this);
        wait_.restore();
        running_ = g_ExchangeRunning = false;
    }
    RunGuard(const RunGuard &) = delete;
    RunGuard &operator=(const RunGuard &) = delete;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::Drop:
            case QEvent::Close: event->ignore(); return true;
            default: return false;
        }
    }

private:
    bool &running_;
    OverrideCursor wait_{Qt::WaitCursor};
};

// Lets the windows repaint, without reacting to input, every 50 ms at the
// most: often enough to look alive, seldom enough to cost nothing beside the
// work. For work on this thread (the export, which reads the list).
class RunProgress {
public:
    explicit RunProgress(QProgressBar *bar) : bar_(bar) { since_.start(); }
    void set(int percent) {
        bar_->setValue(percent);
        pump();
    }
    void pump() {
        if (since_.elapsed() < PumpIntervalMs) return;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        since_.restart();
    }

private:
    static constexpr qint64 PumpIntervalMs = 50;
    QProgressBar *bar_;
    QElapsedTimer since_;
};

// Runs work (given a progress callback) on a helper thread while this thread
// repaints the windows, without reacting to input, and moves the bar. The
// import's steps that take long in one piece (reading the text, the closing
// flush to disk) then do not stop the windows either. The work touches no
// widget, and hands its results (with their system errors) back itself.
template <typename Work>
void RunWhileRepainting(QProgressBar *bar, Work work) {
    std::atomic<int> percent{bar->value()};
    std::future<void> done =
        std::async(std::launch::async, [&] { work([&percent](int p) { percent = p; }); });
    while (done.wait_for(std::chrono::milliseconds(25)) != std::future_status::ready) {
        bar->setValue(percent);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    bar->setValue(percent);
    done.get();
}

// The list's rows in display order, with the passwords decoded from their
// stored form: the selected rows among those shown, or every record (the
// filter box hides none from an export of all).
class ListExportSource : public CsvExportSource {
public:
    ListExportSource(const MainWindowHost &host, RunProgress &progress, bool allRecords)
        : host_(host), progress_(progress), all_(allRecords) {}
    int rowCount() const override { return all_ ? host_.recordCount() : host_.rowCount(); }
    bool isRowSelected(int row) const override { return all_ || host_.isRowSelected(row); }
    void rowFields(int row, CsvFields &fields) const override {
        // The fields are the list's columns in their order, the password in clear.
        static_assert(CsvFieldCount == ColumnCount);
        for (int c = 0; c < CsvFieldCount; ++c) {
            const Column column = ColumnAt(c);
            fields[static_cast<std::size_t>(c)] =
                column == Column::Password
                    ? SubstitutePassword(all_ ? host_.recordStoredPassword(row) : host_.storedPassword(row),
                                         false)
                    : (all_ ? host_.recordCellText(row, column) : host_.cellText(row, column));
        }
        progress_.pump();
    }

private:
    const MainWindowHost &host_;
    RunProgress &progress_;
    bool all_;
};

// Appends to the open key file (one lock, one flush) and keeps the row of each
// record appended, to be added to the list in one step at the end. A row shows
// the texts as they were read: the password field (masked or not), the type
// name, and with dates from the file the two time texts.
class ListImportSink : public CsvKeyFileSink {
public:
    ListImportSink(int firstNumber, bool datesFromFile)
        : CsvKeyFileSink(OpenKeyFileTarget()), next_(firstNumber), dates_(datesFromFile) {}
    StoreResult addRecord(const CsvImportedRecord &imported) override {
        const StoreResult rc = CsvKeyFileSink::addRecord(imported);
        if (rc.ok()) {
            // The password as read differs from the stored one only when it
            // was longer than the record holds.
            ShownCells shown;
            if (imported.password.size() > ShortFieldUnits) shown.password = imported.password;
            shown.typeName = imported.typeText;
            if (dates_) {
                shown.created = imported.createdText;
                shown.modified = imported.modifiedText;
            }
            rows.emplace_back(next_++, imported.record, shown);
            if (shown.password) WipeString(*shown.password);
        }
        return rc;
    }
    std::vector<RecordRow> rows;

private:
    int next_;
    bool dates_;
};

void SetBoxBackground(QLineEdit *box, QPalette::ColorRole role) {
    QPalette p = box->palette();
    p.setColor(QPalette::Base, QApplication::palette().color(role));
    box->setPalette(p);
}

}  // namespace

frm_ImAndEx::frm_ImAndEx(MainWindowHost &host, QWidget *owner) : QDialog(owner), host_(host) {
    initIconResources();
    SetUpFixedDialog(this, {"frm_ImAndEx", QStringLiteral("导入和导出"), 5550, 2700, DialogIcon::Own});
    setWindowIcon(QIcon(QStringLiteral(":/icons/imandex.svg")));

    auto option = [this](const char *name, const QString &caption) {
        QRadioButton *b = new QRadioButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setFont(TahomaFont());
        return b;
    };
    auto tick = [this](const char *name, const QString &caption) {
        QCheckBox *b = new QCheckBox(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setFont(TahomaFont());
        return b;
    };
    optExport_ = option("optExport", QStringLiteral("导出数据(&E)"));
    chkExportSelect_ = tick("chkExportSelect", QStringLiteral("只导出已选择的记录(&L)"));
    chkUtf8_ = tick("chkUtf8", QStringLiteral("UTF-8编码(&U)"));
    chkUtf8_->setToolTip(QStringLiteral("以带字节顺序标记的UTF-8写出，保留GBK无法表示的字符"));
    optImport_ = option("optImport", QStringLiteral("导入数据(&I)"));
    chkOldDate_ = tick("chkOldDate", QStringLiteral("使用原来的日期数据(&D)"));
    txtFileName_ = new QLineEdit(this);
    txtFileName_->setObjectName(QStringLiteral("txtFileName"));
    txtFileName_->setFont(TahomaFont());
    txtFileName_->setMaxLength(260);
    txtFileName_->setAccessibleName(QStringLiteral("文件名"));
    cmdBrowse_ = new QPushButton(QStringLiteral("..."), this);
    cmdBrowse_->setObjectName(QStringLiteral("cmdBrowse"));
    cmdBrowse_->setFont(TahomaFont());
    cmdBrowse_->setFixedWidth(TwipsToPixels(this, 400));
    cmdBrowse_->setAutoDefault(false);
    cmdBrowse_->setAccessibleName(QStringLiteral("浏览"));

    // Which program's export the file to import is, once a file is named.
    lblFormat_ = new QLabel(this);
    lblFormat_->setObjectName(QStringLiteral("lblFormat"));
    lblFormat_->setFont(TahomaFont());

    // The bar lies in a frame of four lines that makes it look sunken.
    QFrame *sunken = new QFrame(this);
    sunken->setObjectName(QStringLiteral("fraProgress"));
    sunken->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    sunken->setLineWidth(1);
    sunken->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // the lines fit round the bar
    pbMain_ = new QProgressBar(sunken);
    pbMain_->setObjectName(QStringLiteral("pbMain"));
    pbMain_->setRange(0, 100);
    pbMain_->setTextVisible(false);
    pbMain_->setAccessibleName(QStringLiteral("进度"));
    QVBoxLayout *inFrame = new QVBoxLayout(sunken);
    inFrame->setContentsMargins(1, 1, 1, 1);
    inFrame->addWidget(pbMain_);

    cmdStart_ = new QPushButton(QStringLiteral("开始"), this);
    cmdStart_->setObjectName(QStringLiteral("cmdStart"));
    cmdStart_->setDefault(true);
    QPushButton *cmdCancel = new QPushButton(QStringLiteral("关闭"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    QGridLayout *grid = new QGridLayout(this);
    grid->addWidget(optExport_, 0, 0);
    grid->addWidget(chkExportSelect_, 0, 1);
    grid->addWidget(chkUtf8_, 0, 2);
    grid->addWidget(optImport_, 1, 0);
    grid->addWidget(chkOldDate_, 1, 1, 1, 2);
    QHBoxLayout *file = new QHBoxLayout;
    file->setSpacing(2);
    file->addWidget(txtFileName_);
    file->addWidget(cmdBrowse_);
    grid->addLayout(file, 2, 0, 1, 3);
    grid->addWidget(sunken, 3, 0, 1, 3);
    grid->addWidget(lblFormat_, 4, 0, 1, 3, Qt::AlignTop);
    QHBoxLayout *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdStart_);
    buttons->addWidget(cmdCancel);
    grid->addLayout(buttons, 5, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);  // the room the rows leave goes above the buttons

    TabToCheckedOption({optExport_, optImport_});
    connect(optExport_, &QRadioButton::clicked, this, &frm_ImAndEx::optExport_Click);
    connect(optImport_, &QRadioButton::clicked, this, &frm_ImAndEx::optImport_Click);
    connect(txtFileName_, &QLineEdit::textChanged, this, &frm_ImAndEx::ShowRecognisedFormat);
    connect(cmdBrowse_, &QPushButton::clicked, this, &frm_ImAndEx::cmdBrowse_Click);
    connect(cmdStart_, &QPushButton::clicked, this, &frm_ImAndEx::cmdStart_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QWidget::close);

    // Form_Load.
    optExport_Click();
    pbMain_->setValue(0);
    NameControlsForScreenReaders(this);
    SetFormTopMost(this, false);
}

void frm_ImAndEx::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Where the user goes on: the file name to import, or the start of an export.
    if (optImport_->isChecked())
        txtFileName_->setFocus();
    else
        cmdStart_->setFocus();
}

void frm_ImAndEx::optExport_Click() {
    optExport_->setChecked(true);
    chkExportSelect_->setEnabled(true);
    chkUtf8_->setEnabled(true);
    chkOldDate_->setEnabled(false);
    txtFileName_->setEnabled(false);
    SetBoxBackground(txtFileName_, QPalette::Button);
    cmdBrowse_->setEnabled(false);
    ShowRecognisedFormat();
}

void frm_ImAndEx::optImport_Click() {
    optImport_->setChecked(true);
    chkExportSelect_->setEnabled(false);
    chkUtf8_->setEnabled(false);
    chkOldDate_->setEnabled(true);
    txtFileName_->setEnabled(true);
    SetBoxBackground(txtFileName_, QPalette::Base);
    cmdBrowse_->setEnabled(true);
    ShowRecognisedFormat();
}

void frm_ImAndEx::ShowRecognisedFormat() {
    const QString path = txtFileName_->text();
    const bool shown = optImport_->isChecked() && !path.isEmpty() && QFileInfo(path).isFile();
    lblFormat_->setText(shown ? CsvFormatRecognisedText(RecogniseCsvFile(path)) : QString());
}

void frm_ImAndEx::cmdBrowse_Click() {
    const QString path = ShowOpenCsvDialog(this, QStringLiteral("导入数据"));
    if (!path.isEmpty()) txtFileName_->setText(path);
}

void frm_ImAndEx::cmdStart_Click() {
    if (running_) return;
    pbMain_->setValue(0);
    pbMain_->repaint();
    if (optExport_->isChecked())
        runExport();
    else
        runImport();
    // The dialog stays open; the bar keeps what the run left.
}

void frm_ImAndEx::runExport() {
    const QString path = ShowSaveCsvDialog(this, QStringLiteral("导出数据"));
    if (path.isEmpty()) return;
    // The output is resolved once, now: the file goes where the name led now,
    // and only while the name still names what it named now.
    OutputLocation target;
    if (!target.resolve(path)) {
        ShowError(MsgExportFailed, QString(), LastSystemError());
        return;
    }
    // Writing over the open key file would destroy its records.
    const KeyFileHold &hold = OpenKeyFileHold();
    if (target.found().valid() &&
        target.found() == (hold.isOpen() ? hold.identity() : PathIdentity(g_KeyFilePath))) {
        ShowFileMessage(this, MsgExportOverKeyFile, path);
        return;
    }
    // A folder, a FIFO or a device is refused before anything is written: a
    // FIFO nobody reads would stop the window, and a device is no file to keep.
    switch (target.kind()) {
        case OutputTarget::Folder: ShowFileMessage(this, MsgIsFolder, path); return;
        case OutputTarget::NotRegularFile: ShowFileMessage(this, MsgNotRegularFile, path); return;
        case OutputTarget::RegularFile:
        case OutputTarget::Other: break;
    }
    bool ok = false, nameChanged = false;
    {
        const RunGuard guard(running_);
        RunProgress progress(pbMain_);
        const bool allRows = !chkExportSelect_->isChecked();
        const ListExportSource source(host_, progress, allRows);
        ok = ExportCsv(
            target, source, allRows, nameChanged, [&](int p) { progress.set(p); },
            chkUtf8_->isChecked() ? CsvEncoding::Utf8 : CsvEncoding::Ansi);
    }
    if (nameChanged) {
        switch (target.check()) {
            case OutputLocation::Now::Folder: ShowFileMessage(this, MsgIsFolder, path); return;
            case OutputLocation::Now::NotRegularFile: ShowFileMessage(this, MsgNotRegularFile, path); return;
            case OutputLocation::Now::Same:
            case OutputLocation::Now::Changed: ShowFileMessage(this, MsgFileChanged, path); return;
        }
    }
    if (!ok) {
        ShowError(MsgExportFailed, QString(), LastSystemError());
        return;
    }
    ShowMessage(this, MsgExportDone, MessageIcon::Information);
}

void frm_ImAndEx::runImport() {
    const QString path = txtFileName_->text();
    if (!FileExists(path)) {
        ShowMessage(this, MsgImportFileMissing);
        return;
    }
    int result = 0, appended = 0;
    StoreResult flushed, stoppedBy;
    CsvImportFailure failure;
    CsvImportTally tally;
    ImportOutcome outcome;
    {
        const RunGuard guard(running_);
        const bool dates = chkOldDate_->isChecked();
        ListImportSink sink(host_.recordCount() + 1, dates);
        RunWhileRepainting(pbMain_, [&](const CsvProgress &progress) {
            result = ImportCsv(path, dates, sink, progress, &failure, &tally);
            // One flush for all; when it fails, the store has taken every record
            // of the import out again, and no row is added.
            flushed = sink.finish();
        });
        stoppedBy = sink.stoppedBy();
        // The records that reached the file, in order: a group the file
        // refused at the end is not among them.
        appended = flushed.made() ? sink.appended() : 0;
        outcome = DecideImportOutcome(result, failure.systemError, flushed, stoppedBy, appended,
                                      CsvImportFailureText(failure), CsvImportTallyText(tally));
        if (outcome.addRows) {
            sink.rows.erase(sink.rows.begin() + std::min<std::ptrdiff_t>(appended, std::ssize(sink.rows)),
                            sink.rows.end());
            host_.AddImportedRows(std::move(sink.rows));
        }
        host_.ClearSelectedItem();
        host_.UpdateStatus();
    }
    for (const ImportNotice &notice : outcome.notices) {
        switch (notice.kind) {
            case ImportNotice::Kind::ErrorBox: ShowError(notice.text, QString(), notice.systemError); break;
            case ImportNotice::Kind::WriteResult:
                ReportWriteResult(this, notice.writeResult, g_KeyFilePath, MsgImportFailed, MsgAddNotFound,
                                  notice.text);
                break;
            case ImportNotice::Kind::FileMessage: ShowFileMessage(this, notice.text, g_KeyFilePath); break;
            case ImportNotice::Kind::Information:
                ShowMessage(this, notice.text, MessageIcon::Information);
                break;
        }
    }
}

void frm_ImAndEx::reject() {
    // Esc closes the dialog as 关闭 does; not while a run is going on.
    close();
}

void frm_ImAndEx::closeEvent(QCloseEvent *event) {
    if (running_) {
        event->ignore();
        return;
    }
    done(Rejected);
    // Form_Unload.
    SetFormForeground(host_.hostWindow());
    event->accept();
}

}  // namespace vc
