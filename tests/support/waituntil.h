#pragma once
// Waiting in tests for something another process or the event loop does.

#include <QElapsedTimer>
#include <QTest>

namespace vc::test {

// Polls until the condition holds or the time is up, by the clock (copies of
// the program that a test starts start slowly on a loaded machine, under the
// sanitizers above all).
template <typename Condition>
bool WaitUntil(Condition condition, int ms = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms) return false;
        QTest::qWait(50);
    }
    return true;
}

}  // namespace vc::test
