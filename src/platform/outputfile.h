#pragma once
// A file the program writes out for the user, such as an export of the records
// with their passwords in clear. It is written whole in the target's folder,
// without a name (O_TMPFILE) where the file system allows, else under a short
// hidden name ".vcexport-…" that is removed again when the file is dropped
// unfinished, and then put in the target's place in one rename. So a kill or a
// failure part way leaves the old file as it was, and nothing half written
// under its name. The new file is readable and writable by its owner only,
// whatever the mode of the file it replaces.
//
// A target that is not a regular file (a folder, a FIFO, a device, a socket)
// is refused before anything is opened: nothing waits on a FIFO nobody reads,
// and a device is never replaced. A symbolic link is followed (by the system,
// which refuses links it does not trust) to the file it names, which is
// replaced in its own folder.

#include <QByteArray>
#include <QString>

namespace vc {

enum class OutputTarget {
    Other,           // nothing there yet, or nothing that can be looked at (creating says why)
    RegularFile,     // a file that will be replaced
    Folder,          // refused
    NotRegularFile,  // a FIFO, a device or a socket: refused
};

// What the path names now, links followed.
OutputTarget ExamineOutputTarget(const QString &path);

class OutputFile {
public:
    // allowUnnamed false: always a named temporary file, as on file systems
    // without unnamed ones (tests use this to reach that way).
    explicit OutputFile(bool allowUnnamed = true) : allowUnnamed_(allowUnnamed) {}
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Makes the new file next to target (the file a link there names). False
    // with the system's error kept: EISDIR for a folder, EPERM for a target
    // that is not a regular file, else the failed call's.
    bool create(const QString &target);
    // The new file's descriptor, for writing; -1 when there is none.
    int fd() const { return fd_; }
    // Flushes the new file to disk and puts it in the target's place. False with
    // the system's error kept when it could not be done; the target is then as
    // it was and the new file is gone.
    bool commit();
    // Drops an unfinished file, leaving nothing of it behind.
    void discard();

private:
    bool fail(int error);
    bool linkAs(const QByteArray &name);
    bool allowUnnamed_;
    int folderFd_ = -1;
    int fd_ = -1;
    QByteArray name_;      // the target's name in its folder
    QByteArray tempName_;  // the new file's name there, empty while it has none
    bool targetExisted_ = false;
};

}  // namespace vc
