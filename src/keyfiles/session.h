#pragma once
// The open key file, shared by the main window and its dialogs: its full path,
// its key (32 hexadecimal digits) and whether a file is open at all.

#include <QString>

namespace vc {

extern QString g_KeyFilePath;
extern QString g_KeyDigest;
extern bool g_KeyFileOpen;
// The find dialog is open; the find highlight is drawn only then.
extern bool g_FindOpen;

}  // namespace vc
