#pragma once
// The open key file, shared by the main window and its dialogs: its full path,
// its key (32 hexadecimal digits), whether a file is open at all, and the hold
// the program keeps on it while it is open.

#include <QString>

namespace vc {

class File;

extern QString g_KeyFilePath;
extern QString g_KeyDigest;
extern bool g_KeyFileOpen;
// The find dialog is open; the find highlight is drawn only then.
extern bool g_FindOpen;

// true takes the hold on g_KeyFilePath (read and write, else read only); false
// releases it. Failures are ignored: the program works on without a hold.
void LockKeyFile(bool lock);
// The hold itself: open exactly while it is taken.
const File &KeyFileHold();

}  // namespace vc
