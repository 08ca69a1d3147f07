/*
 * Checks that a command line's arguments, joined back into one text by JoinArguments, become one
 * absolute file path through NormalizeCmdlinePath. The rows show what the path goes through:
 * surrounding quotes are removed, blanks are trimmed, arguments split at spaces are rejoined with
 * a single space, and relative paths are resolved against the working folder given. That folder is
 * "/home/u" in the table, and the process's current folder when none is passed.
 */
#include "core/commandline.h"

#include <QTest>

using namespace vc;

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void normalize_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("path");
        QTest::newRow("full path") << QStringList{"/home/u/a.qlt"} << QStringLiteral("/home/u/a.qlt");
        QTest::newRow("quoted path with a space")
            << QStringList{"\"/home/u/my keys.qlt\""} << QStringLiteral("/home/u/my keys.qlt");
        QTest::newRow("bare name from the working folder")
            << QStringList{"a.qlt"} << QStringLiteral("/home/u/a.qlt");
        QTest::newRow("relative path from the working folder")
            << QStringList{"sub/a.qlt"} << QStringLiteral("/home/u/sub/a.qlt");
        QTest::newRow("dot slash is the working folder")
            << QStringList{"./a.qlt"} << QStringLiteral("/home/u/a.qlt");
        // "/home/u/../v/a.qlt" collapses to "/home/v/a.qlt".
        QTest::newRow("parent folder") << QStringList{"../v/a.qlt"} << QStringLiteral("/home/v/a.qlt");
        QTest::newRow("quoted relative path with a space")
            << QStringList{"\"my keys/a.qlt\""} << QStringLiteral("/home/u/my keys/a.qlt");
        QTest::newRow("bare name with a space")
            << QStringList{"my", "keys.qlt"} << QStringLiteral("/home/u/my keys.qlt");
        // The quote opens in the first argument and closes in the second, and the two are joined
        // with one space.
        QTest::newRow("two names make one path")
            << QStringList{"\"/a/b", "c.qlt\""} << QStringLiteral("/a/b c.qlt");
        QTest::newRow("split path with spaces")
            << QStringList{"/a/my", "keys.qlt"} << QStringLiteral("/a/my keys.qlt");
        QTest::newRow("blanks trimmed") << QStringList{"  /a/b.qlt  "} << QStringLiteral("/a/b.qlt");
    }
    void normalize() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, path);
        QCOMPARE(NormalizeCmdlinePath(JoinArguments(arguments), QStringLiteral("/home/u")), path);
    }
    // With no arguments the result is a null QString.
    void emptyCommandLine() { QCOMPARE(JoinArguments({}), QString()); }

    // Without a working folder given, relative paths are taken from the process's own.
    void workingFolderIsTheCurrentOne() {
        QCOMPARE(NormalizeCmdlinePath(QStringLiteral("sub/a.qlt")),
                 QDir::currentPath() + QStringLiteral("/sub/a.qlt"));
    }
};

QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
