#pragma once
// The open key file, shared by the main window and its dialogs: its full path,
// its key (32 hexadecimal digits), whether a file is open at all, and the hold
// the program keeps on it while it is open. These four change together, and
// only through OpenSessionFile, CloseSessionFile, LockSessionFile and
// RekeySessionFile; the
// globals are for reading.

#include "store/keyfile.h"

#include <QString>
#include <memory>

namespace vc {

extern QString g_KeyFilePath;
extern QString g_KeyDigest;
extern bool g_KeyFileOpen;
// The key of the open file when it is a sealed key file (g_KeyDigest is then
// SealedKeyMarker): derived once when the file was opened, kept in locked
// memory, let go (and wiped) when the file closes.
extern std::shared_ptr<SealedKey> g_SealedKey;
// The find dialog is open; the find highlight is drawn only then.
extern bool g_FindOpen;
// Which the record editor last opened for: editing the list's current row
// (true) or adding a record (false). Set by the command that opens it, which
// hands the editor its mode.
extern bool g_EditMode;
// An import or export is running: the windows repaint but take no input, and
// nothing may close them until it ends.
extern bool g_ExchangeRunning;

// The hold on the open key file: a descriptor with a lock that lets other
// programs read the file but not change it. Reading a file takes it (the file
// read is the file held); every write of the window goes through it.
KeyFileHold &OpenKeyFileHold();

// true takes the hold on g_KeyFilePath when it is not held yet; false releases
// it. Failures are ignored: the program works on without a hold.
void LockKeyFile(bool lock);

// What the window's writes aim at: the open file, its key and its hold.
KeyFileTarget OpenKeyFileTarget();

// The file just read becomes the open file: its path, its key and the hold that
// read it (the hold of a file open until now is let go).
// sealed: the key of a sealed key file.
void OpenSessionFile(const QString &path, const QString &key, KeyFileHold &&hold,
                     std::shared_ptr<SealedKey> sealed = {});
// No file is open any more: path and key cleared, the hold let go.
void CloseSessionFile();
// The window locks: the key is wiped and the file counts as not open, but its
// path and the hold stay (nothing else writes the file meanwhile); opening it
// again (OpenSessionFile) or closing it (CloseSessionFile) ends this.
void LockSessionFile();
// The open file was re-keyed: its new key (the hold stays on the file).
void RekeySessionFile(const QString &newKey);

}  // namespace vc
