#pragma once
// Small stand-ins for the system file calls the store uses: a file handle that
// reads and writes whole buffers at offsets, the read-only attribute (the owner's
// write permission bit), and the error text of the last failed system call.

#include <sys/types.h>
#include <QString>
#include <cstdint>

namespace vc {

// The last system error seen by the program's file code on this thread, kept so
// that the error box can show the system's own words for a failure.
void ClearLastSystemError();
void SetLastSystemError(int errnum);
int LastSystemError();
QString LastSystemErrorText();  // empty when no error was recorded

constexpr std::uint32_t FileAttributeReadOnly = 0x01;
constexpr std::uint32_t FileAttributeDirectory = 0x10;
constexpr std::uint32_t FileAttributeNormal = 0x80;
constexpr std::uint32_t InvalidFileAttributes = 0xFFFFFFFF;

// Attributes of a file: read-only when its owner may not write it, directory for
// folders; InvalidFileAttributes when the path names nothing.
std::uint32_t GetFileAttributes(const QString &path);
// Sets or clears the read-only bit as the attributes say; the other bits are not
// kept in the file system and are ignored.
bool SetFileAttributes(const QString &path, std::uint32_t attributes);

QByteArray NativePath(const QString &path);

class File {
public:
    enum Mode { ReadOnly, ReadWrite, ReadWriteCreate };

    File() = default;
    ~File() { close(); }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    File(File &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    File &operator=(File &&other) noexcept;

    // Opens the file; a new file is made readable and writable by its owner only.
    bool open(const QString &path, Mode mode);
    // Makes a new file next to the given path that no other file has; its path is
    // in tempPath afterwards.
    bool createTempNextTo(const QString &path, QString &tempPath);
    bool isOpen() const { return fd_ >= 0; }
    void close();
    // Closes and reports whether the close succeeded (a write may fail only here).
    bool closeChecked();

    // Reads exactly size bytes at offset; false on a short read or an error.
    bool readAt(std::int64_t offset, void *data, std::size_t size);
    // Writes exactly size bytes at offset; false on a short write or an error
    // (a full disk included).
    bool writeAt(std::int64_t offset, const void *data, std::size_t size);
    std::int64_t size();  // -1 on failure
    bool truncate(std::int64_t length);
    bool sync();
    bool setMode(mode_t mode);
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Replaces target by source in one step (both in the same folder).
bool ReplaceFile(const QString &source, const QString &target);
// Removes a file; failures are ignored by the callers that clean up.
void RemoveFile(const QString &path);
// The permission bits of a file, or -1 when it cannot be read.
int FileMode(const QString &path);
// The path with symbolic links resolved, so that a replacement lands on the real
// file and not on the link; the path itself when it cannot be resolved.
QString ResolvedPath(const QString &path);

}  // namespace vc
