#pragma once
// What a store operation ends in: a code, and the system's error (errno) that
// made it fail, carried with it so that the words shown for it are the ones of
// this operation, whatever ran since on this or another thread.

#include "platform/fileio.h"

#include <QDebug>
#include <QMetaType>

namespace vc {

// The numbers are the codes the key file operations have always been known by
// (0 success, 5 not found, -65536 any other failure) and the tool's exit statuses.
enum class StoreCode : int {
    Ok = 0,
    NotAKeyFile = 1,  // also: not a regular file (a FIFO, a device)
    Damaged = 2,
    WrongPassword = 3,
    Cancelled = 4,
    NotFound = 5,
    Busy = 6,       // another program held the file's lock for the whole wait
    Changed = 7,    // the file is no longer the one that was read, or its key changed
    SizeLimit = 8,  // the append would make the file 2^31 bytes long or longer
    // No complete copy can be made where the file is (no room, a folder that may
    // not be written: the system error says which), and the change cannot be
    // made safely in place: nothing was changed.
    NoSafeCopy = 9,
    // The change is in the file, but flushing it to the disk failed afterwards.
    NotFlushed = 10,
    // The file ends in a cut-off piece of a block: read up to its last whole
    // block, not written until it is repaired (RepairKeyFile).
    CutOffTail = 11,
    TooLarge = -1,  // 2^31 bytes or longer
    Failure = -65536,
};

// The name of a code, for logs and test output.
const char *StoreCodeName(StoreCode code);

class [[nodiscard]] StoreResult {
public:
    // A result made from a code takes the system error that the failing call
    // left on this thread (the platform layer records it there); success has none.
    StoreResult(StoreCode code = StoreCode::Ok)  // NOLINT(google-explicit-constructor): codes are results
        : code_(code), systemError_(code == StoreCode::Ok ? 0 : LastSystemError()) {}
    StoreResult(StoreCode code, int systemError) : code_(code), systemError_(systemError) {}

    StoreCode code() const { return code_; }
    // errno of the failure, 0 when the system gave no reason (or the words are ours).
    int systemError() const { return systemError_; }
    bool ok() const { return code_ == StoreCode::Ok; }
    // The change is in the file (also when it could not be flushed afterwards).
    bool made() const { return code_ == StoreCode::Ok || code_ == StoreCode::NotFlushed; }

    friend bool operator==(StoreResult a, StoreCode b) { return a.code_ == b; }
    friend bool operator==(StoreResult a, StoreResult b) { return a.code_ == b.code_; }

private:
    StoreCode code_;
    int systemError_;
};

QDebug operator<<(QDebug debug, StoreCode code);
QDebug operator<<(QDebug debug, StoreResult result);

}  // namespace vc

Q_DECLARE_METATYPE(vc::StoreCode)
Q_DECLARE_METATYPE(vc::StoreResult)
