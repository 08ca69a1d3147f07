// Times the record list and opening a key file in the window, offscreen.
//   window_bench list N      fill, first paint, sorts (the title sort also in the
//                            model alone), masking, column widths
//   window_bench open N CLI  opening an N-record file with a password in the
//                            window, beside vellumcask-cli list of the same file,
//                            and the heap the open list keeps per record
//   window_bench import N    importing N records from CSV text through the
//                            import dialog, beside cp of the key file it made,
//                            and how often the windows repainted meanwhile
//   window_bench find N      a search through the find dialog over N rows that
//                            finds nothing

#include "benchdata.h"
#include "dialogs/csv.h"
#include "keyfiles/messages.h"
#include "keyfiles/session.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"
#include "shell/settings.h"

#include <malloc.h>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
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
    t.restart();
    w.mnuSortKey_Click(2);
    paint(w);
    const double sortTitle = ms(t);
    t.restart();
    w.mnuSortKey_Click(0);
    paint(w);
    const double sortNumber = ms(t);
    // The title sort in the model alone: the sort keys and the reordering,
    // without the view's repaint.
    t.restart();
    w.listModel()->sortByColumn(0, Qt::AscendingOrder);
    const double sortTitleModel = ms(t);
    w.mnuSortKey_Click(0);
    t.restart();
    w.mnuShowPassword_Click();
    paint(w);
    const double toggle = ms(t);
    t.restart();
    w.mnuAutoColumn_Click();
    paint(w);
    const double autoColumns = ms(t);
    std::printf("%8d %8.1f %8.1f %9.1f %11.1f %9.1f %9.1f %9.1f\n", count, fill, firstPaint, sortTitle,
                sortTitleModel, sortNumber, toggle, autoColumns);
    return 0;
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
    ReadKeyFile(path, counting, key);
    const double readMs = ms(t);

    frm_Main w;
    w.InitSet();
    QTimer answer;
    answer.setInterval(1);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            answer.stop();
            d->findChild<QLineEdit *>(QStringLiteral("txtPwd"))->setText(BenchPassword);
            t.restart();  // from the password's Return
            d->findChild<QPushButton *>(QStringLiteral("cmdOk"))->click();
        }
    });
    answer.start();
    const std::size_t heapBefore = HeapInUse();
    const bool opened = w.ShellOpenKeyFile(path);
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

// One cp of a file to a new name (the copy removed after each), median of five.
double cpMs(const QString &from, const QString &to) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        QFile::remove(to);
        QElapsedTimer t;
        t.start();
        QProcess::execute(QStringLiteral("cp"), {from, to});
        times.push_back(ms(t));
    }
    QFile::remove(to);
    std::sort(times.begin(), times.end());
    return times[2];
}

int benchImport(int count) {
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("import.csv"));
    const QString path = dir.filePath(QStringLiteral("import.qlt"));
    {
        QFile out(csv);
        if (!out.open(QIODevice::WriteOnly)) return 1;
        CsvWriter writer(out.handle());
        CsvFields fields;
        bool ok = writer.writeHeader();
        for (int i = 1; i <= count && ok; ++i) {
            RecordCsvFields(BenchRecord(i), fields);
            ok = writer.writeRecord(fields);
        }
        if (!ok || !writer.flush() || CreateKeyFile(path) != StoreOk) return 1;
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
    const double cp = cpMs(path, dir.filePath(QStringLiteral("copy.qlt")));
    std::printf("%8d %10.1f %8.1f %6.2f %8zu %10.1f %8.1f %s\n", count, importMs, cp, importMs / cp, paints,
                paints / (importMs / 1000), longestGap,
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
    std::fprintf(stderr, "usage: window_bench list N | open N CLI | import N | find N\n");
    return 64;
}
