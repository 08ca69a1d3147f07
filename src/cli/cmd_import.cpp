// The import command: appends the records of a CSV text file.

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/report.h"
#include "cli/transaction.h"
#include "core/csv.h"
#include "core/peercsv.h"
#include "core/storemessages.h"
#include "store/keyfile.h"

#include <QByteArray>
#include <QStringList>
#include <cstddef>
#include <cstdio>
#include <optional>

namespace vc::cli {

namespace {

const char *const kHelp =
    "Usage: vellumcask-cli import FILE IN.csv [--dates] [--from FORMAT]\n"
    "Appends the records of a CSV text file as export writes it (code page\n"
    "936, or UTF-8 when the file begins with a byte-order mark). Lines end in\n"
    "CR LF, or in LF in a file without any CR LF. The first line is the\n"
    "header and is skipped; lines of fewer than eight fields are passed over\n"
    "and counted on standard error with the first line numbers. The records\n"
    "get the current time as their created and modified times, or with\n"
    "--dates the times in the file. A character that code page 936 cannot\n"
    "hold (or a byte that is no character) becomes \"?\" and is counted on\n"
    "standard error; in a password it stops the import (exit status 7), as\n"
    "does a line of more than eight fields, and a file whose lines of data\n"
    "hold no whole record; the records before the line that stopped it stay.\n"
    "All records go in under one lock and are flushed to disk once.\n"
    "The text is read a megabyte at a time: the memory needed stays at a few\n"
    "megabytes beyond the longest record, whatever the file's size.\n"
    "Reads the key password first when the file has one; prints the number\n"
    "of records imported.\n"
    "The CSV exports of KeePassXC, Chrome, Firefox and Bitwarden are\n"
    "recognised by their header line and read by their own rules (UTF-8,\n"
    "RFC 4180 quoting, LF or CR LF), with their times where they have them;\n"
    "the format recognised is named on standard error. --from FORMAT reads\n"
    "the file as FORMAT whatever its header: own, keepassxc, keepassxc9,\n"
    "chrome, firefox or bitwarden. Fields longer than a record holds are cut\n"
    "and counted on standard error.\n";

int cmdImport(const QStringList &raw) {
    const Args a = Args::parse(raw, {QStringLiteral("--from")}, {QStringLiteral("--dates")});
    const QString path = requireFile(a, 2, 2);
    std::optional<CsvFormat> forced;
    if (const std::optional<QString> from = a.value(QStringLiteral("--from"))) {
        forced = CsvFormatFromName(*from);
        if (!forced)
            throw UsageError{QStringLiteral("未知的格式：%1（可用：%2）").arg(*from, CsvFormatNames())};
    }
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
    CsvImportTally tally;
    const CsvFormat format = forced ? *forced : RecogniseCsvFile(csv);
    // Our own format is named only when asked for: its files import as they always have.
    if (format != CsvFormat::Own || forced) {
        const QByteArray line = CsvFormatRecognisedText(format).toUtf8() + '\n';
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    }
    const int result = ImportCsvAs(csv, format, a.has(QStringLiteral("--dates")), sink, {}, &failure, &tally);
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
        if (sink.appended() > 0) message += MsgImportKeptBefore.arg(sink.appended());
        return report(ExitFailure, message);
    }
    std::fwrite(done.constData(), 1, static_cast<std::size_t>(done.size()), stdout);
    // What was passed over or changed on the way, on standard error: the
    // lines passed over with the first few of their numbers.
    if (tally.skippedLines > 0) {
        QStringList numbers;
        for (qint64 line : tally.firstSkippedLines) numbers << QString::number(line);
        if (tally.skippedLines > static_cast<qint64>(numbers.size())) numbers << QStringLiteral("…");
        warn(QStringLiteral("另有%1行不是完整的记录，未导入。(第%2行)")
                 .arg(tally.skippedLines)
                 .arg(numbers.join(QStringLiteral(", "))));
    }
    if (tally.replacedCharacters > 0)
        warn(QStringLiteral("%1个记录中的%2个字符无法保存，已替换为“?”。")
                 .arg(tally.recordsWithReplacements)
                 .arg(tally.replacedCharacters));
    if (tally.cutFields > 0) warn(QStringLiteral("%1个字段超过长度，已截断。").arg(tally.cutFields));
    return ExitCodeFor(flushed.code());
}

}  // namespace

const Command ImportCommand{"import", kHelp, cmdImport};

}  // namespace vc::cli
