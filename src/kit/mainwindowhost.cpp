#include "kit/mainwindowhost.h"

namespace vc {

QString MainWindowHost::rowKey(int row) const {
    const int n = recordNumber(row);
    return n == 0 ? QStringLiteral("del") : QStringLiteral("key_%1").arg(n);
}

int GetKeyNumber(const QString &key) {
    // The numeric value of the text from its fifth character on.
    const QString rest = key.mid(4);
    qsizetype end = 0;
    while (end < rest.size() && rest[end].isDigit() && rest[end].unicode() < 0x80) ++end;
    return rest.left(end).toInt();
}

}  // namespace vc
