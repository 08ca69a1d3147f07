/*
 * Copies a key file byte for byte through a WriteSession, from a path opened into a short-lived
 * hold or from a hold already open. Both routes end in copyKeyFile, which compares file
 * identities, reads the source's length and mode with fstat, then has the session write the copy
 * and put it in place.
 */
#include "store/filecopy.h"

#include "store/writesession.h"

#include <sys/stat.h>

namespace vc {

StoreResult CopyKeyFile(const QString &source, const QString &target) {
    ClearLastSystemError();
    KeyFileHold hold;
    if (const StoreResult rc = hold.open(source); !rc.ok()) return rc;
    return CopyKeyFile(hold, target);
}

namespace {

StoreResult copyKeyFile(KeyFileHold &source, const KeyFileTarget &target, const FileIdentity &targetFile) {
    ClearLastSystemError();
    File &in = source.file();
    // Identities rather than paths are compared, so a target reached by another name is also left
    // untouched.
    if (targetFile == in.identity()) return StoreCode::Ok;  // a file is its own copy
    struct stat st;
    if (::fstat(in.fd(), &st) != 0) {
        SetLastSystemError(errno);
        return StoreCode::Failure;
    }
    // The length comes from the open descriptor, so it is that of the file held, whatever the path
    // now names.
    const std::int64_t length = st.st_size;
    WriteSession session(target, WriteSession::Check::AnyFile);
    if (const StoreResult rc = session.begin(); !rc.ok()) return rc;
    // The copy takes the source's mode and, replacing a file, that file's owner.
    return session.replace(
        length, [&](File &out) { return out.copyFrom(in, 0, 0, length); },
        static_cast<int>(st.st_mode & 07777));
}

}  // namespace

StoreResult CopyKeyFile(KeyFileHold &source, const QString &target) {
    return copyKeyFile(source, KeyFileTarget(target, {}), PathIdentity(target));
}

StoreResult CopyKeyFile(KeyFileHold &source, const OutputLocation &target) {
    // The identity recorded when the output was resolved is used, not a fresh lookup.
    return copyKeyFile(source, KeyFileTarget::NewFile(target), target.found());
}

}  // namespace vc
