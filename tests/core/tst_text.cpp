/*
 * Checks the byte-counted string routines, in which a Chinese character counts as two bytes and
 * positions start at 1, and the display shortening of paths and file names built on them. It also
 * covers fixed-width table lines and key-file copying. Most tests are data-driven: a _data slot
 * adds named rows, and the matching slot fetches each row and compares the routine's result, so a
 * new case is one more row. The byte routines are all checked against one string whose byte layout
 * is written beside it. The shortening tests also check the result's length in bytes against the
 * width.
 */
#include "core/text.h"
#include "platform/fileio.h"
#include "store/filecopy.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vc;

class TestText : public QObject {
    Q_OBJECT
private slots:
    // AnsiLen counts an ASCII character as one byte and a Chinese one as two, so 密码 is 4 and the
    // empty string 0.
    void lengths() {
        QCOMPARE(AnsiLen(QStringLiteral("abc")), 3);
        QCOMPARE(AnsiLen(QStringLiteral("密码")), 4);
        QCOMPARE(AnsiLen(QString()), 0);
        // CutAtNull keeps what comes before the first NUL: a NUL in front leaves nothing, and a
        // NUL after ab drops the c.
        QCOMPARE(CutAtNull(QStringLiteral("abc")), QStringLiteral("abc"));
        QCOMPARE(CutAtNull(QString(QChar(0)) + u'a'), QString());
        QCOMPARE(CutAtNull(QStringLiteral("ab") + QChar(0) + u'c'), QStringLiteral("ab"));
    }

    void byteRoutines() {
        const QString t = QStringLiteral("a密码b密码");  // bytes: a(1) 密(2,3) 码(4,5) b(6) 密(7,8) 码(9,10)
        // AnsiInStr takes a 1-based byte start and returns the 1-based byte position of the match,
        // or 0 when there is none.
        QCOMPARE(AnsiInStr(t, QStringLiteral("密码"), 1), 2);
        // Starting at byte 3, the second byte of the first 密, skips the first 密码 (bytes 2 to 5)
        // and finds the second at byte 7.
        QCOMPARE(AnsiInStr(t, QStringLiteral("密码"), 3), 7);
        QCOMPARE(AnsiInStr(t, QStringLiteral("x"), 1), 0);
        // A start past the last byte (20 against 10) finds nothing.
        QCOMPARE(AnsiInStr(t, QStringLiteral("a"), 20), 0);
        // AnsiInStrRev searches from the end, so it reports the second 密码 at byte 7.
        QCOMPARE(AnsiInStrRev(t, QStringLiteral("密码")), 7);
        QCOMPARE(AnsiInStrRev(t, QStringLiteral("B")), 0);  // case-sensitive
        // AnsiLeft keeps whole characters within the byte count: 3 bytes hold a and 密, 2 would
        // split 密 so only a is kept, and a negative count gives the empty string.
        QCOMPARE(AnsiLeft(t, 3), QStringLiteral("a密"));
        QCOMPARE(AnsiLeft(t, 2), QStringLiteral("a"));  // a cut character is dropped
        QCOMPARE(AnsiLeft(t, -1), QString());
        // The last 5 bytes are bytes 6 to 10: b, 密 and 码.
        QCOMPARE(AnsiRight(t, 5), QStringLiteral("b密码"));
        QCOMPARE(AnsiMid(t, 6), QStringLiteral("b密码"));
        // Four bytes from byte 2 are exactly 密 (2, 3) and 码 (4, 5); a start past byte 10 gives the
        // empty string.
        QCOMPARE(AnsiMid(t, 2, 4), QStringLiteral("密码"));
        QCOMPARE(AnsiMid(t, 11), QString());
    }

    // GetFileNamePart takes the part after the last backslash or slash. A trailing separator is
    // passed over, so a folder path gives the folder's name, and the empty path gives the empty
    // string.
    void fileNamePart_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("windows") << QStringLiteral("C:\\a\\b.qlt") << QStringLiteral("b.qlt");
        QTest::newRow("windows folder") << QStringLiteral("C:\\a\\") << QStringLiteral("a");
        QTest::newRow("bare") << QStringLiteral("b.qlt") << QStringLiteral("b.qlt");
        QTest::newRow("posix") << QStringLiteral("/home/u/b.qlt") << QStringLiteral("b.qlt");
        QTest::newRow("posix folder") << QStringLiteral("/home/u/") << QStringLiteral("u");
        QTest::newRow("empty") << QString() << QString();
    }
    void fileNamePart() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(GetFileNamePart(path), name);
    }

    // CompactPath fits a path into a byte width. It first replaces the folders after the root with
    // ..., keeping the ones nearest the file name. Only when that is not enough does it shorten
    // the file name itself.
    void compactPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("result");
        // The documented examples, and the same shapes in POSIX form: the root is
        // "/" instead of "C:\", so two more bytes of the rest fit.
        QTest::newRow("folders dropped")
            << QStringLiteral("C:\\Documents and Settings\\user\\My Documents\\passwords.qlt") << 44
            << QStringLiteral("C:\\...\\user\\My Documents\\passwords.qlt");
        // Both forms come to 38 and 36 bytes; keeping Documents and Settings as well would give 57
        // and 55, past 44.
        QTest::newRow("folders dropped, posix")
            << QStringLiteral("/Documents and Settings/user/My Documents/passwords.qlt") << 44
            << QStringLiteral("/.../user/My Documents/passwords.qlt");
        QTest::newRow("many folders")
            << QStringLiteral(
                   "D:\\a\\b\\c\\d\\e\\f\\g\\h\\i\\j\\k\\l\\m\\n\\o\\p\\q\\r\\s\\t\\u\\v\\w\\x.qlt")
            << 44 << QStringLiteral("D:\\...\\h\\i\\j\\k\\l\\m\\n\\o\\p\\q\\r\\s\\t\\u\\v\\w\\x.qlt");
        QTest::newRow("many folders, posix")
            << QStringLiteral("/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x.qlt") << 44
            << QStringLiteral("/.../g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x.qlt");
        QTest::newRow("long name in a folder")
            << QStringLiteral("C:\\dir\\averyveryveryverylongfilenamethatexceedsthelimitxx.qlt") << 44
            << QStringLiteral("C:\\...\\averyveryveryverylongfilenam...xx.qlt");
        QTest::newRow("long name in a folder, posix")
            << QStringLiteral("/dir/averyveryveryverylongfilenamethatexceedsthelimitxx.qlt") << 44
            << QStringLiteral("/.../averyveryveryverylongfilenamet...xx.qlt");
        // In the root there is no folder to drop and no ... folder marker, so the stem gets 44 - 3
        // - 3 - 6 = 32 bytes, or 34 in the POSIX form.
        QTest::newRow("long name in the root")
            << QStringLiteral("C:\\averyveryveryverylongfilenamethatexceedsthelimitxxyyzz.qlt") << 44
            << QStringLiteral("C:\\averyveryveryverylongfilenametha...zz.qlt");
        QTest::newRow("long name in the root, posix")
            << QStringLiteral("/averyveryveryverylongfilenamethatexceedsthelimitxxyyzz.qlt") << 44
            << QStringLiteral("/averyveryveryverylongfilenamethate...zz.qlt");
        // A path that already fits comes back unchanged.
        QTest::newRow("fits") << QStringLiteral("C:\\a\\b.qlt") << 44 << QStringLiteral("C:\\a\\b.qlt");
        QTest::newRow("fits, posix") << QStringLiteral("/a/b.qlt") << 44 << QStringLiteral("/a/b.qlt");
        QTest::newRow("width 17 cuts only") << QStringLiteral("C:\\Documents and Settings\\x.qlt") << 17
                                            << QStringLiteral("C:\\Documents and ");
        // /.../ (5) + 密码文件夹/ (11) + passwords.qlt (13) = 29 bytes. Keeping 我的文档/ as well would
        // make 38, past 30.
        QTest::newRow("chinese folders count two bytes")
            << QStringLiteral("/home/用户/我的文档/密码文件夹/passwords.qlt") << 30
            << QStringLiteral("/.../密码文件夹/passwords.qlt");
    }
    void compactPath() {
        QFETCH(QString, path);
        QFETCH(int, width);
        QFETCH(QString, result);
        const QString got = CompactPath(path, width);
        QCOMPARE(got, result);
        // Beside the exact text, every row must come out within the width in bytes.
        QVERIFY(AnsiLen(got) <= width);
    }

    // CompactFileName cuts the middle of a long name to ... and keeps the last two characters
    // before the extension, plus the extension. Here: passwords-of-the-whole-fami (27) + ... (3) +
    // 13.qlt (6) = 36.
    void compactFileName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("result");
        QTest::newRow("stem shortened") << QStringLiteral("passwords-of-the-whole-family-2013.qlt")
                                        << QStringLiteral("passwords-of-the-whole-fami...13.qlt");
        QTest::newRow("long stem") << QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789abcdefgh.qlt")
                                   << QStringLiteral("abcdefghijklmnopqrstuvwxyz0...gh.qlt");
        // A dot this close to the start does not split the name: as in the no-dot row, the first
        // 31 bytes, then ..., then the last two characters make 36.
        QTest::newRow("dot near the start") << QStringLiteral("a.verylongextensionnamethatgoesonandon")
                                            << QStringLiteral("a.verylongextensionnamethatgoes...on");
        // A long extension is shortened too: the stem abcdefghijkl becomes ab...kl (7), the
        // extension keeps 24 bytes, then ...on (5), so 7 + 24 + 5 = 36.
        QTest::newRow("long extension") << QStringLiteral("abcdefghijkl.verylongextensionnamethatgoeson")
                                        << QStringLiteral("ab...kl.verylongextensionnameth...on");
        QTest::newRow("no dot") << QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789abc")
                                << QStringLiteral("abcdefghijklmnopqrstuvwxyz01234...bc");
        QTest::newRow("fits") << QString(36, u'n') << QString(36, u'n');
    }
    void compactFileName() {
        QFETCH(QString, name);
        QFETCH(QString, result);
        const QString got = CompactFileName(name, 36);
        QCOMPARE(got, result);
        // A shortened name fills the 36 bytes exactly; one that fits keeps its own length.
        QCOMPARE(AnsiLen(got), std::min(36, AnsiLen(name)));
    }

    // At width 14 the name is simply cut to its first 14 bytes, with no ... inside.
    void compactFileNameSmallWidthCuts() {
        QCOMPARE(CompactFileName(QStringLiteral("abcdefghijklmnopqrstuvwxyz.qlt"), 14),
                 QStringLiteral("abcdefghijklmn"));
    }

    // AppendTableLine pads each field with spaces up to the width in bytes, or puts two spaces
    // after a field as long as the width or longer. It ends the line with CRLF, and with cutEnd it
    // drops the spaces after the last field.
    void tableLine_data() {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("cutEnd");
        QTest::addColumn<QString>("line");
        QTest::newRow("padded to the width")
            << QStringList{"ab", "c"} << 4 << false << QStringLiteral("ab  c   \r\n");
        QTest::newRow("a record's end is cut")
            << QStringList{"ab", "c"} << 4 << true << QStringLiteral("ab  c\r\n");
        // A Chinese character takes two bytes of the width.
        QTest::newRow("Chinese counts two")
            << QStringList{"标题", "x"} << 6 << true << QStringLiteral("标题  x\r\n");
        QTest::newRow("as long as the width: two spaces")
            << QStringList{"abcd", "e"} << 4 << true << QStringLiteral("abcd  e\r\n");
        QTest::newRow("longer: two spaces")
            << QStringList{"密码密码密码", "e"} << 4 << true << QStringLiteral("密码密码密码  e\r\n");
        // Three empty fields of width 3 make nine spaces, all at the end, so cutEnd leaves only
        // CRLF.
        QTest::newRow("empty fields") << QStringList{"", "", ""} << 3 << true << QStringLiteral("\r\n");
        // "a " is already 2 bytes, the width, so it gets two more spaces; its own space stays,
        // giving three before b.
        QTest::newRow("spaces inside a field stay")
            << QStringList{"a ", "b"} << 2 << true << QStringLiteral("a   b\r\n");
    }
    void tableLine() {
        QFETCH(QStringList, fields);
        QFETCH(int, width);
        QFETCH(bool, cutEnd);
        QFETCH(QString, line);
        // The text already in out shows that the line is appended, not written over it.
        QString out = QStringLiteral("before\r\n");
        AppendTableLine(out, fields, width, cutEnd);
        QCOMPARE(out, QStringLiteral("before\r\n") + line);
    }

    void copyKeyFile() {
        QTemporaryDir dir;
        const QString source = dir.filePath("a.qlt"), target = dir.filePath("b.qlt");
        QFile s(source);
        QVERIFY(s.open(QIODevice::WriteOnly));
        s.write(QByteArray(100000, 'k'));
        s.close();
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("old");
        t.close();

        // The existing 3-byte target is replaced, and all 100000 bytes arrive.
        QVERIFY(CopyKeyFile(source, target).ok());
        QFile copy(target);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray(100000, 'k'));

        // With the target read-only the copy fails and leaves a system error text behind.
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner));
        QVERIFY(!CopyKeyFile(source, target).ok());
        QVERIFY(!LastSystemErrorText().isEmpty());
        // A missing source fails without creating the target; a target in a folder that does not
        // exist fails as well.
        QVERIFY(!CopyKeyFile(dir.filePath("missing.qlt"), dir.filePath("c.qlt")).ok());
        QVERIFY(!QFile::exists(dir.filePath("c.qlt")));
        QVERIFY(!CopyKeyFile(source, dir.filePath("no/such/folder.qlt")).ok());
    }
};

QTEST_APPLESS_MAIN(TestText)
#include "tst_text.moc"
