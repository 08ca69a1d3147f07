#pragma once
// The words the error box shows for a failed system call. The interface is
// Chinese whatever the system's language, so the errors a user can meet with
// files (not found, access denied, disk full, ...) have Chinese texts of their
// own; any other error falls back to the system's text.

#include <QString>

namespace vc {

// The text for an errno value; empty for 0.
QString SystemErrorText(int errnum);

}  // namespace vc
