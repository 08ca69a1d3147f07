#include "platform/outputfile.h"

#include "platform/fileio.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace vc {
namespace {

constexpr char kTempPrefix[] = ".vcexport-";

QByteArray temporaryName() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[10];
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // No randomness yet (early boot): a name from the process and a counter;
        // a name that is taken is only tried again.
        static unsigned counter = 0;
        unsigned long value = static_cast<unsigned long>(::getpid()) * 7919u + counter++;
        for (unsigned char &c : random) {
            c = static_cast<unsigned char>(value);
            value = value * 6364136223846793005ul + 1442695040888963407ul;
        }
    }
    QByteArray name(kTempPrefix);
    for (unsigned char c : random) name += letters[c % (sizeof letters - 1)];
    return name;
}

// The path of the file a symbolic link names, as the system resolves it (so
// that links it does not trust in shared folders stay refused); empty with
// errno set when it names nothing or may not be followed.
QByteArray followLink(const QByteArray &path, struct stat &st) {
    const int link = ::open(path.constData(), O_PATH | O_CLOEXEC);
    if (link < 0) return {};
    QByteArray real;
    if (::fstat(link, &st) == 0) {
        char buffer[PATH_MAX];
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(link);
        const ssize_t n = ::readlink(self.constData(), buffer, sizeof buffer);
        if (n > 0 && n < static_cast<ssize_t>(sizeof buffer) && buffer[0] == '/') {
            real = QByteArray(buffer, n);
        } else if (char *resolved = ::realpath(path.constData(), nullptr)) {
            // No /proc: the library resolves it the same way.
            real = resolved;
            std::free(resolved);
        } else {
            real = path;
        }
    }
    const int error = errno;
    ::close(link);
    errno = error;
    return real;
}

}  // namespace

OutputTarget ExamineOutputTarget(const QString &path) {
    struct stat st;
    if (::stat(NativePath(path).constData(), &st) != 0) return OutputTarget::Other;
    if (S_ISREG(st.st_mode)) return OutputTarget::RegularFile;
    if (S_ISDIR(st.st_mode)) return OutputTarget::Folder;
    return OutputTarget::NotRegularFile;
}

bool OutputFile::fail(int error) {
    discard();
    SetLastSystemError(error);
    return false;
}

void OutputFile::discard() {
    if (!tempName_.isEmpty() && folderFd_ >= 0) ::unlinkat(folderFd_, tempName_.constData(), 0);
    tempName_.clear();
    if (fd_ >= 0) ::close(fd_);
    if (folderFd_ >= 0) ::close(folderFd_);
    fd_ = folderFd_ = -1;
    name_.clear();
    targetExisted_ = false;
}

bool OutputFile::create(const QString &target) {
    discard();
    QByteArray path = NativePath(target);
    struct stat st;
    if (::lstat(path.constData(), &st) == 0) {
        targetExisted_ = true;
        if (S_ISLNK(st.st_mode)) {
            const QByteArray real = followLink(path, st);
            if (!real.isEmpty())
                path = real;
            else if (errno == ENOENT)
                targetExisted_ = false;  // a link to nothing: the new file takes its place
            else
                return fail(errno);
        }
        if (targetExisted_ && S_ISDIR(st.st_mode)) return fail(EISDIR);
        if (targetExisted_ && !S_ISREG(st.st_mode)) return fail(EPERM);
    } else if (errno != ENOENT) {
        return fail(errno);
    }

    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    name_ = path.mid(slash + 1);
    if (name_.isEmpty() || name_ == "." || name_ == "..") return fail(EISDIR);
    folderFd_ = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) return fail(errno);

    if (allowUnnamed_) {
        fd_ = ::openat(folderFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        // Older kernels and some file systems have no unnamed files; then a named one.
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT && errno != EINVAL)
            return fail(errno);
    }
    for (int attempt = 0; fd_ < 0; ++attempt) {
        const QByteArray name = temporaryName();
        fd_ =
            ::openat(folderFd_, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            tempName_ = name;
        else if (errno != EEXIST || attempt >= 100)
            return fail(errno);
    }
    // Exactly the owner's: the umask may have taken away more, never less.
    if (::fchmod(fd_, 0600) != 0) return fail(errno);
    return true;
}

bool OutputFile::linkAs(const QByteArray &name) {
    // Linking an unnamed file through /proc needs no special rights; without
    // /proc the direct way works for those who have them.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
    if (::linkat(AT_FDCWD, self.constData(), folderFd_, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    return errno == ENOENT && ::linkat(fd_, "", folderFd_, name.constData(), AT_EMPTY_PATH) == 0;
}

bool OutputFile::commit() {
    if (fd_ < 0) return fail(EBADF);
    if (::fsync(fd_) != 0) return fail(errno);
    if (tempName_.isEmpty()) {
        // A new name takes the file at once; one that was taken meanwhile, or a
        // file to replace, is replaced by a rename from a temporary name.
        if (!targetExisted_ && linkAs(name_)) {
            ::fsync(folderFd_);
            discard();
            return true;
        }
        if (!targetExisted_ && errno != EEXIST) return fail(errno);
        for (int attempt = 0; tempName_.isEmpty(); ++attempt) {
            const QByteArray name = temporaryName();
            if (linkAs(name))
                tempName_ = name;
            else if (errno != EEXIST || attempt >= 100)
                return fail(errno);
        }
    }
    if (::renameat(folderFd_, tempName_.constData(), folderFd_, name_.constData()) != 0) return fail(errno);
    tempName_.clear();
    // Makes the new name durable; some file systems refuse to sync folders, and
    // the file is in place either way.
    ::fsync(folderFd_);
    discard();
    return true;
}

}  // namespace vc
