/*
 * Gets the key password for opening a key file, either from the first line of the password file or
 * from standard input, and reads other secrets such as a new password and its confirmation. When
 * askPassword refuses an answer, it reports why itself and marks the host as refused with an exit
 * status. reportPromptResult then returns that status instead of reporting the store's Cancelled
 * result again. Secret buffers and strings are wiped once their contents have been copied out.
 */
#include "cli/prompt.h"

#include "cli/args.h"
#include "cli/lang.h"
#include "cli/report.h"
#include "core/keypassword.h"
#include "core/storemessages.h"
#include "platform/errortext.h"
#include "platform/fileio.h"
#include "platform/secretmemory.h"
#include "store/crypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <vector>

namespace vc::cli {

Input g_input;

namespace {

// The first line of the password file (without its line end), or nullopt after
// saying why the file is not used. Only the file's owner may read or write it,
// and it must be the user's own: a password that others can read or change is
// no secret.
std::optional<QString> readPasswordFile() {
    const QString &name = g_keyPasswordFile;
    // Reports why, with the file name in place of %1; the lambda returns std::nullopt_t, which
    // each return refuse(...) turns into the empty optional.
    auto refuse = [&name](const QString &why) {
        report(ExitFailure, why.arg(name));
        return std::nullopt;
    };
    // O_NOCTTY keeps a terminal named as the file from becoming the controlling terminal;
    // O_CLOEXEC keeps the descriptor out of programs the tool starts.
    const int fd = ::open(NativePath(name).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        const QString system = English() ? SystemErrorTextEnglish(error) : SystemErrorText(error);
        report(ExitFailure,
               Tr("无法读取密码文件 %1：%2", "The password file %1 cannot be read: %2").arg(name, system));
        return std::nullopt;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // fstat looks at the descriptor already opened, so the checks apply to what is then read; a
    // FIFO is accepted as well as a regular file.
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)))
        return refuse(Tr("密码文件 %1 不是普通文件。", "The password file %1 is not a regular file."));
    if (st.st_uid != ::geteuid())
        return refuse(Tr("密码文件 %1 不属于当前用户，不使用它。",
                         "The password file %1 does not belong to you; it is not used."));
    // Any group or other permission bit refuses the file: mode 0640 fails on the group read bit,
    // while mode 0600 passes.
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return refuse(
            Tr("其他用户可以读取或修改密码文件 %1，不使用它；请只让所有者读写它"
               "（chmod 600）。",
               "Other users may read or change the password file %1; it is not used. Let only "
               "its owner read and write it (chmod 600)."));
    // The first line: a key password is under 256 bytes, so a longer line is
    // refused by the check all the same.
    std::vector<char, SecretAllocator<char>> buffer(1024);
    std::size_t length = 0;
    // Stops at a full buffer, at the end of the file, or after a read that brought a line end.
    while (length < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + length, buffer.size() - length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            WipeMemory(buffer.data(), buffer.size());
            const QString system = English() ? SystemErrorTextEnglish(error) : SystemErrorText(error);
            report(
                ExitFailure,
                Tr("无法读取密码文件 %1：%2", "The password file %1 cannot be read: %2").arg(name, system));
            return std::nullopt;
        }
        if (n == 0) break;
        // Taken before length grows, so only this read's bytes are searched; earlier reads held no
        // line end.
        const auto end = buffer.begin() + static_cast<std::ptrdiff_t>(length);
        length += static_cast<std::size_t>(n);
        if (std::find(end, buffer.begin() + static_cast<std::ptrdiff_t>(length), '\n') !=
            buffer.begin() + static_cast<std::ptrdiff_t>(length))
            break;
    }
    // Index of the first line end, or length when there is none: for a b c CR LF it is 4, and the
    // CR check below makes it 3.
    std::size_t line = static_cast<std::size_t>(
        std::find(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length), '\n') -
        buffer.begin());
    if (line > 0 && buffer[line - 1] == '\r') --line;
    QString text = QString::fromUtf8(buffer.data(), static_cast<qsizetype>(line));
    WipeMemory(buffer.data(), buffer.size());
    return text;
}

}  // namespace

// With a password file there is no second try. A line that fails the check is reported here and
// gives ExitCancelled; a file readPasswordFile could not use was reported there and gives
// ExitFailure.
bool PromptHost::askPassword(const QString &, QString &password) {
    if (!g_keyPasswordFile.isEmpty()) {
        // Asked once: the file gives the same answer again.
        std::optional<QString> given = readPasswordFile();
        QString message;
        if (given) message = check_ ? CheckTypedKeyPassword(*given, Language()) : QString();
        if (given && message.isEmpty()) {
            password = *given;
            WipeString(*given);
            return true;
        }
        if (given) {
            WipeString(*given);
            report(ExitCancelled, message);
        }
        refused_ = true;
        refusalStatus_ = given ? ExitCancelled : ExitFailure;
        return false;
    }
    // End of input returns false with refused_ unset, so reportPromptResult reports that no
    // password was given. A refused line asks again only when the input is interactive.
    for (;;) {
        std::optional<QString> typed = g_input.readSecret(prompt_);
        if (!typed) return false;
        const QString message = check_ ? CheckTypedKeyPassword(*typed, Language()) : QString();
        if (message.isEmpty()) {
            password = *typed;
            WipeString(*typed);
            return true;
        }
        WipeString(*typed);
        report(ExitCancelled, message);
        if (!g_input.interactive()) {
            refused_ = true;
            return false;
        }
    }
}

void PromptHost::cutOffTail(std::int64_t bytes) {
    warn(Tr("钥匙文件末尾有一段不完整的数据 (%1字节)，已被忽略；用 'vellumcask-cli repair' "
            "截去它之后才能修改该文件。",
            "The key file ends in an incomplete piece of data (%1 bytes), which was passed over; the file "
            "cannot be changed until 'vellumcask-cli repair' cuts it off.")
             .arg(bytes));
}

// A refusing prompt has already reported, so only its status is returned; every other result,
// including Cancelled from end of input, goes to reportOpenResult.
int reportPromptResult(StoreResult rc, const PromptHost &host) {
    if (rc == StoreCode::Cancelled && host.refused()) return host.refusalStatus();  // already said why
    return reportOpenResult(rc);
}

std::optional<QString> readNewPassword(bool sealed, int &status) {
    // ExitCancelled covers the paths where readRequiredSecret has reported missing input; only a
    // refused password changes it.
    status = ExitCancelled;
    std::optional<QString> next =
        readRequiredSecret(Tr("新密码: ", "New password: "), Tr("新密码", "new password"));
    if (!next) return std::nullopt;
    std::optional<QString> again =
        readRequiredSecret(Tr("确认: ", "Confirm: "), Tr("新密码的确认", "confirmation of the new password"));
    if (!again) {
        WipeString(*next);
        return std::nullopt;
    }
    const KeyPasswordCheck check = CheckNewKeyPassword(EmptyPasswordDigest, {}, *next, *again, Language());
    WipeString(*again);
    QString refusal = check.ok() ? QString() : check.message;
    // The sealed rule is tried only after CheckNewKeyPassword passed, so that check's own refusal
    // is reported first.
    if (refusal.isEmpty() && sealed && next->isEmpty())
        refusal = Say(MsgSealedNeedsPassword, en::MsgSealedNeedsPassword);
    if (!refusal.isEmpty()) {
        WipeString(*next);
        status = report(ExitFailure, refusal);
        return std::nullopt;
    }
    return next;
}

std::optional<QString> readRequiredSecret(const QString &prompt, const QString &what) {
    std::optional<QString> secret = g_input.readSecret(prompt);
    if (!secret)
        report(ExitCancelled, Tr("没有输入%1，操作已取消。", "No %1 was given; nothing was done.").arg(what));
    return secret;
}

}  // namespace vc::cli
