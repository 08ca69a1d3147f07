/*
 * Checks ComputeClientLayout on a table of window inputs, with fixed panel and button sizes and a
 * list height of 1000. The default row works out as follows: the panel is centred, (11880-3255)/2
 * = 4312.5 and (6600-2055)/2 = 2272.5, and the button is centred, (11880-2535)/2 = 4672.5 and
 * (6600-615)/2 = 2992.5. The list starts at y = T and is H-T-S high, 6600-360-330 = 5910.
 */
#include "core/clientlayout.h"

#include <QTest>

using namespace vc;

class TestClientLayout : public QObject {
    Q_OBJECT
private slots:
    void layout_data() {
        QTest::addColumn<double>("W");
        QTest::addColumn<double>("H");
        QTest::addColumn<double>("T");
        QTest::addColumn<double>("S");
        QTest::addColumn<QRectF>("list");
        QTest::addColumn<QPointF>("fraFile");
        QTest::addColumn<QPointF>("cmdAddPwd");
        // Start panel 3255 x 2055, add button 2535 x 615; the list was 1000 high.
        QTest::newRow("default window") << 11880.0 << 6600.0 << 360.0 << 330.0 << QRectF(0, 360, 11880, 5910)
                                        << QPointF(4312.5, 2272.5) << QPointF(4672.5, 2992.5);
        QTest::newRow("both bars hidden") << 11880.0 << 6600.0 << 0.0 << 0.0 << QRectF(0, 0, 11880, 6600)
                                          << QPointF(4312.5, 2272.5) << QPointF(4672.5, 2992.5);
        QTest::newRow("narrow: panel at left 240")
            << 3735.0 << 6600.0 << 360.0 << 330.0 << QRectF(0, 360, 3735, 5910) << QPointF(240, 2272.5)
            << QPointF(600, 2992.5);
        // Centring gives (3000-2055)/2 = 472.5, but the panel may go no higher than
        // (360+330+480)/2 = 585. The button's (3000-615)/2 = 1192.5 is still used.
        QTest::newRow("low: panel at (T+S+480)/2")
            << 11880.0 << 3000.0 << 360.0 << 330.0 << QRectF(0, 360, 11880, 2310) << QPointF(4312.5, 585)
            << QPointF(4672.5, 1192.5);
        // H-T-S would be 500-690, below zero, so the expected list keeps the input's height of
        // 1000. The button's expected y is 585+240 = 825.
        QTest::newRow("lower than the bars keeps the list height")
            << 11880.0 << 500.0 << 360.0 << 330.0 << QRectF(0, 360, 11880, 1000) << QPointF(4312.5, 585)
            << QPointF(4672.5, 825);
        QTest::newRow("exactly the bars") << 8000.0 << 690.0 << 360.0 << 330.0 << QRectF(0, 360, 8000, 0)
                                          << QPointF(2372.5, 585) << QPointF(2732.5, 825);
    }
    void layout() {
        QFETCH(double, W);
        QFETCH(double, H);
        QFETCH(double, T);
        QFETCH(double, S);
        QFETCH(QRectF, list);
        QFETCH(QPointF, fraFile);
        QFETCH(QPointF, cmdAddPwd);
        ClientLayoutInput in;
        in.W = W;
        in.H = H;
        in.T = T;
        in.S = S;
        in.fraFile = QSizeF(3255, 2055);
        in.cmdAddPwd = QSizeF(2535, 615);
        in.listHeight = 1000;
        const ClientLayout out = ComputeClientLayout(in);
        QCOMPARE(out.list, list);
        QCOMPARE(out.fraFile, fraFile);
        QCOMPARE(out.cmdAddPwd, cmdAddPwd);
    }
};

QTEST_APPLESS_MAIN(TestClientLayout)
#include "tst_clientlayout.moc"
