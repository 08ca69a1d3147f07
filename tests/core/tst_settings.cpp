/*
 * Tests reading and writing Set.ini. It covers IniFile's parsing of numbers, strings and
 * encodings, the bounds LoadSettings puts on each setting, and what SaveSettings, SaveRecentFiles
 * and SaveOptions write back. It also checks where SettingsPath places the file. All tests share
 * one temporary directory, named through VELLUMCASK_PROGRAM_DIR before the first test, and init
 * removes Set.ini so each test starts with no file. AppSettings, RecentFiles and RecentFileCount
 * are globals, so tests that set the count put it back to 0 before they end.
 */
#include "core/inifile.h"
#include "core/settings.h"
#include "files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <climits>

using namespace vc;
using vc::test::ReadFile;
using vc::test::WriteFile;

namespace {
// The defaults below centre the window on this screen, and half-unit results are rounded to even.
const QSizeF kScreen(19200, 14400);  // 1280 x 960 pixels at 96 dpi

}  // namespace

class TestSettings : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Set.ini inside the shared temporary directory, which SettingsPath also returns while the
    // program directory points there.
    QString ini() const { return dir.filePath("Set.ini"); }

    // Counts calls of the callback LoadSettings is given; load sets it back to 0.
    int registrations = 0;
    void load() {
        // Reset first, so values read by an earlier test cannot survive into this one.
        AppSettings = Settings();
        registrations = 0;
        LoadSettings(kScreen, [this] { ++registrations; });
    }

private slots:
    // Set before any test reads or writes settings, so Set.ini lands in dir.
    void initTestCase() { qputenv("VELLUMCASK_PROGRAM_DIR", dir.path().toLocal8Bit()); }
    void init() { QFile::remove(ini()); }

    void iniReading_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("integer");
        QTest::newRow("number") << QByteArray("12") << 12;
        // Leading digits are read and the rest ignored; 3.9 below likewise stops at the dot and
        // gives 3.
        QTest::newRow("leading number") << QByteArray("12abc") << 12;
        QTest::newRow("blanks and sign") << QByteArray("  -7") << -7;
        QTest::newRow("text") << QByteArray("yes") << 0;
        // An empty value takes the default, just as a missing key does.
        QTest::newRow("empty takes the default") << QByteArray("") << 99;
        QTest::newRow("decimal") << QByteArray("3.9") << 3;
        QTest::newRow("largest") << QByteArray("2147483647") << INT_MAX;
        // Values beyond the int range are held at INT_MAX or INT_MIN rather than wrapping.
        QTest::newRow("one past the largest") << QByteArray("2147483648") << INT_MAX;
        QTest::newRow("smallest") << QByteArray("-2147483648") << INT_MIN;
        QTest::newRow("far below") << QByteArray("-99999999999") << INT_MIN;
        QTest::newRow("many digits") << QByteArray("123456789012345678901234567890") << INT_MAX;
    }
    void iniReading() {
        QFETCH(QByteArray, value);
        QFETCH(int, integer);
        // The section and key are written in other cases and read as Display and key, so names
        // match regardless of case. The blanks around = are dropped.
        QVERIFY(WriteFile(ini(), "; comment\r\n[display]\r\nKEY = " + value + "\r\n"));
        const IniFile f(ini());
        QCOMPARE(f.readInt(QStringLiteral("Display"), QStringLiteral("key"), 99), integer);
        QCOMPARE(f.readInt(QStringLiteral("Display"), QStringLiteral("missing"), 99), 99);
    }

    void iniStringsAndWriting() {
        // An older file in code page 936 ("密码密") is written back in UTF-8.
        QVERIFY(WriteFile(
            ini(), "[A]\r\nx=1\r\n\r\n[B]\r\nname = \"quoted\" \r\nlong=\xC3\xDC\xC2\xEB\xC3\xDC\r\n"));
        IniFile f(ini());
        // The quotes and the blanks around the value are dropped.
        QCOMPARE(f.readString("b", "NAME", "d"), QStringLiteral("quoted"));
        QCOMPARE(f.readString("b", "long", "d"), QStringLiteral("密码密"));
        // A size of 6 leaves 5 bytes; in UTF-8 密 takes 3 of them, and 码 would need 3 more.
        QCOMPARE(f.readString("b", "long", "d", 6), QStringLiteral("密"));  // 5 bytes: 码 does not fit whole
        QCOMPARE(f.readString("c", "k", "default"), QStringLiteral("default"));
        // y goes after A's last key, before the blank line. Name replaces name in place, keeping
        // the new case. The new section C is appended after a blank line.
        f.writeString("A", "y", "2");
        f.writeString("b", "Name", "new");
        f.writeString("C", "k", "中文");
        QVERIFY(f.save());
        // Keys and values are written without quotes or surrounding blanks, with CRLF line ends,
        // in UTF-8.
        QCOMPARE(ReadFile(ini()), QStringLiteral("[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nName=new\r\nlong=密码密\r\n"
                                                 "\r\n[C]\r\nk=中文\r\n")
                                      .toUtf8());
    }

    // The file's text is UTF-8; a file that is not valid UTF-8 is an older one in
    // code page 936.
    void encodings_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("value");
        QTest::newRow("UTF-8") << QByteArray("[Recent]\nFile1=/home/u/Passw\xC3\xB6rter.qlt\n")
                               << QStringLiteral("/home/u/Passwörter.qlt");
        // The byte order mark is skipped, not read as part of the section name.
        QTest::newRow("UTF-8 with a byte order mark")
            << QByteArray("\xEF\xBB\xBF[Recent]\r\nFile1=/\xE5\xAF\x86.qlt\r\n") << QStringLiteral("/密.qlt");
        QTest::newRow("code page 936")
            << QByteArray("[Recent]\r\nFile1=/\xC3\xDC\xC2\xEB.qlt\r\n") << QStringLiteral("/密码.qlt");
        // The last line has no line end and is still read.
        QTest::newRow("plain ASCII") << QByteArray("[Recent]\nFile1=/a/b.qlt") << QStringLiteral("/a/b.qlt");
    }
    void encodings() {
        QFETCH(QByteArray, file);
        QFETCH(QString, value);
        QVERIFY(WriteFile(ini(), file));
        QCOMPARE(IniFile(ini()).readString("Recent", "File1", ""), value);
    }

    // Paths and face names that code page 936 cannot hold, and paths far longer
    // than 259 bytes, come back from Set.ini as they went in.
    void anyPathSurvives() {
        // 1 + 40 × 100 + 39 slashes + 6 = 4046 units, far past 259.
        const QString longPath =
            u'/' + QStringList(40, QString(100, u'd')).join(u'/') + QStringLiteral("/k.qlt");
        RecentFiles = {QStringLiteral("/home/u/Passwörter.qlt"), QStringLiteral("/home/u/😀 keys.qlt"),
                       QStringLiteral("/home/u/비밀.qlt"), longPath};
        RecentFileCount = 4;
        ExitState state;
        // Face name, size, two flags and charset, in the order the maximized test's saved values
        // show for name, size and charset.
        state.listFont = {QStringLiteral("맑은 고딕 Ü"), 9, false, false, 0};
        SaveSettings(state);

        const QByteArray bytes = ReadFile(ini());
        // Written without a byte order mark.
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        // Entries are numbered from File1, so the second entry is File2.
        QVERIFY(bytes.contains(QStringLiteral("File2=/home/u/😀 keys.qlt\r\n").toUtf8()));
        RecentFiles = {};
        QCOMPARE(LoadRecentFiles(), 4);
        QCOMPARE(RecentFiles[0], QStringLiteral("/home/u/Passwörter.qlt"));
        QCOMPARE(RecentFiles[1], QStringLiteral("/home/u/😀 keys.qlt"));
        QCOMPARE(RecentFiles[2], QStringLiteral("/home/u/비밀.qlt"));
        QCOMPARE(RecentFiles[3], longPath);
        // load rereads the whole file, which is how the saved font name reaches AppSettings.
        load();
        QCOMPARE(AppSettings.ListFont.FontName, QStringLiteral("맑은 고딕 Ü"));
        RecentFileCount = 0;
    }

    void defaults() {
        load();
        const Settings &s = AppSettings;
        // With no file, Installed=1 is missing, so the callback runs once; the maximized test
        // shows it skipped when the key is present.
        QCOMPARE(registrations, 1);
        QVERIFY(!s.WindowPlacement.Maximized);
        QCOMPARE(s.WindowPlacement.Width, 12000.0);
        QCOMPARE(s.WindowPlacement.Height, 7500.0);
        // (19200 − 12000) / 2 = 3600 across and (14400 − 7500) / 2 = 3450 down: the default window
        // is centred on kScreen.
        QCOMPARE(s.WindowPlacement.Left, 3600.0);
        QCOMPARE(s.WindowPlacement.Top, 3450.0);
        QVERIFY(s.ToolBar && s.StatusBar);
        QCOMPARE(s.ColumnSort, 0);
        QVERIFY(!s.ShowPassword);
        QCOMPARE(s.PasswordType, 5);
        QCOMPARE(s.ListFont.FontName, QStringLiteral("Tahoma"));
        QCOMPARE(s.ListFont.FontSize, 8.0);
        QVERIFY(!s.ListFont.FontBold && !s.ListFont.FontItalic);
        QCOMPARE(s.ListFont.FontCharset, std::uint8_t(0));
        QVERIFY(!s.MultiInstance && !s.AutoHidePassword && !s.ExitClearClip);
    }

    void checksOnReading_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("value");
        // Of 1, 9 and 10, only 9 is kept; the others fall back to 0.
        QTest::newRow("ColumnSort 1") << QByteArray("[Display]\nColumnSort=1") << "ColumnSort" << 0.0;
        QTest::newRow("ColumnSort 10") << QByteArray("[Display]\nColumnSort=10") << "ColumnSort" << 0.0;
        QTest::newRow("ColumnSort 9") << QByteArray("[Display]\nColumnSort=9") << "ColumnSort" << 9.0;
        // PasswordType is held to 0..5, and anything outside falls back to 5.
        QTest::newRow("PasswordType 6") << QByteArray("[Display]\nPasswordType=6") << "PasswordType" << 5.0;
        QTest::newRow("PasswordType -1") << QByteArray("[Display]\nPasswordType=-1") << "PasswordType" << 5.0;
        QTest::newRow("PasswordType 0") << QByteArray("[Display]\nPasswordType=0") << "PasswordType" << 0.0;
        // FontSize is held to 5..72. Text that is not a number also ends at 5, and 11.25 comes
        // back as 11.2.
        QTest::newRow("FontSize 3") << QByteArray("[Font Set]\nFontSize=3") << "FontSize" << 5.0;
        QTest::newRow("FontSize 100") << QByteArray("[Font Set]\nFontSize=100") << "FontSize" << 72.0;
        QTest::newRow("FontSize 11.25") << QByteArray("[Font Set]\nFontSize=11.25") << "FontSize" << 11.2;
        QTest::newRow("FontSize text") << QByteArray("[Font Set]\nFontSize=big") << "FontSize" << 5.0;
        // A charset above 255 falls back to 0, while 134 is kept.
        QTest::newRow("FontCharset 300") << QByteArray("[Font Set]\nFontCharset=300") << "FontCharset" << 0.0;
        QTest::newRow("FontCharset 134")
            << QByteArray("[Font Set]\nFontCharset=134") << "FontCharset" << 134.0;
        // A negative width loses its sign.
        QTest::newRow("negative width") << QByteArray("[Display]\nWidth=-9000") << "Width" << 9000.0;
        // Numbers beyond 32 bits are held at the range's ends before the checks.
        QTest::newRow("width far below")
            << QByteArray("[Display]\nWidth=-99999999999") << "Width" << 2147483647.0;
        QTest::newRow("width smallest")
            << QByteArray("[Display]\nWidth=-2147483648") << "Width" << 2147483647.0;
        QTest::newRow("width past largest")
            << QByteArray("[Display]\nWidth=2147483648") << "Width" << 2147483647.0;
        QTest::newRow("height far below")
            << QByteArray("[Display]\nHeight=-99999999999") << "Height" << 2147483647.0;
        QTest::newRow("huge width centres")
            << QByteArray("[Display]\nWidth=-2147483648") << "Left" << -1073732224.0;
        QTest::newRow("left far below")
            << QByteArray("[Display]\nLeft=-99999999999") << "Left" << -2147483648.0;
        QTest::newRow("ColumnSort past 32 bits")
            << QByteArray("[Display]\nColumnSort=4294967298") << "ColumnSort" << 0.0;
        QTest::newRow("PasswordType below 32 bits")
            << QByteArray("[Display]\nPasswordType=-2147483649") << "PasswordType" << 5.0;
        QTest::newRow("FontCharset past 32 bits")
            << QByteArray("[Font Set]\nFontCharset=4294967296") << "FontCharset" << 0.0;
        // (19200 − 9001) / 2 = 5099.5 rounds to even, 5100; for 9003, 5098.5 rounds to 5098.
        QTest::newRow("width moves the centre") << QByteArray("[Display]\nWidth=9001") << "Left" << 5100.0;
        QTest::newRow("half goes to even") << QByteArray("[Display]\nWidth=9003") << "Left" << 5098.0;
        // AutoHidePassword=1 turns ShowPassword off, even though it was saved as 1.
        QTest::newRow("AutoHide masks")
            << QByteArray("[Display]\nShowPassword=1\n[Options]\nAutoHidePassword=1") << "ShowPassword"
            << 0.0;
        QTest::newRow("ShowPassword") << QByteArray("[Display]\nShowPassword=1") << "ShowPassword" << 1.0;
        // true reads as the integer 0, so the toolbar, on by default, is turned off.
        QTest::newRow("flag written as text") << QByteArray("[Display]\nToolBar=true") << "ToolBar" << 0.0;
        // The clipboard's countdown and the lock: their defaults and their bounds.
        QTest::newRow("ClipClearSeconds default") << QByteArray("") << "ClipClearSeconds" << 20.0;
        QTest::newRow("ClipClearSeconds 0")
            << QByteArray("[Options]\nClipClearSeconds=0") << "ClipClearSeconds" << 0.0;
        QTest::newRow("ClipClearSeconds negative")
            << QByteArray("[Options]\nClipClearSeconds=-4") << "ClipClearSeconds" << 0.0;
        // Held at 999 seconds; 0 and negatives end at 0.
        QTest::newRow("ClipClearSeconds huge")
            << QByteArray("[Options]\nClipClearSeconds=100000") << "ClipClearSeconds" << 999.0;
        QTest::newRow("LockMinutes default") << QByteArray("") << "LockMinutes" << 0.0;
        QTest::newRow("LockMinutes huge")
            << QByteArray("[Options]\nLockMinutes=5000") << "LockMinutes" << 999.0;
        QTest::newRow("LockOnScreenLock default") << QByteArray("") << "LockOnScreenLock" << 1.0;
        QTest::newRow("LockOnScreenLock off")
            << QByteArray("[Options]\nLockOnScreenLock=0") << "LockOnScreenLock" << 0.0;
        // A length of 3 is below the accepted range and ends at 4.
        QTest::newRow("generator length out of range falls back")
            << QByteArray("[Generator]\nLength=3") << "GeneratorLength" << 4.0;
        // With upper, lower and digits all off, the generator's defaults return, length 16 among
        // them.
        QTest::newRow("generator with no class falls back to the defaults")
            << QByteArray("[Generator]\nLength=30\nUpper=0\nLower=0\nDigits=0") << "GeneratorLength" << 16.0;
        QTest::newRow("generator PIN length") << QByteArray("[Generator]\nPin=1") << "GeneratorLength" << 6.0;
    }
    void checksOnReading() {
        QFETCH(QByteArray, text);
        QFETCH(QString, field);
        QFETCH(double, value);
        QVERIFY(WriteFile(ini(), text));
        load();
        const Settings &s = AppSettings;
        // Every checked setting is turned into a double, so one data column covers ints, flags and
        // sizes.
        const QMap<QString, double> fields = {
            {"ColumnSort", s.ColumnSort},           {"PasswordType", s.PasswordType},
            {"FontSize", s.ListFont.FontSize},      {"FontCharset", s.ListFont.FontCharset},
            {"Width", s.WindowPlacement.Width},     {"Height", s.WindowPlacement.Height},
            {"Left", s.WindowPlacement.Left},       {"ShowPassword", s.ShowPassword ? 1 : 0},
            {"ToolBar", s.ToolBar ? 1 : 0},         {"ClipClearSeconds", s.ClipClearSeconds},
            {"LockMinutes", s.LockMinutes},         {"LockOnScreenLock", s.LockOnScreenLock ? 1 : 0},
            {"GeneratorLength", s.Generator.length}};
        QCOMPARE(fields.value(field), value);
    }

    void maximizedKeepsLastNormalPlacement() {
        QVERIFY(WriteFile(
            ini(),
            "[Install]\nInstalled=1\n[Display]\nMaximized=1\nWidth=5000\nHeight=4000\nLeft=10\nTop=20\n"));
        load();
        // Installed=1 is present, so the callback does not run.
        QCOMPARE(registrations, 0);
        QVERIFY(AppSettings.WindowPlacement.Maximized);
        QCOMPARE(AppSettings.WindowPlacement.Width, 5000.0);  // read: the size it is restored to
        QCOMPARE(AppSettings.WindowPlacement.Top, 20.0);
        ExitState state;
        // Saving as maximized writes Maximized=1 but keeps the normal placement that was read, as
        // the checks below show.
        state.shape = ExitState::Maximized;
        state.listFont = {QStringLiteral("宋体"), 10.5, true, false, 134};
        SaveSettings(state);
        const IniFile f(ini());
        QCOMPARE(f.readInt("Display", "Maximized", -1), 1);
        QCOMPARE(f.readInt("Display", "Width", -1), 5000);
        QCOMPARE(f.readInt("Display", "Left", -1), 10);
        QCOMPARE(f.readString("Font Set", "FontName", ""), QStringLiteral("宋体"));
        // The size is stored as the text 10.5.
        QCOMPARE(f.readString("Font Set", "FontSize", ""), QStringLiteral("10.5"));
        QCOMPARE(f.readInt("Font Set", "FontCharset", -1), 134);
        // Installed=1 stays in the saved file.
        QCOMPARE(f.readInt("Install", "Installed", 0), 1);
    }

    void minimizedLeavesPlacement() {
        QVERIFY(WriteFile(ini(), "[Display]\nMaximized=0\nWidth=5000\n"));
        load();
        ExitState state;
        // Minimized leaves the placement as the file had it: Width stays 5000, and Left, never
        // written, stays absent.
        state.shape = ExitState::Minimized;
        state.width = 1;
        SaveSettings(state);
        QCOMPARE(IniFile(ini()).readInt("Display", "Width", -1), 5000);
        QVERIFY(!IniFile(ini()).hasKey("Display", "Left"));
        state.shape = ExitState::Normal;
        // 9000.4 is stored as 9000.
        state.width = 9000.4;
        state.height = 6000;
        state.left = 100;
        state.top = 200;
        SaveSettings(state);
        QCOMPARE(IniFile(ini()).readInt("Display", "Width", -1), 9000);
        QCOMPARE(IniFile(ini()).readInt("Display", "Top", -1), 200);
        // Saving in the normal shape writes Maximized=0.
        QCOMPARE(IniFile(ini()).readInt("Display", "Maximized", -1), 0);
    }

    void fontSizeText() {
        // Whole sizes have no decimals, and others keep at most four: 11.123456 gives 11.1235.
        QCOMPARE(FontSizeText(8), QStringLiteral("8"));
        QCOMPARE(FontSizeText(8.25), QStringLiteral("8.25"));
        QCOMPARE(FontSizeText(11.123456), QStringLiteral("11.1235"));
        // The leading number is read and the unit after it ignored.
        QCOMPARE(ReadFontSize(QStringLiteral("9.5pt")), 9.5);
    }

    void recentFiles() {
        QVERIFY(WriteFile(ini(), "[Recent]\nFile1=/a/one.qlt\nFile2=/b/two.qlt\nFile4=/d/four.qlt\n"));
        // Reading stops at the first missing key, so File4 is never reached after File3.
        QCOMPARE(LoadRecentFiles(), 2);
        QCOMPARE(RecentFiles[0], QStringLiteral("/a/one.qlt"));
        QCOMPARE(RecentFiles[1], QStringLiteral("/b/two.qlt"));

        QVERIFY(WriteFile(ini(), "[Recent]\nFile1=\nFile2=/b/two.qlt\n"));
        // An empty File1 ends the list at once, even though File2 is set.
        QCOMPARE(LoadRecentFiles(), 0);

        RecentFiles = {QStringLiteral("/x/1.qlt"), QStringLiteral("/x/2.qlt"), QString(), QString()};
        RecentFileCount = 2;
        QVERIFY(WriteFile(ini(), "[Recent]\nFile3=/old/three.qlt\n"));
        // Only the first RecentFileCount entries are written; File3 is left as the file had it.
        SaveRecentFiles();
        const IniFile f(ini());
        QCOMPARE(f.readString("Recent", "File1", ""), QStringLiteral("/x/1.qlt"));
        QCOMPARE(f.readString("Recent", "File2", ""), QStringLiteral("/x/2.qlt"));
        QCOMPARE(f.readString("Recent", "File3", ""), QStringLiteral("/old/three.qlt"));  // left as it was

        RecentFileCount = 0;
        QFile::remove(ini());
        // With no entries and no file, no file is created.
        SaveRecentFiles();
        QVERIFY(!QFile::exists(ini()));
    }

    void options() {
        AppSettings = Settings();
        AppSettings.AutoHidePassword = true;
        // Flags are written as the texts 0 and 1.
        SaveOptions();
        const IniFile f(ini());
        QCOMPARE(f.readString("Options", "MultiInstance", ""), QStringLiteral("0"));
        QCOMPARE(f.readString("Options", "AutoHidePassword", ""), QStringLiteral("1"));
        QCOMPARE(f.readString("Options", "ExitClearClip", ""), QStringLiteral("0"));
    }

    void settingsLieInTheProgramFolderOrTheConfigFolder() {
        // The program directory is writable, so Set.ini lies there.
        QCOMPARE(SettingsPath(), ini());
        QTemporaryDir other;
        const QString readOnly = other.filePath("ro");
        QDir().mkpath(readOnly);
        // Owner read and execute only; a user who can still write there makes the check
        // meaningless, hence the skip.
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
        if (QFileInfo(readOnly).isWritable()) QSKIP("running as a user who can write anywhere");
        qputenv("VELLUMCASK_PROGRAM_DIR", readOnly.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", other.filePath("config").toLocal8Bit());
        // With the program directory not writable, the file moves to vellumcask/Set.ini under
        // XDG_CONFIG_HOME.
        QCOMPARE(SettingsPath(), other.filePath("config/vellumcask/Set.ini"));
        // Restored so later tests find Set.ini in dir again.
        qputenv("VELLUMCASK_PROGRAM_DIR", dir.path().toLocal8Bit());
    }

    // An installed program keeps its settings with the user, also as root.
    void installedProgramKeepsSettingsWithTheUser() {
        QTemporaryDir other;
        // /usr/bin counts as installed, so the config folder is chosen even for a user who could
        // write there.
        qputenv("VELLUMCASK_PROGRAM_DIR", "/usr/bin");
        qputenv("XDG_CONFIG_HOME", other.filePath("config").toLocal8Bit());
        QCOMPARE(SettingsPath(), other.filePath("config/vellumcask/Set.ini"));
        qputenv("VELLUMCASK_PROGRAM_DIR", dir.path().toLocal8Bit());
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
