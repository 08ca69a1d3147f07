// Times the command-line tool on a generated key file of N records with a
// password, whole processes each, beside the system's own tools on the same
// files in the same run: list --json against cat of the key file, export against
// cp of the key file, import against cp of the key file it made.
// Usage: cli_bench CLI [RECORDS] [FOLDER]   (default 100000 records, the temporary folder)

#include "benchdata.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace vc;
using namespace vc::bench;

namespace {

// One process: the program, its arguments, its standard input; standard
// output goes to /dev/null. Returns the time in milliseconds, -1 on a failure.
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
double MedianMs(int runs, Prepare prepare, Work work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        times.push_back(work());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double MedianMs(int runs, const QString &program, const QStringList &args, const QByteArray &input = {}) {
    return MedianMs(
        runs, [] {}, [&] { return RunMs(program, args, input); });
}

// One cp of a file to a new name (the copy removed before each), median of five.
double CpMs(const QString &from, const QString &to) {
    return MedianMs(
        5, [&] { QFile::remove(to); },
        [&] {
            return RunMs(QStringLiteral("cp"), {from, to});
        });
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: cli_bench CLI [RECORDS] [FOLDER]\n");
        return 64;
    }
    const QString cli = QString::fromLocal8Bit(argv[1]);
    const int count = argc > 2 ? std::atoi(argv[2]) : 100000;
    QTemporaryDir temp(argc > 3 ? QString::fromLocal8Bit(argv[3]) + QStringLiteral("/vcbench-XXXXXX")
                                : QDir::tempPath() + QStringLiteral("/vcbench-XXXXXX"));
    const QString keyFile = temp.filePath(QStringLiteral("bench.qlt"));
    const QString csv = temp.filePath(QStringLiteral("bench.csv"));
    const QString imported = temp.filePath(QStringLiteral("imported.qlt"));
    const QString copy = temp.filePath(QStringLiteral("copy.qlt"));
    if (count < 1 || !WriteBenchKeyFile(keyFile, count)) {
        std::fprintf(stderr, "cannot generate %d records\n", count);
        return 1;
    }
    const QByteArray password = (BenchPassword + u'\n').toUtf8();
    const QString cp = QStringLiteral("cp"), cat = QStringLiteral("cat"), sync = QStringLiteral("sync");
    RunMs(sync, {keyFile});

    // Reading: list --json against cat.
    const double catMs = MedianMs(3, cat, {keyFile});
    const double listMs = MedianMs(3, cli, {"list", keyFile, "--json", "--show-passwords"}, password);

    // Export against cp of the key file.
    const double cpMs = CpMs(keyFile, copy);
    const double exportMs = MedianMs(3, cli, {"export", keyFile, csv}, password);
    const double exportOutMs = MedianMs(3, cli, {"export", keyFile, "-"}, password);

    // Import into an empty key file with a password, against cp of the file it
    // made (and cp with a flush, since the import flushes what it wrote).
    auto freshKeyFile = [&] {
        QFile::remove(imported);
        RunMs(cli, {"create", imported});
        RunMs(cli, {"passwd", imported}, password + password);
        RunMs(sync, {imported});
    };
    const double importMs = MedianMs(3, freshKeyFile, [&] {
        return RunMs(cli, {"import", imported, csv}, password);
    });
    const double cpImportedMs = CpMs(imported, copy);
    const double cpSyncMs = MedianMs(
        3, [&] { QFile::remove(copy); },
        [&] {
            QElapsedTimer t;
            t.start();
            RunMs(cp, {imported, copy});
            RunMs(sync, {copy});
            return static_cast<double>(t.nsecsElapsed()) / 1e6;
        });

    std::printf("records                                   %10d\n", count);
    std::printf("key file                                  %10.1f MB\n",
                static_cast<double>(QFileInfo(keyFile).size()) / 1048576.0);
    std::printf("CSV file                                  %10.1f MB\n",
                static_cast<double>(QFileInfo(csv).size()) / 1048576.0);
    std::printf("cat of the key file                       %10.1f ms\n", catMs);
    std::printf("list --json --show-passwords              %10.1f ms  %5.2f x cat\n", listMs, listMs / catMs);
    std::printf("cp of the key file                        %10.1f ms\n", cpMs);
    std::printf("export to a file                          %10.1f ms  %5.2f x cp\n", exportMs,
                exportMs / cpMs);
    std::printf("export to standard output                 %10.1f ms  %5.2f x cp\n", exportOutMs,
                exportOutMs / cpMs);
    std::printf("import into an empty key file             %10.1f ms\n", importMs);
    std::printf("cp of the key file it made                %10.1f ms  import %5.2f x cp\n", cpImportedMs,
                importMs / cpImportedMs);
    std::printf("cp of it and sync of the copy             %10.1f ms  import %5.2f x cp+sync\n", cpSyncMs,
                importMs / cpSyncMs);
    // The peer's export of a database of as many entries is a comparison to make
    // where keepassxc-cli is installed; this benchmark does not run it.
    std::printf("keepassxc-cli export -f csv               %10s     (%s)\n", "skipped",
                QStandardPaths::findExecutable(QStringLiteral("keepassxc-cli")).isEmpty()
                    ? "keepassxc-cli is not installed"
                    : "not run by this benchmark");
    return 0;
}
