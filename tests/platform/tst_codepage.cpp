#include "platform/codepage.h"

#include <iconv.h>
#include <QTest>
#include <cerrno>

using namespace vc;

namespace {

// The system's converter as the encoder used it before it had a table of its
// own: the text in one call, and one "?" where it stops on a character the
// code page cannot hold (a surrogate pair being one character).
QByteArray IconvToAnsi(const QString &text) {
    static iconv_t cd = iconv_open("CP936", "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "(no converter)";
    QByteArray out(text.size() * 2, '\0');
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype count = text.size();
    char *outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    for (qsizetype i = 0; i < count;) {
        char *inPtr = const_cast<char *>(reinterpret_cast<const char *>(units + i));
        size_t inLeft = static_cast<size_t>(count - i) * 2;
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        i = count - static_cast<qsizetype>(inLeft / 2);
        if (rc != static_cast<size_t>(-1) || errno == E2BIG) break;
        *outPtr++ = '?';
        --outLeft;
        const bool pair =
            QChar::isHighSurrogate(units[i]) && i + 1 < count && QChar::isLowSurrogate(units[i + 1]);
        i += pair ? 2 : 1;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.truncate(outPtr - out.data());
    return out;
}

}  // namespace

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

    // The encoder's table against the system's converter, for every unit of
    // the basic plane (surrogates included, alone), each between ASCII
    // letters and all of them in one text; then characters outside the basic
    // plane and surrogates out of place.
    void encoderMatchesSystemConverter() {
        QString all;
        for (char32_t u = 0; u <= 0xFFFF; ++u) {
            // Seven letters first: the unit is the last of the eight that
            // ASCII runs are copied in.
            const QString text = QStringLiteral("abcdefg") + QChar(static_cast<char16_t>(u)) + u'b';
            const QByteArray expected = IconvToAnsi(text);
            if (ToAnsi(text) != expected || AnsiLength(text) != expected.size())
                QFAIL(qPrintable(QStringLiteral("U+%1: %2 instead of %3")
                                     .arg(static_cast<uint>(u), 4, 16, QChar(u'0'))
                                     .arg(QString::fromLatin1(ToAnsi(text).toHex()),
                                          QString::fromLatin1(expected.toHex()))));
            all.append(QChar(static_cast<char16_t>(u)));
        }
        QCOMPARE(ToAnsi(all), IconvToAnsi(all));
        QCOMPARE(AnsiLength(all), IconvToAnsi(all).size());

        const QList<QString> others = {
            QString::fromUcs4(U"\U00010000\U00020000\U0002A6D6\U0010FFFF"),  // astral characters
            QString::fromUcs4(U"\U0001F600") + QStringLiteral("密"),
            QString(QChar(0xDBFF)),                                      // high surrogate at the end
            QStringLiteral("x") + QChar(0xD800) + QChar(0xD800) + u'y',  // two high surrogates
            QStringLiteral("x") + QChar(0xDC00) + QChar(0xD800) + u'y',  // a pair the wrong way round
            QString(QChar(0xDFFF)) + QChar(0xDBFF) + QChar(0xDFFF) + QChar(0xDC00),
            QString(QChar(0xD800)) + QStringLiteral("密") + QChar(0xDC00),
            // ASCII runs of seven, eight and nine units (taken eight at a
            // time) before and after other characters.
            QStringLiteral("abcdefg密abcdefgh密abcdefghi€"),
            QStringLiteral("密abcdefgh") + QChar(0xD83D) + QChar(0xDE00) + QStringLiteral("\t\r\nabcdefgh"),
            QStringLiteral("abcdefgh") + QChar(0xD800) + QStringLiteral("abcdefghijklmnop"),
        };
        for (const QString &text : others) {
            QCOMPARE(ToAnsi(text), IconvToAnsi(text));
            QCOMPARE(AnsiLength(text), IconvToAnsi(text).size());
        }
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
