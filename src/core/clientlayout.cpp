#include "core/clientlayout.h"

namespace vc {

ClientLayout ComputeClientLayout(const ClientLayoutInput &in) {
    ClientLayout out;
    const double bars = in.T + in.S;
    const double listHeight = in.H >= bars ? in.H - bars : in.listHeight;
    out.list = QRectF(0, in.T, in.W, listHeight);

    // Centred on the whole client height (bars included) when there is room,
    // otherwise at fixed offsets.
    const QSizeF f = in.fraFile;
    out.fraFile.setX(in.W - 480 > f.width() ? (in.W - f.width()) / 2 : 240);
    out.fraFile.setY(in.H - (bars + 480) > f.height() ? (in.H - f.height()) / 2 : (bars + 480) / 2);

    const QSizeF a = in.cmdAddPwd;
    out.cmdAddPwd.setX(in.W - 480 > a.width() ? (in.W - a.width()) / 2 : 240);
    out.cmdAddPwd.setY(in.H - (bars + 960) > a.height() ? (in.H - a.height()) / 2 : (bars + 960) / 2);
    return out;
}

}  // namespace vc
