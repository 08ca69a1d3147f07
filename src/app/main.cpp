// Vellumcask: start-up, the single-instance hand-over, and the main window.

#include "app/singleinstance.h"
#include "core/association.h"
#include "core/commandline.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/storemessages.h"
#include "core/version.h"
#include "kit/formkit.h"
#include "mainwindow/frm_main.h"

#include <locale.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace vc;

namespace {

// A logout or shutdown ends the program with SIGTERM (or SIGHUP): the window is
// then closed as if the user had, so the file is released and the settings are
// written. The handler only writes a byte; the rest runs in the event loop.
int g_signalPipe[2] = {-1, -1};

void onTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[0], &byte, 1);
}

// Closes the open popup menus and modal dialogs, innermost first, each as its
// close box would (a cancel); true when there was one.
bool closeOpenDialogs() {
    bool closed = false;
    for (int i = 0; i < 64; ++i) {
        QWidget *open = QApplication::activePopupWidget();
        if (!open) open = QApplication::activeModalWidget();
        if (!open) break;
        closed = true;
        open->close();
        if (!open->isVisible()) continue;
        // A box without a cancel button ignores its close box.
        if (auto *dialog = qobject_cast<QDialog *>(open))
            dialog->reject();
        else
            open->hide();
    }
    return closed;
}

// Ends the program: the dialogs are closed as cancelled, then, once the code
// that opened them has come back to the main loop, the window closes as usual
// (the file released, Set.ini written, the clipboard emptied when set). A loop
// that does not end within a few seconds does not keep the program alive.
void endProgram(QWidget *window) {
    static bool ending = false;
    if (ending) return;
    ending = true;
    constexpr int kMaxWaitMs = 3000;
    QElapsedTimer clock;
    clock.start();
    auto *sweep = new QTimer(window);
    sweep->setInterval(20);
    auto step = [window, sweep, clock]() mutable {
        // An import or export holds back every close until it ends, and a close
        // tried meanwhile is dropped: wait for it, then give what follows (its
        // report, the dialog) the usual few seconds.
        if (g_ExchangeRunning) {
            clock.restart();
            return;
        }
        const bool closed = closeOpenDialogs();
        const bool inMainLoop = QThread::currentThread()->loopLevel() <= 1;
        if ((closed || !inMainLoop) && clock.elapsed() < kMaxWaitMs) return;
        sweep->stop();
        window->close();
        QApplication::quit();  // also ends loops still open
    };
    QObject::connect(sweep, &QTimer::timeout, window, step);
    sweep->start();
    step();
}

void closeOnTerminate(QWidget *window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[1], &byte, 1);
        endProgram(window);
    });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

// Whether the system has the locale (it is generated): setting a category to
// one it lacks would make the whole process fall back to the C locale when Qt
// reads the environment, and the window's legacy title (WM_NAME, in the
// locale's encoding) would reach older tools as mojibake.
bool LocaleExists(const char *name) {
    const locale_t locale = ::newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return false;
    ::freelocale(locale);
    return true;
}

// Qt's own dialogs write numbers and dates (the file dialog's sizes and times);
// they take them from the Chinese default QLocale set below, and the C
// library's categories for them are Chinese too where the system has that
// locale. The character type (LC_CTYPE) stays the user's.
void UseChineseNumbersAndDates() {
    static const char kChinese[] = "zh_CN.UTF-8";
    if (!LocaleExists(kChinese)) return;
    if (qEnvironmentVariableIsSet("LC_ALL")) {
        qputenv("LANG", qgetenv("LC_ALL"));
        qunsetenv("LC_ALL");
    }
    for (const char *category : {"LC_NUMERIC", "LC_TIME", "LC_MONETARY", "LC_MEASUREMENT"})
        qputenv(category, kChinese);
}

// The program's own options, which need no display: --help (-h) and --version
// as the only argument print and end. Any other command line is a key file's
// path.
const char kUsage[] = R"(Usage: vellumcask [FILE]
       vellumcask --help | -h | --version

Opens the key file FILE (.qlt) in the window of 青枢宝匣, a password keeper with
a Chinese user interface; without FILE, the window opens empty. The whole
command line is one path: the arguments are joined with spaces and double
quotes are removed; a relative path is taken from the current folder.
One copy runs per user and display: a second copy hands FILE to the running
one, says so on standard error and ends (unless several copies are allowed in
the options).

Options:
  -h, --help     print this help and end
  --version      print the program's name and version and end

Exit status: 0 the window was closed, or the file was handed over; 1 no display
to show the window on.

vellumcask-cli works on key files without the window.
)";

bool PrintUsageIfAsked(int argc, char **argv) {
    if (argc != 2 || (std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "-h") != 0)) return false;
    std::fputs(kUsage, stdout);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    // No core dump and no other process of the user may read this one's memory:
    // it holds the key of the open file and the records' passwords.
    ::prctl(PR_SET_DUMPABLE, 0);
    if (PrintVersionIfAsked(argc, argv, "vellumcask") || PrintUsageIfAsked(argc, argv)) return 0;
    // What the program prints on standard error is in the user's language, as
    // the tool's messages are (decided before the locale is changed below).
    const bool english = EnvironmentAsksEnglish(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                                std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs(english
                       ? "vellumcask: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY "
                         "is set).\nStart it from a desktop session, or use vellumcask-cli.\n"
                       : "vellumcask: 没有可显示窗口的图形显示 (DISPLAY 和 WAYLAND_DISPLAY 均未设置)。\n"
                         "请在桌面会话中启动，或使用 vellumcask-cli。\n",
                   stderr);
        return 1;
    }
    UseChineseNumbersAndDates();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellumcask"));
    // No display name: Qt would add it to every caption (选项 — 青枢宝匣), and
    // each window's caption is exactly its own.
    QApplication::setDesktopFileName(QStringLiteral("vellumcask"));
    // The program speaks Chinese whatever the system's language: Qt's own
    // dialogs and buttons (file dialog, OK, Cancel) do too, and so do the
    // numbers and dates they show.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QTranslator qtChinese;
    if (qtChinese.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtChinese);
    InstallProgramStyle();

    CommandLine = JoinArguments(app.arguments().mid(1));

    QSizeF screenTwips(12000 * 2, 7500 * 2);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const double dpi = screen->logicalDotsPerInchX();
        screenTwips = QSizeF(screen->size().width() * 1440.0 / dpi, screen->size().height() * 1440.0 / dpi);
    }
    LoadSettings(screenTwips, RegisterFileTypeOnFirstRun);

    if (!AppSettings.MultiInstance && FindRunningInstance(CommandLine)) {
        // Nothing shows here: say where the command line went.
        const QByteArray display =
            qEnvironmentVariableIsEmpty("DISPLAY") ? qgetenv("WAYLAND_DISPLAY") : qgetenv("DISPLAY");
        std::fprintf(stderr,
                     english ? "vellumcask: handed over to the copy already running on this display (%s)\n"
                             : "vellumcask: 已交给本显示上正在运行的程序 (%s)\n",
                     display.constData());
        return 0;
    }

    frm_Main window;
    HandOverReceiver receiver(
        [&window](quint32 kind, const QString &path) { window.ReceiveHandOver(kind, path); });
    receiver.listen();
    closeOnTerminate(&window);
    window.InitSet();
    // From the event loop, so that the window system has shown (and placed)
    // the window first and a logout can close the password prompt.
    QTimer::singleShot(0, &window, &frm_Main::ExecuteCmdline);
    return app.exec();
}
