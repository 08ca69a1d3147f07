#include "platform/codepage.h"

#include <QTest>

using namespace vc;

class TestCodePage : public QObject {
    Q_OBJECT
private slots:
    void toAnsi_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("ascii") << QStringLiteral("abc") << QByteArray("abc");
        QTest::newRow("chinese") << QStringLiteral("密码") << QByteArray("\xC3\xDC\xC2\xEB");
        QTest::newRow("euro is one byte") << QStringLiteral("€") << QByteArray("\x80");
        QTest::newRow("outside the code page") << QStringLiteral("a\u0E01b") << QByteArray("a?b");
        QTest::newRow("surrogate pair is one ?") << QStringLiteral("a😀b") << QByteArray("a?b");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + u'x' << QByteArray("?x");
        QTest::newRow("mixed") << QStringLiteral("x密y") << QByteArray("x\xC3\xDCy");
    }
    void toAnsi() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(ToAnsi(text), bytes);
        QCOMPARE(AnsiLength(text), bytes.size());
    }

    void fromAnsi_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("round trip") << QByteArray("\xC3\xDC\xC2\xEB!") << QStringLiteral("密码!");
        QTest::newRow("cut lead byte at end dropped") << QByteArray("ab\xC3") << QStringLiteral("ab");
        QTest::newRow("euro") << QByteArray("\x80") << QStringLiteral("€");
    }
    void fromAnsi() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(FromAnsi(bytes), text);
    }

    // Whether code page 936 gives a text back unchanged, and where it does not.
    void unfitCharacters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("at");
        QTest::newRow("empty") << QString() << -1;
        QTest::newRow("ascii") << QStringLiteral("abc 123") << -1;
        QTest::newRow("chinese and euro") << QStringLiteral("密码€·—") << -1;
        QTest::newRow("emoji") << QStringLiteral("ab😀c") << 2;
        QTest::newRow("thai") << QStringLiteral("x\u0E01") << 1;
        QTest::newRow("korean") << QStringLiteral("密한") << 1;
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << 0;
        QTest::newRow("after a long fitting run") << QString(300, u'密') + QStringLiteral("😀") << 300;
    }
    void unfitCharacters() {
        QFETCH(QString, text);
        QFETCH(int, at);
        QCOMPARE(FindUnfitAnsi(text), qsizetype(at));
        QCOMPARE(FitsAnsi(text), at < 0);
    }

    void longTextCrossesConversionBuffers() {
        const QString text = QString(QStringLiteral("密a")).repeated(1000) + QStringLiteral("😀");
        const QByteArray bytes = ToAnsi(text);
        QCOMPARE(bytes.size(), 3001);
        QCOMPARE(FromAnsi(bytes), QString(QStringLiteral("密a")).repeated(1000) + u'?');
    }
};

QTEST_APPLESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
