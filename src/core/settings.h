#pragma once
// The program's settings, kept in Set.ini: where the file lies, its keys with
// their defaults and checks, and the process-wide record the program reads.

#include "core/passwordgen.h"

#include <QSizeF>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

namespace vc {

class IniFile;

struct WindowPlacementRecord {
    bool Maximized = false;
    double Width = 0, Height = 0, Left = 0, Top = 0;  // twips
};

struct ListFontRecord {
    QString FontName;
    double FontSize = 0;  // points
    bool FontBold = false;
    bool FontItalic = false;
    std::uint8_t FontCharset = 0;
};

struct Settings {
    bool MultiInstance = false;
    bool AutoHidePassword = false;
    bool ExitClearClip = false;
    bool ShowPassword = false;
    bool ToolBar = false;
    bool StatusBar = false;
    std::int32_t ColumnSort = 0;    // a 排序 menu entry (core/listcolumns.h)
    std::int32_t PasswordType = 0;  // the editor's last type: a RecordType's code
    // Seconds after copying a password until the clipboard is emptied; 0 never.
    std::int32_t ClipClearSeconds = 20;
    // Minutes without input until the window locks; 0 never.
    std::int32_t LockMinutes = 0;
    // Lock when the desktop's screen saver or screen lock starts.
    bool LockOnScreenLock = true;
    // The password generator's last choices.
    GeneratorOptions Generator;
    WindowPlacementRecord WindowPlacement;
    ListFontRecord ListFont;
};

extern Settings AppSettings;

// The recent key files, entry 0 the oldest; entries 0 to RecentFileCount - 1 in use.
extern std::array<QString, 4> RecentFiles;
extern int RecentFileCount;

// The folder Set.ini lies in: the program's own folder when it already holds
// Set.ini or can be written and is not a system folder (portable use),
// otherwise the user's config folder.
// VELLUMCASK_PROGRAM_DIR stands in for the program's folder (tests use it).
QString ProgramFolder();
// Folders of the system's own programs and files (/usr, /bin ...): an installed
// program never writes its settings there.
bool IsSystemFolder(const QString &folder);
QString SettingsPath();

// Fills AppSettings from Set.ini. screenTwips is the primary screen's size, for
// centring a window whose position was never saved; registerFileType runs when
// the program was never closed normally before.
void LoadSettings(QSizeF screenTwips, const std::function<void()> &registerFileType);

// What the main window looks like when it closes.
struct ExitState {
    enum Shape { Normal, Maximized, Minimized } shape = Normal;
    double width = 0, height = 0, left = 0, top = 0;  // twips, for Normal
    ListFontRecord listFont;                          // the record list's font now
};
// Writes every key but those of "Options", ending with the recent files.
void SaveSettings(const ExitState &state);

int LoadRecentFiles();
void SaveRecentFiles();
void SaveOptions();
// The generator's choices, written when a generated password is used.
void SaveGeneratorOptions();

// Font sizes as Set.ini holds them: "11.25" reads as 11.2 (four characters) and
// sizes are written with at most four decimals and no trailing zeros.
double ReadFontSize(const QString &text);
QString FontSizeText(double size);

}  // namespace vc
