#include "platform/fileio.h"

#include "platform/errortext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vc {
namespace {
thread_local int g_lastSystemError = 0;

// Records errno of the call that just failed and passes the failure on.
bool fail() {
    SetLastSystemError(errno);
    return false;
}
}  // namespace

void ClearLastSystemError() { g_lastSystemError = 0; }
void SetLastSystemError(int errnum) { g_lastSystemError = errnum; }
int LastSystemError() { return g_lastSystemError; }

QString LastSystemErrorText() { return SystemErrorText(g_lastSystemError); }

QByteArray NativePath(const QString &path) { return QFile::encodeName(path); }

std::uint32_t GetFileAttributes(const QString &path) {
    struct stat st;
    if (::stat(NativePath(path).constData(), &st) != 0) {
        fail();
        return InvalidFileAttributes;
    }
    std::uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= FileAttributeDirectory;
    if (!(st.st_mode & S_IWUSR)) attributes |= FileAttributeReadOnly;
    return attributes ? attributes : FileAttributeNormal;
}

bool SetFileAttributes(const QString &path, std::uint32_t attributes) {
    const QByteArray native = NativePath(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0) return fail();
    mode_t mode = st.st_mode & 07777;
    if (attributes & FileAttributeReadOnly)
        mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    if (mode == (st.st_mode & 07777)) return true;
    if (::chmod(native.constData(), mode) != 0) return fail();
    return true;
}

File &File::operator=(File &&other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool File::open(const QString &path, Mode mode) {
    close();
    int flags = O_CLOEXEC;
    switch (mode) {
        case ReadOnly: flags |= O_RDONLY; break;
        case ReadWrite: flags |= O_RDWR; break;
        case ReadWriteCreate: flags |= O_RDWR | O_CREAT; break;
    }
    fd_ = ::open(NativePath(path).constData(), flags, 0600);
    if (fd_ < 0) return fail();
    struct stat st;
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        close();
        SetLastSystemError(EISDIR);
        return false;
    }
    return true;
}

bool File::createTempNextTo(const QString &path, QString &tempPath) {
    close();
    QByteArray pattern = NativePath(path) + ".tmp-XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);  // mode 0600
    if (fd_ < 0) return fail();
    tempPath = QFile::decodeName(pattern);
    return true;
}

void File::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool File::closeChecked() {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 || fail();
}

bool File::readAt(std::int64_t offset, void *data, std::size_t size) {
    auto *p = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = ::pread(fd_, p, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail();
        }
        if (n == 0) {
            SetLastSystemError(0);  // the file is shorter than expected
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

bool File::writeAt(std::int64_t offset, const void *data, std::size_t size) {
    const auto *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, p, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail();
        }
        if (n == 0) {
            SetLastSystemError(ENOSPC);
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

std::int64_t File::size() {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        fail();
        return -1;
    }
    return st.st_size;
}

bool File::truncate(std::int64_t length) { return ::ftruncate(fd_, length) == 0 || fail(); }

bool File::sync() { return ::fsync(fd_) == 0 || fail(); }

bool File::setMode(mode_t mode) { return ::fchmod(fd_, mode) == 0 || fail(); }

bool ReplaceFile(const QString &source, const QString &target) {
    if (::rename(NativePath(source).constData(), NativePath(target).constData()) != 0) return fail();
    // Make the rename itself durable: sync the folder that holds both names.
    const QByteArray folder = NativePath(QFileInfo(target).absolutePath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);  // best effort: some file systems refuse to sync folders
        ::close(dirFd);
    }
    return true;
}

void RemoveFile(const QString &path) { ::unlink(NativePath(path).constData()); }

int FileMode(const QString &path) {
    struct stat st;
    if (::stat(NativePath(path).constData(), &st) != 0) {
        fail();
        return -1;
    }
    return static_cast<int>(st.st_mode & 07777);
}

QString ResolvedPath(const QString &path) {
    char resolved[PATH_MAX];
    if (::realpath(NativePath(path).constData(), resolved) == nullptr) return path;
    return QFile::decodeName(resolved);
}

}  // namespace vc
