#pragma once
// The tool's clipboard under Wayland: a client cannot own the clipboard there
// without a surface of its own, so the text is handed to wl-copy (wl-clipboard)
// through its standard input — never on its command line — and wl-copy keeps
// it in the foreground as long as the tool says.

#include "cli/xselection.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vc::cli {

// Whether the session is a Wayland one (WAYLAND_DISPLAY is set).
bool WaylandSession();

// The wl-copy program to run; empty when it is not installed.
QString WlCopyProgram();

// Offers utf8 on the Wayland clipboard (and the primary selection when asked)
// for seconds seconds, as OfferClipboardText does on X: TimeUp once the time
// passed (wl-copy is ended, which empties the clipboard where it still held
// the text), Taken when another program took the clipboard first, Failure when
// wl-copy could not be started or gave up. ready runs once wl-copy has the text.
OfferResult OfferWaylandClipboardText(QByteArrayView utf8, int seconds, bool alsoPrimary, QString &error,
                                      void (*ready)() = nullptr);

}  // namespace vc::cli
