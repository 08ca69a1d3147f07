// When the window locks by itself, and finding the rows it showed again.

#include "core/lockstate.h"

#include <QTest>
#include <vector>

using namespace vc;

class TestLockState : public QObject {
    Q_OBJECT
private slots:
    void idle_data() {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<qint64>("idleMs");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("exchange");
        QTest::addColumn<bool>("lock");
        QTest::addColumn<qint64>("nextCheck");
        // Five minutes is a 300000 ms limit. Idle 299999 leaves the next check 1 ms away, and idle
        // 300000 locks with the next check a whole limit later. Zero or negative minutes turn
        // locking off, shown by a next check of -1.
        QTest::newRow("off") << 0 << qint64(1) << true << false << false << qint64(-1);
        QTest::newRow("off, idle for hours") << 0 << qint64(36000000) << true << false << false << qint64(-1);
        QTest::newRow("negative is off") << -3 << qint64(36000000) << true << false << false << qint64(-1);
        QTest::newRow("a moment before") << 5 << qint64(299999) << true << false << false << qint64(1);
        QTest::newRow("just reached") << 5 << qint64(300000) << true << false << true << qint64(300000);
        QTest::newRow("fresh input") << 5 << qint64(0) << true << false << false << qint64(300000);
        // NextIdleCheckMs sees only the limit and the idle time, so with no file open or an
        // exchange running it still schedules a whole limit later, while ShouldLockWhenIdle
        // declines to lock.
        QTest::newRow("no file open: look again a whole limit later")
            << 5 << qint64(400000) << false << false << false << qint64(300000);
        QTest::newRow("exchange running") << 5 << qint64(400000) << true << true << false << qint64(300000);
        // 5000 minutes is held to 999, giving 999 × 60000 = 59940000 ms for both the lock
        // threshold and the next check.
        QTest::newRow("above the box's largest is the largest")
            << 5000 << qint64(999LL * 60000) << true << false << true << qint64(999LL * 60000);
    }
    void idle() {
        QFETCH(int, minutes);
        QFETCH(qint64, idleMs);
        QFETCH(bool, open);
        QFETCH(bool, exchange);
        QFETCH(bool, lock);
        QFETCH(qint64, nextCheck);
        const LockSituation s{open, exchange};
        const qint64 limit = IdleLockLimitMs(minutes);
        QCOMPARE(ShouldLockWhenIdle(limit, idleMs, s), lock);
        QCOMPARE(NextIdleCheckMs(limit, idleMs), nextCheck);
    }

    void screenSaver_data() {
        QTest::addColumn<bool>("setting");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("lock");
        // Locking on the screen saver needs all three: the setting on, the saver active and a file
        // open. Its ending never locks.
        QTest::newRow("starts") << true << true << true << true;
        QTest::newRow("ends") << true << false << true << false;
        QTest::newRow("setting off") << false << true << true << false;
        QTest::newRow("no file") << true << true << false << false;
    }
    void screenSaver() {
        QFETCH(bool, setting);
        QFETCH(bool, active);
        QFETCH(bool, open);
        QFETCH(bool, lock);
        QCOMPARE(ShouldLockOnScreenSaver(setting, active, LockSituation{open, false}), lock);
    }

    // Rows after unlocking: (number, title, created) each; the mark; the row found.
    void findMarked_data() {
        QTest::addColumn<QList<int>>("numbers");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("markNumber");
        QTest::addColumn<QString>("markTitle");
        QTest::addColumn<int>("row");
        // Sorted by title: the rows are not in number order.
        QTest::newRow("unchanged") << QList<int>{3, 1, 2} << QStringList{"a", "b", "c"} << 1 << "b" << 1;
        QTest::newRow("moved up after a delete")
            << QList<int>{1, 2} << QStringList{"b", "c"} << 3 << "c" << 1;
        QTest::newRow("deleted") << QList<int>{1, 2} << QStringList{"a", "b"} << 3 << "c" << -1;
        // Number 2 now carries title "x", so the number alone finds nothing.
        QTest::newRow("number now holds another")
            << QList<int>{1, 2} << QStringList{"a", "x"} << 2 << "b" << -1;
        QTest::newRow("twins: the same number wins")
            << QList<int>{1, 2, 3} << QStringList{"t", "t", "t"} << 2 << "t" << 1;
        QTest::newRow("no mark") << QList<int>{1} << QStringList{"a"} << 0 << "" << -1;
        // No rows: nothing to find, -1.
        QTest::newRow("empty list") << QList<int>{} << QStringList{} << 1 << "a" << -1;
    }
    void findMarked() {
        QFETCH(QList<int>, numbers);
        QFETCH(QStringList, titles);
        QFETCH(int, markNumber);
        QFETCH(QString, markTitle);
        QFETCH(int, row);
        const RecordTime created = RecordTime::fromValue(1234);
        const RecordMark mark{markNumber, markTitle, created};
        // The callback returns row r's mark; every row shares the same creation time, so only
        // number and title differ.
        const int found = FindMarkedRow(mark, int(numbers.size()), [&](int r) {
            return RecordMark{numbers[r], titles[r], created};
        });
        QCOMPARE(found, row);
    }

    void findMarkedNeedsSameCreationTime() {
        const RecordMark mark{1, QStringLiteral("a"), RecordTime::fromValue(1)};
        // Same number and title, but creation time 2 against 1: the row is not found.
        QCOMPARE(FindMarkedRow(mark, 1,
                               [](int) {
                                   return RecordMark{1, QStringLiteral("a"), RecordTime::fromValue(2)};
                               }),
                 -1);
    }
};

QTEST_GUILESS_MAIN(TestLockState)
#include "tst_lockstate.moc"
