// The export command: the records as CSV text, to a file or standard output.

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/lang.h"
#include "cli/prompt.h"
#include "cli/report.h"
#include "core/csv.h"
#include "core/peercsv.h"
#include "core/storemessages.h"
#include "platform/errortext.h"
#include "platform/fileio.h"
#include "platform/outputfile.h"
#include "platform/secretmemory.h"
#include "store/keyfile.h"

#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QStringList>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <vector>

namespace vc::cli {

namespace {

const char *const kHelp =
    "Usage: vellumcask-cli export FILE OUT.csv [--utf8] [--format own|keepassxc]\n"
    "Writes every record, in file order, as CSV text: code page 936, CR LF\n"
    "line ends, a header line, then one line per record with the fields\n"
    "title, account, password (in clear), url, type name, notes, created and\n"
    "modified. The text goes to a new file beside OUT.csv, readable by its\n"
    "owner only, which takes OUT.csv's place in one step once it is whole: an\n"
    "export that fails or is stopped leaves an existing file as it was. A\n"
    "folder, a FIFO or a device is refused, and so is the key file itself.\n"
    "OUT.csv - writes to standard output; unless that is a file, the text is\n"
    "gathered in memory and written once the key file is let go. Reads the\n"
    "key password first when the file has one.\n"
    "--utf8 writes the same columns in UTF-8 with a byte-order mark instead:\n"
    "every character is kept, also those code page 936 cannot hold, and\n"
    "spreadsheets and import read it as it is.\n"
    "--format keepassxc writes KeePassXC's CSV columns (\"Group\",\"Title\",\n"
    "\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\",\n"
    "\"Created\") in UTF-8, every field quoted, LF line ends, for KeePassXC's CSV\n"
    "import: the type goes in Group (Root/type name), the times are UTC in ISO\n"
    "8601. import reads it back as it was. --format own is the default.\n";

const char *const kHelpZh =
    "用法：vellumcask-cli export 文件 输出.csv [--utf8] [--format own|keepassxc]\n"
    "按文件顺序把每个记录写成CSV文本：代码页936，CR LF 行尾，一个标题行，然后每个\n"
    "记录一行，字段依次为标题、账号、密码（明文）、网址、类型名、备注、创建时间和\n"
    "修改时间。文本先写到 输出.csv 旁边一个只有所有者能读的新文件中，完整后一步取\n"
    "代 输出.csv：失败或被中止的导出不改动原有文件。文件夹、FIFO 或设备被拒绝，钥\n"
    "匙文件本身也被拒绝。输出.csv 为 - 时写到标准输出；标准输出不是文件时，文本先\n"
    "存在内存中，放开钥匙文件后再写出。文件有钥匙密码时先读取它。\n"
    "--utf8：同样的列，改用带字节顺序标记的UTF-8：每个字符都保留，包括代码页936\n"
    "不能容纳的，电子表格和 import 都能原样读取。\n"
    "--format keepassxc：KeePassXC 的CSV列（\"Group\",\"Title\",\"Username\",\"Password\",\n"
    "\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\",\"Created\"），UTF-8，每个字段加引\n"
    "号，LF 行尾，供 KeePassXC 的CSV导入读取；类型写在 Group 中（Root/类型名），\n"
    "时间为 ISO 8601 的UTC时间。import 能把它原样读回。--format own 为默认格式。\n";

// The records as CSV text as they are read. Nothing that may wait is written
// while the key file is held, so that writers are never kept out by a slow
// reader: a file is written as a new file beside it, which takes its place at
// the end (OutputFile); standard output, unless it is a regular file, gets the
// text after the key file is let go, gathered meanwhile in memory of its own
// (a pipe whose reader waits, a terminal).
class ExportHost : public PromptHost {
public:
    // target: where the file goes, resolved before the prompt; null for
    // standard output.
    ExportHost(const OutputLocation *target, CsvEncoding encoding, bool keepassxc)
        : target_(target), encoding_(encoding), keepassxc_(keepassxc) {}
    bool readsTextsOnly() const override { return true; }
    ~ExportHost() override {
        if (staged_ >= 0) ::close(staged_);
    }

    // The output is made once the password is proved; a wrong password leaves
    // everything as it was.
    void beginRecords() override {
        int fd = STDOUT_FILENO;
        if (target_) {
            if (!file_.create(*target_)) return;
            fd = file_.fd();
        } else if (struct stat st; ::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) {
            // Without memory files (an old kernel) the text goes out as it is made.
            staged_ = ::memfd_create("vellumcask-export", MFD_CLOEXEC);
            if (staged_ >= 0) fd = staged_;
        }
        if (keepassxc_) {
            peer_.emplace(fd);
            ok_ = peer_->writeHeader();
            return;
        }
        writer_.emplace(fd, encoding_);
        ok_ = writer_->writeHeader();
    }
    void addRecord(int, const PasswordRecord &r) override {
        if (!ok_) return;
        ok_ = peer_ ? peer_->writeRecord(r) : writer_->writeRecord(r);
    }
    // Once the key file is let go: puts the file in place or writes the text
    // out; false (the system's error kept) when any of it failed. A file that
    // fails is dropped, and one that was there stays as it was, also when the
    // name no longer names it (nameChanged).
    bool finish() {
        ok_ = ok_ && (peer_ ? peer_->flush() : writer_->flush());
        if (target_) {
            if (!ok_) file_.discard();
            return ok_ && file_.commit();
        }
        return ok_ && (staged_ < 0 || writeStaged());
    }
    bool nameChanged() const { return file_.nameChanged(); }

private:
    bool writeStaged() {
        off_t from = 0;
        for (;;) {
            // Straight from the memory file to the output, through no buffer
            // of ours.
            const ssize_t n = ::sendfile(STDOUT_FILENO, staged_, &from, 1 << 30);
            if (n > 0) continue;
            if (n == 0) return true;
            if (errno == EINTR) continue;
            if (errno == EINVAL || errno == ENOSYS) break;  // an output sendfile cannot write to
            SetLastSystemError(errno);
            return false;
        }
        if (::lseek(staged_, from, SEEK_SET) != from) {
            SetLastSystemError(errno);
            return false;
        }
        std::vector<char, SecretAllocator<char>> buffer(1 << 20);
        for (;;) {
            const ssize_t n = ::read(staged_, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                SetLastSystemError(errno);
                return false;
            }
            if (n == 0) return true;
            if (!WriteAllTo(STDOUT_FILENO, buffer.data(), static_cast<std::size_t>(n))) return false;
        }
    }

    const OutputLocation *target_;
    CsvEncoding encoding_;
    OutputFile file_;
    int staged_ = -1;
    bool ok_ = false;
    bool keepassxc_;
    std::optional<CsvWriter> writer_;
    std::optional<KeePassXcCsvWriter> peer_;
};

// --format: false for our own CSV, true for KeePassXC's.
bool parseExportFormat(const std::optional<QString> &format) {
    if (!format || *format == u"own") return false;
    if (*format == u"keepassxc") return true;
    throw UsageError{
        Tr("未知的格式：%1（可用：own、keepassxc）", "unknown format: %1 (known: own, keepassxc)")
            .arg(*format)};
}

int cmdExport(const QStringList &raw) {
    const Args a = Args::parse(raw, {QStringLiteral("--format")}, {QStringLiteral("--utf8")});
    const QString path = requireFile(a, 2, 2);
    const bool keepassxc = parseExportFormat(a.value(QStringLiteral("--format")));
    const QString out = a.positional[1] == u"-" ? a.positional[1] : absolutePath(a.positional[1]);
    const QString toStandardOutput =
        Tr("要写到标准输出，请用 - 作为文件名。", " To write to standard output, name the file -.");
    // The output is resolved now, before the password is asked for, and the
    // file goes there whatever its path names after the prompt; a folder, a
    // FIFO (which would keep the command waiting) or a device is refused now.
    const auto exportFailed = [&] {
        g_path = out == u"-" ? QString() : out;
        return report(ExitFailure,
                      English()
                          ? (en::MsgExportFailed + u' ' + SystemErrorTextEnglish(LastSystemError())).trimmed()
                          : MsgExportFailed + LastSystemErrorText());
    };
    OutputLocation target;
    if (out != u"-") {
        if (!target.resolve(out)) {
            // A link root may not follow has its own words.
            if (LastSystemError() != UntrustedLinkError) return exportFailed();
            g_path = out;
            return reportFailure(Say(MsgExportFailed, en::MsgExportFailed), LastSystemError());
        }
        if (const int status = refuseOutputKind(target, toStandardOutput)) return status;
        g_path = path;
        if (target.found().valid() && target.found() == PathIdentity(path))
            return report(ExitFailure, Say(MsgExportOverKeyFile, en::MsgExportOverKeyFile));
    }
    ExportHost host(out != u"-" ? &target : nullptr,
                    a.has(QStringLiteral("--utf8")) ? CsvEncoding::Utf8 : CsvEncoding::Ansi, keepassxc);
    QString key;
    FileIdentity read;
    const StoreResult rc = ReadKeyFile(path, host, key, &read);
    if (!rc.ok()) return reportPromptResult(rc, host);
    if (out != u"-" && target.found().valid() && target.found() == read)
        return report(ExitFailure, Say(MsgExportOverKeyFile, en::MsgExportOverKeyFile));
    if (!host.finish()) {
        if (host.nameChanged()) return reportOutputChanged(target, toStandardOutput);
        return exportFailed();
    }
    return 0;
}

}  // namespace

const Command ExportCommand{"export", {kHelpZh, kHelp}, cmdExport};

}  // namespace vc::cli
