// The quick fonts' faces: the named face when the system has it, else the
// nearest face it has.

#include "core/quickfonts.h"

#include <QTest>

using namespace vc;

namespace {

// The system's own faces. Rows expect the first member wherever a proportional quick name finds no
// fitting installed face, and the second for Fixedsys. fixedWithoutASystemFixedFace passes an
// empty second member instead.
const SystemFaces System{QStringLiteral("Sans Serif"), QStringLiteral("monospace")};

// Families as the font database of a few systems lists them.
const QStringList DejaVuOnly{"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"};
// Simplified-Chinese faces sit beside Japanese and traditional variants of the same families. The
// rows show that the SC variant is picked: sans for Tahoma and MS Sans Serif, serif for 宋体.
const QStringList NotoCjk{"DejaVu Sans",           "Noto Sans CJK JP",  "Noto Sans CJK SC",
                          "Noto Sans Mono CJK SC", "Noto Serif CJK JP", "Noto Serif CJK SC",
                          "Noto Serif CJK TC"};
// The TW Song face comes before the CN one here, so the row that expects the CN face shows the
// choice does not follow list order.
const QStringList Arphic{"DejaVu Sans", "AR PL UMing TW", "AR PL UMing CN", "WenQuanYi Zen Hei"};
const QStringList WenQuanYiOnly{"DejaVu Sans", "WenQuanYi Micro Hei", "WenQuanYi Micro Hei Mono"};
// Holds the quick names' exact counterparts beside CJK faces. Rows expect a counterpart to win
// over a CJK substitute, including the one 宋体 maps to.
const QStringList WithWindowsFaces{"Tahoma", "Microsoft Sans Serif", "SimSun", "Noto Sans CJK SC",
                                   "Noto Serif CJK SC"};

}  // namespace

class TestQuickFonts : public QObject {
    Q_OBJECT
private slots:
    void face_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("face");

        QTest::newRow("宋体, Noto CJK: the simplified Song face") << "宋体" << NotoCjk << "Noto Serif CJK SC";
        QTest::newRow("宋体, Arphic: UMing CN before TW") << "宋体" << Arphic << "AR PL UMing CN";
        QTest::newRow("宋体, no Song face: a sans face with Chinese")
            << "宋体" << WenQuanYiOnly << "WenQuanYi Micro Hei";
        QTest::newRow("宋体, no Chinese face: the system's") << "宋体" << DejaVuOnly << "Sans Serif";
        QTest::newRow("宋体 as SimSun") << "宋体" << WithWindowsFaces << "SimSun";
        QTest::newRow("宋体 itself") << "宋体" << QStringList{"宋体", "Noto Serif CJK SC"} << "宋体";

        QTest::newRow("Tahoma, Noto CJK: the simplified sans face")
            << "Tahoma" << NotoCjk << "Noto Sans CJK SC";
        QTest::newRow("Tahoma, Arphic: WenQuanYi") << "Tahoma" << Arphic << "WenQuanYi Zen Hei";
        QTest::newRow("Tahoma, no Chinese face: the system's") << "Tahoma" << DejaVuOnly << "Sans Serif";
        QTest::newRow("Tahoma itself") << "Tahoma" << WithWindowsFaces << "Tahoma";
        QTest::newRow("MS Sans Serif, Noto CJK") << "MS Sans Serif" << NotoCjk << "Noto Sans CJK SC";
        QTest::newRow("MS Sans Serif as Microsoft Sans Serif")
            << "MS Sans Serif" << WithWindowsFaces << "Microsoft Sans Serif";

        QTest::newRow("Fixedsys: the system's fixed face") << "Fixedsys" << NotoCjk << "monospace";
        QTest::newRow("Fixedsys itself") << "Fixedsys" << QStringList{"Fixedsys"} << "Fixedsys";

        // The quick name is matched regardless of case, and the bracketed foundry after an
        // installed family is dropped from the face returned.
        QTest::newRow("case and foundry ignored")
            << "tahoma" << QStringList{"Noto Sans CJK SC [GOOG]"} << "Noto Sans CJK SC";
        // Names outside the quick set come back unchanged, whether installed or not.
        QTest::newRow("a face named in the font dialog stays")
            << "DejaVu Serif" << DejaVuOnly << "DejaVu Serif";
        QTest::newRow("one not installed stays too")
            << "Bitstream Charter" << DejaVuOnly << "Bitstream Charter";
    }
    void face() {
        QFETCH(QString, name);
        QFETCH(QStringList, installed);
        QFETCH(QString, face);
        QCOMPARE(QuickFontFace(name, installed, System), face);
    }

    // With an empty fixed member in the system faces, Fixedsys falls back to the system's sans
    // face.
    void fixedWithoutASystemFixedFace() {
        QCOMPARE(QuickFontFace("Fixedsys", DejaVuOnly, {QStringLiteral("Sans Serif"), QString()}),
                 QStringLiteral("Sans Serif"));
    }

    void quickNames() {
        // Quick names match regardless of case, as FIXEDSYS shows, but only in full. An empty
        // name, a trailing blank, or a face that a quick name maps to is rejected.
        for (const char *name : {"Tahoma", "MS Sans Serif", "Fixedsys", "宋体", "FIXEDSYS"})
            QVERIFY2(IsQuickFontName(QString::fromUtf8(name)), name);
        for (const char *name : {"", "SimSun", "DejaVu Sans", "宋体 "})
            QVERIFY2(!IsQuickFontName(QString::fromUtf8(name)), name);
    }
};

QTEST_APPLESS_MAIN(TestQuickFonts)
#include "tst_quickfonts.moc"
