#include "platform/fileio.h"

#include "platform/errortext.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace vc {
namespace {
thread_local int g_lastSystemError = 0;
WriteCallHook g_writeCallHook;
// The link last refused by MayFollowLink; a store result may carry its error
// to another thread, so it is kept for the whole process.
std::mutex g_untrustedLinkMutex;
UntrustedLink g_untrustedLink;

// Records errno of the call that just failed and passes the failure on.
bool fail() {
    SetLastSystemError(errno);
    return false;
}

bool failWith(int errnum) {
    errno = errnum;
    return fail();
}

// Asks the hook about the next call; true when the call may run. A refused call
// looks to the caller exactly like the system refusing it.
template <typename NeedsSpace>
WriteFault faultFor(WriteCall call, NeedsSpace needsSpace, int pageBoundaries = 0, std::int64_t bytes = 0) {
    if (!g_writeCallHook) return {};
    return g_writeCallHook({call, needsSpace(), pageBoundaries, bytes});
}

bool allowed(WriteCall call, bool needsSpace) {
    const WriteFault fault = faultFor(call, [=] { return needsSpace; });
    return fault.error == 0 || failWith(fault.error);
}

// The length of the UTF-8 sequence at i, 0 when it is not one (overlong forms,
// surrogates and values past U+10FFFF included).
int utf8Length(const QByteArray &bytes, qsizetype i) {
    auto at = [&](qsizetype k) { return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u; };
    auto cont = [&](qsizetype k, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return at(k) >= lo && at(k) <= hi;
    };
    const unsigned b = at(i);
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return cont(i + 1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const unsigned lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
        return cont(i + 1, lo, hi) && cont(i + 2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const unsigned lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
        return cont(i + 1, lo, hi) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    return 0;
}

constexpr const char kTempPrefix[] = ".vctmp-";

// A large file being written is handed to the disk every 8 MB as it grows, so
// that the flush at its end has less left to wait for.
constexpr std::int64_t kWritebackStep = 8 << 20;

void startWritebackPast(int fd, std::int64_t from, std::int64_t to) {
    if (from / kWritebackStep != to / kWritebackStep) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

QByteArray folderOf(const QByteArray &path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return ".";
    if (slash == 0) return "/";
    return path.left(slash);
}

QByteArray tempPrefixFor(const FileIdentity &replacing) {
    return QByteArray(kTempPrefix) + QByteArray::number(static_cast<qulonglong>(replacing.inode), 16) + '-';
}

QByteArray randomSuffix() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof letters) - 2);
    QByteArray out(6, '\0');
    for (char &c : out) c = letters[pick(engine)];
    return out;
}

bool syncFolderFd(int folderFd) {
    // Makes a new name durable; some file systems cannot sync folders (EINVAL):
    // the name is there either way, so that counts as done.
    if (!allowed(WriteCall::Sync, false)) return false;
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail();
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    if (!ok) fail();
    ::close(fd);
    return ok;
}

// Kills the process as a signal would inside a write: the bytes up to the
// page-th page boundary inside the write are down, the rest not.
[[noreturn]] void tearAndKill(int fd, const char *data, std::size_t size, std::int64_t offset, int page) {
    std::int64_t end = offset + static_cast<std::int64_t>(size);
    const std::int64_t firstBoundary = (offset / FilePageSize + 1) * FilePageSize;
    const std::int64_t boundary = firstBoundary + (page - 1) * FilePageSize;
    if (boundary < end) end = boundary;
    for (std::int64_t at = offset; at < end;) {
        const ssize_t n = ::pwrite(fd, data + (at - offset), static_cast<std::size_t>(end - at), at);
        if (n <= 0) break;
        at += n;
    }
    ::kill(::getpid(), SIGKILL);
    ::_exit(137);
}

}  // namespace

void PrepareLargeBuffer(void *data, std::size_t size) {
    constexpr std::uintptr_t Page = 4096, LargePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t end = start + size;
    auto advise = [](std::uintptr_t from, std::uintptr_t to, int advice) {
        if (from < to) ::madvise(reinterpret_cast<void *>(from), to - from, advice);
    };
    // The advice applies to whole pages only: those that lie inside the buffer.
    advise((start + LargePage - 1) & ~(LargePage - 1), end & ~(LargePage - 1), MADV_HUGEPAGE);
    advise((start + Page - 1) & ~(Page - 1), end & ~(Page - 1), MADV_POPULATE_WRITE);
}

bool WriteAllTo(int fd, const void *data, std::size_t size) {
    const auto *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastSystemError(errno);
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void ClearLastSystemError() { g_lastSystemError = 0; }
void SetLastSystemError(int errnum) { g_lastSystemError = errnum; }
int LastSystemError() { return g_lastSystemError; }

QString LastSystemErrorText() { return SystemErrorText(g_lastSystemError); }

void SetWriteCallHook(WriteCallHook hook) { g_writeCallHook = std::move(hook); }

QString DecodeFileName(const QByteArray &native) {
    QString out;
    out.reserve(native.size());
    const qsizetype count = native.size();
    qsizetype i = 0;
    while (i < count) {
        qsizetype end = i;  // the longest run of valid UTF-8 from i
        while (end < count) {
            const int length = utf8Length(native, end);
            if (length == 0) break;
            end += length;
        }
        out += QString::fromUtf8(native.constData() + i, end - i);
        if (end < count) {
            out += QChar(char16_t(0xDC00 + static_cast<unsigned char>(native[end])));
            ++end;
        }
        i = end;
    }
    return out;
}

QByteArray NativePath(const QString &path) {
    QByteArray out;
    qsizetype from = 0;  // the text not yet converted
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t u = path[i].unicode();
        const bool escapedByte = u >= 0xDC80 && u <= 0xDCFF && !(i > 0 && path[i - 1].isHighSurrogate());
        if (!escapedByte) continue;
        out += QStringView(path).mid(from, i - from).toUtf8();
        out += static_cast<char>(u - 0xDC00);
        from = i + 1;
    }
    return out + QStringView(path).mid(from).toUtf8();
}

bool MayFollowLink(const QString &path) {
    const uid_t self = ::geteuid();
    if (self != 0) return true;
    struct stat st;
    const QByteArray native = NativePath(path);
    if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode) || st.st_uid == 0 || st.st_uid == self)
        return true;
    QString owner = QString::number(st.st_uid);
    struct passwd entry;
    struct passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(st.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        owner = DecodeFileName(found->pw_name);
    {
        const std::lock_guard<std::mutex> lock(g_untrustedLinkMutex);
        g_untrustedLink = {path, owner};
    }
    return failWith(UntrustedLinkError);
}

UntrustedLink LastUntrustedLink() {
    const std::lock_guard<std::mutex> lock(g_untrustedLinkMutex);
    return g_untrustedLink;
}

FileIdentity PathIdentity(const QString &path) {
    struct stat st;
    if (::stat(NativePath(path).constData(), &st) != 0) return {};
    return {st.st_dev, st.st_ino};
}

int PageBoundariesInside(std::int64_t offset, std::int64_t size) {
    if (size <= 0) return 0;
    const std::int64_t first = offset / FilePageSize + 1, last = (offset + size - 1) / FilePageSize;
    return static_cast<int>(std::max<std::int64_t>(0, last - first + 1));
}

// ---- FileLocation ----

FileLocation::FileLocation(FileLocation &&other) noexcept
    : folderFd_(std::exchange(other.folderFd_, -1)),
      folderPath_(std::move(other.folderPath_)),
      name_(std::move(other.name_)) {}

FileLocation &FileLocation::operator=(FileLocation &&other) noexcept {
    if (this != &other) {
        close();
        folderFd_ = std::exchange(other.folderFd_, -1);
        folderPath_ = std::move(other.folderPath_);
        name_ = std::move(other.name_);
    }
    return *this;
}

void FileLocation::close() {
    if (folderFd_ >= 0) ::close(folderFd_);
    folderFd_ = -1;
    folderPath_.clear();
    name_.clear();
}

bool FileLocation::duplicate(const FileLocation &other) {
    close();
    if (!other.isValid()) return failWith(EBADF);
    folderFd_ = ::fcntl(other.folderFd_, F_DUPFD_CLOEXEC, 0);
    if (folderFd_ < 0) return fail();
    folderPath_ = other.folderPath_;
    name_ = other.name_;
    return true;
}

bool FileLocation::resolve(const QString &path) {
    close();
    const QByteArray native = NativePath(path);
    if (native.isEmpty()) return failWith(ENOENT);
    if (!MayFollowLink(path)) return false;
    char resolved[PATH_MAX];
    QByteArray full;
    if (::realpath(native.constData(), resolved) != nullptr) {
        full = resolved;
    } else {
        // Nothing there yet: the real folder and the name as given.
        const QByteArray folder = folderOf(native);
        if (::realpath(folder.constData(), resolved) == nullptr) return fail();
        const QByteArray name = native.mid(native.lastIndexOf('/') + 1);
        if (name.isEmpty() || name == "." || name == "..") return failWith(EISDIR);
        full = QByteArray(resolved) + (qstrcmp(resolved, "/") == 0 ? "" : "/") + name;
    }
    const qsizetype slash = full.lastIndexOf('/');
    folderPath_ = slash == 0 ? QByteArray("/") : full.left(slash);
    name_ = full.mid(slash + 1);
    if (name_.isEmpty()) return failWith(EISDIR);
    folderFd_ = ::open(folderPath_.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) {
        fail();
        folderPath_.clear();
        name_.clear();
        return false;
    }
    return true;
}

QString FileLocation::path() const {
    if (!isValid()) return {};
    return DecodeFileName(folderPath_ == "/" ? "/" + name_ : folderPath_ + '/' + name_);
}

FileIdentity FileLocation::identity() const {
    struct stat st;
    if (folderFd_ < 0 || ::fstatat(folderFd_, name_.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISLNK(st.st_mode))
        return {};
    return {st.st_dev, st.st_ino};
}

FileIdentity FileLocation::entryIdentity() const {
    struct stat st;
    if (folderFd_ < 0 || ::fstatat(folderFd_, name_.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return {st.st_dev, st.st_ino};
}

std::uint32_t GetFileAttributes(const QString &path) {
    struct stat st;
    if (::stat(NativePath(path).constData(), &st) != 0) {
        fail();
        return InvalidFileAttributes;
    }
    std::uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FileAttributeDirectory;
    else if (!S_ISREG(st.st_mode))
        attributes |= FileAttributeDevice;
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
    if (!allowed(WriteCall::Chmod, false) || ::chmod(native.constData(), mode) != 0) return fail();
    return true;
}

// ---- File ----

File::File(File &&other) noexcept
    : fd_(other.fd_), writable_(other.writable_), lock_(other.lock_), reservedEnd_(other.reservedEnd_) {
    other.fd_ = -1;
    other.lock_ = Unlocked;
}

File &File::operator=(File &&other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        writable_ = other.writable_;
        lock_ = other.lock_;
        reservedEnd_ = other.reservedEnd_;
        other.fd_ = -1;
        other.lock_ = Unlocked;
    }
    return *this;
}

bool File::adopt(int fd, bool writable) {
    close();
    fd_ = fd;
    writable_ = writable;
    // Opened without waiting (a FIFO would block an ordinary open); only
    // regular files go on, and they go on blocking as usual.
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        fail();
        close();
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        close();
        return failWith(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

bool File::open(const QString &path, Mode mode) {
    close();
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    switch (mode) {
        case ReadOnly: flags |= O_RDONLY; break;
        case ReadWrite: flags |= O_RDWR; break;
        case ReadWriteCreate: flags |= O_RDWR | O_CREAT; break;
    }
    if (!MayFollowLink(path)) return false;
    const int fd = ::open(NativePath(path).constData(), flags, 0600);
    if (fd < 0) return fail();
    return adopt(fd, mode != ReadOnly);
}

bool File::open(const FileLocation &location, Mode mode) {
    close();
    if (!location.isValid()) return failWith(EBADF);
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
    switch (mode) {
        case ReadOnly: flags |= O_RDONLY; break;
        case ReadWrite: flags |= O_RDWR; break;
        case ReadWriteCreate: flags |= O_RDWR | O_CREAT; break;
    }
    const int fd = ::openat(location.folder(), location.name().constData(), flags, 0600);
    if (fd < 0) return fail();
    return adopt(fd, mode != ReadOnly);
}

bool File::reopenWritable(File &writable) const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return fail();
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
    int fd = ::open(self.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == EACCES && !(st.st_mode & S_IWUSR)) {
        // A read-only file: the owner's write bit is set for the open only.
        if (!allowed(WriteCall::Chmod, false) || ::fchmod(fd_, (st.st_mode & 07777) | S_IWUSR) != 0)
            return fail();
        fd = ::open(self.constData(), O_RDWR | O_CLOEXEC);
        const int openError = errno;
        if (allowed(WriteCall::Chmod, false)) ::fchmod(fd_, st.st_mode & 07777);
        errno = openError;
    }
    if (fd < 0) return fail();
    return writable.adopt(fd, true);
}

void File::close() {
    if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
    fd_ = -1;
    writable_ = false;
    lock_ = Unlocked;
    reservedEnd_ = 0;
}

namespace {
std::atomic<bool> g_closeInBackground{true};
}  // namespace

void SetCloseInBackgroundForTests(bool inBackground) { g_closeInBackground = inBackground; }

void File::closeInBackground() {
    if (fd_ < 0) return;
    if (!g_closeInBackground) return close();
    // The lock goes now, so that the next writer need not wait for the close.
    if (lock_ != Unlocked) lock(Unlocked, 0);
    const int fd = fd_;
    fd_ = -1;
    close();  // the rest of the state, as a close leaves it
    try {
        std::thread([fd] { ::close(fd); }).detach();
    } catch (const std::system_error &) {
        ::close(fd);  // no thread to be had: close it here
    }
}

bool File::closeChecked() {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    writable_ = false;
    lock_ = Unlocked;
    reservedEnd_ = 0;
    return rc == 0 || fail();
}

bool File::lock(Lock kind, int waitMs) {
    // Open file description locks: they belong to this descriptor, so another
    // descriptor of the same process conflicts like another program would, and
    // closing some other descriptor of the file does not drop them (as it does
    // for classic record locks). A change between shared and exclusive is one
    // step in the kernel.
    struct flock fl {};
    fl.l_type = kind == Exclusive ? F_WRLCK : kind == Shared ? F_RDLCK : F_UNLCK;
    fl.l_whence = SEEK_SET;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    for (;;) {
        if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) break;
        if (errno == EINTR) continue;
        if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP) break;  // no locks here
        if (errno != EAGAIN && errno != EACCES) return fail();
        if (std::chrono::steady_clock::now() >= deadline) return failWith(EWOULDBLOCK);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    lock_ = kind;
    return true;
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
    const WriteFault fault = faultFor(
        WriteCall::Write, [&] { return needsSpace(offset, size); },
        PageBoundariesInside(offset, static_cast<std::int64_t>(size)));
    if (fault.tearAtPage > 0) tearAndKill(fd_, p, size, offset, fault.tearAtPage);
    if (fault.error != 0) {
        if (fault.shortWrite && size > 1) {
            const std::size_t half = size / 2;
            if (::pwrite(fd_, p, half, offset) < 0) return fail();
        }
        return failWith(fault.error);
    }
    const std::int64_t start = offset;
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, p, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail();
        }
        if (n == 0) return failWith(ENOSPC);
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    startWritebackPast(fd_, start, offset);
    return true;
}

bool File::copyFrom(File &source, std::int64_t from, std::int64_t to, std::int64_t size) {
    const WriteFault fault = faultFor(
        WriteCall::Write, [&] { return needsSpace(to, size); }, PageBoundariesInside(to, size));
    if (fault.tearAtPage > 0) {
        std::vector<char> bytes(static_cast<std::size_t>(size));
        if (source.readAt(from, bytes.data(), bytes.size()))
            tearAndKill(fd_, bytes.data(), bytes.size(), to, fault.tearAtPage);
        ::kill(::getpid(), SIGKILL);
    }
    if (fault.error != 0) {
        if (fault.shortWrite && size > 1) {
            loff_t in = from, out = to;
            ::copy_file_range(source.fd_, &in, fd_, &out, static_cast<std::size_t>(size / 2), 0);
        }
        return failWith(fault.error);
    }
    loff_t in = from, out = to;
    std::int64_t left = size;
    while (left > 0) {
        const std::int64_t piece = std::min(left, kWritebackStep);
        const ssize_t n = ::copy_file_range(source.fd_, &in, fd_, &out, static_cast<std::size_t>(piece), 0);
        if (n > 0) {
            startWritebackPast(fd_, out - n, out);
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            SetLastSystemError(0);  // the source is shorter than expected
            return false;
        }
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return fail();
        // No copying inside the kernel here: through a buffer, 41,160 bytes at a time.
        std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(left, 41160)));
        while (left > 0) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(left, 41160));
            if (!source.readAt(in, buffer.data(), chunk)) return false;
            const ssize_t w = ::pwrite(fd_, buffer.data(), chunk, out);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return failWith(w < 0 ? errno : ENOSPC);
            in += w;
            out += w;
            left -= w;
        }
    }
    return true;
}

bool File::needsSpace(std::int64_t offset, std::int64_t size) {
    return offset + size > std::max(this->size(), reservedEnd_);
}

std::int64_t File::size() {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        fail();
        return -1;
    }
    return st.st_size;
}

FileIdentity File::identity() const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return {};
    return {st.st_dev, st.st_ino};
}

bool File::reserve(std::int64_t offset, std::int64_t size) {
    if (size <= 0) return true;
    const WriteFault fault = faultFor(
        WriteCall::Allocate, [&] { return needsSpace(offset, size); }, 0, size);
    if (fault.error != 0) return failWith(fault.error);
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, offset, size) != 0) {
        if (errno == EOPNOTSUPP || errno == ENOSYS) return true;  // nothing to reserve with
        return fail();
    }
    reservedEnd_ = std::max(reservedEnd_, offset + size);
    return true;
}

bool File::truncate(std::int64_t length) {
    // Growing a file takes room; cutting it does not.
    const WriteFault fault = faultFor(WriteCall::Truncate, [&] { return length > size(); });
    if (fault.error != 0) return failWith(fault.error);
    return ::ftruncate(fd_, length) == 0 || fail();
}

bool File::sync() { return (allowed(WriteCall::Sync, false) && ::fsync(fd_) == 0) || fail(); }

bool File::dataSync() { return (allowed(WriteCall::Sync, false) && ::fdatasync(fd_) == 0) || fail(); }

bool File::setMode(mode_t mode) {
    return (allowed(WriteCall::Chmod, false) && ::fchmod(fd_, mode) == 0) || fail();
}

bool File::setOwner(uid_t owner, gid_t group) {
    return (allowed(WriteCall::Chown, false) && ::fchown(fd_, owner, group) == 0) || fail();
}

// ---- ReplacementFile ----

ReplacementFile::~ReplacementFile() {
    if (!tempName_.isEmpty()) {
        file_.close();
        if (allowed(WriteCall::Unlink, false)) ::unlinkat(target_->folder(), tempName_.constData(), 0);
    }
}

bool ReplacementFile::create(const FileLocation &target, const FileIdentity &replacing, bool unnamed) {
    target_ = &target;
    namePrefix_ = tempPrefixFor(replacing);
    replacing_ = replacing;
    tempName_.clear();
    if (!target.isValid()) return failWith(EBADF);
    replacingLink_ = replacing.valid() && !target.identity().valid() && target.entryIdentity() == replacing;
    if (unnamed && !allowed(WriteCall::CreateTemp, true)) {
        // The hook refused the unnamed file: tests use this to reach the named one.
        if (errno != EOPNOTSUPP) return false;
        unnamed = false;
    }
    if (unnamed) {
        const int fd = ::openat(target.folder(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) return file_.adopt(fd, true) && file_.lock(File::Exclusive, 0);
        // Older kernels and some file systems have no unnamed files; then a named one.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT && errno != EINVAL) return fail();
    }
    if (!allowed(WriteCall::CreateTemp, true)) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = namePrefix_ + randomSuffix();
        const int fd = ::openat(target.folder(), name.constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail();
        }
        tempName_ = name;
        // Locked at once: a file of this name that nobody holds is left over.
        return file_.adopt(fd, true) && file_.lock(File::Exclusive, 0);
    }
    return failWith(EEXIST);
}

bool ReplacementFile::linkAs(const QByteArray &name) {
    if (!allowed(WriteCall::Link, true)) return false;
    // Linking an unnamed file through /proc needs no special rights; without
    // /proc the direct way works for those who have them.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file_.fd());
    if (::linkat(AT_FDCWD, self.constData(), target_->folder(), name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno == ENOENT && ::linkat(file_.fd(), "", target_->folder(), name.constData(), AT_EMPTY_PATH) == 0)
        return true;
    return fail();
}

ReplacementFile::Commit ReplacementFile::commit(bool &flushed) {
    flushed = true;
    const int folder = target_->folder();
    const QByteArray &target = target_->name();
    if (!file_.dataSync()) return Commit::Failed;
    if (!replacing_.valid()) {
        // A new name: the file is linked there, which fails rather than replace
        // a file that appeared there meanwhile.
        if (tempName_.isEmpty()) {
            if (!linkAs(target)) return LastSystemError() == EEXIST ? Commit::NameChanged : Commit::Failed;
        } else {
            if (!allowed(WriteCall::Rename, false)) return Commit::Failed;
            if (::renameat2(folder, tempName_.constData(), folder, target.constData(), RENAME_NOREPLACE) !=
                0) {
                if (errno == EEXIST) return fail(), Commit::NameChanged;
                if (errno != EINVAL && errno != ENOSYS) return fail(), Commit::Failed;
                // No such rename here: a second name, then the temporary one goes.
                if (::linkat(folder, tempName_.constData(), folder, target.constData(), 0) != 0)
                    return fail(), errno == EEXIST ? Commit::NameChanged : Commit::Failed;
                ::unlinkat(folder, tempName_.constData(), 0);
            }
            tempName_.clear();
        }
        flushed = syncFolderFd(folder);
        return Commit::Done;
    }
    if (tempName_.isEmpty()) {
        // A link cannot replace a file: link under a temporary name first.
        for (int attempt = 0;; ++attempt) {
            const QByteArray name = namePrefix_ + randomSuffix();
            if (linkAs(name)) {
                tempName_ = name;
                break;
            }
            if (LastSystemError() != EEXIST || attempt >= 100) return Commit::Failed;
        }
    }
    // The name must still name the file this one replaces: a file moved there
    // or a link put there meanwhile is not ours to replace.
    if ((replacingLink_ ? target_->entryIdentity() : target_->identity()) != replacing_)
        return Commit::NameChanged;
    if (!allowed(WriteCall::Rename, false)) return Commit::Failed;
    if (::renameat2(folder, tempName_.constData(), folder, target.constData(), RENAME_EXCHANGE) == 0) {
        // Swapped in one step: the replaced file now has the temporary name.
        // Had another file taken the name between the look and the swap, it
        // goes back where it was.
        struct stat st;
        const bool ours = ::fstatat(folder, tempName_.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                          st.st_dev == replacing_.device && st.st_ino == replacing_.inode;
        if (!ours) {
            // Whatever now has the temporary name is not ours to remove: should
            // the swap back fail, it stays there rather than be lost.
            ::renameat2(folder, tempName_.constData(), folder, target.constData(), RENAME_EXCHANGE);
            tempName_.clear();
            return Commit::NameChanged;
        }
        // The old file goes; should that fail, the next write removes it.
        if (allowed(WriteCall::Unlink, false)) ::unlinkat(folder, tempName_.constData(), 0);
    } else {
        if (errno != EINVAL && errno != ENOSYS) return fail(), Commit::Failed;
        // No swapping here: a plain rename, right after the look above.
        if (::renameat(folder, tempName_.constData(), folder, target.constData()) != 0)
            return fail(), Commit::Failed;
    }
    tempName_.clear();
    flushed = syncFolderFd(folder);
    return Commit::Done;
}

bool SyncFolder(const FileLocation &location) { return syncFolderFd(location.folder()); }

void RemoveStaleReplacements(const FileLocation &location, const FileIdentity &identity) {
    if (!location.isValid()) return;
    const QByteArray ours = identity.valid() ? tempPrefixFor(identity) : QByteArray();
    const int folderFd = ::openat(location.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return;
    DIR *dir = ::fdopendir(folderFd);
    if (!dir) {
        ::close(folderFd);
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(kTempPrefix)) continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Made to replace the file whose lock we hold, or a second name of it:
        // nobody is working on it.
        bool stale = identity.valid() &&
                     (name.startsWith(ours) || (st.st_dev == identity.device && st.st_ino == identity.inode));
        if (!stale) {
            // Anything else is left over when nobody holds its lock: a program
            // making it locks it at once and keeps the lock until it is in place.
            const int fd =
                ::openat(::dirfd(dir), entry->d_name, O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            stale = ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
            ::close(fd);
        }
        if (stale && allowed(WriteCall::Unlink, false)) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

void RemoveFile(const QString &path) {
    if (allowed(WriteCall::Unlink, false)) ::unlink(NativePath(path).constData());
}

int FileMode(const QString &path) {
    struct stat st;
    if (::stat(NativePath(path).constData(), &st) != 0) {
        fail();
        return -1;
    }
    return static_cast<int>(st.st_mode & 07777);
}

}  // namespace vc
