/*
 * Supplies icons whose light or dark SVG is chosen at every draw, from the application palette.
 * IconResource registers the compiled-in resources on its first call and falls back to the light
 * path when no dark file exists. ThemedIconEngine loads both looks once and forwards every draw
 * and size query to whichever look fits now.
 */
#include "kit/themedicons.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>

// The pictures are compiled into a static library; they are registered here.
static void initIconResources() { Q_INIT_RESOURCE(icons); }

namespace vc {
namespace {

// Draws the light or the dark look of a picture, whichever suits the palette
// the application has at that moment.
class ThemedIconEngine : public QIconEngine {
public:
    // Both looks are loaded up front, so a palette change needs no reload.
    explicit ThemedIconEngine(const QString &name)
        : name_(name), light_(IconResource(name, false)), dark_(IconResource(name, true)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
        current().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return current().pixmap(size, 1.0, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return current().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return current().availableSizes(mode, state);
    }
    bool isNull() override { return current().isNull(); }
    QString key() const override { return QStringLiteral("vellumcask-themed"); }
    // clone rebuilds the engine from the name, reloading both looks.
    QIconEngine *clone() const override { return new ThemedIconEngine(name_); }

private:
    // Reads the application palette rather than any widget's, at each call.
    QIcon &current() { return IsDarkPalette(QGuiApplication::palette()) ? dark_ : light_; }

    QString name_;
    QIcon light_, dark_;
};

}  // namespace

// A window colour lightness below 0.5 counts as dark: 0.2 is dark, 0.5 is not.
bool IsDarkPalette(const QPalette &palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

QString IconResource(const QString &name, bool dark) {
    // Registration happens once, before the first resource path is checked.
    static const bool registered = (initIconResources(), true);
    Q_UNUSED(registered);
    if (dark) {
        const QString darkLook = QStringLiteral(":/icons/dark/%1.svg").arg(name);
        if (QFile::exists(darkLook)) return darkLook;
    }
    return QStringLiteral(":/icons/%1.svg").arg(name);
}

QIcon ThemedIcon(const QString &name) { return QIcon(new ThemedIconEngine(name)); }

}  // namespace vc
