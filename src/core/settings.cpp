/*
 * Reads and writes Set.ini and fills the process-wide AppSettings and RecentFiles. SettingsPath is
 * worked out again on every call, so each load and save opens the file it names at that moment.
 * LoadSettings reads every section with a default for each key and then corrects values out of
 * range. SaveSettings writes the install, display and font keys and then the recent files;
 * SaveOptions and SaveGeneratorOptions each write only their own section. LoadRecentFiles hands
 * back a count and leaves RecentFileCount unchanged.
 */
#include "core/settings.h"

#include "core/clipcountdown.h"
#include "core/inifile.h"
#include "core/listcolumns.h"
#include "core/lockstate.h"
#include "store/record.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <climits>
#include <cmath>

namespace vc {

Settings AppSettings;
// LoadRecentFiles overwrites only the entries it reads, so entries past its returned count keep
// what they held before.
std::array<QString, 4> RecentFiles;
int RecentFileCount = 0;

namespace {

// Section names; the key names are spelled out at each read and write, so renaming a key means
// changing the load and the save alike.
const QString kInstall = QStringLiteral("Install");
const QString kDisplay = QStringLiteral("Display");
const QString kFontSet = QStringLiteral("Font Set");
const QString kOptions = QStringLiteral("Options");
const QString kRecent = QStringLiteral("Recent");
const QString kGenerator = QStringLiteral("Generator");

// Booleans are stored as "1" and "0"; the loader treats any nonzero number as true.
QString flag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }
// Twips are rounded half away from zero before writing, e.g. 1234.5 becomes "1235".
QString number(double value) { return QString::number(static_cast<long long>(std::llround(value))); }

// The absolute value of a size read from the file; the most negative integer has
// no positive twin and gives the largest one.
int magnitude(int value) { return value == INT_MIN ? INT_MAX : std::abs(value); }

}  // namespace

QString ProgramFolder() {
    // The variable's bytes are decoded in the local 8-bit encoding; unset or empty falls back to
    // the executable's folder.
    const QByteArray overridden = qgetenv("VELLUMCASK_PROGRAM_DIR");
    if (!overridden.isEmpty()) return QString::fromLocal8Bit(overridden);
    return QCoreApplication::applicationDirPath();
}

bool IsSystemFolder(const QString &folder) {
    // An installed program (the package puts it in /usr/bin) keeps its settings
    // with the user even when it runs as root, who could write there.
    const QString clean = QDir::cleanPath(folder) + u'/';
    // The appended '/' makes "/usr" itself match "/usr/" while "/usrx" becomes "/usrx/" and does
    // not; cleanPath first folds forms such as "/usr/./bin".
    for (const char *prefix : {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib64/", "/etc/"})
        if (clean.startsWith(QLatin1String(prefix))) return true;
    return false;
}

QString SettingsPath() {
    const QString folder = ProgramFolder();
    const QString portable = QDir(folder).filePath(QStringLiteral("Set.ini"));
    // An existing Set.ini in the program folder wins even in a system or read-only folder;
    // otherwise the folder is used only when writable and not a system folder.
    if (QFileInfo::exists(portable) || (QFileInfo(folder).isWritable() && !IsSystemFolder(folder)))
        return portable;
    QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty()) config = QDir::home().filePath(QStringLiteral(".config"));
    const QString own = QDir(config).filePath(QStringLiteral("vellumcask"));
    // The result of mkpath is not checked; if it fails the path is still returned and later writes
    // to it fail.
    QDir().mkpath(own);
    return QDir(own).filePath(QStringLiteral("Set.ini"));
}

double ReadFontSize(const QString &text) {
    // The leading number, "." as the decimal point.
    qsizetype end = 0;
    bool point = false;
    // Only digits and the first '.' are taken, so "12.5.3" reads as 12.5 and "-3" or "pt" give an
    // empty prefix and 0, which the clamp in LoadSettings later lifts to 5.
    while (end < text.size() && (text[end].isDigit() || (text[end] == u'.' && !point))) {
        point = point || text[end] == u'.';
        ++end;
    }
    return text.left(end).toDouble();
}

QString FontSizeText(double size) {
    // Fixed at four decimals, then trailing zeros and a bare point are cut: 11.25 gives "11.2500"
    // and then "11.25", 8 gives "8.0000" and then "8".
    QString text = QString::number(size, 'f', 4);
    while (text.endsWith(u'0')) text.chop(1);
    if (text.endsWith(u'.')) text.chop(1);
    return text;
}

void LoadSettings(QSizeF screenTwips, const std::function<void()> &registerFileType) {
    const IniFile ini(SettingsPath());
    Settings &s = AppSettings;

    // SaveSettings always writes Installed as 1, so registerFileType runs on every load until a
    // first SaveSettings has happened.
    if (ini.readInt(kInstall, QStringLiteral("Installed"), 0) == 0 && registerFileType) registerFileType();

    s.WindowPlacement.Maximized = ini.readInt(kDisplay, QStringLiteral("Maximized"), 0) != 0;
    {
        // Read also for a maximised window: restoring it brings back this size
        // and place (they are the last normal ones; a maximised window does not
        // write them at exit).
        WindowPlacementRecord &w = s.WindowPlacement;
        // A negative saved size becomes positive, e.g. -12000 reads as 12000.
        w.Width = magnitude(ini.readInt(kDisplay, QStringLiteral("Width"), 12000));
        w.Height = magnitude(ini.readInt(kDisplay, QStringLiteral("Height"), 7500));
        // Centred on the primary screen by default; halves go to the even neighbour.
        const int left = static_cast<int>(std::nearbyint((screenTwips.width() - w.Width) / 2));
        const int top = static_cast<int>(std::nearbyint((screenTwips.height() - w.Height) / 2));
        w.Left = ini.readInt(kDisplay, QStringLiteral("Left"), left);
        w.Top = ini.readInt(kDisplay, QStringLiteral("Top"), top);
    }

    s.ToolBar = ini.readInt(kDisplay, QStringLiteral("ToolBar"), 1) != 0;
    s.StatusBar = ini.readInt(kDisplay, QStringLiteral("StatusBar"), 1) != 0;
    s.ColumnSort = ini.readInt(kDisplay, QStringLiteral("ColumnSort"), SortByRecordNumberEntry);
    s.ShowPassword = ini.readInt(kDisplay, QStringLiteral("ShowPassword"), 0) != 0;
    s.PasswordType = ini.readInt(kDisplay, QStringLiteral("PasswordType"), TypeCode(RecordType::Other));
    // Sort and type are checked after reading, so an unknown saved code falls back to the default
    // instead of reaching the list or editor.
    if (s.ColumnSort != SortByRecordNumberEntry && !IsColumnSortEntry(s.ColumnSort))
        s.ColumnSort = SortByRecordNumberEntry;
    if (!IsTypeCode(s.PasswordType)) s.PasswordType = TypeCode(RecordType::Other);

    ListFontRecord &f = s.ListFont;
    f.FontName = ini.readString(kFontSet, QStringLiteral("FontName"), QStringLiteral("Tahoma"));
    f.FontSize = ReadFontSize(ini.readString(kFontSet, QStringLiteral("FontSize"), QStringLiteral("8"), 5));
    f.FontBold = ini.readInt(kFontSet, QStringLiteral("FontBold"), 0) != 0;
    f.FontItalic = ini.readInt(kFontSet, QStringLiteral("FontItalic"), 0) != 0;
    const int charset = ini.readInt(kFontSet, QStringLiteral("FontCharset"), 0);
    // A charset outside 0..255 is ignored and FontCharset keeps whatever it already held.
    if (charset >= 0 && charset <= 255) f.FontCharset = static_cast<std::uint8_t>(charset);
    // Clamped after parsing, so an unreadable size ends as 5 points and a huge one as 72.
    f.FontSize = std::clamp(f.FontSize, 5.0, 72.0);

    s.MultiInstance = ini.readInt(kOptions, QStringLiteral("MultiInstance"), 0) != 0;
    s.AutoHidePassword = ini.readInt(kOptions, QStringLiteral("AutoHidePassword"), 0) != 0;
    s.ExitClearClip = ini.readInt(kOptions, QStringLiteral("ExitClearClip"), 0) != 0;
    // Read after ShowPassword so that auto-hide always overrides a saved visible password.
    if (s.AutoHidePassword) s.ShowPassword = false;
    s.ClipClearSeconds = ClipClearSecondsFromSetting(
        ini.readInt(kOptions, QStringLiteral("ClipClearSeconds"), ClipClearDefaultSeconds));
    s.LockMinutes = LockMinutesFromSetting(ini.readInt(kOptions, QStringLiteral("LockMinutes"), 0));
    s.LockOnScreenLock = ini.readInt(kOptions, QStringLiteral("LockOnScreenLock"), 1) != 0;

    GeneratorOptions &g = s.Generator;
    // Pin is read first because it chooses which default length applies when Length is missing.
    g.pin = ini.readInt(kGenerator, QStringLiteral("Pin"), 0) != 0;
    g.length = std::clamp(ini.readInt(kGenerator, QStringLiteral("Length"),
                                      g.pin ? GeneratorDefaultPinLength : GeneratorDefaultLength),
                          GeneratorMinLength, GeneratorMaxLength);
    g.upper = ini.readInt(kGenerator, QStringLiteral("Upper"), 1) != 0;
    g.lower = ini.readInt(kGenerator, QStringLiteral("Lower"), 1) != 0;
    g.digits = ini.readInt(kGenerator, QStringLiteral("Digits"), 1) != 0;
    g.symbols = ini.readInt(kGenerator, QStringLiteral("Symbols"), 0) != 0;
    g.noAmbiguous = ini.readInt(kGenerator, QStringLiteral("NoAmbiguous"), 0) != 0;
    // Any combination GeneratorOptionsProblem rejects resets every generator choice to the
    // defaults, not just the offending one.
    if (!GeneratorOptionsProblem(g).isEmpty()) g = GeneratorOptions{};
}

namespace {
void writeRecentFiles(IniFile &ini) {
    if (RecentFileCount == 0) return;
    // Writes File1 onward from entry 0 and stops at the first empty entry, whatever
    // RecentFileCount says beyond zero.
    for (int i = 0; i < static_cast<int>(RecentFiles.size()) && !RecentFiles[i].isEmpty(); ++i)
        ini.writeString(kRecent, QStringLiteral("File%1").arg(i + 1), RecentFiles[i]);
}
}  // namespace

void SaveSettings(const ExitState &state) {
    IniFile ini(SettingsPath());
    const Settings &s = AppSettings;
    ini.writeString(kInstall, QStringLiteral("Installed"), QStringLiteral("1"));
    // A minimised window writes neither Maximized nor its size, so the previously saved shape
    // stays; a maximised one keeps the last normal size and place.
    if (state.shape == ExitState::Maximized) {
        ini.writeString(kDisplay, QStringLiteral("Maximized"), QStringLiteral("1"));
    } else if (state.shape == ExitState::Normal) {
        ini.writeString(kDisplay, QStringLiteral("Maximized"), QStringLiteral("0"));
        ini.writeString(kDisplay, QStringLiteral("Width"), number(state.width));
        ini.writeString(kDisplay, QStringLiteral("Height"), number(state.height));
        ini.writeString(kDisplay, QStringLiteral("Left"), number(state.left));
        ini.writeString(kDisplay, QStringLiteral("Top"), number(state.top));
    }
    ini.writeString(kDisplay, QStringLiteral("ToolBar"), flag(s.ToolBar));
    ini.writeString(kDisplay, QStringLiteral("StatusBar"), flag(s.StatusBar));
    ini.writeString(kDisplay, QStringLiteral("ColumnSort"), QString::number(s.ColumnSort));
    ini.writeString(kDisplay, QStringLiteral("ShowPassword"), flag(s.ShowPassword));
    ini.writeString(kDisplay, QStringLiteral("PasswordType"), QString::number(s.PasswordType));

    // The font comes from the exit state, not from AppSettings.ListFont.
    const ListFontRecord &f = state.listFont;
    ini.writeString(kFontSet, QStringLiteral("FontName"), f.FontName);
    ini.writeString(kFontSet, QStringLiteral("FontSize"), FontSizeText(f.FontSize));
    ini.writeString(kFontSet, QStringLiteral("FontBold"), flag(f.FontBold));
    ini.writeString(kFontSet, QStringLiteral("FontItalic"), flag(f.FontItalic));
    ini.writeString(kFontSet, QStringLiteral("FontCharset"), QString::number(f.FontCharset));
    writeRecentFiles(ini);
    ini.save();  // a failed write is not reported
}

int LoadRecentFiles() {
    const IniFile ini(SettingsPath());
    int count = 0;
    // Reading stops at the first missing FileN, so with File1 and File3 present only one path is
    // loaded.
    for (int i = 1; i <= 4; ++i) {
        // Any path the system allows, whatever its length.
        const QString path = ini.readString(kRecent, QStringLiteral("File%1").arg(i), QString());
        if (path.isEmpty()) break;
        RecentFiles[count++] = path;
    }
    return count;
}

void SaveRecentFiles() {
    // With no recent files nothing is written, so entries already in Set.ini stay.
    if (RecentFileCount == 0) return;
    IniFile ini(SettingsPath());
    writeRecentFiles(ini);
    ini.save();
}

void SaveOptions() {
    IniFile ini(SettingsPath());
    ini.writeString(kOptions, QStringLiteral("MultiInstance"), flag(AppSettings.MultiInstance));
    ini.writeString(kOptions, QStringLiteral("AutoHidePassword"), flag(AppSettings.AutoHidePassword));
    ini.writeString(kOptions, QStringLiteral("ExitClearClip"), flag(AppSettings.ExitClearClip));
    ini.writeString(kOptions, QStringLiteral("ClipClearSeconds"),
                    QString::number(AppSettings.ClipClearSeconds));
    ini.writeString(kOptions, QStringLiteral("LockMinutes"), QString::number(AppSettings.LockMinutes));
    ini.writeString(kOptions, QStringLiteral("LockOnScreenLock"), flag(AppSettings.LockOnScreenLock));
    ini.save();
}

void SaveGeneratorOptions() {
    IniFile ini(SettingsPath());
    const GeneratorOptions &g = AppSettings.Generator;
    // Length is written as the clamped value held in AppSettings; Pin is written last even though
    // loading reads it first.
    ini.writeString(kGenerator, QStringLiteral("Length"), QString::number(g.length));
    ini.writeString(kGenerator, QStringLiteral("Upper"), flag(g.upper));
    ini.writeString(kGenerator, QStringLiteral("Lower"), flag(g.lower));
    ini.writeString(kGenerator, QStringLiteral("Digits"), flag(g.digits));
    ini.writeString(kGenerator, QStringLiteral("Symbols"), flag(g.symbols));
    ini.writeString(kGenerator, QStringLiteral("NoAmbiguous"), flag(g.noAmbiguous));
    ini.writeString(kGenerator, QStringLiteral("Pin"), flag(g.pin));
    ini.save();
}

}  // namespace vc
