#pragma once
// A file the program writes out for the user, such as an export of the records
// with their passwords in clear, and where it goes.
//
// The output path is resolved once, before anything is asked for (a password
// prompt can take as long as the user likes): to its real folder, held open,
// and a name there, as key files are (FileLocation), with what the name named
// then. Every later step works in that folder; the checks (not the input
// itself, not a folder, a FIFO or a device) look at what was found then, and
// right before the new file takes the name, the name is looked at again: a
// name that names something else by then (a link flipped, a file moved there)
// is left as it is, and so is the file the write was meant for.
//
// The file is written whole in the target's folder, without a name (O_TMPFILE)
// where the file system allows, else under a short hidden name that is removed
// again when the file is dropped unfinished, and then put in the target's place
// in one step. So a kill or a failure part way leaves the old file as it was,
// and nothing half written under its name. The new file is readable and
// writable by its owner only, whatever the mode of the file it replaces.
//
// A target that is not a regular file (a folder, a FIFO, a device, a socket)
// is refused before anything is opened: nothing waits on a FIFO nobody reads,
// and a device is never replaced. A symbolic link is followed (unless
// MayFollowLink refuses it) to the file it names, which is replaced in its own
// folder; a link to nothing is replaced by the file.

#include "platform/fileio.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace vc {

enum class OutputTarget {
    Other,           // nothing there yet, or nothing that can be looked at (creating says why)
    RegularFile,     // a file that will be replaced
    Folder,          // refused
    NotRegularFile,  // a FIFO, a device or a socket: refused
};

// What the path names now, links followed.
OutputTarget ExamineOutputTarget(const QString &path);

// An output path, resolved once. What the name named then is held open (without
// being opened for reading or writing), so that no other file can take its
// identity meanwhile.
class OutputLocation {
public:
    OutputLocation() = default;
    ~OutputLocation();
    OutputLocation(const OutputLocation &) = delete;
    OutputLocation &operator=(const OutputLocation &) = delete;

    // False with the system's error kept when the folder cannot be held (or the
    // path ends in a link that may not be followed). What the path names need
    // not be a regular file: kind() says what it is.
    bool resolve(const QString &path);
    bool isValid() const { return location_.isValid(); }
    const FileLocation &location() const { return location_; }
    // The path as given, for messages.
    const QString &path() const { return path_; }
    // What the name named when it was resolved, and the identity of that entry
    // (a link to nothing: the link); invalid when there was nothing.
    OutputTarget kind() const { return kind_; }
    const FileIdentity &found() const { return found_; }

    enum class Now { Same, Changed, Folder, NotRegularFile };
    // What the name names now: what was found (or still nothing), a folder or
    // anything else that is no regular file (as it would have been refused
    // when given), or something else.
    Now check() const;

private:
    QString path_;
    FileLocation location_;
    int foundFd_ = -1;
    OutputTarget kind_ = OutputTarget::Other;
    FileIdentity found_;
};

class ReplacementFile;

class OutputFile {
public:
    // allowUnnamed false: always a named temporary file, as on file systems
    // without unnamed ones (tests use this to reach that way).
    explicit OutputFile(bool allowUnnamed = true);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Makes the new file in the folder of the target (the file a link there
    // named when it was resolved). False with the system's error kept: EISDIR
    // for a folder, EPERM for a target that is not a regular file, else the
    // failed call's. The target must outlive this object.
    bool create(const OutputLocation &target);
    // The same for a path resolved now.
    bool create(const QString &target);
    // The new file's descriptor, for writing; -1 when there is none.
    int fd() const;
    // Flushes the new file to disk and puts it in the target's place. False with
    // the system's error kept when it could not be done; the target is then as
    // it was and the new file is gone. nameChanged() tells when that was because
    // the name no longer named what it named when it was resolved.
    bool commit();
    bool nameChanged() const { return nameChanged_; }
    // Drops an unfinished file, leaving nothing of it behind.
    void discard();

private:
    bool fail(int error);
    bool allowUnnamed_;
    bool nameChanged_ = false;
    OutputLocation own_;
    const OutputLocation *target_ = nullptr;
    std::unique_ptr<ReplacementFile> file_;
};

}  // namespace vc
