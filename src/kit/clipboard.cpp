#include "kit/clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPointer>

namespace vc {
namespace {

// The clipboard owns and deletes what was put on it; the pointer empties itself
// when the clipboard lets our data go (replaced here or taken by another program).
QPointer<QMimeData> g_ourClipboardData;

}  // namespace

void PutSecretText(const QString &text) {
    auto *data = new QMimeData;
    data->setText(text);
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QApplication::clipboard()->setMimeData(data);
    g_ourClipboardData = data;
}

bool ClearClipboardIfOurs() {
    QClipboard *clipboard = QApplication::clipboard();
    if (!g_ourClipboardData || clipboard->mimeData() != g_ourClipboardData.data()) return false;
    clipboard->clear();
    return true;
}

}  // namespace vc
