// The window's looks beyond its layout: the quick fonts drawn with faces the
// system has, and a dark palette, at start and when it changes while the
// program runs.

#include "core/quickfonts.h"
#include "core/settings.h"
#include "guitest.h"
#include "keyfilefixture.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"
#include "windowfixture.h"

#include <QAction>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTreeView>

using namespace vc;
using namespace vc::test;

namespace {

QPalette darkPalette() {
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    return p;
}

QImage picture(const QIcon &icon) { return icon.pixmap(QSize(16, 16), 1.0).toImage(); }

QString expectedFace(const QString &name) {
    return QuickFontFace(name, QFontDatabase::families(),
                         {QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(),
                          QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
}

}  // namespace

class TestLooks : public QObject, WindowFixture<frm_Main> {
    Q_OBJECT

    void open(const QList<FixtureRecord> &records) {
        const QString path = folders.path(QStringLiteral("looks%1.qlt").arg(++files));
        QVERIFY(MakeKeyFile(path, records));
        QVERIFY(w->ShellOpenKeyFile(path));
    }
    int files = 0;
    QPalette original;

private slots:
    void initTestCase() { original = QApplication::palette(); }
    void init() { setUp(); }
    void cleanup() {
        tearDown();
        QApplication::setPalette(original);
    }

    // Each entry keeps its name (the font's family, which Set.ini keeps) and
    // is drawn with the face that stands in for it where the system lacks it.
    void quickFontsDrawWithInstalledFaces_data() {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("name");
        QTest::newRow("Tahoma") << 1 << "Tahoma";
        QTest::newRow("MS Sans Serif") << 2 << "MS Sans Serif";
        QTest::newRow("Fixedsys") << 3 << "Fixedsys";
        QTest::newRow("宋体") << 4 << "宋体";
    }
    void quickFontsDrawWithInstalledFaces() {
        QFETCH(int, entry);
        QFETCH(QString, name);
        open(Titled({"a"}));
        w->tbMain_ButtonMenuClick(entry);
        const QFont font = w->list()->font();
        QCOMPARE(font.family(), name);
        const QString face = expectedFace(name);
        // A face the database lists is drawn as such; the system's own faces
        // come by aliases ("monospace") that fontconfig resolves.
        if (QFontDatabase::families().contains(face)) QCOMPARE(QFontInfo(font).family(), face);
        if (entry == 3) {  // drawn fixed-width
            const QFontMetrics metrics(font);
            QCOMPARE(metrics.horizontalAdvance(QStringLiteral("iiii")),
                     metrics.horizontalAdvance(QStringLiteral("MMMM")));
        }
    }

    // A list font from Set.ini that names a quick font is drawn the same way.
    void quickFontFromTheSettings() {
        w.reset();
        AppSettings.ListFont.FontName = QStringLiteral("宋体");
        AppSettings.ListFont.FontSize = 10.5;
        w = std::make_unique<frm_Main>();
        w->InitSet();
        QCOMPARE(w->list()->font().family(), QStringLiteral("宋体"));
        QCOMPARE(w->list()->font().pointSizeF(), 10.5);
        const QString face = expectedFace(QStringLiteral("宋体"));
        if (QFontDatabase::families().contains(face)) QCOMPARE(QFontInfo(w->list()->font()).family(), face);
    }

    // The toolbar and the list's type pictures take the dark look when the
    // palette turns dark while the window is open, and the list its base.
    void darkPaletteWhileRunning() {
        FixtureRecord mail{QStringLiteral("m"), {}, QStringLiteral("p"), {}, {}, RecordType::Email};
        open({mail});
        w->show();
        const QModelIndex title = w->listModel()->index(0, ColumnIndex(Column::Title));
        const QIcon typeIcon = qvariant_cast<QIcon>(title.data(Qt::DecorationRole));
        const QIcon fontButton = w->toolbar().button(tbFont)->icon();
        QCOMPARE(picture(typeIcon), picture(QIcon(QStringLiteral(":/icons/type2.svg"))));
        QCOMPARE(picture(fontButton), picture(QIcon(QStringLiteral(":/icons/font.svg"))));

        QApplication::setPalette(darkPalette());
        QCoreApplication::processEvents();  // the window hears of it through the event loop
        QCOMPARE(picture(typeIcon), picture(QIcon(QStringLiteral(":/icons/dark/type2.svg"))));
        QCOMPARE(picture(fontButton), picture(QIcon(QStringLiteral(":/icons/dark/font.svg"))));
        QCOMPARE(w->list()->palette().color(QPalette::Base), QColor(0x2a, 0x2a, 0x2a));

        QApplication::setPalette(original);
        QCoreApplication::processEvents();
        QCOMPARE(picture(fontButton), picture(QIcon(QStringLiteral(":/icons/font.svg"))));
        QCOMPARE(w->list()->palette().color(QPalette::Base), original.color(QPalette::Base));
    }

    // An empty file's grey list stays grey whatever the palette.
    void emptyListStaysGrey() {
        open({});
        QApplication::setPalette(darkPalette());
        QCoreApplication::processEvents();
        QCOMPARE(w->list()->palette().color(QPalette::Base),
                 QColor(0x80, 0x80, 0x80));  // the empty list's grey
    }
};

QTEST_MAIN(TestLooks)
#include "tst_looks.moc"
