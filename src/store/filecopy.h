#pragma once
#include "store/result.h"

#include <QString>

namespace vc {

class KeyFileHold;
class OutputLocation;

// Copies a key file byte for byte to target, replacing a file that is there. The
// copy is written next to the target and put in its place only when complete, so
// a failure leaves the target as it was. A read-only target, a folder, a FIFO or
// a device is refused; a target that is the source itself is left as it is.
StoreResult CopyKeyFile(const QString &source, const QString &target);
// The same from the file a hold keeps open (exactly the file that was read).
// Both give the store's codes: StoreCode::Ok, StoreCode::NotFlushed, StoreCode::Busy (another program
// is using the target), StoreCode::NoSafeCopy, StoreCode::Changed, StoreCode::Failure (with the
// system error kept).
StoreResult CopyKeyFile(KeyFileHold &source, const QString &target);
// The same to an output resolved before (see KeyFileTarget::output); also
// StoreCode::Changed when its name changed meanwhile.
StoreResult CopyKeyFile(KeyFileHold &source, const OutputLocation &target);

}  // namespace vc
