/*
 * Checks that SystemErrorText turns common errno values into fixed Chinese sentences whatever the
 * locale, and leaves other values to the system's own wording. WriteFailureError is checked to
 * hand back each error unchanged when the file system can be written. The last recorded error, set
 * and cleared through SetLastSystemError and ClearLastSystemError, is read through the same table.
 */
#include "platform/errortext.h"
#include "platform/fileio.h"

#include <QDir>
#include <QTest>
#include <algorithm>
#include <cerrno>

using namespace vc;

class TestErrorText : public QObject {
    Q_OBJECT
private slots:
    void chineseWhateverTheLanguage_data() {
        QTest::addColumn<int>("errnum");
        QTest::addColumn<QString>("text");
        QTest::newRow("not found") << ENOENT << QStringLiteral("系统找不到指定的文件。");
        QTest::newRow("access denied") << EACCES << QStringLiteral("拒绝访问。");
        QTest::newRow("not permitted") << EPERM << QStringLiteral("拒绝访问。");
        QTest::newRow("disk full") << ENOSPC << QStringLiteral("磁盘空间不足。");
    }
    void chineseWhateverTheLanguage() {
        QFETCH(int, errnum);
        QFETCH(QString, text);
        // The locale is switched to an English UTF-8 one before the lookup, so the Chinese text
        // the test expects cannot be coming from the environment's language.
        qputenv("LANG", "C.UTF-8");
        QCOMPARE(SystemErrorText(errnum), text);
    }

    void everyErrorAUserMeetsHasChineseWords_data() {
        QTest::addColumn<int>("errnum");
        for (int e : {ENOENT, ENOTDIR, EACCES, EPERM, EROFS, ENOSPC, EDQUOT, EFBIG, EISDIR, EMFILE, ENFILE,
                      EIO, EEXIST, ENAMETOOLONG, ELOOP, EBUSY, ETXTBSY, EAGAIN})
            QTest::newRow(qPrintable(QString::number(e))) << e;
    }
    void everyErrorAUserMeetsHasChineseWords() {
        QFETCH(int, errnum);
        const QString text = SystemErrorText(errnum);
        // Each listed error must end in the Chinese full stop and hold at least one unit at or
        // above 0x4E00, where the CJK ideographs start.
        QVERIFY(text.endsWith(u'。'));
        QVERIFY(std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00; }));
    }

    void othersUseTheSystemText() {
        // Zero gives empty text. EPROTONOSUPPORT is not in the table, so it still gets some text,
        // but that text lacks the Chinese full stop.
        QVERIFY(SystemErrorText(0).isEmpty());
        QVERIFY(!SystemErrorText(EPROTONOSUPPORT).isEmpty());
        QVERIFY(!SystemErrorText(EPROTONOSUPPORT).endsWith(u'。'));
    }

    // Only EBADF on a read-only file system becomes EROFS; here the file
    // system can be written, so every error stays itself.
    void writeFailureOnAWritableFileSystem_data() {
        QTest::addColumn<int>("errnum");
        QTest::addColumn<QString>("path");
        QTest::newRow("bad descriptor") << EBADF << QDir::tempPath();
        QTest::newRow("in a folder that is gone")
            << EBADF << QDir::tempPath() + QStringLiteral("/gone/x.qlt");
        QTest::newRow("no path") << EBADF << QString();
        QTest::newRow("disk full") << ENOSPC << QDir::tempPath();
    }
    void writeFailureOnAWritableFileSystem() {
        QFETCH(int, errnum);
        QFETCH(QString, path);
        QCOMPARE(WriteFailureError(errnum, path), errnum);
    }

    // The error box reads the last recorded error through the same table.
    void lastErrorIsChinese() {
        SetLastSystemError(ENOENT);
        QCOMPARE(LastSystemErrorText(), QStringLiteral("系统找不到指定的文件。"));
        ClearLastSystemError();
        QVERIFY(LastSystemErrorText().isEmpty());
    }
};

QTEST_APPLESS_MAIN(TestErrorText)
#include "tst_errortext.moc"
