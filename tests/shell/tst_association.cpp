/*
 * Tests that registering the key file type writes a MIME package, a desktop entry, an icon and a
 * default-application entry under the XDG data and config folders. initTestCase points those
 * folders into a temporary folder, so the user's own folders are not touched. The Exec line is
 * checked for the quoting of program paths that hold spaces, quotes, dollars or percent signs.
 * Registering a second time must keep the other defaults in mimeapps.list, and a data folder that
 * cannot be made must not stop registration from returning.
 */
#include "shell/association.h"
#include "shell/inifile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace vc;

namespace {
// The open result is ignored: a file that is missing reads as an empty string, so the contains()
// checks that follow fail instead of the test stopping here.
QString readText(const QString &path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}
}  // namespace

class TestAssociation : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase() {
        // Set once, before any registration, so that every test function writes inside the
        // temporary folder.
        qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    }

    void execLineKeepsPathsWhole_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/vellumcask"
                               << "\"/usr/bin/vellumcask\" %f";
        QTest::newRow("spaces") << "/opt/my apps/vellumcask"
                                << "\"/opt/my apps/vellumcask\" %f";
        // The Exec value is quoted and then escaped as a string: a quote or dollar first gets a
        // backslash, and that backslash is doubled. So a"b$c becomes a\\"b\\$c between the outer
        // quotes.
        QTest::newRow("quote and dollar") << "/opt/a\"b$c/vc"
                                          << "\"/opt/a\\\\\"b\\\\$c/vc\" %f";
        // A percent sign starts a field code in an Exec line, so a literal one is written twice:
        // 100% becomes 100%%.
        QTest::newRow("percent") << "/opt/100%/vc"
                                 << "\"/opt/100%%/vc\" %f";
    }
    void execLineKeepsPathsWhole() {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(DesktopExecLine(program), exec);
    }

    void registersTheKeyFileType() {
        RegisterFileType();
        const QString data = dir.filePath("data");
        const QString mime = readText(data + "/mime/packages/vellumcask.xml");
        QVERIFY(mime.contains(QStringLiteral("<glob pattern=\"*.qlt\"/>")));
        QVERIFY(mime.contains(QStringLiteral("<comment>vc青枢宝匣文件</comment>")));
        QVERIFY(mime.contains(KeyFileMimeType));
        const QString desktop = readText(data + "/applications/vellumcask.desktop");
        // The trailing newline makes the whole Exec line match, not just its beginning.
        QVERIFY(desktop.contains(QStringLiteral("Exec=") + DesktopExecLine(GetProgramPath()) + u'\n'));
        QVERIFY(desktop.contains(QStringLiteral("MimeType=") + KeyFileMimeType + u';'));
        QVERIFY(QFile::exists(data + "/icons/hicolor/scalable/apps/vellumcask.svg"));
        QCOMPARE(IniFile(dir.filePath("config/mimeapps.list"))
                     .readString("Default Applications", KeyFileMimeType, ""),
                 QStringLiteral("vellumcask.desktop"));
        // The cache is built only by the update-mime-database tool, so it is expected only when
        // that tool is on the PATH.
        if (!QStandardPaths::findExecutable("update-mime-database").isEmpty())
            QVERIFY(QFile::exists(data + "/mime/mime.cache"));
        // Registering again overwrites and keeps other defaults.
        IniFile apps(dir.filePath("config/mimeapps.list"));
        // A default for another type is added between the two registrations to show that the file
        // is merged and not replaced.
        apps.writeString("Default Applications", "text/plain", "editor.desktop");
        apps.save();
        RegisterFileType();
        QCOMPARE(IniFile(dir.filePath("config/mimeapps.list"))
                     .readString("Default Applications", "text/plain", ""),
                 QStringLiteral("editor.desktop"));
    }

    void failuresAreSilent() {
        QTemporaryDir blocked;
        QFile file(blocked.filePath("data"));
        // A plain file named "data" stands where the data folder should be, so nothing can be made
        // under it.
        QVERIFY(file.open(QIODevice::WriteOnly));  // a file where a folder should be
        file.close();
        qputenv("XDG_DATA_HOME", blocked.filePath("data").toLocal8Bit());
        RegisterFileType();  // nothing to check but that it returns
        // The real data folder is restored so that later tests write where initTestCase put them.
        qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
    }
};

QTEST_GUILESS_MAIN(TestAssociation)
#include "tst_association.moc"
