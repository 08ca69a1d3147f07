#pragma once
// The countdown that empties the clipboard after a password was copied: what
// each tick of it does and what the status bar says meanwhile. The window and
// the tool only run the timer and carry out what these decide.

#include <QString>

namespace vc {

constexpr int ClipClearDefaultSeconds = 20;
constexpr int ClipClearMinSeconds = 5;  // the options row's number box
constexpr int ClipClearMaxSeconds = 999;

// Set.ini's ClipClearSeconds as the program uses it: 0 (never) stays 0, a
// negative value is 0, anything above the largest the box shows is that largest.
int ClipClearSecondsFromSetting(int value);

struct ClipCountdown {
    int secondsLeft = 0;  // running while above 0
    bool running() const { return secondsLeft > 0; }
};

enum class ClipTickAction {
    Nothing,  // no countdown runs
    Show,     // still running: show the seconds left
    Clear,    // time is up: empty the clipboard (only what the program put there)
    Abandon,  // another program took the clipboard: stop without touching it
};

// A copy of something secret starts the countdown (seconds from the setting:
// 0 starts none); a copy of anything else stops a running one, since the
// clipboard no longer holds the secret.
ClipCountdown StartClipCountdown(int settingSeconds, bool copiedSecret);

// One second has passed. stillOurs: the clipboard (and the selection, where it
// was set) still holds exactly what the program put there.
ClipTickAction TickClipCountdown(ClipCountdown &countdown, bool stillOurs);

// The window is closing: whether the clipboard is emptied now. A running
// countdown empties it whatever ExitClearClip says; otherwise ExitClearClip
// decides.
bool ClearClipboardAtClose(const ClipCountdown &countdown, bool exitClearClip);

// The status bar's words while the countdown runs; empty when it does not.
QString ClipCountdownText(const ClipCountdown &countdown);

}  // namespace vc
