// Vellumcask: start-up, the single-instance hand-over, and the main window.

#include "mainwindow/frm_main.h"
#include "shell/association.h"
#include "shell/commandline.h"
#include "shell/settings.h"
#include "shell/singleinstance.h"
#include "shell/version.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QScreen>
#include <QSocketNotifier>
#include <QTranslator>
#include <csignal>
#include <cstdio>

using namespace vc;

namespace {

// A logout or shutdown ends the program with SIGTERM (or SIGHUP): the window is
// then closed as if the user had, so the file is released and the settings are
// written. The handler only writes a byte; the window closes in the event loop.
int g_signalPipe[2] = {-1, -1};

void onTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[0], &byte, 1);
}

void closeOnTerminate(QWidget *window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[1], &byte, 1);
        window->close();
    });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

int main(int argc, char **argv) {
    if (PrintVersionIfAsked(argc, argv, "vellumcask")) return 0;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr,
                     "vellumcask: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY "
                     "is set).\nStart it from a desktop session, or use vellumcask-cli.\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellumcask"));
    // No display name: Qt would add it to every caption (选项 — 青枢宝匣), and
    // each window's caption is exactly its own.
    QApplication::setDesktopFileName(QStringLiteral("vellumcask"));
    // The program speaks Chinese whatever the system's language: Qt's own
    // dialogs and buttons (file dialog, OK, Cancel) do too.
    QTranslator qtChinese;
    if (qtChinese.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtChinese);

    CommandLine = JoinArguments(app.arguments().mid(1));

    QSizeF screenTwips(12000 * 2, 7500 * 2);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const double dpi = screen->logicalDotsPerInchX();
        screenTwips = QSizeF(screen->size().width() * 1440.0 / dpi, screen->size().height() * 1440.0 / dpi);
    }
    LoadSettings(screenTwips, RegisterFileType);

    if (!AppSettings.MultiInstance && FindRunningInstance(CommandLine)) return 0;

    frm_Main window;
    HandOverReceiver receiver(
        [&window](quint32 kind, const QString &path) { window.ReceiveHandOver(kind, path); });
    receiver.listen();
    closeOnTerminate(&window);
    window.InitSet();
    window.ExecuteCmdline();
    return app.exec();
}
