#pragma once
// Hooks for the store's write calls that stand in for file systems the tests
// cannot have at will.

#include "platform/fileio.h"

#include <cerrno>

namespace vc::test {

// As where the file system has no unnamed files: the first unnamed temporary
// file is refused, so that a named one is made instead.
inline WriteCallHook NamedTemporaryFilesOnly() {
    return [first = true](const WriteCallInfo &info) mutable {
        if (info.call != WriteCall::CreateTemp || !first) return WriteFault{};
        first = false;
        return WriteFault{EOPNOTSUPP, false};
    };
}

// As in a folder the program may not write to: no temporary file at all.
inline WriteFault NoTemporaryFiles(const WriteCallInfo &info) {
    return info.call == WriteCall::CreateTemp ? WriteFault{EACCES, false} : WriteFault{};
}

}  // namespace vc::test
