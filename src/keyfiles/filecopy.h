#pragma once
#include <QString>

namespace vc {

// Copies a key file byte for byte to target, replacing a file that is there. The
// copy is written next to the target and put in its place only when complete, so
// a failure leaves the target as it was. A read-only target is refused.
bool CopyKeyFile(const QString &source, const QString &target);

}  // namespace vc
