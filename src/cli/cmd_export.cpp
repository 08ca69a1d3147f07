// The export command: the records as CSV text, to a file or standard output.

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/prompt.h"
#include "cli/report.h"
#include "core/csv.h"
#include "core/storemessages.h"
#include "platform/fileio.h"
#include "platform/outputfile.h"
#include "platform/secretmemory.h"
#include "store/keyfile.h"

#include <sys/mman.h>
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
    "Usage: vellumcask-cli export FILE OUT.csv [--utf8]\n"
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
    "spreadsheets and import read it as it is.\n";

// The records as CSV text as they are read. Nothing that may wait is written
// while the key file is held, so that writers are never kept out by a slow
// reader: a file is written as a new file beside it, which takes its place at
// the end (OutputFile); standard output, unless it is a regular file, gets the
// text after the key file is let go, gathered meanwhile in memory of its own
// (a pipe whose reader waits, a terminal).
class ExportHost : public PromptHost {
public:
    ExportHost(const QString &out, CsvEncoding encoding) : out_(out), encoding_(encoding) {}
    bool readsTextsOnly() const override { return true; }
    ~ExportHost() override {
        if (staged_ >= 0) ::close(staged_);
    }

    // The output is made once the password is proved; a wrong password leaves
    // everything as it was.
    void beginRecords() override {
        int fd = STDOUT_FILENO;
        if (out_ != u"-") {
            if (!file_.create(out_)) return;
            fd = file_.fd();
        } else if (struct stat st; ::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) {
            // Without memory files (an old kernel) the text goes out as it is made.
            staged_ = ::memfd_create("vellumcask-export", MFD_CLOEXEC);
            if (staged_ >= 0) fd = staged_;
        }
        writer_.emplace(fd, encoding_);
        ok_ = writer_->writeHeader();
    }
    void addRecord(int, const PasswordRecord &r) override {
        if (!ok_) return;
        ok_ = writer_->writeRecord(r);
    }
    // Once the key file is let go: puts the file in place or writes the text
    // out; false (the system's error kept) when any of it failed. A file that
    // fails is dropped, and one that was there stays as it was.
    bool finish() {
        ok_ = ok_ && writer_->flush();
        if (out_ != u"-") {
            if (!ok_) file_.discard();
            return ok_ && file_.commit();
        }
        return ok_ && (staged_ < 0 || writeStaged());
    }

private:
    bool writeStaged() {
        if (::lseek(staged_, 0, SEEK_SET) != 0) {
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

    QString out_;
    CsvEncoding encoding_;
    OutputFile file_;
    int staged_ = -1;
    bool ok_ = false;
    std::optional<CsvWriter> writer_;
};

int cmdExport(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {QStringLiteral("--utf8")});
    const QString path = requireFile(a, 2, 2);
    const QString out = a.positional[1] == u"-" ? a.positional[1] : absolutePath(a.positional[1]);
    if (out != u"-") {
        const FileIdentity outFile = PathIdentity(out);
        if (outFile.valid() && outFile == PathIdentity(path))
            return report(ExitFailure, MsgExportOverKeyFile);
        // Refused before the password is asked for: a FIFO would keep the
        // command waiting, and a device or a folder is no file to write.
        const OutputTarget kind = ExamineOutputTarget(out);
        if (kind == OutputTarget::Folder || kind == OutputTarget::NotRegularFile) {
            g_path = out;
            if (kind == OutputTarget::Folder) return report(ExitFailure, MsgIsFolder);
            return report(ExitFailure,
                          MsgNotRegularFile + QStringLiteral("要写到标准输出，请用 - 作为文件名。"));
        }
    }
    ExportHost host(out, a.has(QStringLiteral("--utf8")) ? CsvEncoding::Utf8 : CsvEncoding::Ansi);
    QString key;
    const StoreResult rc = ReadKeyFile(path, host, key);
    if (!rc.ok()) return reportPromptResult(rc, host);
    if (!host.finish()) {
        g_path = out == u"-" ? QString() : out;
        return report(ExitFailure, MsgExportFailed + LastSystemErrorText());
    }
    return 0;
}

}  // namespace

const Command ExportCommand{"export", kHelp, cmdExport};

}  // namespace vc::cli
