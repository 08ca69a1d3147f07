// One line of the command-line tool against the floor for a key file of N
// records, whole processes each: list, list --json --show-passwords and export
// (to a file and to standard output) against cat of the key file; import
// against cp of the key file it made with a flush of the copy (the import
// flushes once); and the time beyond cat that listing an empty key file takes.
// Usage: floor_bench CLI RECORDS [FOLDER]   (bench/run_floor.sh prints the table)
//        floor_bench make RECORDS FILE       (the key file alone)

#include "benchdata.h"
#include "core/csv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace vc;
using namespace vc::bench;

namespace {

// One process with this standard input, its output to /dev/null; milliseconds,
// -1 on a failure.
double RunMs(const QString &program, const QStringList &args, const QByteArray &input = {}) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "failed: %s %s\n", qPrintable(program), qPrintable(args.join(u' ')));
        return -1;
    }
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// The median of runs, each after prepare (untimed).
template <typename Prepare, typename Work>
double Median(int runs, Prepare prepare, Work work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        times.push_back(work());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // floor_bench make RECORDS FILE: only the key file (password "bench-密码"),
    // for profiling one command by hand.
    if (argc == 4 && QByteArrayView(argv[1]) == "make")
        return WriteBenchKeyFile(QString::fromLocal8Bit(argv[3]), std::atoi(argv[2])) ? 0 : 1;
    if (argc < 3) {
        std::fprintf(stderr, "usage: floor_bench CLI RECORDS [FOLDER]\n");
        return 64;
    }
    const QString cli = QString::fromLocal8Bit(argv[1]);
    const int count = std::atoi(argv[2]);
    QTemporaryDir temp((argc > 3 ? QString::fromLocal8Bit(argv[3]) : QDir::tempPath()) +
                       QStringLiteral("/vcbench-XXXXXX"));
    const QString keyFile = temp.filePath(QStringLiteral("floor.qlt"));
    const QString empty = temp.filePath(QStringLiteral("empty.qlt"));
    const QString csv = temp.filePath(QStringLiteral("floor.csv"));
    const QString imported = temp.filePath(QStringLiteral("imported.qlt"));
    const QString copy = temp.filePath(QStringLiteral("copy.qlt"));
    if (count < 1 || !WriteBenchKeyFile(keyFile, count) || CreateKeyFile(empty) != StoreCode::Ok) {
        std::fprintf(stderr, "cannot generate %d records\n", count);
        return 1;
    }
    const QString cat = QStringLiteral("cat"), cp = QStringLiteral("cp"), sync = QStringLiteral("sync");
    const QByteArray password = (BenchPassword + u'\n').toUtf8();
    const int runs = count >= 100000 ? 3 : 7;
    auto median = [&](const QString &program, const QStringList &args, const QByteArray &input = {}) {
        return Median(
            runs, [] {}, [&] { return RunMs(program, args, input); });
    };
    RunMs(sync, {keyFile});

    const double catMs = median(cat, {keyFile});
    const double listMs = median(cli, {QStringLiteral("list"), keyFile}, password);
    const double jsonMs =
        median(cli, {QStringLiteral("list"), keyFile, "--json", "--show-passwords"}, password);
    const double exportMs = median(cli, {QStringLiteral("export"), keyFile, csv}, password);
    const double exportOutMs = median(cli, {QStringLiteral("export"), keyFile, "-"}, password);
    // An empty key file (no password): what the tool costs beyond reading it.
    const double emptyMs = median(cli, {QStringLiteral("list"), empty}) - median(cat, {empty});

    // Import into an empty key file with a password, against cp of the file it
    // made and a flush of the copy.
    auto freshKeyFile = [&] {
        QFile::remove(imported);
        RunMs(cli, {QStringLiteral("create"), imported});
        RunMs(cli, {QStringLiteral("passwd"), imported}, password + password);
        RunMs(sync, {imported});
    };
    const double importMs = Median(std::min(runs, 3), freshKeyFile, [&] {
        return RunMs(cli, {QStringLiteral("import"), imported, csv}, password);
    });
    const double cpSyncMs = Median(
        std::min(runs, 3), [&] { QFile::remove(copy); },
        [&] {
            QElapsedTimer t;
            t.start();
            RunMs(cp, {imported, copy});
            RunMs(sync, {copy});
            return static_cast<double>(t.nsecsElapsed()) / 1e6;
        });

    std::printf("%8d %8.1f %8.1f %6.2f %6.2f %6.2f %6.2f %8.1f %6.2f %7.1f\n", count,
                static_cast<double>(QFileInfo(keyFile).size()) / 1048576.0, catMs, listMs / catMs,
                jsonMs / catMs, exportMs / catMs, exportOutMs / catMs, cpSyncMs, importMs / cpSyncMs,
                emptyMs);
    return 0;
}
