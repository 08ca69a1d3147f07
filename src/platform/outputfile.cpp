#include "platform/outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace vc {
namespace {

OutputTarget kindOf(const struct stat &st) {
    if (S_ISREG(st.st_mode)) return OutputTarget::RegularFile;
    if (S_ISDIR(st.st_mode)) return OutputTarget::Folder;
    return OutputTarget::NotRegularFile;
}

}  // namespace

OutputTarget ExamineOutputTarget(const QString &path) {
    struct stat st;
    if (::stat(NativePath(path).constData(), &st) != 0) return OutputTarget::Other;
    return kindOf(st);
}

OutputLocation::~OutputLocation() {
    if (foundFd_ >= 0) ::close(foundFd_);
}

bool OutputLocation::resolve(const QString &path) {
    path_ = path;
    kind_ = OutputTarget::Other;
    found_ = {};
    if (foundFd_ >= 0) ::close(foundFd_);
    foundFd_ = -1;
    if (!location_.resolve(path)) return false;
    // The name is the real one (links followed), unless it is a link to nothing.
    foundFd_ = ::openat(location_.folder(), location_.name().constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (foundFd_ >= 0 && ::fstat(foundFd_, &st) == 0) found_ = {st.st_dev, st.st_ino};
    if (::fstatat(location_.folder(), location_.name().constData(), &st, 0) == 0) kind_ = kindOf(st);
    return true;
}

OutputLocation::Now OutputLocation::check() const {
    if (location_.entryIdentity() == found_) return Now::Same;
    struct stat st;
    if (::fstatat(location_.folder(), location_.name().constData(), &st, 0) == 0) {
        if (S_ISDIR(st.st_mode)) return Now::Folder;
        if (!S_ISREG(st.st_mode)) return Now::NotRegularFile;
    }
    return Now::Changed;
}

OutputFile::OutputFile(bool allowUnnamed) : allowUnnamed_(allowUnnamed) {}

OutputFile::~OutputFile() { discard(); }

int OutputFile::fd() const { return file_ ? file_->file().fd() : -1; }

bool OutputFile::fail(int error) {
    discard();
    SetLastSystemError(error);
    return false;
}

void OutputFile::discard() {
    // An unfinished file goes with its temporary name, if it has one.
    file_.reset();
}

bool OutputFile::create(const QString &target) {
    discard();
    if (!own_.resolve(target)) return fail(LastSystemError());
    return create(own_);
}

bool OutputFile::create(const OutputLocation &target) {
    discard();
    nameChanged_ = false;
    target_ = &target;
    if (!target.isValid()) return fail(EBADF);
    if (target.kind() == OutputTarget::Folder) return fail(EISDIR);
    if (target.kind() == OutputTarget::NotRegularFile) return fail(EPERM);
    file_ = std::make_unique<ReplacementFile>();
    if (!file_->create(target.location(), target.found(), allowUnnamed_)) return fail(LastSystemError());
    // Exactly the owner's: the umask may have taken away more, never less.
    if (::fchmod(fd(), 0600) != 0) return fail(errno);
    return true;
}

bool OutputFile::commit() {
    if (!file_) return fail(EBADF);
    bool flushed = true;
    switch (file_->commit(flushed)) {
        case ReplacementFile::Commit::Done: break;
        case ReplacementFile::Commit::NameChanged: nameChanged_ = true; return fail(LastSystemError());
        case ReplacementFile::Commit::Failed: return fail(LastSystemError());
    }
    // The folder could not be flushed on some file systems: the file is in
    // place either way.
    discard();
    return true;
}

}  // namespace vc
