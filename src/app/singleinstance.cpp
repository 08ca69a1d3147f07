#include "app/singleinstance.h"

#include "core/commandline.h"
#include "core/settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>
#include <cerrno>

namespace vc {

namespace {

QByteArray lockPath(const QString &serverName) {
    return QFile::encodeName(serverName + QStringLiteral(".lock"));
}

// Takes the lock that makes this copy the owner of the name; -1 when another
// live copy holds it (or the lock file cannot be opened). The owner removes the
// lock file as it ends: a lock taken on a file that was removed meanwhile (its
// owner ended between this copy's open and its lock) is no lock on the name,
// and the file now under the name is tried instead.
int takeNameLock(const QString &serverName) {
    const QByteArray path = lockPath(serverName);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
    return -1;
}

}  // namespace

QString InstanceDisplayName() {
    // The display the window goes to: ":0" and ":0.0" are one display (the
    // screen does not count), and a display elsewhere keeps its host.
    QString display = QString::fromLocal8Bit(qgetenv("DISPLAY"));
    if (display.isEmpty()) {
        const QString wayland = QString::fromLocal8Bit(qgetenv("WAYLAND_DISPLAY"));
        display = wayland.isEmpty() ? QString() : QStringLiteral("wayland-") + wayland.section(u'/', -1);
    } else if (const qsizetype colon = display.lastIndexOf(u':'); colon >= 0) {
        const qsizetype dot = display.indexOf(u'.', colon);
        if (dot > 0) display.truncate(dot);
    }
    if (display.isEmpty()) display = QStringLiteral("none");
    // Only characters that a file name takes as they are.
    for (QChar &c : display)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'.' && c != u'-' && c != u'_') c = u'_';
    return display.left(64);
}

QString InstanceFolder() {
    // The user's runtime folder is the user's alone (and may be shared by
    // several of the user's sessions: the name has the display too).
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) return QDir::cleanPath(runtime);
    // Otherwise a folder of our own in the system's temporary folder, which only
    // the user may enter; one that is anybody else's, or open to others, or a
    // link, is not used.
    const QString folder =
        QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/vellumcask-%1").arg(::getuid());
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) return {};
    return folder;
}

QString InstanceServerName() {
    const QString folder = InstanceFolder();
    if (folder.isEmpty()) return {};
    return folder + u'/' + RunMarker + QStringLiteral("-%1-").arg(::getuid()) + InstanceDisplayName();
}

QByteArray EncodeHandOver(quint32 kind, const QString &path) {
    QByteArray out(8, '\0');
    qToLittleEndian<quint32>(kind, out.data());
    qToLittleEndian<quint32>(static_cast<quint32>(path.size() * 2), out.data() + 4);
    for (QChar ch : path) {
        char unit[2];
        qToLittleEndian<quint16>(ch.unicode(), unit);
        out.append(unit, 2);
    }
    return out;
}

bool DecodeHandOver(const QByteArray &data, quint32 &kind, QString &path) {
    if (data.size() < 8) return false;
    kind = qFromLittleEndian<quint32>(data.constData());
    const quint32 length = qFromLittleEndian<quint32>(data.constData() + 4);
    if (length > (1u << 20)) {  // no path is that long: take it as an empty message
        path.clear();
        return true;
    }
    if (static_cast<quint64>(data.size()) < 8 + static_cast<quint64>(length)) return false;
    path.clear();
    for (quint32 i = 0; i + 1 < length; i += 2)
        path.append(QChar(qFromLittleEndian<quint16>(data.constData() + 8 + i)));
    return true;
}

bool SendCommandLine(const QString &serverName, const QString &path, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeoutMs)) return false;
    const QDeadlineTimer deadline(timeoutMs);
    socket.write(EncodeHandOver(HandOverCommandLine, path));
    socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
    // Wait until the receiver has taken it (it answers, or closes), or the time is up.
    while (socket.state() == QLocalSocket::ConnectedState && socket.bytesAvailable() == 0 &&
           !deadline.hasExpired())
        socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    return true;
}

bool FindRunningInstance(const QString &commandLine) {
    const QString name = InstanceServerName();
    if (name.isEmpty()) return false;  // no private place for the name: this copy runs alone
    QLocalSocket probe;
    probe.connectToServer(name);
    if (!probe.waitForConnected(1000)) return false;
    probe.disconnectFromServer();
    const QString path = commandLine.isEmpty() ? QString() : NormalizeCmdlinePath(commandLine);
    SendCommandLine(name, path);
    return true;
}

HandOverReceiver::HandOverReceiver(Handler onHandOver, QObject *parent)
    : QObject(parent), handler_(std::move(onHandOver)), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // A sender that never sends a whole request is let go.
            QTimer::singleShot(RequestWaitMs, socket, [socket] { socket->abort(); });
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                const QByteArray data = socket->peek(socket->bytesAvailable());
                quint32 kind = 0;
                QString path;
                if (!DecodeHandOver(data, kind, path)) return;  // wait for the rest
                socket->readAll();
                // The sender is answered and let go at once; the request is
                // handled later, from the event loop. Opening the file may show
                // dialogs, whose loops must not run inside this socket's signal:
                // the socket could be gone when they return.
                socket->write("\1", 1);
                socket->flush();
                socket->disconnectFromServer();
                QMetaObject::invokeMethod(
                    this, [this, kind, path] { handler_(kind, path); }, Qt::QueuedConnection);
            });
        }
    });
}

HandOverReceiver::~HandOverReceiver() {
    server_->close();  // removes the socket, while the name is still ours
    if (nameLock_ >= 0) {
        // Then the lock file, still under the lock: nothing of this copy stays
        // behind in the runtime folder.
        ::unlink(lockPath(serverName_).constData());
        ::close(nameLock_);
    }
}

bool HandOverReceiver::listen(const QString &serverName) {
    if (nameLock_ >= 0) return server_->isListening();
    if (serverName.isEmpty()) return false;
    const int lock = takeNameLock(serverName);
    if (lock < 0) return false;
    // The name is ours now: a socket still there was left by a copy that did not
    // end cleanly (unless a copy from before the lock answers on it).
    QLocalSocket probe;
    probe.connectToServer(serverName);
    if (probe.waitForConnected(500)) {
        ::close(lock);
        return false;
    }
    QLocalServer::removeServer(serverName);
    if (!server_->listen(serverName)) {
        ::close(lock);
        return false;
    }
    nameLock_ = lock;
    serverName_ = serverName;
    return true;
}

}  // namespace vc
