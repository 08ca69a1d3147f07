// The import command: appends the records of a CSV text file.

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/lang.h"
#include "cli/prompt.h"
#include "cli/report.h"
#include "cli/transaction.h"
#include "core/csv.h"
#include "core/peercsv.h"
#include "core/storemessages.h"
#include "platform/fileio.h"
#include "platform/secretmemory.h"
#include "store/keyfile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

namespace vc::cli {

namespace {

const char *const kHelp =
    "Usage: vellumcask-cli import FILE IN.csv [--dates|-d] [--from|-f FORMAT]\n"
    "Appends the records of a CSV text file as export writes it (code page\n"
    "936, or UTF-8 when the file begins with a byte-order mark). Lines end in\n"
    "CR LF, or in LF in a file without any CR LF, or in CR in a file with\n"
    "neither. The first line is the\n"
    "header and is skipped; lines of fewer than eight fields are passed over\n"
    "and counted on standard error with the first line numbers. The records\n"
    "get the current time as their created and modified times, or with\n"
    "--dates the times in the file. A character that code page 936 cannot\n"
    "hold (or a byte that is no character) becomes \"?\" and is counted on\n"
    "standard error; in a password it stops the import (exit status 7), as\n"
    "does a line of more than eight fields, a NUL character in a record, and\n"
    "a file whose lines of data hold no whole record; the records before the\n"
    "line that stopped it stay. Fields longer than a record holds are cut and\n"
    "counted on standard error with the line of the first record that had one.\n"
    "All records go in under one lock and are flushed to disk once. When the\n"
    "key file refuses a record part way (full, a failed write), nothing is\n"
    "printed on standard output; standard error says why and how many records\n"
    "went in before.\n"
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
    "and counted on standard error.\n"
    "IN.csv - reads the text from standard input, to its end; when the file\n"
    "has a key password, its line comes first and the text follows it.\n"
    "Short forms: -d for --dates, -f for --from.\n";

const char *const kHelpZh =
    "用法：vellumcask-cli import 文件 输入.csv [--dates|-d] [--from|-f 格式]\n"
    "追加一个CSV文本文件中的记录，格式为 export 所写的（代码页936，或以字节顺序标\n"
    "记开头时为UTF-8）。行以 CR LF 结束，不含 CR LF 的文件中以 LF 结束，两者都不\n"
    "含的文件中以 CR "
    "结束。第一行是标题行，被跳过；少于八个字段的行被跳过，并在标准错误上给出数目和最前面的行号。\n"
    "记录的创建和修改时间为当前时间，加 --dates 时为文件中的时间。代码页936不能容\n"
    "纳的字符（或不是字符的字节）变为“?”并在标准错误上计数；密码中出现这样的字符\n"
    "会停止导入（退出状态7），多于八个字段的行、含有空字符 (NUL) 的记录、数据行中\n"
    "没有一个完整记录的文件也会停止导入；停止之前的记录保留。超过记录长度的字段被\n"
    "截断，并在标准错误上给出数目和第一个这样的记录所在的行。\n"
    "所有记录在一次加锁中写入，最后一次写入磁盘。钥匙文件中途拒绝记录时（已满、写\n"
    "入失败），标准输出上什么也不显示，标准错误上说明原因和此前已导入的记录数。\n"
    "文本每次读一兆字节：除最长的记录外只需几兆字节内存，不论文件多大。\n"
    "文件有钥匙密码时先读取它；显示导入的记录数。\n"
    "KeePassXC、Chrome、Firefox 和 Bitwarden 导出的CSV按其标题行识别，按它们自己\n"
    "的规则读取（UTF-8，RFC 4180 引号，LF 或 CR LF），有时间的用其时间；识别出的\n"
    "格式显示在标准错误上。--from 格式：不论标题行如何，按该格式读取：own、\n"
    "keepassxc、keepassxc9、chrome、firefox 或 bitwarden。超过记录长度的字段被截\n"
    "断，并在标准错误上计数。\n"
    "输入.csv 为 - 时从标准输入读取文本，直到输入结束；文件有钥匙密码时，密码行\n"
    "在前，文本在其后。\n";

// Standard input kept in a file of memory, for the import to read by its name.
class StagedInput {
public:
    StagedInput() = default;
    ~StagedInput() {
        if (fd_ < 0) return;
        // The pages hold passwords in clear: emptied before they are let go.
        if (::ftruncate(fd_, 0) != 0) {
            // closed all the same
        }
        ::close(fd_);
    }
    StagedInput(const StagedInput &) = delete;
    StagedInput &operator=(const StagedInput &) = delete;
    bool read() {
        fd_ = ::memfd_create("vellumcask-import", MFD_CLOEXEC);
        if (fd_ < 0) {
            SetLastSystemError(errno);
            return false;
        }
        return g_input.copyRestTo(fd_);
    }
    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(fd_); }

private:
    int fd_ = -1;
};

// How many lines the text has (its records are no more): room in the key file
// is reserved for that many in one step. It is read through once, a piece at
// a time, and the piece wiped (it holds passwords in clear); 0 when it cannot
// be read.
std::int64_t LinesOf(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return 0;  // no copy of its own
    std::int64_t lines = 1;
    char piece[64 * 1024];
    for (qint64 n; (n = file.read(piece, sizeof piece)) > 0;)
        for (const char *at = piece, *end = piece + n;
             (at = static_cast<const char *>(std::memchr(at, '\n', static_cast<std::size_t>(end - at))));
             ++at)
            ++lines;
    WipeMemory(piece, sizeof piece);
    return lines;
}

int cmdImport(const QStringList &raw) {
    const Args a = Args::parse(raw, {QStringLiteral("--from")}, {QStringLiteral("--dates")});
    const QString path = requireFile(a, 2, 2);
    std::optional<CsvFormat> forced;
    if (const std::optional<QString> from = a.value(QStringLiteral("--from"))) {
        forced = CsvFormatFromName(*from);
        if (!forced)
            throw UsageError{Tr("未知的格式：%1（可用：%2）", "unknown format: %1 (known: %2)")
                                 .arg(*from, CsvFormatNames())};
    }
    const bool fromInput = a.positional[1] == u"-";
    QString csv = fromInput ? QString() : absolutePath(a.positional[1]);
    // The text file is looked at before the key password is asked for.
    if (!fromInput && !FileExists(csv)) {
        g_path = csv;
        return report(ExitNotFound, Say(MsgImportFileMissing, en::MsgImportFileMissing));
    }
    Transaction t;
    if (const int status = t.begin(path)) return status;
    // Standard input: the text follows the key password's line, to the end of
    // the input. It is kept in a file of memory, which the import reads as it
    // reads any file.
    StagedInput staged;
    if (fromInput) {
        if (!staged.read())
            return reportFailure(Say(MsgImportFailed, en::MsgImportFailed), LastSystemError());
        csv = staged.path();
    }
    CsvKeyFileSink sink(t.target());
    sink.expectRecords(LinesOf(csv));
    CsvImportFailure failure;
    CsvImportTally tally;
    const CsvFormat format = forced ? *forced : RecogniseCsvFile(csv);
    // Our own format is named only when asked for: its files import as they always have.
    if (format != CsvFormat::Own || forced) {
        const QByteArray line = CsvFormatRecognisedText(format, Language()).toUtf8() + '\n';
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    }
    const int result = ImportCsvAs(csv, format, a.has(QStringLiteral("--dates")), sink, {}, &failure, &tally);
    const QString reason = CsvImportFailureText(failure, Language());
    const StoreResult flushed = sink.finish();
    if (!flushed.made())
        return reportFailure(Say(MsgImportFailed, en::MsgImportFailed),
                             flushed.systemError());  // nothing was kept
    if (flushed == StoreCode::NotFlushed) warn(Say(MsgNotFlushed, en::MsgNotFlushed));
    if (const StoreResult stopped = sink.stoppedBy(); !stopped.ok()) {
        // The import did not finish: nothing on standard output, and the error
        // says why it stopped and how many records went in before.
        const QString kept = sink.appended() > 0
                                 ? Say(MsgImportKeptBefore, en::MsgImportKeptBefore).arg(sink.appended())
                                 : QString();
        return reportWriteResult(stopped, Say(MsgImportNotFound, en::MsgImportNotFound), kept);
    }
    if (result == CsvImportFailed) {
        g_path = fromInput ? QString() : csv;
        // English sentences are parted by a space, Chinese ones are not.
        const QString gap = English() ? QStringLiteral(" ") : QString();
        QString message = Say(MsgImportFailed, en::MsgImportFailed);
        if (!reason.isEmpty()) message += gap + reason;
        if (sink.appended() > 0)
            message += gap + Say(MsgImportKeptBefore, en::MsgImportKeptBefore).arg(sink.appended());
        return report(ExitFailure, message);
    }
    const QByteArray done = Say(MsgImportDone, en::MsgImportDone).arg(sink.appended()).toUtf8() + '\n';
    std::fwrite(done.constData(), 1, static_cast<std::size_t>(done.size()), stdout);
    // What was passed over or changed on the way, on standard error: the
    // lines passed over with the first few of their numbers.
    if (tally.skippedLines > 0) {
        QStringList numbers;
        for (qint64 line : tally.firstSkippedLines) numbers << QString::number(line);
        if (tally.skippedLines > static_cast<qint64>(numbers.size())) numbers << QStringLiteral("…");
        warn(Tr("另有%1行不是完整的记录，未导入。(第%2行)",
                "%1 more lines were not whole records and were not imported (lines %2).")
                 .arg(tally.skippedLines)
                 .arg(numbers.join(QStringLiteral(", "))));
    }
    if (tally.replacedCharacters > 0)
        warn(Tr("%1个记录中的%2个字符无法保存，已替换为“?”。",
                "%2 characters in %1 records could not be saved and were replaced by \"?\".")
                 .arg(tally.recordsWithReplacements)
                 .arg(tally.replacedCharacters));
    if (tally.cutFields > 0) warn(CsvCutFieldsText(tally, Language()));
    return ExitCodeFor(flushed.code());
}

}  // namespace

const Command ImportCommand{"import", {kHelpZh, kHelp}, cmdImport};

}  // namespace vc::cli
