// The files the package installs against what the program registers for the
// user on its first run: the two must name the same type, icon and desktop
// entry, or the desktop would show two programs or two icons for key files.
// Also the version text the program shows.

#include "core/association.h"
#include "core/version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace vc;

namespace {

QByteArray readBytes(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The keys of a desktop entry's [Desktop Entry] group.
QMap<QString, QString> desktopKeys(const QString &path) {
    QMap<QString, QString> keys;
    bool inGroup = false;
    for (const QString &line : QString::fromUtf8(readBytes(path)).split(u'\n')) {
        if (line.startsWith(u'[')) inGroup = line == u"[Desktop Entry]";
        const qsizetype eq = line.indexOf(u'=');
        if (inGroup && eq > 0) keys.insert(line.left(eq), line.mid(eq + 1));
    }
    return keys;
}

struct MimeType {
    QString type, icon;
    QStringList globs;
    QStringList magic;  // type:offset:value of each match
};

// The types of a shared-mime-info package, in their order.
QList<MimeType> mimeTypes(const QString &path) {
    QList<MimeType> types;
    QXmlStreamReader xml(readBytes(path));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const auto attrs = xml.attributes();
        if (xml.name() == u"mime-type") types.append({attrs.value("type").toString(), {}, {}, {}});
        if (types.isEmpty()) continue;
        if (xml.name() == u"icon") types.last().icon = attrs.value("name").toString();
        if (xml.name() == u"glob") types.last().globs << attrs.value("pattern").toString();
        if (xml.name() == u"match")
            types.last().magic << attrs.value("type").toString() + u':' + attrs.value("offset").toString() +
                                      u':' + attrs.value("value").toString();
    }
    return types;
}

const QString packaging = QStringLiteral(VC_SOURCE_DIR "/packaging");

}  // namespace

class TestInstalledFiles : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase() {
        qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
        qputenv("XDG_DATA_DIRS", dir.filePath("system").toLocal8Bit());  // as without the package
        RegisterFileType();
    }

    void fileTypeAgrees() {
        const QList<MimeType> installed = mimeTypes(packaging + "/vellumcask.xml");
        const QList<MimeType> registered = mimeTypes(dir.filePath("data/mime/packages/vellumcask.xml"));
        QCOMPARE(installed.size(), 2);
        QCOMPARE(registered.size(), 2);
        const QString types[] = {KeyFileMimeType, SealedKeyFileMimeType};
        const QString globs[] = {QStringLiteral("*.qlt"), QStringLiteral("*.qlts")};
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(installed[i].type, types[i]);
            QCOMPARE(registered[i].type, types[i]);
            QCOMPARE(installed[i].icon, registered[i].icon);
            QCOMPARE(installed[i].icon, QStringLiteral("vellumcask"));
            QCOMPARE(installed[i].globs, registered[i].globs);
            QCOMPARE(installed[i].globs, QStringList{globs[i]});
            QCOMPARE(installed[i].magic, registered[i].magic);
        }
        // Both types are known by their content too: a key file begins with
        // "QLT" and a zero byte, a sealed one with "QLTSEAL" and a zero byte.
        QCOMPARE(installed[0].magic, QStringList{QStringLiteral("string:0:QLT\\0")});
        QCOMPARE(installed[1].magic, QStringList{QStringLiteral("string:0:QLTSEAL\\0")});
    }

    // A key file whose name does not say its type is typed by its first bytes,
    // as the file managers see it once the type is registered.
    void typedByContent_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QString>("type");
        QTest::newRow("classic") << QByteArray("QLT\0\1\0\0\0", 8) << KeyFileMimeType;
        QTest::newRow("sealed") << QByteArray("QLTSEAL\0\1\0\2\0", 12) << SealedKeyFileMimeType;
    }
    void typedByContent() {
        QFETCH(QByteArray, start);
        QFETCH(QString, type);
        if (!QFileInfo::exists(dir.filePath("data/mime/mime.cache")))
            QSKIP("update-mime-database is not installed");
        const QString path = dir.filePath("no-ending-" + type.section(u'/', 1));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(start + QByteArray(200, '\x5a'));
        f.close();
        QCOMPARE(QMimeDatabase().mimeTypeForFile(path).name(), type);
    }

    void desktopEntryAgrees() {
        // Same file name, so the user's entry stands in for the installed one.
        const auto installed = desktopKeys(packaging + "/vellumcask.desktop");
        const auto registered = desktopKeys(dir.filePath("data/applications/vellumcask.desktop"));
        QVERIFY(!registered.isEmpty());
        // Every key but the program's path, which only the user's entry knows.
        QStringList keys = installed.keys();
        keys.removeAll(QStringLiteral("Exec"));
        keys.removeAll(QStringLiteral("TryExec"));
        for (const QString &key : keys) QCOMPARE(registered.value(key), installed.value(key));
        QCOMPARE(registered.size(), installed.size());
        QCOMPARE(installed.value("Exec"), QStringLiteral("vellumcask %f"));
    }

    void iconAgrees() {
        const QByteArray source = readBytes(QStringLiteral(VC_SOURCE_DIR "/src/resources/vellumcask.svg"));
        QCOMPARE(ProgramIconSvg(), source.trimmed());
        QCOMPARE(readBytes(dir.filePath("data/icons/hicolor/scalable/apps/vellumcask.svg")),
                 ProgramIconSvg());
    }

    void shownVersion_data() {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("revision");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1.0.0.1") << 1 << 0 << 1 << "1.0.1";
        QTest::newRow("2.13.0.104") << 2 << 13 << 104 << "2.13.104";
    }
    void shownVersion() {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, revision);
        QFETCH(QString, shown);
        QCOMPARE(ShownVersion(major, minor, revision), shown);
    }
};

QTEST_GUILESS_MAIN(TestInstalledFiles)
#include "tst_installedfiles.moc"
