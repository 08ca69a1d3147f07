#pragma once
// The fixtures of the tests that run the program's windows and dialogs in the
// test's own process. The program keeps its run's state in globals (the open
// key file, its key and hold, the dialogs' flags, the find text, the command
// line, the settings and the recent files) and in hooks (message boxes, file
// dialogs, write faults); each test starts from, and leaves behind, the state
// of a freshly started program.
//
// A test class derives from a fixture besides QObject and calls setUp() from
// its init() and tearDown() from its cleanup().

#include "core/commandline.h"
#include "core/session.h"
#include "core/settings.h"
#include "forms/frm_find.h"
#include "guitest.h"
#include "platform/fileio.h"

#include <QFile>
#include <QSizeF>
#include <memory>

namespace vc::test {

// Puts the process back as a freshly started program has it: no key file open
// and none held, no dialog flags, no find text, no command line, default
// settings, no recent files, no write faults.
inline void ResetProcessState() {
    LockKeyFile(false);
    g_KeyFilePath.clear();
    g_KeyDigest.clear();
    g_KeyFileOpen = false;
    g_FindOpen = false;
    g_EditMode = false;
    g_ExchangeRunning = false;
    g_FindStart = 0;
    g_OldFindText.clear();
    CommandLine.clear();
    AppSettings = Settings();
    RecentFiles = {};
    RecentFileCount = 0;
    SetWriteCallHook(nullptr);
}

// For the dialogs, shown over a stand-in host: the process state reset on both
// ends, every message box recorded and every file dialog answered.
class DialogFixture {
protected:
    void setUp() {
        ResetProcessState();
        messages = std::make_unique<MessageRecorder>();
        dialogs = std::make_unique<FileDialogAnswers>();
    }
    void tearDown() {
        dialogs.reset();
        messages.reset();
        ResetProcessState();
    }

    std::unique_ptr<MessageRecorder> messages;
    std::unique_ptr<FileDialogAnswers> dialogs;
};

// For the main window: private folders for the test class, and for each test
// the dialog fixture, the settings read from no Set.ini, and a new window w
// made as main() makes it (InitSet), not yet shown. Set.ini goes with the test.
// Window is the main window's class, named by the window's own tests only.
template <typename Window>
class WindowFixture : public DialogFixture {
protected:
    void setUp() {
        QFile::remove(SettingsPath());
        DialogFixture::setUp();
        LoadSettings(QSizeF(19200, 14400), nullptr);
        w = std::make_unique<Window>();
        w->InitSet();
    }
    void tearDown() {
        w.reset();
        DialogFixture::tearDown();
        QFile::remove(SettingsPath());
    }

    PrivateFolders folders;
    std::unique_ptr<Window> w;
};

}  // namespace vc::test
