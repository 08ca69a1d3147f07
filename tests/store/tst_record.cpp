/*
 * Exercises the record layer of the store. It checks how SetField and GetField lay a QString into
 * a fixed 256-unit text field, and how RecordToBlock and BlockToRecord copy a record to a byte
 * block and back. It also checks how record type codes map to names and back. Last come
 * TextToFileTime, FileTimeToText and GetNowFileTime, which convert between text and file times
 * counted in 100 ns ticks from 1601-01-01 UTC. Each data-driven test pairs a _data slot with a
 * same-named slot that fetches its columns, and the time tests seed the target with 42 so an
 * unchanged target proves a rejected text.
 */
#include "store/record.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <cstring>

using namespace vc;

class TestRecord : public QObject {
    Q_OBJECT
private slots:
    void textFieldLayout_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("terminated");
        QTest::addColumn<int>("readBack");
        QTest::newRow("empty") << 0 << true << 0;
        QTest::newRow("short") << 10 << true << 10;
        QTest::newRow("255 fills all but the terminator") << 255 << true << 255;
        QTest::newRow("256 fills the field, no terminator") << 256 << false << 256;
        QTest::newRow("300 is cut to 256") << 300 << false << 256;
    }
    void textFieldLayout() {
        QFETCH(int, length);
        QFETCH(bool, terminated);
        QFETCH(int, readBack);
        PasswordRecord r;
        // Filling every byte with 0xAB makes any byte SetField leaves alone recognisable, both
        // inside Title and in Account after it.
        std::memset(static_cast<void *>(&r), 0xAB, sizeof r);
        const QString text(length, u'x');
        SetField(r.Title, text);
        // A text shorter than 256 units gets one NUL after it and spaces up to the field end. For
        // example, length 10 puts NUL at index 10 and spaces at 11 to 255, while length 255 leaves
        // room only for the NUL.
        if (terminated) {
            QCOMPARE(r.Title[length], u'\0');
            for (int i = length + 1; i < 256; ++i) QCOMPARE(r.Title[i], u' ');
        }
        for (int i = 0; i < std::min(length, 256); ++i) QCOMPARE(r.Title[i], u'x');
        // GetField stops at the first NUL or at the field end, so a 300-unit text comes back as
        // its first 256 units.
        QCOMPARE(GetField(r.Title), text.left(readBack));
        // The neighbouring field is untouched.
        QCOMPARE(reinterpret_cast<const std::uint8_t *>(r.Account)[0], std::uint8_t(0xAB));
    }

    void textFieldStartingWithNulReadsEmpty() {
        PasswordRecord r = EmptyRecord();
        SetField(r.Notes, QStringLiteral("abc"));
        // Overwriting only the first unit leaves "bc" and its terminator in place, yet GetField
        // must still stop at index 0.
        r.Notes[0] = u'\0';
        QCOMPARE(GetField(r.Notes), QString());
        QCOMPARE(GetField(r.Notes).size(), 0);
    }

    void recordImageIsTheBlock() {
        PasswordRecord r = EmptyRecord();
        SetField(r.Title, QStringLiteral("标题"));
        r.Type = TypeCode(RecordType::QQ);
        r.Created = RecordTime::fromValue(0x0102030405060708ULL);
        RecordBlock block;
        RecordToBlock(r, block);
        QCOMPARE(block[0], std::uint8_t(0x07));  // 标 = U+6807, little-endian
        QCOMPARE(block[1], std::uint8_t(0x68));
        // Type is stored at byte offset 4096 and Created at 4100, eight bytes with the lowest byte
        // first: 0x08 at 4100 up to 0x01 at 4107.
        QCOMPARE(block[4096], std::uint8_t(3));
        QCOMPARE(block[4100], std::uint8_t(0x08));  // low word first
        QCOMPARE(block[4107], std::uint8_t(0x01));
        PasswordRecord back;
        BlockToRecord(block, back);
        // Comparing every byte of the struct, rather than field by field, proves the block carries
        // the whole record.
        QCOMPARE(std::memcmp(&back, &r, sizeof r), 0);
    }

    void typeNames_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << QStringLiteral("文件文档");
        QTest::newRow("1") << 1 << QStringLiteral("网站信息");
        QTest::newRow("2") << 2 << QStringLiteral("E-Mail");
        QTest::newRow("3") << 3 << QStringLiteral("腾讯QQ");
        QTest::newRow("4") << 4 << QStringLiteral("银行卡");
        QTest::newRow("5") << 5 << QStringLiteral("其它密码");
        // Codes outside 0 to 5 still get Other's name.
        QTest::newRow("-1") << -1 << QStringLiteral("其它密码");
        QTest::newRow("7") << 7 << QStringLiteral("其它密码");
    }
    void typeNames() {
        QFETCH(int, code);
        QFETCH(QString, name);
        QCOMPARE(GetTypeName(code), name);
        // GetTypeCode reverses GetTypeName only for 0 to 4. For 5, -1 and 7 the name is Other's,
        // which maps to 5.
        QCOMPARE(GetTypeCode(name), code >= 0 && code <= 4 ? code : 5);
    }

    // Each named type stands for the code the key file stores for it and has
    // that code's name; a stored code outside the types reads as Other but is
    // no type of its own.
    void typeEnumNamesTheStoredCodes_data() {
        QTest::addColumn<int>("typeValue");  // a RecordType
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("Document") << int(RecordType::Document) << 0 << QStringLiteral("文件文档");
        QTest::newRow("Website") << int(RecordType::Website) << 1 << QStringLiteral("网站信息");
        QTest::newRow("Email") << int(RecordType::Email) << 2 << QStringLiteral("E-Mail");
        QTest::newRow("QQ") << int(RecordType::QQ) << 3 << QStringLiteral("腾讯QQ");
        QTest::newRow("BankCard") << int(RecordType::BankCard) << 4 << QStringLiteral("银行卡");
        QTest::newRow("Other") << int(RecordType::Other) << 5 << QStringLiteral("其它密码");
    }
    void typeEnumNamesTheStoredCodes() {
        QFETCH(int, typeValue);
        const auto type = static_cast<RecordType>(typeValue);
        QFETCH(int, code);
        QFETCH(QString, name);
        QCOMPARE(TypeCode(type), code);
        QVERIFY(IsTypeCode(code));
        QVERIFY(TypeOfCode(code) == type);
        QCOMPARE(GetTypeName(type), name);
        // TypeOfName is the enum counterpart of GetTypeCode and must give the same type for each
        // exact name.
        QVERIFY(TypeOfName(name) == type);
    }
    void codesOutsideTheTypes() {
        // There are six types with codes 0 to 5; any other code, negative or large, is no type
        // code yet reads as Other.
        QCOMPARE(RecordTypeCount, 6);
        for (int code : {-1, 6, 7, 1000}) {
            QVERIFY(!IsTypeCode(code));
            QVERIFY(TypeOfCode(code) == RecordType::Other);
        }
        // A fresh record starts as Document, code 0.
        QCOMPARE(EmptyRecord().Type, TypeCode(RecordType::Document));
    }

    void typeCodeIsExact_data() {
        QTest::addColumn<QString>("name");
        // The lookup compares the whole name exactly, so a different caption, other letter case, a
        // trailing space or an empty name all fall back to 5.
        QTest::newRow("editor caption") << QStringLiteral("电子邮箱");
        QTest::newRow("letter case") << QStringLiteral("e-mail");
        QTest::newRow("trailing space") << QStringLiteral("银行卡 ");
        QTest::newRow("empty") << QString();
    }
    void typeCodeIsExact() {
        QFETCH(QString, name);
        QCOMPARE(GetTypeCode(name), 5);
    }

    void timeText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint64>("value");  // 0: the target stays as it was
        // Full: the date-only value 130060512000000000 plus 9*3600+5*60+7 = 32707 s, that is
        // 327070000000 ticks, gives 130060839070000000.
        QTest::newRow("full") << QStringLiteral("2013-02-23 09:05:07") << quint64(130060839070000000ULL);
        QTest::newRow("date only") << QStringLiteral("2013-02-23") << quint64(130060512000000000ULL);
        QTest::newRow("hour 25") << QStringLiteral("2013-02-23 25:00:00") << quint64(0);
        QTest::newRow("minute 60") << QStringLiteral("2013-02-23 10:60:00") << quint64(0);
        QTest::newRow("impossible date") << QStringLiteral("2013-02-30 10:00:00") << quint64(0);
        QTest::newRow("empty") << QString() << quint64(0);
        // An unreadable date part still yields a value. Both here and for the two-digit year, the
        // time is added to the same base of 94353120000000000 ticks, for example 94353486720000000
        // minus 36672 s for 10:11:12.
        QTest::newRow("not a date") << QStringLiteral("yesterday 10:11:12") << quint64(94353486720000000ULL);
        // The time part's numbers are the leading numbers of characters 1-2, 4-5
        // and 7-8: blanks before them pass, a sign counts, a tab reads as none.
        QTest::newRow("negative hour") << QStringLiteral("2013-02-23 -1:00:00") << quint64(0);
        // "12: 5: 7" reads as 43507 s after the date-only value.
        QTest::newRow("blanks before numbers")
            << QStringLiteral("2013-02-23 12: 5: 7") << quint64(130060947070000000ULL);
        // With a tab the time part reads as none, so the result is the date-only value.
        QTest::newRow("tab before the time")
            << QStringLiteral("2013-02-23\t09:05:07") << quint64(130060512000000000ULL);
        // Surrounding spaces are skipped, giving the same value as the full row.
        QTest::newRow("spaces around the time")
            << QStringLiteral("2013-02-23   09:05:07  ") << quint64(130060839070000000ULL);
        // ".6" rounds to hour 1, so the value lands 3907 s (1 h 5 min 7 s) after midnight.
        QTest::newRow("fraction rounds")
            << QStringLiteral("2013-02-23 .6:05:07") << quint64(130060551070000000ULL);
        QTest::newRow("two-digit year is no date")
            << QStringLiteral("13-02-23 09:05:07") << quint64(94353447070000000ULL);
    }
    void timeText() {
        QFETCH(QString, text);
        QFETCH(quint64, value);
        const RecordTime before = RecordTime::fromValue(42);
        RecordTime t = before;
        TextToFileTime(text, t);
        // A zero expected value means TextToFileTime must reject the text and leave t at 42.
        if (value == 0) {
            QCOMPARE(t, before);
        } else {
            QCOMPARE(t.value(), value);
        }
    }

    // Texts of the form the program writes are read as the calendar says,
    // impossible dates and times included (they leave the time as it was).
    void canonicalTimesAgainstTheCalendar() {
        // A fixed seed gives the same random texts on every run, so a failure can be repeated.
        QRandomGenerator random(20261213);
        QStringList texts = {"1601-01-01 00:00:00", "1600-12-31 23:59:59", "0000-01-01 00:00:00",
                             "2000-02-29 12:00:00", "1900-02-29 12:00:00", "2024-02-29 23:59:59",
                             "2023-02-29 00:00:00", "9999-12-31 23:59:59", "2013-04-31 10:00:00",
                             "2013-13-01 10:00:00", "2013-00-10 10:00:00", "2013-01-00 10:00:00",
                             "2013-01-01 24:00:00", "2013-01-01 10:60:00", "2013-01-01 10:00:60"};
        // The ranges run one past the valid bounds (month 0-13, day 0-32, hour 0-24, minute and
        // second 0-60) so impossible fields come up often, and years from 1500 reach below the
        // epoch.
        for (int i = 0; i < 2000; ++i)
            texts << QStringLiteral("%1-%2-%3 %4:%5:%6")
                         .arg(random.bounded(1500, 10000), 4, 10, QChar(u'0'))
                         .arg(random.bounded(0, 14), 2, 10, QChar(u'0'))
                         .arg(random.bounded(0, 33), 2, 10, QChar(u'0'))
                         .arg(random.bounded(0, 25), 2, 10, QChar(u'0'))
                         .arg(random.bounded(0, 61), 2, 10, QChar(u'0'))
                         .arg(random.bounded(0, 61), 2, 10, QChar(u'0'));
        const QDateTime epoch(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
        for (const QString &text : texts) {
            QDateTime expected = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // Re-reading the parsed fields as UTC makes secsTo count plain calendar seconds from
            // the epoch.
            expected.setTimeSpec(Qt::UTC);
            const RecordTime before = RecordTime::fromValue(42);
            RecordTime t = before;
            TextToFileTime(text, t);
            // A text that is invalid by the calendar or before 1601 must leave t unchanged.
            // Otherwise the value is the whole seconds since the epoch times 10000000.
            if (!expected.isValid() || expected < epoch)
                QVERIFY2(t == before, qPrintable(text));
            else
                QVERIFY2(t.value() == static_cast<quint64>(epoch.secsTo(expected)) * 10000000ULL,
                         qPrintable(text));
        }
    }

    void timeToText() {
        // A zero time reads as an empty text, not as 1601-01-01.
        QCOMPARE(FileTimeToText(RecordTime{}), QString());
        QCOMPARE(FileTimeToText(RecordTime::fromValue(130060839070000000ULL)),
                 QStringLiteral("2013-02-23 09:05:07"));
        const RecordTime now = GetNowFileTime();
        // GetNowFileTime drops sub-second ticks, so its text reads back to exactly the same value.
        QCOMPARE(now.value() % 10000000ULL, 0ULL);  // whole seconds
        RecordTime back;
        TextToFileTime(FileTimeToText(now), back);
        QCOMPARE(back, now);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(FileTimeToText(now))
                    .hasMatch());
        // The whole range of file times, against the calendar of QDateTime.
        for (quint64 value : {1ULL, 10000000ULL * 86400 * 366, 130060839070000000ULL, 2650467743999999999ULL,
                              2650467744000000000ULL, ~0ULL}) {
            // Dividing by 10000000 drops sub-second ticks, so value 1 prints as 1601-01-01
            // 00:00:00. Likewise 366 days of ticks prints as 1602-01-02 00:00:00, since 1601 has
            // 365 days.
            const QDateTime expected = QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC)
                                           .addSecs(static_cast<qint64>(value / 10000000ULL));
            QCOMPARE(FileTimeToText(RecordTime::fromValue(value)),
                     expected.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        }
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating an application object, and the moc include is
// needed because Q_OBJECT is declared in this .cpp file.
QTEST_APPLESS_MAIN(TestRecord)
#include "tst_record.moc"
