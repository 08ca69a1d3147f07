#pragma once
// The program's use of the clipboard: what it copies is marked as secret for
// clipboard managers, it takes back only what it put there itself, and a copy
// that holds a password is emptied again after a while (ClipboardCountdown).

#include "core/clipcountdown.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace vc {

// Puts text on the clipboard as plain text marked as a secret
// (x-kde-passwordManagerHint = secret), so that clipboard managers keep it out
// of their history; with alsoSelection, on the X selection (PRIMARY) too,
// where the system has one, so that a middle click pastes it as well.
void PutSecretText(const QString &text, bool alsoSelection = false);

// Whether the clipboard, or the selection where the program set it, still
// holds exactly what PutSecretText put there last.
bool ClipboardStillOurs();

// Empties the clipboard and the selection where they still hold what
// PutSecretText put there last; leaves anything that another program or the
// user put there since. True when it emptied either.
bool ClearClipboardIfOurs();

// Runs the countdown after a copy: one tick a second, decided by
// TickClipCountdown; the clipboard is emptied when the time is up (only what
// the program put there), and the countdown stops at once when another
// program takes the clipboard. textChanged carries the status bar's words.
class ClipboardCountdown : public QObject {
    Q_OBJECT
public:
    explicit ClipboardCountdown(QObject *parent = nullptr);
    // A copy was made: secret copies start it (seconds from the setting),
    // any other copy stops it.
    void copied(int settingSeconds, bool secret);
    void stop();
    const ClipCountdown &state() const { return state_; }
    QString text() const { return ClipCountdownText(state_); }
    // The tick's length; tests shorten it.
    void setTickMs(int ms) { timer_.setInterval(ms); }

signals:
    void textChanged(const QString &text);

private:
    void tick();
    ClipCountdown state_;
    QTimer timer_;
};

}  // namespace vc
