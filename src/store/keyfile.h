#pragma once
// Key file operations. There is no cache: every operation opens the key file (or
// works through the caller's hold on it), works at computed offsets and lets it
// go again. The caller passes the path and the key (32 hexadecimal digits) of
// the file it acts on.
//
// Safety of writes: whenever the program stops, the file holds its old content
// or its new content (an import: the old records and whole records of its
// batch), never anything else.
// - A path is resolved once, when the operation (or the window's hold) starts,
//   to its real folder, held open, and a name there; every later step works
//   relative to that folder. Every write takes the file's exclusive lock for
//   its duration, checks that the name still names the file the caller read
//   (device and inode) and that the key still proves block 1, and writes
//   nothing otherwise; before a replacement takes the name, and after a change
//   made in the file itself, the name is checked again (StoreCode::Changed).
// - Appending records and deleting the last records change the file in place.
//   An append reserves its room, sets the new length first and fills the
//   blocks in an order that leaves every block it had not finished looking
//   unfinished (a long run of zero bytes, see LooksUnfinished): readers pass
//   such blocks over and the next write cuts them off. The data is flushed
//   (fdatasync) before success is reported; on a failure the old length is
//   put back.
// - Every other write (the first record of a file, rewriting a record,
//   deleting inside the file, re-keying, creating, copying) makes a complete
//   new file in the same folder and puts it in place in one step. Where no such
//   copy can be made (no room, a folder that cannot be written) it changes
//   nothing and says so (StoreCode::NoSafeCopy): a change made in place could be
//   cut short half done.
// - A file 2^31 bytes long or longer is refused; an append that would reach that
//   length is refused and leaves the file as it was.
// - A file that ends in a cut-off piece of a block (a copy cut short) is read
//   up to its last whole block, and no write touches it until it is repaired.

#include "platform/fileio.h"
#include "platform/outputfile.h"
#include "store/record.h"
#include "store/result.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vc {

// A key file kept open while the window shows it: a descriptor (read-write, or
// read-only where the file may not be written) with a lock that lets other
// programs read the file but not change it. A write given the hold takes its
// lock to exclusive for the write and back to shared afterwards; a write that
// replaces the file leaves the hold on the new file.
class SealedKey;
struct SealedHeader;

class KeyFileHold {
public:
    KeyFileHold() = default;
    KeyFileHold(KeyFileHold &&) noexcept = default;
    KeyFileHold &operator=(KeyFileHold &&) noexcept = default;

    // Opens the file and locks it, waiting up to waitMs for a writer to finish.
    // An exclusive hold (the command-line tool's, for a whole read-and-write)
    // lets nobody else read-lock the file either. StoreCode::Ok, StoreCode::NotFound (missing
    // or a folder), StoreCode::NotAKeyFile (not a regular file), StoreCode::Busy, StoreCode::Failure.
    StoreResult open(const QString &path, File::Lock lock = File::Shared, int waitMs = DefaultLockWaitMs);
    // The same for a location resolved already (path is for messages), which
    // the hold takes over.
    StoreResult open(const QString &path, FileLocation location, File::Lock lock,
                     int waitMs = DefaultLockWaitMs);
    void close();
    bool isOpen() const { return file_.isOpen(); }
    const QString &path() const { return path_; }
    // Where the path led when the hold was opened: the writes through the hold
    // go there, whatever the path names later.
    const FileLocation &location() const { return location_; }
    FileIdentity identity() const { return file_.identity(); }
    File::Lock lock() const { return file_.lockKind(); }
    File &file() { return file_; }

private:
    friend class WriteSession;
    QString path_;
    FileLocation location_;
    File file_;
};

// What a write is aimed at: the file a caller read, under the key it proved.
struct KeyFileTarget {
    KeyFileTarget(const QString &path, const QString &key, KeyFileHold *hold = nullptr)
        : path(path), key(key), hold(hold) {}
    // A new file at an output resolved already (see output).
    static KeyFileTarget NewFile(const OutputLocation &output) {
        KeyFileTarget target(output.path(), {});
        target.output = &output;
        return target;
    }

    QString path;
    QString key;
    // The file that was read (from ReadKeyFile or OpenKeyFile). Invalid: take the
    // hold's, or, without a hold, accept whatever file the path names now (the
    // key must still prove it).
    FileIdentity identity;
    // The caller's hold on the file, when it keeps one; its lock is changed for
    // the write instead of taking a second one (which would wait on the first).
    KeyFileHold *hold = nullptr;
    int lockWaitMs = DefaultLockWaitMs;
    // A sealed key file's key (key is then SealedKeyMarker): the writes go to
    // the sealed file operations, and a password change puts the new key here.
    std::shared_ptr<SealedKey> sealed;
    // A new file (created, converted, copied): where it goes, resolved before
    // anything was asked for. The write goes there, and only while the name
    // still names what it named then (else StoreCode::Changed). Without it the
    // path is resolved when the write starts.
    const OutputLocation *output = nullptr;
};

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
    // Whether the host reads nothing of a record but its texts up to their
    // terminators, its type and its times. The rest of each record (the spaces
    // after a text) is then left enciphered, which spares deciphering most of
    // a large file; such a record must not be written back.
    virtual bool readsTextsOnly() const { return false; }
    // Every record has been read (only when the file has records).
    virtual void endRecords() {}
    // The file ends in a cut-off piece of a block of this many bytes, which was
    // not read (the records before it were). Called before the records.
    virtual void cutOffTail(std::int64_t /*bytes*/) {}
    // The file is a sealed key file and this is its key (before the records).
    virtual void sealedKey(const std::shared_ptr<SealedKey> & /*key*/) {}
    // A key already derived for the sealed file about to be read (one the
    // caller has just made): it is used instead of asking for the password
    // when the file's salt and cost are its own.
    virtual std::shared_ptr<SealedKey> knownSealedKey() const { return {}; }
    // Derives a sealed file's key from the password with the header's salt and
    // cost (SealedKey::derive, which is what this does). A window runs it
    // where the user can stop it: StoreCode::Cancelled then.
    virtual StoreResult deriveSealedKey(const QString &password, const SealedHeader &header, SealedKey &key);
    // Whether the caller may write the file after reading it: a sealed file
    // whose cost needs raising then gets its raised key (SealedKey::raised)
    // while the password is in hand.
    virtual bool mayWrite() const { return false; }
};

// Checks the file and its key password (asking for it when the file has one)
// without reading the records; on 0, key holds the file's key.
StoreResult OpenKeyFile(const QString &path, ReadKeyFileHost &host, QString &key);
// Checks the file and its password, then hands every record to the host. On 0,
// key holds the file's key (and identity, when given, the file that was read).
// The file is read under a shared lock: a writer in the middle of a change is
// waited for.
StoreResult ReadKeyFile(const QString &path, ReadKeyFileHost &host, QString &key,
                        FileIdentity *identity = nullptr);
// The same through a hold: the hold is opened on the path (shared) after the
// password prompt, unless it is already open on it (then it is used as it is),
// and the file is read through it, so that exactly the file read stays held.
// On a failure a hold this call opened is closed again. A hold open on another
// file is let go first: to keep the file that is open now until the new one has
// opened, pass a fresh hold and move it into place on success.
StoreResult OpenKeyFile(const QString &path, ReadKeyFileHost &host, QString &key, KeyFileHold &hold);
// For a writing command: a classic file is held with lock before its password
// is asked; a sealed file after its key was derived (ReadSealedFile), so that
// one waiting at its prompt or deriving keeps no other writer out.
StoreResult OpenKeyFileToWrite(const QString &path, ReadKeyFileHost &host, QString &key, KeyFileHold &hold,
                               File::Lock lock);
StoreResult ReadKeyFile(const QString &path, ReadKeyFileHost &host, QString &key, KeyFileHold &hold);

StoreResult ValidateKeyFile(const QString &path);
// The header's password flag; nothing when the file cannot be read.
std::optional<int> ReadPasswordFlag(const QString &path);
// Makes a new empty key file without password, replacing a file of that name
// (never a folder, a FIFO or a device, nor a file whose owner may not write it).
// StoreCode::Ok, StoreCode::Busy, StoreCode::Failure; StoreCode::Changed when
// the name of a location resolved before no longer names what it named then.
StoreResult CreateKeyFile(const QString &path);
StoreResult CreateKeyFile(const OutputLocation &target);

// Makes a whole key file of count records under the key of the password
// (empty: no password), record(n, r) giving record n (1-based; false stops
// with StoreCode::Failure), and puts it in place of a file of that name in one
// step, as CreateKeyFile does: what a sealed file's records become when saved as
// a classic file. StoreCode::Ok, NotFlushed, SizeLimit (too many records for
// 2 GB), Busy, NoSafeCopy, Failure.
StoreResult WriteKeyFile(const QString &path, const QString &password, int count,
                         const std::function<bool(int, PasswordRecord &)> &record);
StoreResult WriteKeyFile(const OutputLocation &target, const QString &password, int count,
                         const std::function<bool(int, PasswordRecord &)> &record);

// The writes. Results: StoreCode::Ok; StoreCode::NotFlushed (done, but not known to be on
// the disk); StoreCode::NotFound; StoreCode::Busy; StoreCode::Changed (also for a record number
// the file does not have); StoreCode::SizeLimit (appends); StoreCode::NoSafeCopy;
// StoreCode::CutOffTail; StoreCode::NotAKeyFile or StoreCode::TooLarge for a file that is no
// longer a key file; StoreCode::Failure, with the system error kept.
StoreResult AppendRecord(const KeyFileTarget &target, const PasswordRecord &record);
StoreResult RewriteRecord(const KeyFileTarget &target, int n, const PasswordRecord &record);
StoreResult DeleteRecord(const KeyFileTarget &target, int n);
// Deletes every record whose number (as before the call) is in numbers, in one
// pass, all or nothing. The file is exactly what deleting them one by one from
// the highest number down would give.
StoreResult DeleteRecords(const KeyFileTarget &target, std::vector<int> numbers);
// Re-keys every block under the key of the new password. On 0, newKey holds the
// new key (the caller's hold stays valid: it is on the file, not the key).
StoreResult ChangeKeyPassword(const KeyFileTarget &target, const QString &newPassword, QString &newKey);

// Cuts off the piece of a block that a key file ends in (see StoreCode::CutOffTail),
// and the blocks an interrupted append left; StoreCode::Ok also when there was
// nothing to cut; StoreCode::NotFlushed when the cut could not be flushed. bytes,
// when given, is how much was cut.
StoreResult RepairKeyFile(const KeyFileTarget &target, std::int64_t *bytes = nullptr);

// The same writes by path and key only (no identity, no hold).
StoreResult AppendRecord(const QString &path, const QString &key, const PasswordRecord &record);
StoreResult RewriteRecord(const QString &path, const QString &key, int n, const PasswordRecord &record);
StoreResult DeleteRecord(const QString &path, const QString &key, int n);
StoreResult ChangeKeyPassword(const QString &path, const QString &key, const QString &newPassword,
                              QString &newKey);

// Appends many records under one lock and one flush (the CSV import). Records
// are written a group at a time with AppendBlocks, so the file always has whole
// blocks, and a group cut short leaves only whole records and blocks that
// readers pass over. append() refuses a record at once when the file has no
// room for it (room is reserved first) or would reach 2 GB; a record it takes
// may wait to be written with the ones after it. When writing a group fails,
// that group is not in the file and the append that wrote it reports the
// failure: the records before the group stay. appended() counts the records
// taken, less those of a group that could not be written: after finish(), the
// records the batch put in the file. finish() writes the last group and
// flushes; when that fails (or the name no longer names the file), every
// append of the batch is undone and the file is as it was before begin().
class WriteSession;
class Keystream;
class SealedRecords;

class RecordAppender {
public:
    explicit RecordAppender(const KeyFileTarget &target);
    ~RecordAppender();  // finishes when finish() was not called
    RecordAppender(const RecordAppender &) = delete;
    RecordAppender &operator=(const RecordAppender &) = delete;

    // Takes the lock and checks the file as every write does; AppendRecord's codes.
    StoreResult begin();
    // How many records the batch will likely bring, counted from its source
    // (rather more than fewer): room for them is reserved in one step when the
    // first of them comes, and what is left of it goes back at finish(). Where
    // there is no room for that many, room is reserved in steps as without it.
    void expect(std::int64_t records) { expected_ = records; }
    // AppendRecord's codes. After StoreCode::SizeLimit no further record fits; after
    // any other failure the caller should stop (appended() says what stays).
    StoreResult append(const PasswordRecord &record);
    // StoreCode::Ok; StoreCode::NotFlushed when the first record's new file could not be
    // flushed after it was put in place; StoreCode::Failure when the records could
    // not be flushed, StoreCode::Changed when the name no longer names the file (both
    // undone).
    StoreResult finish();
    int appended() const { return appended_; }

private:
    bool undo();
    // The first record of a file without records takes the place of its empty
    // block: a new file of header and record, put in place in one step.
    StoreResult replaceEmptyBlock(const PasswordRecord &record);
    // Room for a record at offset: reserved ahead for the records expected, or
    // in growing steps, so that a long batch does not ask for it record by record.
    bool reserveRoom(std::int64_t offset);
    // Writes the records waiting in group_ at end_; on a failure the file is cut
    // back to end_ and they are dropped.
    bool writeGroup();
    std::unique_ptr<WriteSession> session_;
    // A sealed file: its records wait here and finish() writes the file anew.
    std::unique_ptr<KeyFileTarget> sealedTarget_;
    std::unique_ptr<SealedRecords> sealedBatch_;
    int sealedStart_ = 0;                    // the records the sealed file had
    std::unique_ptr<Keystream> stream_;      // the key's, made once for the batch
    std::vector<std::uint8_t> emptyImage_;   // the file the first record replaced (header and empty block)
    std::unique_ptr<std::uint8_t[]> group_;  // enciphered records waiting to be written
    std::size_t waiting_ = 0;                // bytes of them
    std::int64_t startLength_ = 0;
    std::int64_t end_ = 0;       // the file's length, up to the records written
    std::int64_t reserved_ = 0;  // room reserved up to here
    std::int64_t expected_ = 0;  // records the batch is expected to bring
    int appended_ = 0;           // records taken and not dropped
    bool notFlushed_ = false;    // the new file of the first record is in place but not flushed
    bool finished_ = false;
};

// Reads record n (1-based) of a file under its key.
StoreResult ReadRecord(const QString &path, const QString &key, int n, PasswordRecord &record);
StoreResult ReadRecord(KeyFileHold &hold, const QString &key, int n, PasswordRecord &record);
// Number of records of a valid key file: 0 when it has none; -65536 on failure.
std::optional<int> RecordCount(const QString &path);
std::optional<int> RecordCount(KeyFileHold &hold);

bool TruncateFile(const QString &path, std::uint32_t length);
bool FileExists(const QString &path);
bool ClearFileAttributes(const QString &path, std::uint32_t mask);
// Length in bytes; FileTooLong for 2^31 bytes or more; FileLengthUnknown when
// it cannot be had (nothing there, not a regular file).
constexpr std::int64_t FileTooLong = -1;
constexpr std::int64_t FileLengthUnknown = -65536;
std::int64_t GetFileLength(const QString &path);

// A hook for tests: called before each chunk of blocks a copying operation
// writes (blockIndex: the blocks written before it); returning false makes that
// write fail with an I/O error. (The fault hook of platform/fileio.h reaches
// every single write call.)
using StoreWriteHook = bool (*)(std::int64_t blockIndex);
void SetStoreWriteHook(StoreWriteHook hook);
// Likewise before each read of records by ReadKeyFile (blockIndex 0-based).
void SetStoreReadHook(StoreWriteHook hook);

}  // namespace vc
