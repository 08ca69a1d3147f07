#pragma once
// The program's pictures (the toolbar's, the list's types, the start panel's)
// in two looks: the one drawn for a light window, and for a dark window (a dark
// desktop theme) a lighter one for each picture whose lines or colours would
// sink into a dark background. The look is chosen each time a picture is drawn,
// from the application's palette, so a change of desktop theme while the
// program runs shows at once.

#include <QIcon>
#include <QString>

class QPalette;

namespace vc {

// True when the palette's window colour is dark (its lightness below half).
bool IsDarkPalette(const QPalette &palette);

// The resource of the named picture for a dark or a light window:
// ":/icons/dark/NAME.svg" when dark and there is one, else ":/icons/NAME.svg".
QString IconResource(const QString &name, bool dark);

// The named picture, in the look that suits the application's palette
// whenever it is drawn.
QIcon ThemedIcon(const QString &name);

}  // namespace vc
