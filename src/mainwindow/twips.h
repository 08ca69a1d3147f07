#pragma once
// Window geometry is given in twips (1/1440 inch); this converts it with the
// widget's logical resolution.

#include <QWidget>
#include <cmath>

namespace vc {

inline int TwipsToPixels(const QWidget *w, double twips) {
    return static_cast<int>(std::lround(twips * w->logicalDpiX() / 1440.0));
}

inline double PixelsToTwips(const QWidget *w, double px) { return px * 1440.0 / w->logicalDpiX(); }

}  // namespace vc
