#include "kit/clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPointer>

namespace vc {
namespace {

// The clipboard owns and deletes what was put on it; the pointers empty
// themselves when the clipboard lets our data go (replaced here or taken by
// another program).
QPointer<QMimeData> g_ourClipboardData;
QPointer<QMimeData> g_ourSelectionData;

QMimeData *secretData(const QString &text) {
    auto *data = new QMimeData;
    data->setText(text);
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    return data;
}

bool holdsOurs(QClipboard::Mode mode, const QPointer<QMimeData> &ours) {
    QClipboard *clipboard = QApplication::clipboard();
    if (!ours || clipboard->mimeData(mode) != ours.data()) return false;
    // Where the window system tells owners apart, another program's copy of
    // anything is not ours, whatever the local data still says.
    if (mode == QClipboard::Clipboard && clipboard->supportsSelection() && !clipboard->ownsClipboard())
        return false;
    if (mode == QClipboard::Selection && !clipboard->ownsSelection()) return false;
    return true;
}

}  // namespace

void PutSecretText(const QString &text, bool alsoSelection) {
    QClipboard *clipboard = QApplication::clipboard();
    QMimeData *data = secretData(text);
    clipboard->setMimeData(data, QClipboard::Clipboard);
    g_ourClipboardData = data;
    if (alsoSelection && clipboard->supportsSelection()) {
        QMimeData *selection = secretData(text);
        clipboard->setMimeData(selection, QClipboard::Selection);
        g_ourSelectionData = selection;
    } else if (g_ourSelectionData && holdsOurs(QClipboard::Selection, g_ourSelectionData)) {
        // The selection still holds an older secret of ours: it goes with the
        // copy that replaces it.
        clipboard->clear(QClipboard::Selection);
    }
}

bool ClipboardStillOurs() {
    return holdsOurs(QClipboard::Clipboard, g_ourClipboardData) ||
           holdsOurs(QClipboard::Selection, g_ourSelectionData);
}

bool ClearClipboardIfOurs() {
    QClipboard *clipboard = QApplication::clipboard();
    bool cleared = false;
    if (holdsOurs(QClipboard::Clipboard, g_ourClipboardData)) {
        clipboard->clear(QClipboard::Clipboard);
        cleared = true;
    }
    if (holdsOurs(QClipboard::Selection, g_ourSelectionData)) {
        clipboard->clear(QClipboard::Selection);
        cleared = true;
    }
    return cleared;
}

ClipboardCountdown::ClipboardCountdown(QObject *parent) : QObject(parent) {
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &ClipboardCountdown::tick);
}

void ClipboardCountdown::copied(int settingSeconds, bool secret) {
    state_ = StartClipCountdown(settingSeconds, secret);
    if (state_.running())
        timer_.start();
    else
        timer_.stop();
    emit textChanged(text());
}

void ClipboardCountdown::stop() {
    const bool was = state_.running();
    state_ = {};
    timer_.stop();
    if (was) emit textChanged(QString());
}

void ClipboardCountdown::tick() {
    switch (TickClipCountdown(state_, ClipboardStillOurs())) {
        case ClipTickAction::Clear: ClearClipboardIfOurs(); break;
        case ClipTickAction::Show: emit textChanged(text()); return;
        case ClipTickAction::Nothing:
        case ClipTickAction::Abandon: break;
    }
    timer_.stop();
    emit textChanged(QString());
}

}  // namespace vc
