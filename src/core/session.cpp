#include "core/session.h"

namespace vc {

QString g_KeyFilePath;
QString g_KeyDigest;
bool g_KeyFileOpen = false;
std::shared_ptr<SealedKey> g_SealedKey;
bool g_FindOpen = false;
bool g_EditMode = false;
bool g_ExchangeRunning = false;

namespace {
// Overwrites the key's characters in place before they are let go.
void wipeKey() {
    g_KeyDigest.fill(QChar(u'0'));
    g_KeyDigest.clear();
}
}  // namespace

KeyFileHold &OpenKeyFileHold() {
    static KeyFileHold hold;
    return hold;
}

void LockKeyFile(bool lock) {
    KeyFileHold &hold = OpenKeyFileHold();
    if (!lock) {
        hold.close();
        return;
    }
    // Taken again where it can be; the writes check the file themselves.
    if (!hold.isOpen() && !g_KeyFilePath.isEmpty()) (void)hold.open(g_KeyFilePath);
}

KeyFileTarget OpenKeyFileTarget() {
    KeyFileTarget target(g_KeyFilePath, g_KeyDigest, &OpenKeyFileHold());
    target.sealed = g_SealedKey;
    return target;
}

void OpenSessionFile(const QString &path, const QString &key, KeyFileHold &&hold,
                     std::shared_ptr<SealedKey> sealed) {
    OpenKeyFileHold() = std::move(hold);
    g_KeyFilePath = path;
    g_KeyDigest = key;
    g_SealedKey = std::move(sealed);
    g_KeyFileOpen = true;
    LockKeyFile(true);  // should the hold have been lost
}

void CloseSessionFile() {
    OpenKeyFileHold().close();
    g_KeyFilePath.clear();
    wipeKey();
    g_SealedKey.reset();
    g_KeyFileOpen = false;
}

void LockSessionFile() {
    wipeKey();
    g_SealedKey.reset();
    g_KeyFileOpen = false;
}

void RekeySessionFile(const QString &newKey) { g_KeyDigest = newKey; }

}  // namespace vc
