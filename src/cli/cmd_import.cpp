// The import command: appends the records of a CSV text file.

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/report.h"
#include "cli/transaction.h"
#include "core/csv.h"
#include "core/storemessages.h"
#include "store/keyfile.h"

#include <QByteArray>
#include <QStringList>
#include <cstddef>
#include <cstdio>

namespace vc::cli {

namespace {

const char *const kHelp =
    "Usage: vellumcask-cli import FILE IN.csv [--dates]\n"
    "Appends the records of a CSV text file as export writes it (code page\n"
    "936, or UTF-8 when the file begins with a byte-order mark). The first\n"
    "line is the header and is skipped; lines of fewer than eight fields are\n"
    "passed over. The records get the current time as their created and\n"
    "modified times, or with --dates the times in the file. A line of more\n"
    "than eight fields stops the import (exit status 7); the records before\n"
    "it stay. All records go in under one lock and are flushed to disk once.\n"
    "The text is read a megabyte at a time: the memory needed stays at a few\n"
    "megabytes beyond the longest record, whatever the file's size.\n"
    "Reads the key password first when the file has one; prints the number\n"
    "of records imported.\n";

int cmdImport(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {QStringLiteral("--dates")});
    const QString path = requireFile(a, 2, 2);
    const QString csv = absolutePath(a.positional[1]);
    // The text file is looked at before the key password is asked for.
    if (!FileExists(csv)) {
        g_path = csv;
        return report(ExitNotFound, MsgImportFileMissing);
    }
    Transaction t;
    if (const int status = t.begin(path)) return status;
    CsvKeyFileSink sink(t.target());
    CsvImportFailure failure;
    const int result = ImportCsv(csv, a.has(QStringLiteral("--dates")), sink, {}, &failure);
    const QString reason = CsvImportFailureText(failure);
    const StoreResult flushed = sink.finish();
    if (!flushed.made()) return reportFailure(MsgImportFailed, flushed.systemError());  // nothing was kept
    if (flushed == StoreCode::NotFlushed) warn(MsgNotFlushed);
    const QByteArray done = MsgImportDone.arg(sink.appended()).toUtf8() + '\n';
    if (const StoreResult stopped = sink.stoppedBy(); !stopped.ok()) {
        // The records before it stay; say how many, then why the rest did not.
        if (sink.appended() > 0)
            std::fwrite(done.constData(), 1, static_cast<std::size_t>(done.size()), stdout);
        return reportWriteResult(stopped, MsgImportNotFound);
    }
    if (result == CsvImportFailed) {
        g_path = csv;
        QString message = MsgImportFailed + reason;
        if (sink.appended() > 0) message += QStringLiteral("此前的%1个记录已导入。").arg(sink.appended());
        return report(ExitFailure, message);
    }
    std::fwrite(done.constData(), 1, static_cast<std::size_t>(done.size()), stdout);
    return ExitCodeFor(flushed.code());
}

}  // namespace

const Command ImportCommand{"import", kHelp, cmdImport};

}  // namespace vc::cli
