// The clipboard's countdown: what each tick does, what the status bar says,
// and whether closing the window empties the clipboard.

#include "core/clipcountdown.h"

#include <QTest>

using namespace vc;

// The enum must be a registered metatype so that QTest columns and QFETCH can hold it.
Q_DECLARE_METATYPE(vc::ClipTickAction)

class TestClipCountdown : public QObject {
    Q_OBJECT
private slots:
    // The rows show the setting's range: zero and negative values mean no countdown, values above
    // 999 become 999, and a copy that is not secret gives no countdown whatever the setting.
    void start_data() {
        QTest::addColumn<int>("setting");
        QTest::addColumn<bool>("secret");
        QTest::addColumn<int>("seconds");
        QTest::newRow("default") << 20 << true << 20;
        QTest::newRow("never") << 0 << true << 0;
        QTest::newRow("negative is never") << -5 << true << 0;
        QTest::newRow("above the box") << 100000 << true << 999;
        QTest::newRow("no secret copied stops it") << 20 << false << 0;
    }
    void start() {
        QFETCH(int, setting);
        QFETCH(bool, secret);
        QFETCH(int, seconds);
        QCOMPARE(StartClipCountdown(setting, secret).secondsLeft, seconds);
    }

    // Ticks from a running countdown: (seconds before, clipboard still ours) ->
    // (action, seconds after, status text).
    void tick_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("ours");
        QTest::addColumn<ClipTickAction>("action");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("text");
        // Each Show tick lowers the count by one, and the status text shows the count after the
        // tick.
        QTest::newRow("counting") << 20 << true << ClipTickAction::Show << 19
                                  << QStringLiteral("剪贴板将在 19 秒后清空");
        QTest::newRow("last second") << 2 << true << ClipTickAction::Show << 1
                                     << QStringLiteral("剪贴板将在 1 秒后清空");
        // A tick from 1 reaches zero and asks for the clipboard to be cleared. The text is then
        // empty.
        QTest::newRow("time is up") << 1 << true << ClipTickAction::Clear << 0 << QString();
        // If the clipboard no longer holds our copy, the countdown stops at zero without clearing,
        // even at its last second.
        QTest::newRow("taken by another program") << 10 << false << ClipTickAction::Abandon << 0 << QString();
        QTest::newRow("taken at the last second") << 1 << false << ClipTickAction::Abandon << 0 << QString();
        // A countdown at zero does nothing, whether or not the clipboard is still ours.
        QTest::newRow("not running") << 0 << true << ClipTickAction::Nothing << 0 << QString();
        QTest::newRow("not running, not ours") << 0 << false << ClipTickAction::Nothing << 0 << QString();
    }
    void tick() {
        QFETCH(int, before);
        QFETCH(bool, ours);
        QFETCH(ClipTickAction, action);
        QFETCH(int, after);
        QFETCH(QString, text);
        // The countdown is built directly at the row's seconds, without the limits that
        // StartClipCountdown applies.
        ClipCountdown c{before};
        QCOMPARE(TickClipCountdown(c, ours), action);
        QCOMPARE(c.secondsLeft, after);
        QCOMPARE(ClipCountdownText(c), text);
    }

    // Starting at 5, the ticks to 4, 3, 2 and 1 are Show. The fifth tick, from 1, is Clear, which
    // ends the loop, so four ticks were shown.
    void fullRun() {
        ClipCountdown c = StartClipCountdown(5, true);
        QCOMPARE(ClipCountdownText(c), QStringLiteral("剪贴板将在 5 秒后清空"));
        int shown = 0;
        while (TickClipCountdown(c, true) == ClipTickAction::Show) ++shown;
        QCOMPARE(shown, 4);
        QVERIFY(!c.running());
    }

    // A running countdown always clears at close. An idle one clears only when ExitClearClip is
    // on.
    void atClose_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("exitClearClip");
        QTest::addColumn<bool>("clear");
        QTest::newRow("running, ExitClearClip off") << 7 << false << true;
        QTest::newRow("running, ExitClearClip on") << 7 << true << true;
        QTest::newRow("idle, ExitClearClip off") << 0 << false << false;
        QTest::newRow("idle, ExitClearClip on") << 0 << true << true;
    }
    void atClose() {
        QFETCH(int, seconds);
        QFETCH(bool, exitClearClip);
        QFETCH(bool, clear);
        QCOMPARE(ClearClipboardAtClose(ClipCountdown{seconds}, exitClearClip), clear);
    }
};

QTEST_GUILESS_MAIN(TestClipCountdown)
#include "tst_clipcountdown.moc"
