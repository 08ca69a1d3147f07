/*
 * Tests that key-file paths are compared by the file they lead to, not by their text. initTestCase
 * builds a temporary folder with two files differing only in case, a link to a file and a link to
 * a folder, then makes that folder current. Each sameFile row resolves its pair and checks
 * SameKeyFilePath in both orders. Every row depends on initTestCase having run first, since bare
 * names resolve against the folder it makes current.
 */
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vc;

// In a folder of its own: a.qlt and A.qlt (two files), link.qlt -> a.qlt, the
// folder sub/ and sublink -> sub.
class TestPaths : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // An empty name stays an empty QString, so the empty-name rows pass an empty argument and not
    // the folder's own path.
    QString path(const QString &name) const { return name.isEmpty() ? QString() : dir.filePath(name); }

private slots:
    void initTestCase() {
        for (const char *name : {"a.qlt", "A.qlt"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(name);
        }
        QVERIFY(QFile::link(dir.filePath("a.qlt"), dir.filePath("link.qlt")));
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        QVERIFY(QFile::link(dir.filePath("sub"), dir.filePath("sublink")));
        // Setting the current folder is what makes bare names such as "x.qlt" and "link.qlt"
        // resolve inside the temporary folder.
        QVERIFY(QDir::setCurrent(dir.path()));
    }

    void sameFile_data() {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<bool>("same");
        // Relative to the test folder, or absolute in it when they start with "/".
        QTest::newRow("the same path") << QStringList{"a.qlt", "a.qlt"} << true;
        QTest::newRow("letter case differs: two files") << QStringList{"a.qlt", "A.qlt"} << false;
        QTest::newRow("letter case differs, neither exists") << QStringList{"new.qlt", "NEW.qlt"} << false;
        QTest::newRow("a link to the file") << QStringList{"link.qlt", "a.qlt"} << true;
        QTest::newRow("relative and absolute") << QStringList{"./a.qlt", "/a.qlt"} << true;
        QTest::newRow("dot-dot in the path") << QStringList{"sub/../a.qlt", "a.qlt"} << true;
        QTest::newRow("missing file, same path") << QStringList{"sub/new.qlt", "/sub/new.qlt"} << true;
        // The file does not exist, yet both paths compare equal because the linked folder resolves
        // to sub.
        QTest::newRow("missing file through a linked folder")
            << QStringList{"sublink/new.qlt", "sub/new.qlt"} << true;
        QTest::newRow("missing folder") << QStringList{"nowhere/x.qlt", "/nowhere/./x.qlt"} << true;
        QTest::newRow("missing and existing") << QStringList{"b.qlt", "a.qlt"} << false;
        QTest::newRow("empty names no file") << QStringList{"", ""} << false;
        QTest::newRow("empty and a file") << QStringList{"", "a.qlt"} << false;
    }
    void sameFile() {
        QFETCH(QStringList, paths);
        QFETCH(bool, same);
        // A leading "/" means absolute inside the test folder: "/a.qlt" becomes
        // dir.filePath("a.qlt"), while other names stay relative to the current folder.
        const auto resolve = [this](const QString &p) { return p.startsWith(u'/') ? path(p.mid(1)) : p; };
        const QString a = resolve(paths[0]), b = resolve(paths[1]);
        QCOMPARE(SameKeyFilePath(a, b), same);
        // Checking both orders shows the comparison is symmetric.
        QCOMPARE(SameKeyFilePath(b, a), same);
    }

    void identityIsAbsolute() {
        QVERIFY(QDir::isAbsolutePath(KeyFilePathIdentity(QStringLiteral("x.qlt"))));
        // The identity follows the link, so link.qlt yields the canonical path of a.qlt.
        QCOMPARE(KeyFilePathIdentity(QStringLiteral("link.qlt")),
                 QFileInfo(path("a.qlt")).canonicalFilePath());
        QVERIFY(KeyFilePathIdentity(QString()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
