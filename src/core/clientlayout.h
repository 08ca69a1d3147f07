#pragma once
// Where the main window puts the list, the start panel, the add button, the grey
// background and the cover, in twips, for a client area of W x H with a toolbar
// of height T and a status bar of height S (0 when hidden).

#include <QRectF>
#include <QSizeF>

namespace vc {

struct ClientLayoutInput {
    double W = 0, H = 0, T = 0, S = 0;
    QSizeF fraFile;         // the start panel's size
    QSizeF cmdAddPwd;       // the add button's size
    double listHeight = 0;  // the list's height now, kept when the bars leave no room
};

struct ClientLayout {
    QRectF list;        // also the background label and the cover
    QPointF fraFile;    // top-left of the start panel
    QPointF cmdAddPwd;  // top-left of the add button
};

ClientLayout ComputeClientLayout(const ClientLayoutInput &in);

}  // namespace vc
