// One line of the command-line tool against the floor for a key file of N
// records, whole processes each: list, list --json --show-passwords and export
// (to a file and to standard output) against cat of the key file; import
// against cp of the key file it made with a flush of the copy (the import
// flushes once); and the processor time beyond cat's that listing an empty key
// file takes.
// Usage: floor_bench CLI RECORDS [FOLDER]   (bench/run_floor.sh prints the table)
//        floor_bench make RECORDS FILE       (the key file alone)

#include "benchdata.h"
#include "core/csv.h"

#include <sys/resource.h>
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

// The processor time (user and system) of the children reaped so far, in ms.
double ChildrenCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// One process with this standard input, its output to /dev/null; milliseconds
// of wall clock, and its processor time to cpuMs when asked. A failed run ends
// the benchmark.
double RunMs(const QString &program, const QStringList &args, const QByteArray &input = {},
             double *cpuMs = nullptr) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double cpuBefore = ChildrenCpuMs();
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        // No figure is better than one made up of a failed run.
        std::fprintf(stderr, "failed: %s %s\n", qPrintable(program), qPrintable(args.join(u' ')));
        std::exit(1);
    }
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (cpuMs) *cpuMs = ChildrenCpuMs() - cpuBefore;
    return ms;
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
    const int runs = count >= 100000 ? 5 : 7;
    RunMs(sync, {keyFile});

    // The commands take turns with cat, round after round, and each figure is
    // the median of its rounds' ratios to that round's cat: a machine whose
    // speed drifts (cat of the same file ranges over nearly twice its time on
    // a shared one) moves both sides of a ratio alike.
    const QString listCmd = QStringLiteral("list"), exportCmd = QStringLiteral("export");
    const std::vector<std::pair<QStringList, QByteArray>> commands = {
        {{listCmd, keyFile}, password},
        {{listCmd, keyFile, "--json", "--show-passwords"}, password},
        {{exportCmd, keyFile, csv}, password},
        {{exportCmd, keyFile, "-"}, password},
    };
    std::vector<std::vector<double>> ratios(commands.size());
    std::vector<double> catTimes;
    for (int r = 0; r < runs; ++r) {
        const double catMs = RunMs(cat, {keyFile});
        catTimes.push_back(catMs);
        for (std::size_t c = 0; c < commands.size(); ++c)
            ratios[c].push_back(RunMs(cli, commands[c].first, commands[c].second) / catMs);
    }
    // An empty key file (no password): the tool's processor time beyond cat's.
    std::vector<double> emptyBeyond;
    for (int r = 0; r < 15; ++r) {
        double catCpu = 0, cliCpu = 0;
        RunMs(cat, {empty}, {}, &catCpu);
        RunMs(cli, {listCmd, empty}, {}, &cliCpu);
        emptyBeyond.push_back(cliCpu - catCpu);
    }
    const double catMs = Median(catTimes);
    const double emptyMs = Median(emptyBeyond);

    // Import into an empty key file with a password, against cp of the file it
    // made and a flush of the copy.
    auto freshKeyFile = [&] {
        QFile::remove(imported);
        RunMs(cli, {QStringLiteral("create"), imported});
        RunMs(cli, {QStringLiteral("passwd"), imported}, password + password);
        RunMs(sync, {imported});
    };
    // Each round imports into a fresh file, then copies what it made and
    // flushes the copy.
    std::vector<double> importRatios, cpSyncTimes;
    for (int r = 0; r < std::min(runs, 3); ++r) {
        freshKeyFile();
        const double importMs = RunMs(cli, {QStringLiteral("import"), imported, csv}, password);
        QFile::remove(copy);
        QElapsedTimer t;
        t.start();
        RunMs(cp, {imported, copy});
        RunMs(sync, {copy});
        const double cpSyncMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        cpSyncTimes.push_back(cpSyncMs);
        importRatios.push_back(importMs / cpSyncMs);
    }

    std::printf("%8d %8.1f %8.1f %6.2f %6.2f %6.2f %6.2f %8.1f %6.2f %7.1f\n", count,
                static_cast<double>(QFileInfo(keyFile).size()) / 1048576.0, catMs, Median(ratios[0]),
                Median(ratios[1]), Median(ratios[2]), Median(ratios[3]), Median(cpSyncTimes),
                Median(importRatios), emptyMs);
    return 0;
}
