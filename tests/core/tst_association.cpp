/*
 * Tests the desktop file-type registration against a private XDG layout. initTestCase points the
 * user data, user config and system data variables into one temporary folder, so RegisterFileType
 * and RegisterFileTypeOnFirstRun write the MIME package, desktop entry, icon and mimeapps.list
 * there rather than in the real home. Slots that swap these variables for folders of their own set
 * them back to that folder before they return, because later slots read the same environment. The
 * pure helpers DesktopExecLine and WithDefaultApplication are checked through data tables of input
 * and expected output.
 */
#include "core/association.h"
#include "files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace vc;
using vc::test::ReadFile;

namespace {
// Reads a whole file as UTF-8. The result of open is not looked at, so a file that is absent
// yields an empty string, and the check that follows then fails on the content.
QString readText(const QString &path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}
}  // namespace

// The QTemporaryDir member lives as long as the test object, so every slot shares one folder; its
// "data", "config" and "system" subfolders stand for the XDG locations.
class TestAssociation : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase() {
        qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
        // Nothing is written under this system folder here, so SystemAssociationInstalled finds no
        // package entry until installedProgramIsNotShadowed adds one in its own folder.
        qputenv("XDG_DATA_DIRS", dir.filePath("system").toLocal8Bit());  // no installed program
    }

    // The expected Exec value always puts the path in double quotes and follows it with %f. Inside
    // the quotes a quote or a dollar sign gets a backslash, and that backslash is itself written
    // doubled: the C++ literal's four backslashes are two in the text. A percent sign is written
    // as %%.
    void execLineKeepsPathsWhole_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/vellumcask"
                               << "\"/usr/bin/vellumcask\" %f";
        QTest::newRow("spaces") << "/opt/my apps/vellumcask"
                                << "\"/opt/my apps/vellumcask\" %f";
        QTest::newRow("quote and dollar") << "/opt/a\"b$c/vc"
                                          << "\"/opt/a\\\\\"b\\\\$c/vc\" %f";
        QTest::newRow("percent") << "/opt/100%/vc"
                                 << "\"/opt/100%%/vc\" %f";
    }
    void execLineKeepsPathsWhole() {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(DesktopExecLine(program), exec);
    }

    // The user's list already has a [Default Applications] group with one entry and ends without a
    // newline. The expected result further down is these exact bytes, then a newline, then one
    // line for each of the two types, so existing bytes are never rewritten.
    void registersTheKeyFileType() {
        // The user's own defaults, with a UTF-8 comment and no newline at the end.
        const QByteArray userList =
            "# \xE6\x88\x91\xE7\x9A\x84 defaults\n[Default Applications]\ntext/plain=editor.desktop";
        // The config folder has to exist before mimeapps.list can be written into it.
        QVERIFY(QDir().mkpath(dir.filePath("config")));
        QFile list(dir.filePath("config/mimeapps.list"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(userList);
        list.close();

        RegisterFileType();
        const QString data = dir.filePath("data");
        const QString mime = readText(data + "/mime/packages/vellumcask.xml");
        QVERIFY(mime.contains(QStringLiteral("<glob pattern=\"*.qlt\"/>")));
        QVERIFY(mime.contains(QStringLiteral("<comment>vc青枢宝匣文件</comment>")));
        QVERIFY(mime.contains(KeyFileMimeType));
        // Splitting on LF lets each contains() below match one whole key line, not a substring of
        // a longer line.
        const QStringList desktop = readText(data + "/applications/vellumcask.desktop").split(u'\n');
        // The Exec line must be the quoted form of the running test binary's own path.
        QVERIFY(desktop.contains(QStringLiteral("Exec=") + DesktopExecLine(GetProgramPath())));
        QVERIFY(desktop.contains(QStringLiteral("MimeType=") + KeyFileMimeType + u';' +
                                 SealedKeyFileMimeType + u';'));
        QVERIFY(mime.contains(QStringLiteral("<glob pattern=\"*.qlts\"/>")));
        QVERIFY(mime.contains(QStringLiteral("<comment>加密钥匙文件</comment>")));
        // English where no translation applies, Chinese for a Chinese desktop.
        QVERIFY(desktop.contains(QStringLiteral("Name=Vellumcask")));
        QVERIFY(desktop.contains(QStringLiteral("Name[zh_CN]=青枢宝匣")));
        QVERIFY(desktop.contains(QStringLiteral("GenericName[zh_CN]=密码管理器")));
        // Exactly one Chinese comment line: a second line of this key in the entry would make this
        // fail.
        QVERIFY(desktop.filter(QStringLiteral("Comment[zh_CN]=")).size() == 1);
        QVERIFY(QFile::exists(data + "/icons/hicolor/scalable/apps/vellumcask.svg"));
        QCOMPARE(ReadFile(dir.filePath("config/mimeapps.list")),
                 userList +
                     "\napplication/x-vellumcask-key=vellumcask.desktop\n"
                     "application/x-vellumcask-sealed-key=vellumcask.desktop\n");
        // mime.cache is produced only by the external update-mime-database tool, so it is checked
        // only where that tool is on PATH.
        if (!QStandardPaths::findExecutable("update-mime-database").isEmpty())
            QVERIFY(QFile::exists(data + "/mime/mime.cache"));
    }

    // With the package's entry and type installed, the first run writes nothing
    // for the user (an entry there would shadow the installed one), and takes
    // away an entry of the user's for a program that is gone; the button writes
    // the user's default only.
    void installedProgramIsNotShadowed() {
        // A fresh home keeps the files left by registersTheKeyFileType out of this slot's checks.
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
        const QString data = home.filePath("data");
        const QString userEntry = data + "/applications/vellumcask.desktop";
        const QString list = home.filePath("config/mimeapps.list");

        // Not installed: the first run ties the type to this program for the user.
        QVERIFY(!SystemAssociationInstalled());
        RegisterFileTypeOnFirstRun();
        QVERIFY(QFile::exists(userEntry));
        QVERIFY(QFile::exists(list));

        // Installed (in a folder of XDG_DATA_DIRS); the user's entry names this
        // program, which is still there: it stays.
        const QString system = home.filePath("system");
        // Each file holds only an "x", yet SystemAssociationInstalled reports true below, so the
        // presence of these two paths under a data folder is what is tested.
        for (const char *file : {"/applications/vellumcask.desktop", "/mime/packages/vellumcask.xml"}) {
            QVERIFY(QDir().mkpath(QFileInfo(system + file).path()));
            QVERIFY(vc::test::WriteFile(system + file, "x"));
        }
        // A folder that does not exist comes first in the colon-separated list, so the search must
        // look past it to the second entry.
        qputenv("XDG_DATA_DIRS", (home.filePath("elsewhere") + ':' + system).toLocal8Bit());
        QVERIFY(SystemAssociationInstalled());
        // The list is removed so that the assertion after the next run shows the run did not write
        // it again.
        QFile::remove(list);
        RegisterFileTypeOnFirstRun();
        QVERIFY(QFile::exists(userEntry));
        QVERIFY(!QFile::exists(list));

        // An entry of a build folder that is gone is taken away.
        QString text = readText(userEntry);
        // TryExec now names a program path that does not exist, which is what makes the next run
        // remove the user's entry.
        text.replace(QStringLiteral("TryExec=") + GetProgramPath(),
                     QStringLiteral("TryExec=/gone/build/vellumcask"));
        QVERIFY(vc::test::WriteFile(userEntry, text.toUtf8()));
        // The MIME package text is kept so that the button's run can later be shown to leave it
        // unchanged.
        const QString mimeBefore = readText(data + "/mime/packages/vellumcask.xml");
        RegisterFileTypeOnFirstRun();
        QVERIFY(!QFile::exists(userEntry));
        QVERIFY(!QFile::exists(list));

        // 重新设置文件关联: the user's default only, no entry of the user's.
        RegisterFileType();
        QVERIFY(!QFile::exists(userEntry));
        // The list was deleted above, so the button's run creates the file with the group header
        // and the two type lines only.
        QCOMPARE(ReadFile(list), QByteArray("[Default Applications]\n"
                                            "application/x-vellumcask-key=vellumcask.desktop\n"
                                            "application/x-vellumcask-sealed-key=vellumcask.desktop\n"));
        QCOMPARE(readText(data + "/mime/packages/vellumcask.xml"), mimeBefore);

        // All three variables are put back to the shared folder for the slots that follow.
        qputenv("XDG_DATA_DIRS", dir.filePath("system").toLocal8Bit());
        qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    }

    // Only our line of [Default Applications] changes; every other byte stays.
    void defaultApplicationLine_data() {
        // Every row holds the whole file before and after. WithDefaultApplication takes the bytes
        // and returns new bytes, and no file is involved.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        const QByteArray ours = "application/x-vellumcask-key=vellumcask.desktop";
        // The key type also appears under [Added Associations] and as a comment line. Neither of
        // those may be treated as the line to replace.
        const QByteArray head =
            "# \xE6\x88\x91\xE7\x9A\x84\xE8\xAE\xBE\xE7\xBD\xAE \xC3\xBC\n"  // a UTF-8 comment
            "[Added Associations]\n"
            "application/x-vellumcask-key=viewer.desktop;\n"
            "\n"
            "[Default Applications]\n"
            "text/html=firefox.desktop\n";
        const QByteArray tail = "\n[Removed Associations]\nimage/png=eog.desktop;\n";
        // An existing line for the type inside [Default Applications] is replaced where it stands,
        // and the line after it is kept.
        QTest::newRow("another program's line replaced")
            << head + "application/x-vellumcask-key=other.desktop\nx-scheme-handler/https=firefox.desktop\n" +
                   tail
            << head + ours + "\nx-scheme-handler/https=firefox.desktop\n" + tail;
        // A commented-out line for the type does not count. The new line goes after the group's
        // last line and before the blank line that separates the next group.
        QTest::newRow("line added at the end of the group")
            << head + "#application/x-vellumcask-key=old.desktop\n" + tail
            << head + "#application/x-vellumcask-key=old.desktop\n" + ours + "\n" + tail;
        QTest::newRow("already ours") << head + ours + "\n" + tail << head + ours + "\n" + tail;
        // chopped(1) removes the final newline. The result puts it back before appending the line,
        // so the last entry is not joined to ours.
        QTest::newRow("no newline at the end") << head.chopped(1) << head + ours + "\n";
        // Without the group, a blank line and a new group are added at the end.
        QTest::newRow("group added") << QByteArray("[Added Associations]\na/b=c.desktop;\n")
                                     << "[Added Associations]\na/b=c.desktop;\n\n[Default Applications]\n" +
                                            ours + "\n";
        QTest::newRow("group added after a last line without newline")
            << QByteArray("# only a comment") << "# only a comment\n\n[Default Applications]\n" + ours + "\n";
        // An empty file gets the group with no blank line before it.
        QTest::newRow("empty file") << QByteArray() << "[Default Applications]\n" + ours + "\n";
        // The file's CR LF line ends are used for the new line as well.
        QTest::newRow("CR LF lines keep CR LF")
            << QByteArray("[Default Applications]\r\ntext/html=firefox.desktop\r\n\r\n[X]\r\n")
            << "[Default Applications]\r\ntext/html=firefox.desktop\r\n" + ours + "\r\n\r\n[X]\r\n";
    }
    void defaultApplicationLine() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        // Only the key type is passed here, so each expected row holds only the one line for the
        // key type.
        QCOMPARE(WithDefaultApplication(before, KeyFileMimeType, QStringLiteral("vellumcask.desktop")),
                 after);
    }

    // A plain file sits where the data folder should be, so every folder that RegisterFileType
    // tries to create under it fails.
    void failuresAreSilent() {
        QTemporaryDir blocked;
        QFile file(blocked.filePath("data"));
        QVERIFY(file.open(QIODevice::WriteOnly));  // a file where a folder should be
        file.close();
        qputenv("XDG_DATA_HOME", blocked.filePath("data").toLocal8Bit());
        RegisterFileType();  // nothing to check but that it returns
        // The shared data folder is set again for the slots that follow.
        qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
    }
};

// A core application without a GUI is enough, because no slot here opens a window.
QTEST_GUILESS_MAIN(TestAssociation)
#include "tst_association.moc"
