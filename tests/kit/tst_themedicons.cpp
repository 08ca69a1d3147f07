// The program's pictures on light and dark windows: each one readable on the
// dark backgrounds of the common desktop themes, the light look as drawn, and
// the look following the application's palette as it changes.

#include "kit/themedicons.h"

#include <QApplication>
#include <QDirIterator>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QTest>
#include <cmath>

using namespace vc;

namespace {

// Relative luminance and contrast ratio, as the web's accessibility
// guidelines define them.
double luminance(QColor c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
double contrast(QColor a, QColor b) {
    double x = luminance(a), y = luminance(b);
    if (x < y) std::swap(x, y);
    return (x + 0.05) / (y + 0.05);
}

// The share of a picture's drawn pixels that stand out from the background
// (3:1, the guidelines' figure for pictures), drawn at 32 pixels.
double standingOut(const QIcon &icon, const QColor &background) {
    const QImage picture = icon.pixmap(QSize(32, 32), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    QImage shown(picture.size(), QImage::Format_RGB32);
    shown.fill(background);
    QPainter(&shown).drawImage(0, 0, picture);
    int drawn = 0, standing = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(picture.pixel(x, y)) < 128) continue;
            ++drawn;
            if (contrast(shown.pixelColor(x, y), background) >= 3.0) ++standing;
        }
    return drawn ? double(standing) / drawn : 0.0;
}

QStringList pictureNames() {
    IconResource(QStringLiteral("new"), false);  // registers the pictures
    QStringList names;
    QDirIterator it(QStringLiteral(":/icons"), {QStringLiteral("*.svg")}, QDir::Files);
    while (it.hasNext()) names << QFileInfo(it.next()).completeBaseName();
    names.sort();
    return names;
}

QPalette windowPalette(const QColor &window, const QColor &text) {
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, window.darker(120));
    p.setColor(QPalette::Text, text);
    return p;
}

bool samePicture(const QIcon &a, const QIcon &b) {
    return a.pixmap(QSize(16, 16), 1.0).toImage() == b.pixmap(QSize(16, 16), 1.0).toImage();
}

}  // namespace

class TestThemedIcons : public QObject {
    Q_OBJECT

    QPalette original;

private slots:
    void initTestCase() {
        original = QApplication::palette();
        QVERIFY(pictureNames().size() >= 23);
    }
    void cleanup() { QApplication::setPalette(original); }

    void darkness_data() {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<bool>("dark");
        QTest::newRow("Fusion light") << QColor(0xef, 0xef, 0xef) << false;
        QTest::newRow("white") << QColor(Qt::white) << false;
        QTest::newRow("Fusion dark") << QColor(0x35, 0x35, 0x35) << true;
        QTest::newRow("Adwaita dark") << QColor(0x24, 0x24, 0x24) << true;
        QTest::newRow("Breeze dark") << QColor(0x2a, 0x2e, 0x32) << true;
        QTest::newRow("mid grey") << QColor(0x80, 0x80, 0x80) << false;
        QTest::newRow("just below mid grey") << QColor(0x7f, 0x7f, 0x7f) << true;
    }
    void darkness() {
        QFETCH(QColor, window);
        QFETCH(bool, dark);
        QCOMPARE(IsDarkPalette(windowPalette(window, Qt::black)), dark);
    }

    // Every picture, in the look the palette chooses, stands out from the
    // dark windows of the common themes.
    void readableOnDarkWindows_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("window");
        const QList<QPair<const char *, QColor>> windows = {{"Fusion dark", QColor(0x35, 0x35, 0x35)},
                                                            {"Breeze dark", QColor(0x2a, 0x2e, 0x32)},
                                                            {"near black", QColor(0x1e, 0x1e, 0x1e)}};
        for (const QString &name : pictureNames())
            for (const auto &[theme, window] : windows)
                QTest::addRow("%s on %s", qPrintable(name), theme) << name << window;
    }
    void readableOnDarkWindows() {
        QFETCH(QString, name);
        QFETCH(QColor, window);
        QApplication::setPalette(windowPalette(window, QColor(0xee, 0xee, 0xee)));
        const double share = standingOut(ThemedIcon(name), window);
        QVERIFY2(share >= 0.5, qPrintable(QStringLiteral("%1 of it stands out").arg(share, 0, 'f', 2)));
    }

    // On a light window every picture is the one drawn for it.
    void lightLookUnchanged() {
        QApplication::setPalette(windowPalette(QColor(0xef, 0xef, 0xef), Qt::black));
        for (const QString &name : pictureNames())
            QVERIFY2(samePicture(ThemedIcon(name), QIcon(QStringLiteral(":/icons/%1.svg").arg(name))),
                     qPrintable(name));
    }

    // One icon, made once, draws whichever look suits the palette of the moment.
    void followsThePalette() {
        const QIcon font = ThemedIcon(QStringLiteral("font"));
        const QIcon light(QStringLiteral(":/icons/font.svg")), dark(QStringLiteral(":/icons/dark/font.svg"));
        QVERIFY(!samePicture(light, dark));
        QApplication::setPalette(windowPalette(QColor(0xef, 0xef, 0xef), Qt::black));
        QVERIFY(samePicture(font, light));
        QApplication::setPalette(windowPalette(QColor(0x35, 0x35, 0x35), Qt::white));
        QVERIFY(samePicture(font, dark));
        QApplication::setPalette(windowPalette(QColor(0xef, 0xef, 0xef), Qt::black));
        QVERIFY(samePicture(font, light));
        // A picture without a dark look of its own keeps its one look.
        QCOMPARE(IconResource(QStringLiteral("open"), true), QStringLiteral(":/icons/open.svg"));
        QCOMPARE(IconResource(QStringLiteral("font"), true), QStringLiteral(":/icons/dark/font.svg"));
    }
};

QTEST_MAIN(TestThemedIcons)
#include "tst_themedicons.moc"
