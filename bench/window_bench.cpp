// Times the record list and opening a key file in the window, offscreen.
//   window_bench list N      fill, first paint, sorts (the title sort also in the
//                            model alone), masking, column widths, how long the
//                            list takes to make the sort places ahead, and the
//                            first sort on each other column
//   window_bench open N CLI  opening an N-record file with a password in the
//                            window, beside vellumcask-cli list of the same file,
//                            and the heap the open list keeps per record
//   window_bench import N    importing N records from CSV text through the
//                            import dialog, beside cp of the key file it made
//                            (and cp with a flush of the copy), and how often the windows repainted meanwhile
//   window_bench find N      a search through the find dialog over N rows that
//                            finds nothing
//   window_bench filter N    typing into the filter box over N rows, a key at
//                            a time, each with the list's repaint after it
//   window_bench records N [FOLDER]
//                            the record commands on an N-record file open in the
//                            window: saving an added and an edited record (store
//                            and row), the copy text of every row, and deleting
//                            1,000 scattered records beside one cp of the file
//   window_bench floor N [FOLDER]
//                            one line against the floor: opening an N-record file
//                            (from the password's Return to the list shown) beside
//                            cat of it, the memory the program holds once it is
//                            open, a second sort on a column and a search that
//                            finds nothing

#include "benchdata.h"
#include "core/csv.h"
#include "core/session.h"
#include "core/settings.h"
#include "forms/frm_newpwd.h"
#include "kit/messages.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"

#include <malloc.h>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace vc;
using namespace vc::bench;

namespace {

double ms(const QElapsedTimer &t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// The bytes the program has taken from the heap and not given back, with the
// blocks the list's rows keep their texts in.
std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd + RecordRowBlockBytes();
}

// Lets the window's events run until done() holds (at most ten seconds).
template <typename Done>
void waitFor(Done done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) {
        QApplication::processEvents();
        QThread::msleep(1);
    }
}

void paint(frm_Main &w) {
    w.list()->viewport()->repaint();
    QApplication::processEvents();
}

int benchList(int count) {
    frm_Main w;
    w.InitSet();
    std::vector<PasswordRecord> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i) records.push_back(BenchRecord(i));
    g_KeyFileOpen = true;
    w.list()->show();

    QElapsedTimer t;
    t.start();
    std::vector<RecordRow> rows;
    rows.reserve(records.size());
    for (int i = 0; i < count; ++i)
        rows.push_back(MakeRecordRow(i + 1, records[static_cast<std::size_t>(i)]));
    w.listModel()->appendRows(std::move(rows));
    w.UpdateStatus();
    const double fill = ms(t);
    t.restart();
    paint(w);
    const double firstPaint = ms(t);
    // The user looks at the list before sorting it: meanwhile the list makes
    // the titles' sort places ahead. How long after the first paint they are there.
    t.restart();
    waitFor([&] { return w.listModel()->hasSortRanks(Column::Title); });
    const double titleReady = ms(t);
    t.restart();
    w.mnuSortKey_Click(SortEntryOf(Column::Title));
    paint(w);
    const double sortTitle = ms(t);
    t.restart();
    w.mnuSortKey_Click(SortByRecordNumberEntry);
    paint(w);
    const double sortNumber = ms(t);
    // The title sort in the model alone: the sort keys and the reordering,
    // without the view's repaint.
    t.restart();
    w.listModel()->sortByColumn(Column::Title, Qt::AscendingOrder);
    const double sortTitleModel = ms(t);
    w.mnuSortKey_Click(SortByRecordNumberEntry);
    t.restart();
    w.mnuShowPassword_Click();
    paint(w);
    const double toggle = ms(t);
    t.restart();
    w.mnuAutoColumn_Click();
    paint(w);
    const double autoColumns = ms(t);
    // The first sort on each other column, once the list has made what it
    // makes ahead: the slowest of them; and the masked password column's (the
    // masks' lengths order it at the click).
    t.restart();
    waitFor([&] { return !w.listModel()->makingSortRanks(); });
    const double allReady = ms(t);
    double firstOthers = 0;
    for (Column c :
         {Column::Account, Column::Url, Column::Type, Column::Notes, Column::Created, Column::Modified}) {
        t.restart();
        w.mnuSortKey_Click(SortEntryOf(c));
        paint(w);
        firstOthers = std::max(firstOthers, ms(t));
    }
    w.mnuShowPassword_Click();
    t.restart();
    w.mnuSortKey_Click(SortEntryOf(Column::Password));
    paint(w);
    const double firstMasked = ms(t);
    std::printf("%8d %8.1f %8.1f %9.1f %11.1f %9.1f %9.1f %9.1f %9.1f %9.1f %10.1f %9.1f\n", count, fill,
                firstPaint, sortTitle, sortTitleModel, sortNumber, toggle, autoColumns, titleReady, allReady,
                firstOthers, firstMasked);
    return 0;
}

// Opens the file in the window, answering its password prompt; fromReturn, if
// given, is restarted as the password's Return is pressed.
bool openInWindow(frm_Main &w, const QString &path, QElapsedTimer *fromReturn = nullptr) {
    QTimer answer;
    answer.setInterval(1);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            answer.stop();
            d->findChild<QLineEdit *>(QStringLiteral("txtPwd"))->setText(BenchPassword);
            if (fromReturn) fromReturn->restart();
            d->findChild<QPushButton *>(QStringLiteral("cmdOk"))->click();
        }
    });
    answer.start();
    return w.ShellOpenKeyFile(path);
}

int benchOpen(int count, const QString &cli) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("open.qlt"));
    if (!WriteBenchKeyFile(path, count)) return 1;

    // The command-line tool's list of the same file.
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(cli, {QStringLiteral("list"), path, QStringLiteral("--json")});
    p.write((BenchPassword + u'\n').toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(600000);
    const double cliMs = ms(t);

    // Reading the records alone, into a host that only counts them.
    struct CountingHost : ReadKeyFileHost {
        long records = 0;
        bool askPassword(const QString &, QString &password) override {
            password = BenchPassword;
            return true;
        }
        void addRecord(int, const PasswordRecord &) override { ++records; }
    } counting;
    QString key;
    t.restart();
    if (!ReadKeyFile(path, counting, key).ok()) return 1;
    const double readMs = ms(t);

    frm_Main w;
    w.InitSet();
    const std::size_t heapBefore = HeapInUse();
    const bool opened = openInWindow(w, path, &t);
    paint(w);
    const double windowMs = ms(t);
    const double bytesPerRecord = static_cast<double>(HeapInUse() - heapBefore) / count;
    std::printf("%8d %10.1f %10.1f %10.1f %6.2f %10.0f %s\n", count, windowMs, readMs, cliMs,
                windowMs / cliMs, bytesPerRecord,
                opened && w.listModel()->rowCount() == count ? "" : "(open failed)");
    return 0;
}

// The times at which a widget painted.
class PaintClock : public QObject {
public:
    PaintClock(QWidget *watched, const QElapsedTimer &clock) : watched_(watched), clock_(clock) {
        watched_->installEventFilter(this);
    }
    ~PaintClock() override { watched_->removeEventFilter(this); }
    std::vector<double> times;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) times.push_back(ms(clock_));
        return false;
    }

private:
    QWidget *watched_;
    const QElapsedTimer &clock_;
};

int benchImport(int count) {
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("import.csv"));
    const QString path = dir.filePath(QStringLiteral("import.qlt"));
    {
        QFile out(csv);
        if (!out.open(QIODevice::WriteOnly)) return 1;
        CsvWriter writer(out.handle());
        bool ok = writer.writeHeader();
        for (int i = 1; i <= count && ok; ++i) ok = writer.writeRecord(BenchRecord(i));
        if (!ok || !writer.flush() || CreateKeyFile(path) != StoreCode::Ok) return 1;
    }
    SetMessageHook([](const ShownMessage &) { return QMessageBox::Ok; });

    frm_Main w;
    w.InitSet();
    if (!w.ShellOpenKeyFile(path)) return 1;
    QElapsedTimer t;
    double importMs = 0, longestGap = 0;
    std::size_t paints = 0;
    int bar = -1;
    QTimer start;
    start.setInterval(1);
    QObject::connect(&start, &QTimer::timeout, [&] {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!d) return;
        start.stop();
        d->findChild<QLineEdit *>(QStringLiteral("txtFileName"))->setText(csv);
        // The list asks to be repainted every 20 ms, as a window being moved
        // over it would; its paints show how often the window could repaint.
        QWidget *list = w.list()->viewport();
        PaintClock clock(list, t);
        QTimer dirty;
        QObject::connect(&dirty, &QTimer::timeout, list, qOverload<>(&QWidget::update));
        dirty.start(20);
        t.start();
        d->findChild<QPushButton *>(QStringLiteral("cmdStart"))->click();
        importMs = ms(t);
        dirty.stop();
        double last = 0;
        for (double at : clock.times) {
            longestGap = std::max(longestGap, at - last);
            last = at;
        }
        longestGap = std::max(longestGap, importMs - last);
        paints = clock.times.size();
        bar = d->findChild<QProgressBar *>(QStringLiteral("pbMain"))->value();
        d->close();
    });
    start.start();
    w.mnuImportAndExport_Click(0);
    // The import flushes what it wrote once: cp with a flush of the copy is the
    // like-for-like figure.
    const double cp = cpMs(path, false);
    const double cpSync = cpMs(path, true);
    std::printf("%8d %10.1f %8.1f %6.2f %8.1f %7.2f %8zu %10.1f %8.1f %s\n", count, importMs, cp,
                importMs / cp, cpSync, importMs / cpSync, paints, paints / (importMs / 1000), longestGap,
                w.listModel()->rowCount() == count && bar == 100 ? "" : "(import failed)");
    return 0;
}

int benchFind(int count) {
    frm_Main w;
    w.InitSet();
    std::vector<RecordRow> rows;
    for (int i = 1; i <= count; ++i) rows.push_back(MakeRecordRow(i, BenchRecord(i)));
    w.listModel()->appendRows(std::move(rows));
    g_KeyFileOpen = true;
    w.list()->show();
    w.UpdateStatus();
    SetMessageHook([](const ShownMessage &) { return QMessageBox::Ok; });
    w.mnuFind_Click();
    auto *find = w.findChild<QDialog *>(QStringLiteral("frm_Find"));
    if (!find) return 1;
    find->findChild<QLineEdit *>(QStringLiteral("txtFind"))->setText(QStringLiteral("no such text"));
    QPushButton *press = find->findChild<QPushButton *>(QStringLiteral("cmdFind"));
    QElapsedTimer t;
    t.start();
    press->click();  // the first search also works out every row's mask
    const double first = ms(t);
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        w.ClearSelectedItem();
        t.restart();
        press->click();
        times.push_back(ms(t));
    }
    std::sort(times.begin(), times.end());
    std::printf("%8d %10.1f %10.1f %s\n", count, first, times[2],
                w.currentRow() == 0 ? "" : "(found something)");
    return 0;
}

// One key into the focused box, as the keyboard gives it.
void pressKey(QWidget *box, int key, const QString &text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(box, &release);
}

int benchFilter(int count) {
    frm_Main w;
    w.InitSet();
    std::vector<RecordRow> rows;
    for (int i = 1; i <= count; ++i) rows.push_back(MakeRecordRow(i, BenchRecord(i)));
    w.listModel()->appendRows(std::move(rows));
    g_KeyFileOpen = true;
    w.list()->show();
    w.UpdateStatus();
    w.txtFilter()->setEnabled(true);
    paint(w);
    QElapsedTimer t;
    // The box takes the focus (Ctrl+E or a click): the records' texts are made ready.
    t.start();
    QFocusEvent focusIn(QEvent::FocusIn, Qt::ShortcutFocusReason);
    QApplication::sendEvent(w.txtFilter(), &focusIn);
    const double ready = ms(t);
    // Each key with the repaint of the list after it; the times of every key.
    auto typeText = [&](const QString &text) {
        std::vector<double> times;
        for (QChar c : text) {
            t.restart();
            pressKey(w.txtFilter(), c == u' ' ? Qt::Key_Space : 0, QString(c));
            paint(w);
            times.push_back(ms(t));
        }
        return times;
    };
    auto backspaces = [&](int n) {
        std::vector<double> times;
        for (int i = 0; i < n; ++i) {
            t.restart();
            pressKey(w.txtFilter(), Qt::Key_Backspace);
            paint(w);
            times.push_back(ms(t));
        }
        return times;
    };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    auto most = [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); };

    // "u" lets every row through: the widest step, from the whole list.
    std::vector<double> typed = typeText(QStringLiteral("user1234"));
    const double first = typed.front();
    const int shownAfterTyping = w.listModel()->rowCount();
    std::vector<double> widened = backspaces(4);  // each a wider filter: every row asked again
    std::vector<double> words = typeText(QStringLiteral(" 标题 9"));
    std::vector<double> all = typed;
    all.insert(all.end(), widened.begin(), widened.end());
    all.insert(all.end(), words.begin(), words.end());
    t.restart();
    pressKey(w.txtFilter(), Qt::Key_Escape);  // every row back
    paint(w);
    const double cleared = ms(t);
    w.mnuShowPassword_Click();  // shown passwords are searched too
    std::vector<double> withPasswords = typeText(QStringLiteral("pw-77"));
    all.insert(all.end(), withPasswords.begin(), withPasswords.end());
    std::printf("%8d %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %s\n", count, ready, first,
                median(typed), median(widened), median(words), cleared, median(withPasswords), most(all),
                shownAfterTyping == 0 || w.listModel()->rowCount() == 0 ? "(filtered out everything)" : "");
    return 0;
}

// Selects the rows of these records, in one step.
void selectRecords(frm_Main &w, const std::vector<int> &numbers) {
    QItemSelection selection;
    for (int n : numbers) {
        const int row = w.rowOfRecord(n);
        selection.select(w.listModel()->index(row, 0), w.listModel()->index(row, ColumnCount - 1));
    }
    w.list()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

int benchRecords(int count, const QString &folder) {
    QTemporaryDir dir(folder + QStringLiteral("/vcbench-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("records.qlt"));
    if (!WriteBenchKeyFile(path, count)) return 1;
    {
        // On disk before anything is timed, so that the first flush of a save
        // does not also flush the generated file.
        File generated;
        if (!generated.open(path, File::ReadOnly) || !generated.sync()) return 1;
    }
    frm_Main w;
    w.InitSet();
    if (!openInWindow(w, path)) return 1;
    int refills = 0;
    QObject::connect(w.listModel(), &QAbstractItemModel::modelReset, [&] { ++refills; });
    bool ok = true;

    // Saving from the editor: the store's append or rewrite (with its flush)
    // and the row; the dialog's own building is not timed.
    const int saves = 20;
    frm_NewPwd adder(w, &w, frm_NewPwd::Mode::Add);
    adder.findChild<QComboBox *>(QStringLiteral("cmbName"))->setEditText(QStringLiteral("新记录 added"));
    adder.findChild<QLineEdit *>(QStringLiteral("txtPwd"))->setText(QStringLiteral("pw-added-密码"));
    const double add = medianMs(saves, [&] { ok = adder.SaveNewRecord() && ok; });
    w.selectOnlyRow(w.rowCount() / 2);
    frm_NewPwd editor(w, &w, frm_NewPwd::Mode::Edit);
    auto *account = editor.findChild<QLineEdit *>(QStringLiteral("txtAccount"));
    int edits = 0;
    const double edit = medianMs(saves, [&] {
        account->setText(QStringLiteral("edited %1").arg(++edits));
        ok = editor.SaveEditedRecord() && ok;
    });
    const int saveRefills = refills;
    ok = ok && w.rowCount() == count + saves;

    // The copy text of every row ("&1 所有" with every row selected).
    w.mnuSelect_Click(0);
    QString text;
    const double format = medianMs(3, [&] { text = w.FormatListText(26, false); });
    const double copyAll = medianMs(3, [&] { w.mnuCopyType_Click(0); });
    ok = ok && text.count(u'\n') == w.rowCount() + 1;

    // Deleting scattered records: one pass over the file, then the rows.
    const int setSize = std::min(1000, count / 10);
    std::vector<int> numbers;
    const int total = w.rowCount();
    for (int i = 0; i < setSize; ++i)
        numbers.push_back(1 + static_cast<int>(std::int64_t(i) * total / setSize));
    const double cp = cpMs(path, false);
    const double cpSync = cpMs(path, true);
    selectRecords(w, numbers);
    SetMessageHook([](const ShownMessage &m) {
        if (m.text != QStringLiteral("确认删除?")) std::fprintf(stderr, "%s\n", qPrintable(m.text));
        return QMessageBox::Yes;
    });
    const double del = medianMs(1, [&] { w.mnuDelPwd_Click(); });
    SetMessageHook(nullptr);
    ok = ok && w.rowCount() == total - setSize && RecordCount(path) == total - setSize;
    // The rows' part alone, on the list as it is now (the file is not touched).
    selectRecords(w, numbers);
    const double rows = medianMs(1, [&] { w.removeRecordRows(w.selectedRecordNumbers()); });

    std::printf("%8d %8.2f %8.2f %8.1f %8.1f %6d %9.1f %8.1f %6.2f %8.1f %6.2f %8.1f %7d\n", count, add, edit,
                format, copyAll, setSize, del, cp, del / cp, cpSync, del / cpSync, rows, saveRefills);
    if (!ok) {
        std::fprintf(stderr, "an operation failed\n");
        return 1;
    }
    return 0;
}

// Locking a window that shows the file (its rows, key and cover) and unlocking
// it (from the password's Return to the rows, sort and current row back),
// beside opening the file afresh.
int benchLock(int count) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lock.qlt"));
    if (!WriteBenchKeyFile(path, count)) return 1;
    frm_Main w;
    w.InitSet();
    QElapsedTimer t;
    if (!openInWindow(w, path, &t)) return 1;
    paint(w);
    const double openMs = ms(t);
    w.setCurrentRow(count / 2);
    t.restart();
    w.mnuLock_Click();
    paint(w);
    const double lockMs = ms(t);
    const bool locked = w.isLocked() && w.listModel()->rowCount() == 0;
    QTimer answer;
    answer.setInterval(1);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            answer.stop();
            d->findChild<QLineEdit *>(QStringLiteral("txtPwd"))->setText(BenchPassword);
            t.restart();
            d->findChild<QPushButton *>(QStringLiteral("cmdOk"))->click();
        }
    });
    answer.start();
    const bool unlocked = w.cmdUnlock_Click();
    paint(w);
    const double unlockMs = ms(t);
    const bool whole = locked && unlocked && w.listModel()->rowCount() == count && w.currentRow() >= 0;
    std::printf("%8d %10.1f %10.1f %10.1f %s\n", count, lockMs, unlockMs, openMs, whole ? "" : "(failed)");
    return 0;
}

// The memory the process holds (resident), in MiB.
double ResidentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

// Opening a key file of count records against cat of it (the median of five
// runs' ratios); the memory held once it is open; a sort on a column after the
// first (median of three, with the repaint); a search for a text no record
// holds (the median of five after the first, which may make what later ones
// keep).
int benchFloor(int count, const QString &folder) {
    QTemporaryDir dir(folder + QStringLiteral("/vcbench-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("floor.qlt"));
    if (!WriteBenchKeyFile(path, count)) return 1;
    SetMessageHook([](const ShownMessage &) { return QMessageBox::Ok; });

    frm_Main w;
    w.InitSet();
    // Each open right after cat of the file, the ratio taken run by run: a
    // machine whose speed drifts moves both alike.
    std::vector<double> cats, opens, ratios;
    double rss = 0;
    for (int run = 0; run < 5; ++run) {
        if (run > 0) w.mnuCloseKey_Click();
        cats.push_back(catMs(path));
        QElapsedTimer t;
        if (!openInWindow(w, path, &t) || w.listModel()->rowCount() != count) return 1;
        paint(w);
        opens.push_back(ms(t));
        ratios.push_back(opens.back() / cats.back());
        if (run == 0) rss = ResidentMiB();
    }
    const double cat = Median(cats), open = Median(opens), ratio = Median(ratios);

    w.mnuSortKey_Click(SortEntryOf(Column::Title));
    paint(w);
    std::vector<double> sorts;
    for (int run = 0; run < 3; ++run) {
        w.mnuSortKey_Click(SortByRecordNumberEntry);
        paint(w);
        QElapsedTimer t;
        t.start();
        w.mnuSortKey_Click(SortEntryOf(Column::Title));
        paint(w);
        sorts.push_back(ms(t));
    }
    std::sort(sorts.begin(), sorts.end());

    w.mnuFind_Click();
    auto *find = w.findChild<QDialog *>(QStringLiteral("frm_Find"));
    if (!find) return 1;
    find->findChild<QLineEdit *>(QStringLiteral("txtFind"))->setText(QStringLiteral("no such text"));
    QPushButton *press = find->findChild<QPushButton *>(QStringLiteral("cmdFind"));
    press->click();
    std::vector<double> finds;
    for (int i = 0; i < 5; ++i) {
        w.ClearSelectedItem();
        QElapsedTimer t;
        t.start();
        press->click();
        finds.push_back(ms(t));
    }
    std::sort(finds.begin(), finds.end());
    std::printf("%8d %9.1f %9.1f %7.2f %9.1f %9.1f %9.1f\n", count, cat, open, ratio, rss, sorts[1],
                finds[2]);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("VELLUMCASK_PROGRAM_DIR", settings.path().toLocal8Bit());
    QApplication app(argc, argv);
    LoadSettings(QSizeF(19200, 14400), nullptr);
    if (argc >= 3 && std::strcmp(argv[1], "list") == 0) return benchList(std::atoi(argv[2]));
    if (argc >= 4 && std::strcmp(argv[1], "open") == 0)
        return benchOpen(std::atoi(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc >= 3 && std::strcmp(argv[1], "import") == 0) return benchImport(std::atoi(argv[2]));
    if (argc >= 3 && std::strcmp(argv[1], "find") == 0) return benchFind(std::atoi(argv[2]));
    if (argc >= 3 && std::strcmp(argv[1], "lock") == 0) return benchLock(std::atoi(argv[2]));
    if (argc >= 3 && std::strcmp(argv[1], "filter") == 0) return benchFilter(std::atoi(argv[2]));
    if (argc >= 3 && std::strcmp(argv[1], "records") == 0)
        return benchRecords(std::atoi(argv[2]),
                            argc >= 4 ? QString::fromLocal8Bit(argv[3]) : QDir::tempPath());
    if (argc >= 3 && std::strcmp(argv[1], "floor") == 0)
        return benchFloor(std::atoi(argv[2]), argc >= 4 ? QString::fromLocal8Bit(argv[3]) : QDir::tempPath());
    std::fprintf(
        stderr,
        "usage: window_bench list N | open N CLI | import N | find N | filter N | lock N | records N [FOLDER]"
        " | floor N [FOLDER]\n");
    return 64;
}
