#pragma once
// One copy of the program per user and display: a running copy listens on a
// local socket named after the run marker, the user and the display, in a
// folder only the user can enter; a second copy on the same display hands its
// command line over and ends. The message is kind 1 and the path in UTF-16LE.
//
// The name belongs to the copy that holds the lock file beside it (an flock,
// which the system drops when that copy ends in any way). Only that copy
// listens on the name and only it removes the socket and the lock file as it
// ends; a copy that runs beside
// it (several copies allowed) never touches it, and a socket left by a copy that
// was killed is taken over by the next copy that gets the lock.

#include <QObject>
#include <QString>
#include <functional>

#include "core/commandline.h"  // RunMarker

class QLocalServer;

namespace vc {

// The display the name is for, as a part of a file name: DISPLAY without its
// screen number (":0.0" is ":0"), else the Wayland display, else "none".
QString InstanceDisplayName();
// The folder of the name: the user's runtime folder when there is one,
// otherwise vellumcask-<uid> in the system's temporary folder, made 0700 and
// used only when it is the user's own folder; empty when there is none.
QString InstanceFolder();
// The socket's absolute path; empty when there is no private folder for it
// (every copy then runs on its own).
QString InstanceServerName();

// The hand-over message: kind (32-bit, HandOverCommandLine), byte length
// (32-bit), UTF-16LE text.
QByteArray EncodeHandOver(quint32 kind, const QString &path);
// Reads a whole message from the start of data; false while it is incomplete.
bool DecodeHandOver(const QByteArray &data, quint32 &kind, QString &path);

// Looks for a running copy. When there is one, hands it the normalised command
// line (or just brings it to the front when the command line is empty), waits at
// most 3000 ms for it, and returns true: this copy then ends.
bool FindRunningInstance(const QString &commandLine);

// Sends one hand-over to the server and waits up to timeoutMs for the receiver.
bool SendCommandLine(const QString &serverName, const QString &path, int timeoutMs = 3000);

// The running copy's side: reads each request whole, answers its sender and
// closes the connection, then calls onHandOver for it from the event loop (never
// inside the socket's own signal), in the order the requests came.
class HandOverReceiver : public QObject {
    Q_OBJECT
public:
    // How long a sender may take to send its whole request.
    static constexpr int RequestWaitMs = 5000;
    using Handler = std::function<void(quint32 kind, const QString &path)>;
    explicit HandOverReceiver(Handler onHandOver, QObject *parent = nullptr);
    // Stops listening and removes the socket when this copy owns the name.
    ~HandOverReceiver() override;
    // Takes the name and starts listening; false when another live copy owns it.
    bool listen(const QString &serverName = InstanceServerName());

private:
    Handler handler_;
    QLocalServer *server_;
    int nameLock_ = -1;   // the lock file's descriptor while this copy owns the name
    QString serverName_;  // the name this copy owns
};

}  // namespace vc
