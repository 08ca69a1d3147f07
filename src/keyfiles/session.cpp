#include "keyfiles/session.h"

namespace vc {

QString g_KeyFilePath;
QString g_KeyDigest;
bool g_KeyFileOpen = false;
bool g_FindOpen = false;

}  // namespace vc
