#pragma once
// When the window locks by itself, and which row to show again after it is
// unlocked. The window only feeds these its state and carries out the answer.

#include "store/record.h"

#include <QString>
#include <QtGlobal>
#include <functional>

namespace vc {

constexpr int LockMinutesMax = 999;  // the options row's number box

// Set.ini's LockMinutes as the program uses it: 0 (off) and below is off,
// anything above the largest the box shows is that largest.
int LockMinutesFromSetting(int value);

// What the window is doing when a lock could start.
struct LockSituation {
    bool fileOpen = false;         // a key file is open (and not locked yet)
    bool exchangeRunning = false;  // an import or export is writing: it finishes first
};

// Whether the 锁定 command (its menu entry, its key and its button) may run.
bool CanLock(const LockSituation &s);
// The time without input after which the window locks, from LockMinutes; 0: never.
qint64 IdleLockLimitMs(int lockMinutes);
// Whether the time without input locks the window now (limitMs 0: never).
bool ShouldLockWhenIdle(qint64 limitMs, qint64 idleMs, const LockSituation &s);
// When the program looks again: the time left until the limit; when the limit
// has passed without a lock (no file open), a whole limit later; -1 when the
// idle lock is off.
qint64 NextIdleCheckMs(qint64 limitMs, qint64 idleMs);
// Whether the desktop's screen saver or screen lock (active) locks the window.
bool ShouldLockOnScreenSaver(bool lockOnScreenLock, bool active, const LockSituation &s);

// A record the window showed before it locked, to find it again in the rows
// read afresh: its number, title and creation time.
struct RecordMark {
    int number = 0;  // 0: no record
    QString title;
    RecordTime created;
    bool operator==(const RecordMark &) const = default;
};

// The row that shows the marked record, or -1 when it no longer exists. The row
// with the same number wins when its title and creation time are the same; a
// record that moved (records before it deleted meanwhile) is found by its title
// and creation time; a record whose number now holds something else is gone.
int FindMarkedRow(const RecordMark &mark, int rowCount, const std::function<RecordMark(int row)> &markOfRow);

}  // namespace vc
