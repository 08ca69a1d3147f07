// The documentation never shows a secret written into a command line (a
// printf or echo of a password piped to the tool, a here-string): the shell
// would keep it in its history file.

#include <QFile>
#include <QRegularExpression>
#include <QTest>

class TestDocs : public QObject {
    Q_OBJECT
private slots:
    void noSecretOnACommandLine_data() {
        QTest::addColumn<QString>("document");
        for (const char *document : {"README.md", "packaging/vellumcask-cli.1.in",
                                     "packaging/vellumcask.1.in", "src/resources/help.txt"})
            QTest::newRow(document) << QString::fromLatin1(document);
    }
    void noSecretOnACommandLine() {
        QFETCH(QString, document);
        QFile file(QStringLiteral(VC_SOURCE_DIR "/") + document);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(file.readAll());
        // The manual pages' escapes as the reader sees them, and lines continued
        // (after a backslash or a pipe) joined.
        static const QRegularExpression pipeAtLineEnd(QStringLiteral("\\|[ \\t]*\\n"));
        text.replace(QStringLiteral("\\-"), QStringLiteral("-"))
            .replace(QStringLiteral("\\(aq"), QStringLiteral("'"))
            .replace(QStringLiteral("\\e"), QStringLiteral("\\"))
            .replace(QStringLiteral("\\\n"), QStringLiteral(" "))
            .replace(pipeAtLineEnd, QStringLiteral("| "));
        static const QRegularExpression piped(
            QStringLiteral("\\b(printf|echo)\\b[^\\n]*\\|\\s*vellumcask-cli"));
        static const QRegularExpression hereString(QStringLiteral("vellumcask-cli[^\\n]*<<<"));
        for (const QString &line : text.split(u'\n')) {
            QVERIFY2(!piped.match(line).hasMatch(), qPrintable(line));
            QVERIFY2(!hereString.match(line).hasMatch(), qPrintable(line));
        }
    }
};

QTEST_APPLESS_MAIN(TestDocs)
#include "tst_docs.moc"
