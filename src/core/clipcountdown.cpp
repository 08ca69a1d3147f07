/*
 * Pure decisions on a ClipCountdown value that the caller keeps and hands back on each one-second
 * tick.
 */
#include "core/clipcountdown.h"

#include <algorithm>

namespace vc {

int ClipClearSecondsFromSetting(int value) { return std::clamp(value, 0, ClipClearMaxSeconds); }

ClipCountdown StartClipCountdown(int settingSeconds, bool copiedSecret) {
    ClipCountdown c;
    if (copiedSecret) c.secondsLeft = ClipClearSecondsFromSetting(settingSeconds);
    return c;
}

ClipTickAction TickClipCountdown(ClipCountdown &c, bool stillOurs) {
    if (!c.running()) return ClipTickAction::Nothing;
    if (!stillOurs) {
        c.secondsLeft = 0;
        // Zeroing stops the countdown, so later ticks return Nothing.
        return ClipTickAction::Abandon;
    }
    // From 2 seconds left this returns Show with 1 left; from 1 it reaches 0 and returns Clear.
    --c.secondsLeft;
    return c.running() ? ClipTickAction::Show : ClipTickAction::Clear;
}

bool ClearClipboardAtClose(const ClipCountdown &c, bool exitClearClip) {
    return c.running() || exitClearClip;
}

QString ClipCountdownText(const ClipCountdown &c) {
    if (!c.running()) return QString();
    return QStringLiteral("剪贴板将在 %1 秒后清空").arg(c.secondsLeft);
}

}  // namespace vc
