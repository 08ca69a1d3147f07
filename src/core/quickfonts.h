#pragma once
// The faces of the list's quick fonts (Tahoma, MS Sans Serif, Fixedsys, 宋体).
// The entries keep their names, in the menu and in Set.ini, so that the setting
// travels with the program; a system without the named face draws the entry
// with the nearest face it has: 宋体 with a Song (Ming) serif face for Chinese,
// Fixedsys with the system's fixed-width face, Tahoma and MS Sans Serif with a
// sans face that has Chinese in it.

#include <QString>
#include <QStringList>

namespace vc {

// The system's own faces, as its font settings name them.
struct SystemFaces {
    QString sans;   // the general face
    QString fixed;  // the fixed-width face
};

// True for the name of a quick font (case ignored): "Tahoma", "MS Sans Serif",
// "Fixedsys" or "宋体".
bool IsQuickFontName(const QString &name);

// The face to draw the quick font name with, given the families installed: the
// named face itself (or one of its other names, such as SimSun for 宋体) when it
// is installed, else the first installed face of the entry's list of stand-ins,
// else the system's face. A name that is no quick font's comes back unchanged.
QString QuickFontFace(const QString &name, const QStringList &installed, const SystemFaces &system);

}  // namespace vc
