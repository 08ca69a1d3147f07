#pragma once
// Whether two key file paths name the same file. Linux names are case-sensitive,
// so paths are compared exactly, in their canonical absolute form.

#include <QString>

namespace vc {

// The form a key file path is compared in: the canonical path (symbolic links
// resolved) when the file exists; for a file that does not exist yet, its
// folder's canonical path and its name; otherwise the cleaned absolute path.
// Empty for an empty path.
QString KeyFilePathIdentity(const QString &path);

// True when both paths name the same file; an empty path names no file.
bool SameKeyFilePath(const QString &a, const QString &b);

}  // namespace vc
