#include "store/filecopy.h"

#include "store/writesession.h"

#include <sys/stat.h>

namespace vc {

bool CopyKeyFile(const QString &source, const QString &target) {
    ClearLastSystemError();
    KeyFileHold hold;
    if (hold.open(source) != StoreOk) return false;
    const int rc = CopyKeyFile(hold, target);
    return rc == StoreOk || rc == StoreNotFlushed;
}

int CopyKeyFile(KeyFileHold &source, const QString &target) {
    ClearLastSystemError();
    File &in = source.file();
    if (PathIdentity(target) == in.identity()) return StoreOk;  // a file is its own copy
    struct stat st;
    if (::fstat(in.fd(), &st) != 0) {
        SetLastSystemError(errno);
        return StoreFailure;
    }
    const std::int64_t length = st.st_size;
    WriteSession session(KeyFileTarget(target, {}), WriteSession::Check::AnyFile);
    if (const int rc = session.begin()) return rc;
    // The copy takes the source's mode and, replacing a file, that file's owner.
    return session.replace(
        length, [&](File &out) { return out.copyFrom(in, 0, 0, length); },
        static_cast<int>(st.st_mode & 07777));
}

}  // namespace vc
