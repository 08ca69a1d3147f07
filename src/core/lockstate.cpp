/*
 * Implements the lock rules as plain functions of the window's state. The idle checks take their
 * limit from IdleLockLimitMs.
 */
#include "core/lockstate.h"

#include <algorithm>

namespace vc {

int LockMinutesFromSetting(int value) { return std::clamp(value, 0, LockMinutesMax); }

bool CanLock(const LockSituation &s) { return s.fileOpen && !s.exchangeRunning; }

// Widening to qint64 before multiplying: 999 minutes gives 59,940,000 ms.
qint64 IdleLockLimitMs(int lockMinutes) { return qint64(LockMinutesFromSetting(lockMinutes)) * 60000; }

bool ShouldLockWhenIdle(qint64 limitMs, qint64 idleMs, const LockSituation &s) {
    return limitMs > 0 && CanLock(s) && idleMs >= limitMs;
}

qint64 NextIdleCheckMs(qint64 limitMs, qint64 idleMs) {
    if (limitMs <= 0) return -1;
    // For example, with a limit of 300000 and 120000 ms idle, the next look is in 180000 ms; at or
    // past the limit, it is a whole limit later.
    return idleMs < limitMs ? limitMs - idleMs : limitMs;
}

bool ShouldLockOnScreenSaver(bool lockOnScreenLock, bool active, const LockSituation &s) {
    return lockOnScreenLock && active && CanLock(s);
}

int FindMarkedRow(const RecordMark &mark, int rowCount, const std::function<RecordMark(int row)> &markOfRow) {
    if (mark.number <= 0) return -1;
    int moved = -1;
    for (int row = 0; row < rowCount; ++row) {
        const RecordMark m = markOfRow(row);
        const bool same = m.title == mark.title && m.created == mark.created;
        if (!same) continue;
        if (m.number == mark.number) return row;
        // The first row with the same title and creation time is kept in case no row also has the
        // same number.
        if (moved < 0) moved = row;
    }
    return moved;
}

}  // namespace vc
