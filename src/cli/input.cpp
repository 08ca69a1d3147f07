#include "cli/input.h"

#include "cli/lang.h"
#include "platform/fileio.h"
#include "store/crypto.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

namespace vc::cli {
namespace {

constexpr std::size_t kReadSize = 4096;
constexpr std::size_t kMaxInput = 1 << 20;  // no line or object of ours is near this

// The terminal as it was before echo was turned off, for the signal handler.
termios g_savedTerminal;
volatile sig_atomic_t g_echoOff = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Ctrl-C (or a hang-up) at a password prompt: the terminal gets its echo back
// before the signal ends the program as it would have.
extern "C" void restoreTerminalAndEnd(int sig) {
    if (g_echoOff) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        const char newline = '\n';
        if (::write(STDERR_FILENO, &newline, 1) < 0) {
            // nothing more to do on the way out
        }
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Echo off for one prompt; the terminal and the signal handlers are put back on
// every way out.
class EchoOff {
public:
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) return;
        struct sigaction action {};
        action.sa_handler = restoreTerminalAndEnd;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            sigaction(kEndingSignals[i], &action, &previous_[i]);
        termios quiet = g_savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        g_echoOff = 1;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        active_ = true;
    }
    ~EchoOff() {
        if (!active_) return;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        g_echoOff = 0;
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            sigaction(kEndingSignals[i], &previous_[i], nullptr);
        std::fputc('\n', stderr);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    struct sigaction previous_[std::size(kEndingSignals)]{};
    bool active_ = false;
};

}  // namespace

void WipeInput(QByteArray &bytes) { WipeBytes(bytes); }

Input::~Input() { WipeMemory(buffer_.data(), buffer_.size()); }

bool Input::interactive() const { return ::isatty(STDIN_FILENO); }

bool Input::fill() {
    if (start_ > 0) {
        // Move what is left to the front and wipe what was behind it.
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(start_),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
        end_ -= start_;
        start_ = 0;
        WipeMemory(buffer_.data() + end_, buffer_.size() - end_);
    }
    if (buffer_.size() - end_ < kReadSize) {
        if (buffer_.size() >= kMaxInput) return false;
        // Grow into a new buffer and wipe the old one: a vector's own growth
        // would leave the old bytes behind unwiped.
        Buffer bigger(buffer_.size() + 4 * kReadSize);
        std::copy(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(end_), bigger.begin());
        WipeMemory(buffer_.data(), buffer_.size());
        buffer_.swap(bigger);
    }
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        end_ += static_cast<std::size_t>(n);
        return true;
    }
}

bool Input::copyRestTo(int fd) {
    if (end_ > start_ && !WriteAllTo(fd, buffer_.data() + start_, end_ - start_)) return false;
    WipeMemory(buffer_.data(), buffer_.size());
    start_ = end_ = 0;
    std::vector<char, SecretAllocator<char>> chunk(1 << 16);
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastSystemError(errno);
            WipeMemory(chunk.data(), chunk.size());
            return false;
        }
        if (n == 0) break;
        if (!WriteAllTo(fd, chunk.data(), static_cast<std::size_t>(n))) {
            WipeMemory(chunk.data(), chunk.size());
            return false;
        }
    }
    WipeMemory(chunk.data(), chunk.size());
    return true;
}

int Input::peek(std::size_t &at) {
    if (at == end_) {
        const std::size_t offset = at - start_;
        if (!fill()) return -1;
        at = start_ + offset;  // fill() may have moved the bytes to the front
    }
    return static_cast<unsigned char>(buffer_[at]);
}

QByteArray Input::take(std::size_t at, std::size_t length) {
    QByteArray out(buffer_.data() + start_, static_cast<qsizetype>(length));
    start_ = at;
    WipeMemory(buffer_.data(), start_);
    return out;
}

std::optional<QString> Input::readSecret(const QString &prompt) {
    std::optional<EchoOff> quiet;
    if (interactive()) {
        const QByteArray p = prompt.toUtf8();
        std::fwrite(p.constData(), 1, static_cast<std::size_t>(p.size()), stderr);
        std::fflush(stderr);
        quiet.emplace();
    }
    std::size_t at = start_;
    int c = peek(at);
    if (c < 0) return std::nullopt;  // the end of the input
    while (c >= 0 && c != '\n') c = peek(++at);
    std::size_t length = at - start_;
    if (length > 0 && buffer_[start_ + length - 1] == '\r') --length;
    QByteArray line = take(c < 0 ? at : at + 1, length);
    QString text = QString::fromUtf8(line);
    WipeInput(line);
    return text;
}

std::optional<QByteArray> Input::readJsonObject(QString &error) {
    std::size_t at = start_;
    int c = peek(at);
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = peek(++at);
    take(at, 0);  // blank lines before the object
    if (c != '{') {
        error = c < 0 ? Tr("--json：标准输入在JSON对象之前就结束了",
                           "--json: standard input ended before the JSON object")
                      : Tr("--json：标准输入不以JSON对象开头",
                           "--json: standard input does not start with a JSON object");
        return std::nullopt;
    }
    // Up to the brace that closes the object, outside strings.
    int depth = 0;
    bool inString = false, escaped = false;
    for (; c >= 0; c = peek(++at)) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            break;
        }
    }
    if (c < 0) {
        take(at, 0);
        error = Tr("--json：JSON对象没有结束", "--json: the JSON object is not closed");
        return std::nullopt;
    }
    const std::size_t length = at + 1 - start_;
    // The rest of its line must be blank.
    for (c = peek(++at); c >= 0 && c != '\n'; c = peek(++at)) {
        if (c != ' ' && c != '\t' && c != '\r') {
            take(at, 0);
            error = Tr("--json：一行中有多个JSON对象", "--json: more than one JSON object on its line");
            return std::nullopt;
        }
    }
    return take(c < 0 ? at : at + 1, length);
}

}  // namespace vc::cli
