/*
 * Turns store codes and results into text for logs and test output: each code gives its
 * enumerator's name, and a result adds its errno when it carries one.
 */
#include "store/result.h"

namespace vc {

const char *StoreCodeName(StoreCode code) {
    switch (code) {
        case StoreCode::Ok: return "Ok";
        case StoreCode::NotAKeyFile: return "NotAKeyFile";
        case StoreCode::Damaged: return "Damaged";
        case StoreCode::WrongPassword: return "WrongPassword";
        case StoreCode::Cancelled: return "Cancelled";
        case StoreCode::NotFound: return "NotFound";
        case StoreCode::Busy: return "Busy";
        case StoreCode::Changed: return "Changed";
        case StoreCode::SizeLimit: return "SizeLimit";
        case StoreCode::NoSafeCopy: return "NoSafeCopy";
        case StoreCode::NotFlushed: return "NotFlushed";
        case StoreCode::CutOffTail: return "CutOffTail";
        case StoreCode::TooLarge: return "TooLarge";
        case StoreCode::Failure: return "Failure";
    }
    // Reached only for a number cast to StoreCode that names none of its enumerators.
    return "?";
}

QDebug operator<<(QDebug debug, StoreCode code) {
    // The saver restores the stream's spacing when this returns, so nospace does not carry into
    // the caller's later output.
    QDebugStateSaver saver(debug);
    return debug.nospace() << "StoreCode::" << StoreCodeName(code);
}

QDebug operator<<(QDebug debug, StoreResult result) {
    QDebugStateSaver saver(debug);
    debug.nospace() << "StoreCode::" << StoreCodeName(result.code());
    // Busy with errno 11 prints as StoreCode::Busy (errno 11); a zero system error adds nothing.
    if (result.systemError() != 0) debug << " (errno " << result.systemError() << ')';
    return debug;
}

}  // namespace vc
