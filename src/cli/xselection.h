#pragma once
// The tool's clipboard: it offers a text on the X clipboard itself (as the
// owner of the CLIPBOARD selection, and of PRIMARY when asked), answering the
// programs that paste, until the time is up or another program takes the
// clipboard. The tool links no widget library: this speaks the X protocol
// through libxcb.

#include <QByteArrayView>
#include <QString>

namespace vc::cli {

enum class OfferResult {
    TimeUp,     // the time passed; the clipboard was emptied (where it was still ours)
    Taken,      // another program took the clipboard (and the selection, where set)
    NoDisplay,  // no X display to reach (DISPLAY unset, or the server refused)
    Failure,    // the display would not let the tool own the clipboard
};

// Offers utf8 (marked as a secret for clipboard managers) for seconds seconds.
// ready runs once the tool owns the clipboard. error says what failed.
OfferResult OfferClipboardText(QByteArrayView utf8, int seconds, bool alsoPrimary, QString &error,
                               void (*ready)() = nullptr);

}  // namespace vc::cli
