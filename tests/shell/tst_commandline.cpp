/*
 * Checks that command-line arguments, joined by JoinArguments and then normalized against the
 * program folder /opt/vc, come back as one path. Quotes are stripped, pieces split at spaces are
 * joined again with one space, and blanks around the path are trimmed. A bare file name is placed
 * in the program folder, while a relative path that has a folder stays as given. An empty argument
 * list joins to a null string.
 */
#include "shell/commandline.h"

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
        // "a.qlt" has no folder part, so it is given /opt/vc; "sub/a.qlt" in the next row has one
        // and is left alone.
        QTest::newRow("bare name from the program folder")
            << QStringList{"a.qlt"} << QStringLiteral("/opt/vc/a.qlt");
        QTest::newRow("relative path stays relative")
            << QStringList{"sub/a.qlt"} << QStringLiteral("sub/a.qlt");
        QTest::newRow("two names make one path")
            << QStringList{"\"/a/b", "c.qlt\""} << QStringLiteral("/a/b c.qlt");
        QTest::newRow("split path with spaces")
            << QStringList{"/a/my", "keys.qlt"} << QStringLiteral("/a/my keys.qlt");
        QTest::newRow("blanks trimmed") << QStringList{"  /a/b.qlt  "} << QStringLiteral("/a/b.qlt");
    }
    void normalize() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, path);
        QCOMPARE(NormalizeCmdlinePath(JoinArguments(arguments), QStringLiteral("/opt/vc")), path);
    }
    void emptyCommandLine() { QCOMPARE(JoinArguments({}), QString()); }
};

QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
