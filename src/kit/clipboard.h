#pragma once
// The program's use of the clipboard: what it copies is marked as secret for
// clipboard managers, and at exit it takes back only what it put there itself.

#include <QString>

namespace vc {

// Puts text on the clipboard as plain text marked as a secret
// (x-kde-passwordManagerHint = secret), so that clipboard managers keep it out
// of their history.
void PutSecretText(const QString &text);

// Empties the clipboard when it still holds what PutSecretText put there last;
// leaves anything that another program or the user put there since. True when
// it emptied it.
bool ClearClipboardIfOurs();

}  // namespace vc
