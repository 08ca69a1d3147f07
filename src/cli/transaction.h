#pragma once
// The run of a writing command: the key file locked and its key password
// checked before anything is read, until the change is written.

#include "cli/prompt.h"
#include "store/keyfile.h"

#include <QString>
#include <functional>
#include <set>

namespace vc::cli {

// A writing command's whole transaction runs under the file's exclusive lock:
// it is taken before the file is read and kept until the change is written
// (a sealed file's after its key is derived, before it is read).
struct Transaction {
    KeyFileHold hold;
    QString key;
    std::shared_ptr<SealedKey> sealed;  // a sealed file's key

    // Locks the file and checks its key password; 0 or the exit status.
    int begin(const QString &path, PromptHost &&host = PromptHost(), const QString &wrongPassword = {});
    // The locked file with its key, for the store's writes.
    KeyFileTarget target();
    // 0 when record n is there (counted under the lock), else the exit status.
    int requireRecords(const std::set<int, std::greater<int>> &numbers);
    // Record n (counted from 1) as it is in the file, under the lock.
    StoreResult readRecord(int n, PasswordRecord &record);
};

}  // namespace vc::cli
