#include "cli/wlclipboard.h"

#include "cli/lang.h"
#include "platform/fileio.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace vc::cli {
namespace {

// One wl-copy in the foreground, holding one selection; ended (and so the
// selection emptied, where it still held it) when this goes.
class WlCopy {
public:
    WlCopy() = default;
    ~WlCopy() { stop(); }
    WlCopy(const WlCopy &) = delete;
    WlCopy &operator=(const WlCopy &) = delete;

    // Starts wl-copy and writes utf8 to its standard input; false with error set.
    bool start(const QByteArray &program, bool primary, QByteArrayView utf8, QString &error) {
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) {
            error = Tr("无法启动 wl-copy。", "wl-copy cannot be started.");
            return false;
        }
        std::vector<const char *> argv{program.constData(), "--foreground", "--type",
                                       "text/plain;charset=utf-8"};
        if (primary) argv.push_back("--primary");
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_t child = ::fork();
        if (child == 0) {
            // Only async-signal-safe calls from here to exec. wl-copy ends with
            // the tool, however the tool ends; a Ctrl-C at the terminal reaches
            // only the tool, which empties the clipboard before it goes.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(127);
            ::setpgid(0, 0);
            ::signal(SIGPIPE, SIG_DFL);
            if (::dup2(in[0], STDIN_FILENO) < 0) ::_exit(127);
            ::execv(argv[0], const_cast<char *const *>(argv.data()));
            ::_exit(127);
        }
        ::close(in[0]);
        if (child < 0) {
            ::close(in[1]);
            error = Tr("无法启动 wl-copy。", "wl-copy cannot be started.");
            return false;
        }
        pid_ = child;
        // A wl-copy that ends before it took the text must not end the tool
        // with SIGPIPE.
        struct sigaction ignore {
        }, previous{};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &previous);
        const bool written = WriteAllTo(in[1], utf8.constData(), static_cast<std::size_t>(utf8.size()));
        sigaction(SIGPIPE, &previous, nullptr);
        ::close(in[1]);
        if (!written) {
            error = Tr("wl-copy 没有接收文字。", "wl-copy did not take the text.");
            return false;
        }
        return true;
    }

    // Whether wl-copy still runs; once it ended, status says how.
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        pid_t r;
        do r = ::waitpid(pid_, &status, WNOHANG);
        while (r < 0 && errno == EINTR);
        if (r == 0) return true;
        pid_ = 0;
        succeeded_ = r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return false;
    }
    // Whether it ended by itself with status 0: another program took the selection.
    bool succeeded() const { return succeeded_; }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
    bool succeeded_ = false;
};

// A signal that ends the tool while it offers the text; 0 for none.
volatile sig_atomic_t g_endingSignal = 0;
extern "C" void noteEndingSignal(int sig) { g_endingSignal = sig; }
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Sleeps ms milliseconds, or less when a signal comes.
void sleepMs(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    ::nanosleep(&t, nullptr);
}

// Ends the offer, emptying the selection only while wl-copy still holds it (it
// ends by itself once another program takes the selection). Ending wl-copy is
// not enough: a compositor may keep a copy of what a client offered once the
// client is gone (weston does), and not every compositor lets wl-copy --clear
// drop the selection. So an empty text takes the text's place, the way any
// other copy would.
void endOffer(WlCopy &copy, const QByteArray &program, bool primary) {
    if (copy.running()) {
        WlCopy blank;
        QString ignored;
        if (blank.start(program, primary, QByteArray(), ignored)) {
            QElapsedTimer timer;
            timer.start();
            while (copy.running() && timer.elapsed() < 3000) sleepMs(20);
        }
    }
    copy.stop();
}

}  // namespace

bool WaylandSession() {
    const char *display = std::getenv("WAYLAND_DISPLAY");
    return display && *display;
}

QString WlCopyProgram() { return QStandardPaths::findExecutable(QStringLiteral("wl-copy")); }

OfferResult OfferWaylandClipboardText(QByteArrayView utf8, int seconds, bool alsoPrimary, QString &error,
                                      void (*ready)()) {
    const QString program = WlCopyProgram();
    if (program.isEmpty()) {
        error = Tr("找不到 wl-copy（软件包 wl-clipboard），无法使用 Wayland 剪贴板。",
                   "wl-copy (package wl-clipboard) is not installed; the Wayland clipboard cannot be used.");
        return OfferResult::NoDisplay;
    }
    const QByteArray native = NativePath(program);
    // Ctrl-C, a hang-up or a kill ends the offer as the time running out does,
    // then the tool as the signal would have.
    struct sigaction note {
    }, previous[std::size(kEndingSignals)]{};
    note.sa_handler = noteEndingSignal;
    sigemptyset(&note.sa_mask);
    g_endingSignal = 0;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        sigaction(kEndingSignals[i], &note, &previous[i]);
    WlCopy clipboard, primary;
    OfferResult result = OfferResult::Failure;
    if (clipboard.start(native, false, utf8, error) &&
        (!alsoPrimary || primary.start(native, true, utf8, error))) {
        // wl-copy reads all of its input before it offers it; a moment to let
        // it take the clipboard, or give up at once (no compositor to reach).
        sleepMs(100);
        if (!clipboard.running() && !clipboard.succeeded()) {
            error = Tr("wl-copy 无法使用剪贴板。", "wl-copy could not use the clipboard.");
        } else {
            if (ready) ready();
            QElapsedTimer timer;
            timer.start();
            const qint64 limit = qint64(seconds) * 1000;
            result = OfferResult::TimeUp;
            while (timer.elapsed() < limit && !g_endingSignal) {
                if (!clipboard.running()) {
                    result = OfferResult::Taken;  // another program took the clipboard
                    break;
                }
                sleepMs(static_cast<int>(std::min<qint64>(50, limit - timer.elapsed() + 1)));
            }
        }
    }
    endOffer(clipboard, native, false);
    if (alsoPrimary) endOffer(primary, native, true);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        sigaction(kEndingSignals[i], &previous[i], nullptr);
    if (const int sig = g_endingSignal) ::raise(sig);
    return result;
}

}  // namespace vc::cli
