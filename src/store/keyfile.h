#pragma once
// Key file operations. There is no cache: every operation opens the key file,
// works at computed offsets and closes it again. The caller passes the path and
// the key (32 hexadecimal digits) of the file it acts on.

#include "store/record.h"

#include <QString>
#include <cstdint>

namespace vc {

// Results of the store's operations.
constexpr int StoreOk = 0;
constexpr int StoreNotAKeyFile = 1;
constexpr int StoreDamaged = 2;
constexpr int StoreWrongPassword = 3;
constexpr int StoreCancelled = 4;
constexpr int StoreNotFound = 5;
constexpr int StoreTooLarge = -1;
constexpr int StoreFailure = -65536;

// What ReadKeyFile needs from the window that shows the records.
class ReadKeyFileHost {
public:
    virtual ~ReadKeyFileHost() = default;
    // Asks for the key password of the file; false when the user cancelled.
    virtual bool askPassword(const QString &path, QString &password) = 0;
    // The password is right and the records are about to be read: cover the
    // window and empty the list.
    virtual void beginRecords() {}
    // One record, in file order, n counting from 1.
    virtual void addRecord(int n, const PasswordRecord &record) = 0;
    // Every record has been read (only when the file has records).
    virtual void endRecords() {}
};

// Checks the file and its key password (asking for it when the file has one)
// without reading the records; on 0, key holds the file's key.
int OpenKeyFile(const QString &path, ReadKeyFileHost &host, QString &key);
// Checks the file and its password, then hands every record to the host. On 0,
// key holds the file's key.
int ReadKeyFile(const QString &path, ReadKeyFileHost &host, QString &key);

int ValidateKeyFile(const QString &path);
int ReadPasswordFlag(const QString &path);
int CreateKeyFile(const QString &path);

int AppendRecord(const QString &path, const QString &key, const PasswordRecord &record);
int RewriteRecord(const QString &path, const QString &key, int n, const PasswordRecord &record);
// Removes record n and closes the gap. Deleting any record but the last goes
// through a complete copy that replaces the file, so a failure leaves it whole.
bool DeleteRecord(const QString &path, const QString &key, int n);
// Re-keys every block under the key of the new password, through a complete copy
// that replaces the file. On 0, newKey holds the new key.
int ChangeKeyPassword(const QString &path, const QString &key, const QString &newPassword, QString &newKey);

// Reads record n (1-based) of a file under its key.
int ReadRecord(const QString &path, const QString &key, int n, PasswordRecord &record);
// Number of records of a valid key file: 0 when it has none; -65536 on failure.
int RecordCount(const QString &path);

bool TruncateFile(const QString &path, std::uint32_t length);
bool FileExists(const QString &path);
bool ClearFileAttributes(const QString &path, std::uint32_t mask);
// Length in bytes; -1 for 2^31 bytes or more; -65536 on failure.
std::int64_t GetFileLength(const QString &path);

// A hook for tests: called before each block a copying operation writes to its
// temporary file; returning false makes that write fail as a full disk would.
using StoreWriteHook = bool (*)(std::int64_t blockIndex);
void SetStoreWriteHook(StoreWriteHook hook);
// Likewise before each read of records by ReadKeyFile (blockIndex 0-based).
void SetStoreReadHook(StoreWriteHook hook);

}  // namespace vc
