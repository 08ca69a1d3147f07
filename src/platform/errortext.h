#pragma once
// The words the error box shows for a failed system call. The interface is
// Chinese whatever the system's language, so the errors a user can meet with
// files (not found, access denied, disk full, ...) have Chinese texts of their
// own; any other error falls back to the system's text.

#include <QString>

namespace vc {

// The text for an errno value; empty for 0.
QString SystemErrorText(int errnum);
// The same in English, as the C library words it whatever the locale; empty for 0.
QString SystemErrorTextEnglish(int errnum);

// The error to report for a write to the file at path that failed with errnum.
// A read-only bind mount lets a file be opened, though only for reading, and a
// write through that descriptor fails with EBADF: on a file system mounted
// read-only that is EROFS, as the user knows it. Any other error is itself.
int WriteFailureError(int errnum, const QString &path);

}  // namespace vc
