// Times the CSV writer and reader and the find scan on N generated records and
// prints them beside the time cp takes for the CSV file and for a key file of the
// same records. Usage: csv_bench [RECORDS] [FOLDER]   (default 100000)

#include "benchdata.h"
#include "core/csv.h"
#include "core/findscan.h"
#include "core/text.h"

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace vc;
using namespace vc::bench;

namespace {

double cpMs(const QString &from, const QString &to) {
    const QByteArray command = "cp '" + QFile::encodeName(from) + "' '" + QFile::encodeName(to) + "'";
    return medianMs(3, [&] {
        if (std::system(command.constData()) != 0) std::fprintf(stderr, "cp failed\n");
    });
}

// The rows as the list holds them: the texts of each record, the password kept in
// its stored form.
struct Row {
    CsvFields texts;  // the password field holds the stored form
};

std::vector<Row> makeRows(int count) {
    std::vector<Row> rows(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const PasswordRecord r = BenchRecord(i + 1);
        rows[static_cast<std::size_t>(i)].texts = {
            GetField(r.Title),   GetField(r.Account), GetField(r.Password),      GetField(r.URL),
            GetTypeName(r.Type), GetField(r.Notes),   FileTimeToText(r.Created), FileTimeToText(r.Modified)};
    }
    return rows;
}

class RowsSource : public CsvExportSource {
public:
    explicit RowsSource(const std::vector<Row> &rows) : rows_(rows) {}
    int rowCount() const override { return static_cast<int>(rows_.size()); }
    bool isRowSelected(int) const override { return true; }
    void rowFields(int row, CsvFields &fields) const override {
        fields = rows_[static_cast<std::size_t>(row)].texts;
        fields[2] = SubstitutePassword(fields[2], false);
    }

private:
    const std::vector<Row> &rows_;
};

class NoSink : public CsvImportSink {
public:
    long records = 0;
    StoreResult addRecord(const CsvImportedRecord &imported) override {
        records += imported.record.Type >= 0;
        return {};
    }
};

// The find scan's view of the list with passwords masked. With maskOnTheFly the
// mask is worked out for every cell read, as the list model does when it draws;
// otherwise it is read from a prepared text.
class ListRows : public FindRows {
public:
    ListRows(const std::vector<Row> &rows, bool maskOnTheFly) : rows_(rows), onTheFly_(maskOnTheFly) {
        if (!onTheFly_)
            for (const Row &r : rows_) masks_.push_back(QString(AnsiLen(r.texts[2]), u'*'));
    }
    int rowCount() const override { return static_cast<int>(rows_.size()); }
    int columnCount() const override { return CsvFieldCount; }
    QString cellText(int row, int column) const override {
        const Row &r = rows_[static_cast<std::size_t>(row)];
        if (column != 2) return r.texts[static_cast<std::size_t>(column)];
        return onTheFly_ ? QString(AnsiLen(r.texts[2]), u'*') : masks_[static_cast<std::size_t>(row)];
    }

private:
    const std::vector<Row> &rows_;
    bool onTheFly_;
    std::vector<QString> masks_;
};

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir temp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/vcbench-XXXXXX")
                                : QDir::tempPath() + QStringLiteral("/vcbench-XXXXXX"));
    const QString csv = temp.filePath(QStringLiteral("bench.csv"));
    const QString keyFile = temp.filePath(QStringLiteral("bench.qlt"));
    if (count < 1 || !WriteBenchKeyFile(keyFile, count)) {
        std::fprintf(stderr, "cannot generate %d records\n", count);
        return 1;
    }
    const std::vector<Row> rows = makeRows(count);
    bool ok = true;

    const RowsSource source(rows);
    const double exportMs = medianMs(3, [&] { ok = ok && ExportCsv(csv, source, true, [](int) {}); });
    // Records written one by one, as the command-line tool
    // exports while the key file is read (a thousand records over and over).
    std::vector<PasswordRecord> sample;
    for (int i = 1; i <= 1000; ++i) sample.push_back(BenchRecord(i));
    const QString streamed = temp.filePath(QStringLiteral("streamed.csv"));
    const double streamMs = medianMs(3, [&] {
        const int fd = ::open(QFile::encodeName(streamed).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        CsvWriter writer(fd);
        ok = ok && writer.writeHeader();
        for (int i = 0; i < count && ok; ++i)
            ok = writer.writeRecord(sample[static_cast<std::size_t>(i % 1000)]);
        ok = ok && writer.flush() && ::close(fd) == 0;
    });
    const double cpCsv = cpMs(csv, csv + QStringLiteral(".copy"));
    const double cpKey = cpMs(keyFile, keyFile + QStringLiteral(".copy"));

    QFile file(csv);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    long records = 0;
    const double parseDates = medianMs(3, [&] {
        NoSink sink;
        ok = ok && ImportCsvBytes(bytes, true, sink, [](int) {}) == count;
        records = sink.records;
    });
    const double parseNow = medianMs(3, [&] {
        NoSink sink;
        ok = ok && ImportCsvBytes(bytes, false, sink, [](int) {}) == count;
    });

    const QString absent = QStringLiteral("no such text");
    auto findMs = [&](const FindRows &list, bool matchCase) {
        return medianMs(5, [&] {
            int start = 0;
            ok = ok && FindNextRow(list, 1, start, absent, matchCase, FindDirection::Down).foundRow == 0;
        });
    };
    const ListRows prepared(rows, false), onTheFly(rows, true);
    const double findCase = findMs(prepared, true);
    const double findNoCase = findMs(prepared, false);
    const double findOnTheFly = findMs(onTheFly, false);

    std::printf("records                          %10d\n", count);
    std::printf("CSV file                         %10.1f MB\n",
                static_cast<double>(bytes.size()) / 1048576.0);
    std::printf("export to CSV                    %10.1f ms\n", exportMs);
    std::printf("records to CSV, one by one       %10.1f ms\n", streamMs);
    std::printf("cp of the CSV file               %10.1f ms\n", cpCsv);
    std::printf("cp of the key file (%.0f MB)     %10.1f ms\n",
                static_cast<double>(QFileInfo(keyFile).size()) / 1048576.0, cpKey);
    std::printf("parse and build, dates from file %10.1f ms  (%ld records)\n", parseDates, records);
    std::printf("parse and build, dates now       %10.1f ms\n", parseNow);
    std::printf("find, nothing found, match case  %10.2f ms\n", findCase);
    std::printf("find, nothing found, any case    %10.2f ms\n", findNoCase);
    std::printf("  the same, mask made per cell   %10.2f ms\n", findOnTheFly);
    if (!ok) {
        std::fprintf(stderr, "an operation failed\n");
        return 1;
    }
    return 0;
}
