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

    void longTextCrossesConversionBuffers() {
        const QString text = QString(QStringLiteral("密a")).repeated(1000) + QStringLiteral("😀");
        const QByteArray bytes = ToAnsi(text);
        QCOMPARE(bytes.size(), 3001);
        QCOMPARE(FromAnsi(bytes), QString(QStringLiteral("密a")).repeated(1000) + u'?');
    }
};

QTEST_APPLESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
