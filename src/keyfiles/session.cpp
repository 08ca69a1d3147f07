#include "keyfiles/session.h"

#include "platform/fileio.h"

namespace vc {

QString g_KeyFilePath;
QString g_KeyDigest;
bool g_KeyFileOpen = false;
bool g_FindOpen = false;

namespace {
File g_hold;
}  // namespace

void LockKeyFile(bool lock) {
    if (!lock) {
        g_hold.close();
        return;
    }
    // A file that cannot be opened for writing is held for reading.
    if (!g_hold.open(g_KeyFilePath, File::ReadWrite)) g_hold.open(g_KeyFilePath, File::ReadOnly);
}

const File &KeyFileHold() { return g_hold; }

}  // namespace vc
