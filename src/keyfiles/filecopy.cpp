/*
 * Copies a key file by writing a temporary file beside the resolved target and then putting it in
 * place with ReplaceFile. The target changes only after every byte, the source's mode, a sync and
 * a checked close have all succeeded. Before anything is opened, an existing target that is a
 * directory or read-only is refused, with the system error set to EISDIR or EACCES.
 */
#include "keyfiles/filecopy.h"

#include "platform/fileio.h"

#include <cerrno>
#include <vector>

namespace vc {

bool CopyKeyFile(const QString &source, const QString &target) {
    ClearLastSystemError();
    const std::uint32_t targetAttributes = GetFileAttributes(target);
    if (targetAttributes != InvalidFileAttributes) {
        if (targetAttributes & FileAttributeDirectory) {
            SetLastSystemError(EISDIR);
            return false;
        }
        if ((targetAttributes & FileAttributeReadOnly)) {
            SetLastSystemError(EACCES);
            return false;
        }
    }
    // Cleared again, so that what the attribute lookup left behind is not reported for a later
    // failure.
    ClearLastSystemError();

    File in;
    if (!in.open(source, File::ReadOnly)) return false;
    const std::int64_t length = in.size();
    const int mode = FileMode(source);
    // Both values are checked before the temporary file exists, so these failures leave nothing to
    // remove.
    if (length < 0 || mode < 0) return false;

    const QString finalPath = ResolvedPath(target);
    File out;
    QString tempPath;
    if (!out.createTempNextTo(finalPath, tempPath)) return false;
    std::vector<char> buffer(41160);  // ten blocks at a time, like the store
    bool ok = true;
    // Each pass copies the smaller of the buffer and what remains: a 100000-byte source goes as
    // 41160, 41160 and then 17680 bytes. An empty source skips the loop and still gives an empty
    // copy.
    for (std::int64_t offset = 0; ok && offset < length;) {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), length - offset));
        ok = in.readAt(offset, buffer.data(), n) && out.writeAt(offset, buffer.data(), n);
        offset += static_cast<std::int64_t>(n);
    }
    // The chain stops at the first failure, and ReplaceFile comes last, so the target is touched
    // only when the copy is complete.
    ok = ok && out.setMode(static_cast<mode_t>(mode)) && out.sync() && out.closeChecked() &&
         ReplaceFile(tempPath, finalPath);
    // On any failure, the temporary copy is closed and removed, so no stray file stays beside the
    // target.
    if (!ok) {
        out.close();
        RemoveFile(tempPath);
    }
    return ok;
}

}  // namespace vc
