/*
 * Tests the CSV reader and writer. ImportCsvBytes and ImportCsv decode a file and hand each
 * eight-field record to a CsvImportSink. CollectingSink keeps the records, so fields() can be
 * compared with tables of expected texts or with ReferenceReadCsv's literal reading of random
 * files. On the export side, TableSource feeds rows to ExportCsv, and CsvWriter writes to a raw
 * file descriptor. Further slots check the tallies and failure texts, reading in small pieces,
 * memory use, behaviour when a write fails part way, round trips, and appending to a real key
 * file. The slots share one temporary folder.
 */
#include "core/csv.h"
#include "csvreference.h"
#include "files.h"
#include "platform/codepage.h"
#include "platform/fileio.h"
#include "store/crypto.h"
#include "store/keyfile.h"
#include "storehost.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <vector>

using namespace vc;
using namespace vc::test;

namespace {

// The header ends in CR LF, so every file built with Gbk contains CR LF, and the reader takes CR
// LF as the line end for the whole file.
const QString Header = QStringLiteral("标题,账号,密码,网址,类型,备注,创建时间,修改时间\r\n");

// A CSV file as the program writes it: code page 936 with the header line.
QByteArray Gbk(const QString &body) { return ToAnsi(Header + body); }

// Keeps every record it accepts. The call whose index equals refuse returns NotFound and is not
// kept, but it is still counted: calls++ compares the value before the increment, so refuse = 1
// refuses the second call.
class CollectingSink : public CsvImportSink {
public:
    std::vector<CsvImportedRecord> records;
    int refuse = -1;  // the 0-based call the store is to refuse, -1 for none
    int calls = 0;

    StoreResult addRecord(const CsvImportedRecord &imported) override {
        if (calls++ == refuse) return StoreCode::NotFound;
        records.push_back(imported);
        return StoreCode::Ok;
    }
    // Each record goes through ImportedFields, which gives the same eight texts in field order
    // that the expected tables use.
    QList<QStringList> fields() const {
        QList<QStringList> out;
        for (const CsvImportedRecord &r : records) out << ImportedFields(r);
        return out;
    }
};

// A row past the end of selected counts as unselected, so an empty vector means that no row is
// selected.
class TableSource : public CsvExportSource {
public:
    std::vector<CsvFields> rows;
    std::vector<bool> selected;

    int rowCount() const override { return static_cast<int>(rows.size()); }
    bool isRowSelected(int row) const override {
        return static_cast<std::size_t>(row) < selected.size() && selected[static_cast<std::size_t>(row)];
    }
    void rowFields(int row, CsvFields &fields) const override {
        fields = rows[static_cast<std::size_t>(row)];
    }
};

// QStringList::value gives an empty string for any missing index, so Fields({}) is all empty and
// Fields({"t"}) fills the title only.
CsvFields Fields(const QStringList &list) {
    CsvFields f;
    for (int i = 0; i < CsvFieldCount; ++i) f[static_cast<std::size_t>(i)] = list.value(i);
    return f;
}

QStringList ToList(const CsvFields &f) { return QStringList(f.begin(), f.end()); }

const QString Time1 = QStringLiteral("2013-02-23 09:05:07");
const QString Time2 = QStringLiteral("2013-02-24 10:00:00");

// The result of the conversion is not looked at. Every caller passes one of the valid times above.
RecordTime TimeOf(const QString &text) {
    RecordTime t;
    TextToFileTime(text, t);
    return t;
}

}  // namespace

// The shared temporary folder holds every file that the slots write through path().
class TestCsv : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

private slots:
    // The rows show when a field is quoted: it holds a comma, a quote, a CR or an LF. Quotes
    // inside are doubled. Leading blanks and tabs leave it bare. Each character that code page 936
    // lacks becomes one "?", and a surrogate pair counts as one character, so "a😀中\U0001F600"
    // becomes "a?中?".
    void quoteField_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << QStringLiteral("abc") << QStringLiteral("abc");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("leading and trailing blanks stay bare")
            << QStringLiteral("  a b ") << QStringLiteral("  a b ");
        QTest::newRow("comma") << QStringLiteral("a,b") << QStringLiteral("\"a,b\"");
        QTest::newRow("quotes are doubled")
            << QStringLiteral("say \"hi\"") << QStringLiteral("\"say \"\"hi\"\"\"");
        QTest::newRow("a lone quote") << QStringLiteral("\"") << QStringLiteral("\"\"\"\"");
        QTest::newRow("CR LF") << QStringLiteral("l1\r\nl2") << QStringLiteral("\"l1\r\nl2\"");
        QTest::newRow("lone CR") << QStringLiteral("a\rb") << QStringLiteral("\"a\rb\"");
        QTest::newRow("lone LF") << QStringLiteral("a\nb") << QStringLiteral("\"a\nb\"");
        QTest::newRow("Chinese") << QStringLiteral("密码，中文") << QStringLiteral("密码，中文");
        QTest::newRow("Chinese beside quotes and commas")
            << QStringLiteral("中\"文,密码\"") << QStringLiteral("\"中\"\"文,密码\"\"\"");
        QTest::newRow("a character code page 936 lacks is one ?")
            << QStringLiteral("a😀中\U0001F600") << QStringLiteral("a?中?");
        // Fields of eight units and more are looked at eight units at a time,
        // the last eight again from the end: a mark in each place of them.
        QTest::newRow("eight plain") << QStringLiteral("abcdefgh") << QStringLiteral("abcdefgh");
        QTest::newRow("comma first of sixteen")
            << QStringLiteral(",bcdefghijklmnop") << QStringLiteral("\",bcdefghijklmnop\"");
        // The quote is at index 7, the last unit of the first eight; the LF on the next row is at
        // index 8, the first of the second eight.
        QTest::newRow("quote eighth") << QStringLiteral("abcdefg\"ij") << QStringLiteral("\"abcdefg\"\"ij\"");
        QTest::newRow("LF ninth") << QStringLiteral("abcdefgh\nj") << QStringLiteral("\"abcdefgh\nj\"");
        // The CR at index 16 falls only in the last eight units, which are looked at again from
        // the end.
        QTest::newRow("CR last of seventeen")
            << QStringLiteral("abcdefghijklmnop\r") << QStringLiteral("\"abcdefghijklmnop\r\"");
        QTest::newRow("Chinese after eight ASCII")
            << QStringLiteral("Record 12345 标题") << QStringLiteral("Record 12345 标题");
        QTest::newRow("Chinese, then a comma last")
            << QStringLiteral("标题 abcdefghij,") << QStringLiteral("\"标题 abcdefghij,\"");
        QTest::newRow("comma in a middle eight")
            << QStringLiteral("abcdefghij,lmnopqrstuvwx") << QStringLiteral("\"abcdefghij,lmnopqrstuvwx\"");
        QTest::newRow("quote among Chinese, eight and more")
            << QStringLiteral("密码\"abcdefgh标题") << QStringLiteral("\"密码\"\"abcdefgh标题\"");
        QTest::newRow("tab and eight ASCII stay bare")
            << QStringLiteral("a\tbcdefghij") << QStringLiteral("a\tbcdefghij");
    }
    // Each field is written in place into the writer's buffer, converted and
    // quoted there.
    void quoteField() {
        QFETCH(QString, field);
        QFETCH(QString, written);
        CsvFields fields;
        fields.fill(QStringLiteral("x"));
        fields[0] = field;
        const QString file = path(QStringLiteral("quoted.csv"));
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        {
            CsvWriter writer(fd);
            QVERIFY(writer.writeRecord(fields));
            QVERIFY(writer.flush());
        }
        ::close(fd);
        // The expected text goes through ToAnsi, which applies the same code page conversion as
        // the writer.
        QCOMPARE(ReadFile(file), ToAnsi(written + QStringLiteral(",x,x,x,x,x,x,x\r\n")));
    }

    // Matches are counted without overlap: "aa" in "aaaaa" matches at 0 and at 2, and the last "a"
    // is left over, which gives 2. An empty part counts 0.
    void countOccurrences_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("part");
        QTest::addColumn<int>("count");
        QTest::newRow("quotes") << QStringLiteral("a\"b\"\"c") << QStringLiteral("\"") << 3;
        QTest::newRow("without overlaps") << QStringLiteral("aaaaa") << QStringLiteral("aa") << 2;
        QTest::newRow("none") << QStringLiteral("abc") << QStringLiteral("x") << 0;
        QTest::newRow("empty text") << QString() << QStringLiteral("\"") << 0;
        QTest::newRow("empty part") << QStringLiteral("abc") << QString() << 0;
    }
    void countOccurrences() {
        QFETCH(QString, text);
        QFETCH(QString, part);
        QFETCH(int, count);
        QCOMPARE(CountOccurrences(text, part), qsizetype(count));
    }

    // What the reader makes of a file: the result and every record it hands over,
    // as the eight texts of the row (dates from the file).
    void import_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("result");
        QTest::addColumn<QList<QStringList>>("records");

        // The ordinary record line. Its type text and both dates come back exactly as written.
        const QString line = QStringLiteral("t,a,p,u,网站信息,n,%1,%2\r\n").arg(Time1, Time2);
        const QStringList record = {QStringLiteral("t"),
                                    QStringLiteral("a"),
                                    QStringLiteral("p"),
                                    QStringLiteral("u"),
                                    QStringLiteral("网站信息"),
                                    QStringLiteral("n"),
                                    Time1,
                                    Time2};
        const QStringList letters = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                     QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f"),
                                     QStringLiteral("g"), QStringLiteral("h")};
        QTest::newRow("eight fields") << Gbk(line) << 1 << QList<QStringList>{record};
        QTest::newRow("last line without CR LF") << Gbk(line.chopped(2)) << 1 << QList<QStringList>{record};
        // Inside quotes, a doubled quote is one quote and a comma belongs to the field. The last
        // field, "", is empty.
        QTest::newRow("comma and quotes in a quoted field")
            << Gbk(QStringLiteral("\"x,\"\"y\"\"\",a,p,u,E-Mail,n,,\"\"\r\n")) << 1
            << QList<QStringList>{{QStringLiteral("x,\"y\""), QStringLiteral("a"), QStringLiteral("p"),
                                   QStringLiteral("u"), QStringLiteral("E-Mail"), QStringLiteral("n"),
                                   QString(), QString()}};
        QTest::newRow("a note over two lines")
            << Gbk(QStringLiteral("t,a,p,u,银行卡,\"l1\r\nl2\",,\"\"\r\n") + line) << 2
            << QList<QStringList>{
                   {QStringLiteral("t"), QStringLiteral("a"), QStringLiteral("p"), QStringLiteral("u"),
                    QStringLiteral("银行卡"), QStringLiteral("l1\r\nl2"), QString(), QString()},
                   record};
        // A doubled quote becomes one quote in a bare field as well.
        QTest::newRow("a doubled quote in a bare field")
            << Gbk(QStringLiteral("a\"\"b,b,c,d,e,f,g,h\r\n")) << 1
            << QList<QStringList>{{QStringLiteral("a\"b"), QStringLiteral("b"), QStringLiteral("c"),
                                   QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f"),
                                   QStringLiteral("g"), QStringLiteral("h")}};
        // A field that starts with a quote loses its first and its last character, whatever they
        // are: "ab"c gives ab".
        QTest::newRow("a quoted field loses its last character, whatever it is")
            << Gbk(QStringLiteral("\"ab\"c,b,c,d,e,f,g,h\r\n")) << 1
            << QList<QStringList>{{QStringLiteral("ab\""), QStringLiteral("b"), QStringLiteral("c"),
                                   QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f"),
                                   QStringLiteral("g"), QStringLiteral("h")}};
        // The file has CR LF, so a lone CR or LF is neither a line end nor a reason to quote.
        QTest::newRow("lone CR and LF stay in bare fields")
            << Gbk(QStringLiteral("a\rb,a\nb,c,d,e,f,g,h\r\n")) << 1
            << QList<QStringList>{{QStringLiteral("a\rb"), QStringLiteral("a\nb"), QStringLiteral("c"),
                                   QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f"),
                                   QStringLiteral("g"), QStringLiteral("h")}};
        QTest::newRow("seven fields are passed over")
            << Gbk(QStringLiteral("a,b,c,d,e,f,g\r\n") + line) << 1 << QList<QStringList>{record};
        // The comma after "g" leaves nothing to split, so that line has seven fields and is passed
        // over.
        QTest::newRow("an empty last field after a comma counts seven")
            << Gbk(QStringLiteral("a,b,c,d,e,f,g,\r\n") + line) << 1 << QList<QStringList>{record};
        // The data lines are "a..g," with seven fields and "x" with one. The empty line in between
        // is not data. Both data lines are passed over and none is a record, so the import fails.
        QTest::newRow("lines of data without one record fail")
            << Gbk(QStringLiteral("a,b,c,d,e,f,g,\r\n\r\nx\r\n")) << CsvImportFailed << QList<QStringList>{};
        // The trailing comma adds no ninth field.
        QTest::newRow("eight fields and a trailing comma")
            << Gbk(QStringLiteral("a,b,c,d,e,f,g,h,\r\n")) << 1 << QList<QStringList>{letters};
        // The first record is already handed to the sink when the nine-field line fails the
        // import, and it stays there.
        QTest::newRow("a ninth field stops the import, earlier records stay")
            << Gbk(line + QStringLiteral("a,b,c,d,e,f,g,h,i\r\n") + line) << CsvImportFailed
            << QList<QStringList>{record};
        QTest::newRow("empty lines are passed over")
            << Gbk(QStringLiteral("\r\n\r\n") + line + QStringLiteral("\r\n")) << 1
            << QList<QStringList>{record};
        // The last field is a single quote. A quoted field needs at least two characters, so the
        // import fails after the first record.
        QTest::newRow("a field of one quote fails") << Gbk(line + QStringLiteral("a,b,c,d,e,f,g,\""))
                                                    << CsvImportFailed << QList<QStringList>{record};
        QTest::newRow("a field of one quote fails in a short line too")
            << Gbk(QStringLiteral("a,\"")) << CsvImportFailed << QList<QStringList>{};
        // The quote count stays odd past every line end, because the line holds no quotes. The
        // rest of the file becomes one line with one field, which is passed over and is the only
        // data line, so the import fails.
        QTest::newRow("an unclosed quote takes the rest of the file")
            << Gbk(QStringLiteral("\"") + line + line) << CsvImportFailed << QList<QStringList>{};
        // The header ends at the first line end, and its quotes are never counted.
        QTest::newRow("quotes in the header are not looked at")
            << ToAnsi(QStringLiteral("\"标题\r\n") + line) << 1 << QList<QStringList>{record};
        QTest::newRow("header only, with CR LF") << Gbk(QString()) << 0 << QList<QStringList>{};
        // With no CR LF, LF or CR anywhere, no header end is found, and the result is 0 rather
        // than a failure.
        QTest::newRow("header only, without CR LF") << Gbk(QString()).chopped(2) << 0 << QList<QStringList>{};
        // An empty input is the one case that fails before any decoding is done.
        QTest::newRow("empty file") << QByteArray() << CsvImportFailed << QList<QStringList>{};
        QTest::newRow("Chinese text in code page 936")
            << Gbk(QStringLiteral("中文标题,账号,密码€,u,腾讯QQ,备注,,\"\"\r\n")) << 1
            << QList<QStringList>{{QStringLiteral("中文标题"), QStringLiteral("账号"),
                                   QStringLiteral("密码€"), QStringLiteral("u"), QStringLiteral("腾讯QQ"),
                                   QStringLiteral("备注"), QString(), QString()}};
        // The byte-order mark makes the reader decode UTF-8, and the account's emoji, which code
        // page 936 lacks, becomes "?".
        QTest::newRow("UTF-8 with a byte-order mark")
            << QByteArray("\xEF\xBB\xBF") + (Header + QStringLiteral("中文,😀,p,u,x,n,,\"\"\r\n")).toUtf8()
            << 1
            << QList<QStringList>{{QStringLiteral("中文"), QStringLiteral("?"), QStringLiteral("p"),
                                   QStringLiteral("u"), QStringLiteral("x"), QStringLiteral("n"), QString(),
                                   QString()}};
        // The decoded text is empty, so no header is found and the result is 0.
        QTest::newRow("a byte-order mark alone") << QByteArray("\xEF\xBB\xBF") << 0 << QList<QStringList>{};
        // Characters code page 936 cannot hold, and bytes that are no character:
        // one "?" each, but in the password they stop the import there.
        QTest::newRow("UTF-8: each character code page 936 cannot hold is one ?")
            << QByteArray("\xEF\xBB\xBF") +
                   (Header + QStringLiteral("a\u00A0b😀😀,\u00E9,p,u,x,n\u200B,,\"\"\r\n")).toUtf8()
            << 1
            << QList<QStringList>{{QStringLiteral("a?b??"), QStringLiteral("é"), QStringLiteral("p"),
                                   QStringLiteral("u"), QStringLiteral("x"), QStringLiteral("n?"), QString(),
                                   QString()}};
        // The first record was handed over before the emoji in the password stopped the import.
        QTest::newRow("UTF-8: such a password stops the import, earlier records stay")
            << QByteArray("\xEF\xBB\xBF") +
                   (Header + line + QStringLiteral("t,a,p😀,u,x,n,,\"\"\r\n") + line).toUtf8()
            << CsvImportFailed << QList<QStringList>{record};
        // The expected texts give one "?" for each byte that is no character. The second byte of
        // the pair in the notes comes back as a character of its own.
        QTest::newRow("code page 936: each byte that is no character is one ?")
            << Gbk(QString()) + QByteArray("p\xFFw\x81,a,p,u,x,\x81\x7F,,\"\"\r\n") << 1
            << QList<QStringList>{{QStringLiteral("p?w?"), QStringLiteral("a"), QStringLiteral("p"),
                                   QStringLiteral("u"), QStringLiteral("x"), QStringLiteral("?\x7F"),
                                   QString(), QString()}};
        QTest::newRow("code page 936: such a byte in a password stops the import")
            << Gbk(line) + QByteArray("t,a,p\xFF,u,x,n,,\"\"\r\n") << CsvImportFailed
            << QList<QStringList>{record};
        // Lines ending in LF alone: read so when the file has no CR LF at all.
        QTest::newRow("LF line ends")
            << ToAnsi(QString(Header).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) +
                      QString(line).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) +
                      QStringLiteral("t,a,p,u,银行卡,\"l1\nl2\",,\"\"\n"))
            << 2
            << QList<QStringList>{
                   record,
                   {QStringLiteral("t"), QStringLiteral("a"), QStringLiteral("p"), QStringLiteral("u"),
                    QStringLiteral("银行卡"), QStringLiteral("l1\nl2"), QString(), QString()}};
        // Lines ending in CR alone (old Mac programs): read so when the file has
        // neither CR LF nor LF.
        QTest::newRow("CR line ends")
            << ToAnsi(QString(Header).replace(QStringLiteral("\r\n"), QStringLiteral("\r")) +
                      QString(line).replace(QStringLiteral("\r\n"), QStringLiteral("\r")) +
                      QStringLiteral("t,a,p,u,银行卡,\"l1\rl2\",,\"\"\r") + QString(line).chopped(2))
            << 3
            << QList<QStringList>{
                   record,
                   {QStringLiteral("t"), QStringLiteral("a"), QStringLiteral("p"), QStringLiteral("u"),
                    QStringLiteral("银行卡"), QStringLiteral("l1\rl2"), QString(), QString()},
                   record};
        // The only CR LF is the file's last two bytes, so everything before it is the header and
        // no data follows, which gives 0.
        QTest::newRow("one LF anywhere: CR is no line end")
            << ToAnsi(QStringLiteral("标题\r") +
                      QString(line).replace(QStringLiteral("\r\n"), QStringLiteral("\r")) +
                      QStringLiteral("\n"))
            << 0 << QList<QStringList>{};
        // A record keeps a field up to a NUL only: the import stops at one.
        QTest::newRow("a NUL stops the import, earlier records stay")
            << Gbk(line) + QByteArray("t,a\0b,p,u,x,n,,\"\"\r\n", 19) + ToAnsi(line) << CsvImportFailed
            << QList<QStringList>{record};
        // The NUL check covers quoted fields too. Nothing was handed over before it.
        QTest::newRow("a NUL in a quoted password stops it too")
            << Gbk(QString()) + QByteArray("t,a,\"p\0\",u,x,n,,\"\"\r\n", 20) << CsvImportFailed
            << QList<QStringList>{};
        // "a\0,b" has two fields and is passed over before any NUL check, so the following record
        // still goes in.
        QTest::newRow("a NUL in a line passed over is not looked at")
            << Gbk(QString()) + QByteArray("a\0,b\r\n", 6) + ToAnsi(line) << 1 << QList<QStringList>{record};
        // CR LF elsewhere in the file makes this LF part of the notes field.
        QTest::newRow("one CR LF anywhere: LF is no line end")
            << Gbk(QStringLiteral("t,a,p,u,x,n1\nn2,,\"\"\r\n")) << 1
            << QList<QStringList>{{QStringLiteral("t"), QStringLiteral("a"), QStringLiteral("p"),
                                   QStringLiteral("u"), QStringLiteral("x"), QStringLiteral("n1\nn2"),
                                   QString(), QString()}};
    }
    // Each row is read twice, from memory and from a file written with the same bytes, and both
    // readings must give the same result and the same records.
    void import() {
        QFETCH(QByteArray, file);
        QFETCH(int, result);
        QFETCH(QList<QStringList>, records);
        CollectingSink sink;
        QCOMPARE(ImportCsvBytes(file, true, sink), result);
        QCOMPARE(sink.fields(), records);
        // The same through a file on disk.
        QVERIFY(WriteFile(path(QStringLiteral("import.csv")), file));
        CollectingSink fromFile;
        QCOMPARE(ImportCsv(path(QStringLiteral("import.csv")), true, fromFile), result);
        QCOMPARE(fromFile.fields(), records);
    }

    // What the import passed over or changed is counted, and a failure says
    // which line, field and character.
    void importTallyAndReasons() {
        const QString line = QStringLiteral("t,a,p,u,x,n,,\"\"\r\n");
        CollectingSink sink;
        CsvImportFailure failure;
        CsvImportTally tally;
        QByteArray file =
            QByteArray("\xEF\xBB\xBF") +
            (Header + line + QStringLiteral("a,b\r\n\r\n") + QStringLiteral("😀,\u00A0,p,u,x,n,,\"\"\r\n") +
             QStringLiteral("1,2,3,4,5,6,7,\r\n") + line + QStringLiteral("x\r\ny\r\nz\r\nw\r\nv\r\n"))
                .toUtf8();
        // No progress callback, failure and tally outputs, and the standard piece size.
        QCOMPARE(ImportCsvBytes(file, true, sink, {}, &failure, CsvImportPieceBytes, &tally), 3);
        QCOMPARE(failure.kind, CsvImportFailure::None);
        QCOMPARE(tally.replacedCharacters, 2);
        QCOMPARE(tally.recordsWithReplacements, 1);
        QCOMPARE(tally.skippedLines, 7);
        QCOMPARE(tally.firstSkippedLines, (std::vector<qint64>{3, 6, 8, 9, 10}));
        QCOMPARE(CsvImportTallyText(tally),
                 QStringLiteral("另有7行不是完整的记录，未导入。1个记录中的2个字符无法保存，已替换为“?”。"));
        // An empty tally gives an empty text.
        QCOMPARE(CsvImportTallyText(CsvImportTally{}), QString());

        // The same file through the disk, in pieces of a few bytes too.
        QVERIFY(WriteFile(path(QStringLiteral("tally.csv")), file));
        CollectingSink fromFile;
        CsvImportTally fileTally;
        QCOMPARE(ImportCsv(path(QStringLiteral("tally.csv")), true, fromFile, {}, nullptr, &fileTally), 3);
        QCOMPARE(fileTally.skippedLines, 7);
        QCOMPARE(fileTally.replacedCharacters, 2);

        const struct {
            QByteArray file;
            QString reason;
        } failures[] = {
            {QByteArray("\xEF\xBB\xBF") +
                 (Header + line + QStringLiteral("t,a,p\u00A0w,u,x,n,,\"\"\r\n")).toUtf8(),
             QStringLiteral("第3行的密码含有无法保存的字符「U+00A0」。")},
            {QByteArray("\xEF\xBB\xBF") +
                 (Header + QStringLiteral("t,a,\"p\r\n😀\",u,x,n,,\"\"\r\n")).toUtf8(),
             QStringLiteral("第2行的密码含有无法保存的字符「😀」。")},
            {Gbk(line) + QByteArray("t,a,p\xFF,u,x,n,,\"\"\r\n"),
             QStringLiteral("第3行的密码含有不是字符的字节0xFF，不能保存。")},
            {Gbk(QStringLiteral("a\r\nb,c\r\n")), QStringLiteral("文件中的2行都不是完整的记录。")},
            // The NUL's own line, in a record over two lines.
            {Gbk(line) + QByteArray("t,a,\"p\r\nq\0\",u,x,n,,\"\"\r\n", 23),
             QStringLiteral("第4行含有空字符 (NUL)，记录不能保存它。")},
        };
        // The failure is reset for each case, so a field left from the previous case cannot pass.
        for (const auto &f : failures) {
            CollectingSink s;
            failure = {};
            QCOMPARE(ImportCsvBytes(f.file, true, s, {}, &failure), CsvImportFailed);
            QCOMPARE(CsvImportFailureText(failure), f.reason);
            // Only the files built with the plain record line contain "t,a,p,u,x,n", and in those
            // exactly one record was handed over before the failure.
            QCOMPARE(s.calls,
                     f.file.contains("t,a,p,u,x,n") ? 1 : 0);  // the record before it was handed over
        }
    }

    // Fields longer than a record holds are cut, counted with the line of the
    // first record that had one; the record goes in.
    void cutFieldsAreCounted() {
        const QString line = QStringLiteral("t,a,p,u,x,n,,\"\"\r\n");
        const QString longTitle(ShortFieldUnits + 1, u'标'), fullTitle(ShortFieldUnits, u'标');
        const QString longNotes(NotesFieldUnits + 1, u'n');
        const QByteArray file = Gbk(
            line + QStringLiteral("%1,a,p,u,x,n,,\"\"\r\n").arg(fullTitle) +
            QStringLiteral("%1,a,%2,u,x,\"%3\r\n\",,\"\"\r\n").arg(longTitle, QString(300, u'p'), longNotes) +
            line + QStringLiteral("t,a,p,u,x,%1,,\"\"\r\n").arg(longNotes));
        CollectingSink sink;
        CsvImportTally tally;
        QCOMPARE(ImportCsvBytes(file, true, sink, {}, nullptr, CsvImportPieceBytes, &tally), 5);
        QCOMPARE(tally.cutFields, 4);
        QCOMPARE(tally.firstCutLine, 4);
        // The third record's title, one unit too long, comes back cut to exactly fullTitle.
        QCOMPARE(sink.fields()[2][0], fullTitle);
        QCOMPARE(CsvImportTallyText(tally),
                 QStringLiteral("4个字段超过长度，已截断 (最先在第4行的记录中)。"));
        QCOMPARE(CsvCutFieldsText(tally, MessageLanguage::English),
                 QStringLiteral("4 fields were too long and were cut (the first in the record on line 4)."));
        QCOMPARE(CsvCutFieldsText(CsvImportTally{}), QString());
    }

    // The title is cut to 256 units and the notes to 1024. The stored password is
    // SubstitutePassword's form, while the sink's copy keeps the plain text. A type text that is
    // not a list type name gives Other. A date without a time reads as midnight. An hour of 25
    // gives no valid time, so Modified stays zero while its text is kept for the row.
    void recordFromEightFields() {
        const QString longTitle(300, u'题');
        const QString longNotes(1100, u'n');
        CollectingSink sink;
        const QByteArray file =
            Gbk(QStringLiteral("%1,acc,pw 密码,u,电子邮箱,%2,%3,\"\"\r\n").arg(longTitle, longNotes, Time1) +
                QStringLiteral("t,a,p,u,E-Mail,n,2013-02-23,2013-02-23 25:00:00\r\n"));
        QCOMPARE(ImportCsvBytes(file, true, sink), 2);
        const CsvImportedRecord &first = sink.records[0];
        QCOMPARE(GetField(first.record.Title), longTitle.left(256));
        QCOMPARE(GetField(first.record.Notes), longNotes.left(1024));
        QCOMPARE(GetField(first.record.Password), SubstitutePassword(QStringLiteral("pw 密码"), true));
        QCOMPARE(first.password, QStringLiteral("pw 密码"));
        QCOMPARE(first.record.Type,
                 TypeCode(RecordType::Other));  // the editor's caption is not a list type name
        QCOMPARE(first.typeText, QStringLiteral("电子邮箱"));
        QCOMPARE(first.record.Created, TimeOf(Time1));
        QVERIFY(first.record.Modified.isZero());
        const CsvImportedRecord &second = sink.records[1];
        QCOMPARE(second.record.Type, TypeCode(RecordType::Email));
        QCOMPARE(second.record.Created, TimeOf(QStringLiteral("2013-02-23 00:00:00")));
        QCOMPARE(second.createdText, QStringLiteral("2013-02-23"));  // the row shows the file's text
        QVERIFY(second.record.Modified.isZero());                    // no valid time
        QCOMPARE(second.modifiedText, QStringLiteral("2013-02-23 25:00:00"));
    }

    // With false, both dates are the import's current time, taken between before and after,
    // whatever the file says.
    void datesNowWithoutDatesFromFile() {
        CollectingSink sink;
        const RecordTime before = GetNowFileTime();
        QCOMPARE(ImportCsvBytes(Gbk(QStringLiteral("t,a,p,u,x,n,%1,%2\r\n").arg(Time1, Time2)), false, sink),
                 1);
        const RecordTime after = GetNowFileTime();
        const CsvImportedRecord &r = sink.records[0];
        QCOMPARE(r.record.Created, r.record.Modified);
        QVERIFY(r.record.Created.value() >= before.value() && r.record.Created.value() <= after.value());
        QCOMPARE(r.createdText, FileTimeToText(r.record.Created));
        QCOMPARE(r.modifiedText, r.createdText);
    }

    // The second of three records is refused. The import goes on, counts the two that were
    // accepted, and still makes three calls.
    void refusedRecordsArePassedOver() {
        CollectingSink sink;
        sink.refuse = 1;
        const QString line = QStringLiteral("t,a,p,u,x,n,c,m\r\n");
        QCOMPARE(ImportCsvBytes(Gbk(line + line + line), true, sink), 2);
        QCOMPARE(sink.calls, 3);
    }

    // Progress is reported only when the percentage rises, so 1000 records give at most 101
    // values, from 0 to 100, strictly increasing and ending at 100.
    void importProgressOnlyWhenItChanges() {
        QString body;
        for (int i = 0; i < 1000; ++i) body += QStringLiteral("t%1,a,p,u,x,n,,\"\"\r\n").arg(i);
        QList<int> values;
        CollectingSink sink;
        QCOMPARE(ImportCsvBytes(Gbk(body), true, sink, [&](int v) { values << v; }), 1000);
        QVERIFY(values.size() <= 101);
        QCOMPARE(values.last(), 100);
        for (qsizetype i = 1; i < values.size(); ++i) QVERIFY(values[i] > values[i - 1]);
    }

    // A missing file leaves ENOENT and a folder fails as well. An empty file fails with system
    // error 0, so the caller shows the program's own text.
    void importOfWhatIsNoFile() {
        CollectingSink sink;
        QCOMPARE(ImportCsv(path(QStringLiteral("missing.csv")), true, sink), CsvImportFailed);
        QCOMPARE(LastSystemError(), ENOENT);
        QCOMPARE(ImportCsv(dir.path(), true, sink), CsvImportFailed);
        QVERIFY(WriteFile(path(QStringLiteral("empty.csv")), {}));
        QCOMPARE(ImportCsv(path(QStringLiteral("empty.csv")), true, sink), CsvImportFailed);
        QCOMPARE(LastSystemError(), 0);  // no system error to show, the program's text instead
    }

    // Read in pieces of any size, the text gives what it gives read whole: piece
    // ends inside a double-byte character, between CR and LF, inside quotes, in
    // the byte-order mark. Failures name the same line.
    void piecesOfAnySize_data() {
        QTest::addColumn<int>("pieceBytes");
        // Sizes of 1 to 7 bytes cut through every multi-byte piece below, and 61 cuts them at odd
        // places.
        for (int size : {1, 2, 3, 4, 5, 7, 16, 61})
            QTest::newRow(qPrintable(QStringLiteral("%1 bytes").arg(size))) << size;
    }
    void piecesOfAnySize() {
        QFETCH(int, pieceBytes);
        const QList<QByteArray> pieces = {"\"",       "\"\"",     ",",        "\r\n",         "\r",
                                          "\n",       "abc",      ",,,,,,,",  "\xD6\xD0",     "\x80",
                                          "\x81\x7F", "\xA2\xA0", "\xC3\xA9", "\xEF\xBB\xBF", "\xE4\xB8\xAD"};
        // The seed depends on the piece size, so a failing case can be run again.
        QRandomGenerator random(777 + static_cast<quint32>(pieceBytes));
        for (int round = 0; round < 1500; ++round) {
            // Every third round starts with a byte-order mark, and every fifth round has no header
            // line, so random pieces can fill the header's place.
            QByteArray file = round % 3 == 0 ? QByteArray("\xEF\xBB\xBF") : QByteArray();
            if (round % 5 != 0) file += Gbk(QString());
            const int n = static_cast<int>(random.bounded(80));
            for (int i = 0; i < n; ++i) file += pieces[static_cast<int>(random.bounded(pieces.size()))];
            const ReferenceImport expected = ReferenceReadCsv(file);
            CollectingSink whole, inPieces;
            CsvImportFailure wholeFailure, piecesFailure;
            const int result = ImportCsvBytes(file, true, whole, {}, &wholeFailure);
            QList<int> percents;
            const int resultInPieces = ImportCsvBytes(
                file, true, inPieces, [&](int p) { percents << p; }, &piecesFailure, pieceBytes);
            QList<QStringList> expectedLines;
            for (const QStringList &l : expected.lines) expectedLines << ReferenceImportedFields(l);
            // The reading in pieces must agree with the reference, with the whole reading, and
            // with the whole reading's failure kind and line. On any difference the
            // percent-encoded file is printed so the case can be replayed.
            if (resultInPieces != expected.result || inPieces.fields() != expectedLines ||
                result != resultInPieces || piecesFailure.kind != wholeFailure.kind ||
                piecesFailure.line != wholeFailure.line)
                QFAIL(qPrintable(QStringLiteral("differs on: ") +
                                 QString::fromLatin1(file.toPercentEncoding())));
            for (qsizetype i = 1; i < percents.size(); ++i) QVERIFY(percents[i] > percents[i - 1]);
            if (!percents.isEmpty()) QVERIFY(percents.last() <= 100);
        }
    }

    // The import's memory does not grow with the file: a file of many megabytes
    // is read a piece at a time (the whole text once took three times its size).
    void importMemoryStaysNearAPiece() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer keeps freed memory for a while");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        QSKIP("AddressSanitizer keeps freed memory for a while");
#endif
#endif
        // About 48 MiB of lines with 200-character notes, so more than 100000 records.
        const QString file = path(QStringLiteral("large.csv"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(Gbk(QString()));
            const QByteArray line =
                ToAnsi(QStringLiteral("标题,账号,密码,https://vellum.test,网站信息,%1,,\"\"\r\n")
                           .arg(QString(200, u'备')));
            for (qint64 written = 0; written < 48 * 1024 * 1024; written += line.size()) out.write(line);
        }
        const qint64 size = QFileInfo(file).size();
        // Resets the peak of this process's resident memory to what it holds now.
        QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
        // On Linux, writing "5" to clear_refs resets VmHWM, the process's peak resident size, to
        // its current size. Without that permission the peak would include earlier slots, so the
        // slot is skipped.
        if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
            QSKIP("the peak memory cannot be reset here");
        clearRefs.close();
        // A /proc/self/status line reads like "VmRSS:  1234 kB". The number after the field name
        // is taken, and -1 is returned when the file or the line is missing.
        const auto kilobytes = [](const char *field) {
            QFile status(QStringLiteral("/proc/self/status"));
            if (!status.open(QIODevice::ReadOnly)) return qint64(-1);
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith(field))
                    return line.mid(qstrlen(field)).trimmed().split(' ')[0].toLongLong();
            return qint64(-1);
        };
        const qint64 before = kilobytes("VmRSS:");
        // The sink keeps nothing, so the peak reflects the reader alone.
        class CountingSink : public CsvImportSink {
        public:
            StoreResult addRecord(const CsvImportedRecord &) override { return StoreCode::Ok; }
        } sink;
        const int imported = ImportCsv(file, true, sink);
        const qint64 peak = kilobytes("VmHWM:");
        QFile::remove(file);
        QVERIFY(imported > 100000);
        QVERIFY(before > 0 && peak > 0);
        // The growth of the peak over the starting resident size must stay under half the file's
        // size.
        QVERIFY2(
            (peak - before) * 1024 < size / 2,
            qPrintable(QStringLiteral("%1 KB more for a file of %2 KB").arg(peak - before).arg(size / 1024)));
    }

    // The one-pass reader against the rules applied literally, on random files made
    // of the pieces that matter, stray code page bytes among them.
    void agreesWithTheLiteralRules() {
        // Unlike piecesOfAnySize, the pieces include 0xFF, a lone 0x81 and a NUL. The header is
        // always present, and every seventh round puts a byte-order mark before it.
        const QList<QByteArray> pieces = {"\"",
                                          "\"\"",
                                          ",",
                                          "\r\n",
                                          "\r",
                                          "\n",
                                          "a",
                                          ",,,,,,,",
                                          "\xD6\xD0",
                                          "\x80",
                                          "\xFF",
                                          "\x81",
                                          "\x81\x7F",
                                          "\xA2\xA0",
                                          "\xEF\xBB\xBF",
                                          QByteArray(1, '\0')};
        // A fixed seed makes every round the same from run to run.
        QRandomGenerator random(4242);
        for (int round = 0; round < 3000; ++round) {
            QByteArray file = round % 7 == 0 ? QByteArray("\xEF\xBB\xBF") : QByteArray();
            file += Gbk(QString());
            const int n = static_cast<int>(random.bounded(60));
            for (int i = 0; i < n; ++i) file += pieces[static_cast<int>(random.bounded(pieces.size()))];
            const ReferenceImport expected = ReferenceReadCsv(file);
            CollectingSink sink;
            const int result = ImportCsvBytes(file, true, sink);
            QList<QStringList> expectedLines;
            for (const QStringList &l : expected.lines) expectedLines << ReferenceImportedFields(l);
            if (result != expected.result || sink.fields() != expectedLines)
                QFAIL(qPrintable(QStringLiteral("differs on: ") +
                                 QString::fromLatin1(file.toPercentEncoding())));
        }
    }

    // Per the expected bytes, a leading blank stays bare, an emoji becomes "?", and missing fields
    // are empty. An empty last field is written as "" while other empty fields are written as
    // nothing.
    void exportBytes() {
        TableSource source;
        source.rows.push_back(Fields({QStringLiteral("a,b"), QStringLiteral("say \"hi\""),
                                      QStringLiteral("p w"), QStringLiteral(" lead"),
                                      QStringLiteral("网站信息"), QStringLiteral("l1\r\nl2"), Time1, Time2}));
        source.rows.push_back(
            Fields({QStringLiteral("t😀€"), {}, QStringLiteral("密码"), {}, QStringLiteral("其它密码")}));
        const QString file = path(QStringLiteral("export.csv"));
        QVERIFY(ExportCsv(file, source, true));
        const QByteArray expected =
            Gbk(QStringLiteral("\"a,b\",\"say \"\"hi\"\"\",p w, lead,网站信息,\"l1\r\nl2\",%1,%2\r\n")
                    .arg(Time1, Time2) +
                QStringLiteral("t?€,,密码,,其它密码,,,\"\"\r\n"));
        QCOMPARE(ReadFile(file), expected);
        QVERIFY(expected.startsWith("\xB1\xEA\xCC\xE2,"));  // 标题 in code page 936, no byte-order mark
        QVERIFY(expected.contains(",\xC3\xDC\xC2\xEB,"));   // 密码
        // The exported file must be readable by neither group nor others.
        QCOMPARE(QFileInfo(file).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    }

    // With false, only the selected rows are written, and progress is reported per row written:
    // two rows give 50 and 100, and no rows give no call at all.
    void exportSelectedRows() {
        TableSource source;
        for (int i = 1; i <= 3; ++i) source.rows.push_back(Fields({QStringLiteral("t%1").arg(i)}));
        const QString file = path(QStringLiteral("selected.csv"));
        QList<int> values;
        QVERIFY(ExportCsv(file, source, false, [&](int v) { values << v; }));
        QCOMPARE(ReadFile(file), Gbk(QString()));  // none selected: the header alone
        QCOMPARE(values, QList<int>());            // and the bar does not move

        source.selected = {true, false, true};
        values.clear();
        QVERIFY(ExportCsv(file, source, false, [&](int v) { values << v; }));
        QCOMPARE(ReadFile(file), Gbk(QStringLiteral("t1,,,,,,,\"\"\r\nt3,,,,,,,\"\"\r\n")));
        QCOMPARE(values, (QList<int>{50, 100}));  // the rows written, not the rows passed
    }

    // A missing folder gives ENOENT, /dev/full gives EPERM and stays in place, and a folder gives
    // EISDIR.
    void exportFailures() {
        TableSource source;
        source.rows.push_back(Fields({QStringLiteral("t")}));
        QVERIFY(!ExportCsv(path(QStringLiteral("no/such/folder.csv")), source, true));
        QCOMPARE(LastSystemError(), ENOENT);
        // A device is no file to write, and is never replaced; a folder neither.
        if (QFileInfo::exists(QStringLiteral("/dev/full"))) {
            QVERIFY(!ExportCsv(QStringLiteral("/dev/full"), source, true));
            QCOMPARE(LastSystemError(), EPERM);
            QVERIFY(QFileInfo(QStringLiteral("/dev/full")).exists());
        }
        QVERIFY(!ExportCsv(dir.path(), source, true));
        QCOMPARE(LastSystemError(), EISDIR);
        // An existing file is replaced whole.
        const QString file = path(QStringLiteral("existing.csv"));
        QVERIFY(WriteFile(file, QByteArray(10000, 'x')));
        source.rows.clear();
        QVERIFY(ExportCsv(file, source, true));
        // The 10000 bytes of "x" are gone, and the header alone is left.
        QCOMPARE(ReadFile(file), Gbk(QString()));
    }

    // A write that fails part way (here the file size limit, as a full disk
    // would) leaves the old file whole and nothing beside it.
    void exportFailingPartWayKeepsTheOldFile() {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("backup.csv"));
        QVERIFY(WriteFile(file, "the last backup"));
        TableSource source;
        // Each row is at least a dozen bytes, so 20000 rows are far more than the 64 KiB limit set
        // below.
        for (int i = 0; i < 20000; ++i) source.rows.push_back(Fields({QStringLiteral("title %1").arg(i)}));
        rlimit before{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
        rlimit small = before;
        small.rlim_cur = 64 * 1024;
        // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG instead of ending the
        // process.
        const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        const bool exported = ExportCsv(file, source, true);
        // The error is taken right after the export, before the calls that restore the limit and
        // the handler.
        const int error = LastSystemError();
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &before) == 0);
        ::signal(SIGXFSZ, oldHandler);
        QVERIFY(!exported);
        QCOMPARE(error, EFBIG);
        QCOMPARE(ReadFile(file), QByteArray("the last backup"));
        // Only the old file is in the folder, so no partly written file is left beside it.
        QCOMPARE(QDir(folder.path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("backup.csv")});
    }

    // The command-line tool writes records one by one as the key file is read.
    void writerRecordByRecord() {
        // The title with a comma and the password with a quote test quoting, Email gives the type
        // text "E-Mail", and the empty Modified is written as "".
        PasswordRecord r = MakeRecord(QStringLiteral("标题,1"), QStringLiteral("pw\"1"), RecordType::Email);
        SetField(r.Notes, QStringLiteral("n"));
        r.Created = TimeOf(Time1);
        r.Modified = {};

        const QString file = path(QStringLiteral("writer.csv"));
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        {
            CsvWriter writer(fd);
            QVERIFY(writer.writeHeader());
            QVERIFY(writer.writeRecord(r));
            QVERIFY(writer.flush());
        }
        ::close(fd);
        QCOMPARE(ReadFile(file),
                 Gbk(QStringLiteral("\"标题,1\",,\"pw\"\"1\",,E-Mail,n,%1,\"\"\r\n").arg(Time1)));
    }

    // After a failed write nothing more is written, so no byte goes out twice.
    void writerStaysFailed() {
        // Every write to /dev/full fails with ENOSPC. The records fill the writer's buffer until
        // it is written, and the loop stops at the first false.
        if (!QFileInfo::exists(QStringLiteral("/dev/full"))) QSKIP("no /dev/full");
        const int fd = ::open("/dev/full", O_WRONLY);
        QVERIFY(fd >= 0);
        CsvWriter writer(fd);
        CsvFields fields = Fields({QString(1000, u'x')});
        bool ok = true;
        for (int i = 0; i < 1000 && ok; ++i) ok = writer.writeRecord(fields);
        QVERIFY(!ok);  // the buffer filled and its write failed
        QCOMPARE(LastSystemError(), ENOSPC);
        QVERIFY(!writer.writeRecord(fields));
        QVERIFY(!writer.flush());
        ::close(fd);
    }

    // Every exported record comes back, whichever of its fields are empty.
    void roundTrip() {
        // The fields hold quotes, commas, blanks and CR LF. The rows are one with all fields
        // empty, eight with one field emptied each, and one made only of marks. The import's count
        // equals the number of rows, so even the all-empty row is read back as a record.
        const QStringList full = {QStringLiteral("标题,\"引号\""),
                                  QStringLiteral(" 账号 "),
                                  QStringLiteral("p\"w,密码"),
                                  QStringLiteral("\"http://x\""),
                                  QStringLiteral("电子邮箱"),
                                  QStringLiteral("l1\r\nl2\r\n"),
                                  Time1,
                                  Time2};
        TableSource source;
        source.rows.push_back(Fields({}));  // every field empty
        for (int empty = 0; empty < CsvFieldCount; ++empty) {
            QStringList row = full;
            row[empty].clear();
            source.rows.push_back(Fields(row));
        }
        source.rows.push_back(
            Fields({QStringLiteral("\""), QStringLiteral("\"\""), QStringLiteral(","), QStringLiteral("\r\n"),
                    QStringLiteral(" "), QStringLiteral("€"), Time1, Time1}));
        const QString file = path(QStringLiteral("roundtrip.csv"));
        QVERIFY(ExportCsv(file, source, true));
        CollectingSink sink;
        QCOMPARE(ImportCsv(file, true, sink), static_cast<int>(source.rows.size()));
        for (std::size_t i = 0; i < source.rows.size(); ++i) {
            QCOMPARE(ImportedFields(sink.records[i]), ToList(source.rows[i]));
            QCOMPARE(GetField(sink.records[i].record.Password), SubstitutePassword(source.rows[i][2], true));
        }
    }

    // Records land in a real key file through the store's append.
    void importIntoKeyFile() {
        // Each record goes into the key file through AppendRecord with the empty password's
        // digest.
        class StoreSink : public CsvImportSink {
        public:
            QString path;
            StoreResult addRecord(const CsvImportedRecord &imported) override {
                return AppendRecord(path, EmptyPasswordDigest, imported.record);
            }
        } sink;
        sink.path = path(QStringLiteral("import.qlt"));
        QCOMPARE(CreateKeyFile(sink.path), StoreCode::Ok);
        const QByteArray file =
            Gbk(QStringLiteral("一,a,密码1,u,银行卡,n,%1,%2\r\n二,b,pw2,u,x,n,,\"\"\r\n").arg(Time1, Time2));
        QCOMPARE(ImportCsvBytes(file, true, sink), 2);

        StoreHost host;
        QString key;
        QCOMPARE(ReadKeyFile(sink.path, host, key), StoreCode::Ok);
        QCOMPARE(host.titles(), (QStringList{QStringLiteral("一"), QStringLiteral("二")}));
        // SubstitutePassword with false turns the stored form back into the plain password.
        QCOMPARE(SubstitutePassword(GetField(host.records[0].second.Password), false),
                 QStringLiteral("密码1"));
        QCOMPARE(host.records[0].second.Type, TypeCode(RecordType::BankCard));
        QCOMPARE(host.records[0].second.Modified, TimeOf(Time2));

        // With the key file gone every record is passed over, and the import still succeeds.
        RemoveFile(sink.path);
        // With the file gone, every append fails and each record is passed over, so the result is
        // 0 rather than CsvImportFailed.
        QCOMPARE(ImportCsvBytes(file, true, sink), 0);
    }

    // The record image is filled again for every line: each record still holds
    // exactly what SetField writes (text, terminator, spaces), whatever the
    // lengths of the texts before it.
    void recordImagesAreWhole() {
        // The lengths go up and down, from 0 to 2000, beyond the field widths, so units left from
        // a longer earlier line would show in a later record. Every byte from Title up to Type
        // must equal a record built with EmptyRecord and SetField.
        QString body;
        const QList<int> lengths = {10, 3, 0, 300, 256, 255, 1, 40, 2000, 0};
        for (int n : lengths) {
            const QString t = QString(n, u'x');
            body += QStringLiteral("%1,%1,%1,%1,E-Mail,%2,,\"\"\r\n").arg(t, QString(n * 2, u'n'));
        }
        CollectingSink sink;
        QCOMPARE(ImportCsvBytes(Gbk(body), true, sink), static_cast<int>(lengths.size()));
        for (std::size_t i = 0; i < sink.records.size(); ++i) {
            const int n = lengths[static_cast<qsizetype>(i)];
            PasswordRecord expected = EmptyRecord();
            SetField(expected.Title, QString(n, u'x'));
            SetField(expected.Account, QString(n, u'x'));
            SetField(expected.Password, SubstitutePassword(QString(n, u'x'), true));
            SetField(expected.URL, QString(n, u'x'));
            SetField(expected.Notes, QString(n * 2, u'n'));
            const PasswordRecord &r = sink.records[i].record;
            QVERIFY2(std::memcmp(r.Title, expected.Title, offsetof(PasswordRecord, Type)) == 0,
                     qPrintable(QString::number(n)));
        }
    }

    // Through one appender: the key file is not touched for a text without
    // records, the first record the file refuses stops the import (those
    // before it stay), and a failure says why.
    void keyFileSink() {
        const QString key = path(QStringLiteral("sink.qlt"));
        QCOMPARE(CreateKeyFile(key), StoreCode::Ok);
        // The file is held exclusively elsewhere while the empty text is imported. finish and
        // stoppedBy both report Ok.
        KeyFileHold other;
        QCOMPARE(other.open(key, File::Exclusive), StoreCode::Ok);
        {
            CsvKeyFileSink sink(KeyFileTarget(key, EmptyPasswordDigest));
            QCOMPARE(ImportCsvBytes(Gbk(QString()), false, sink), 0);
            QCOMPARE(sink.finish(), StoreCode::Ok);
            QCOMPARE(sink.stoppedBy(), StoreCode::Ok);
        }
        other.close();

        const QByteArray three = Gbk(QStringLiteral("a,,,,,,,\"\"\r\nb,,,,,,,\"\"\r\nc,,,,,,,\"\"\r\n"));
        // No room for the second record (the first takes the place of the
        // empty block in a new file of one block).
        SetWriteCallHook([allocations = 0](const WriteCallInfo &info) mutable {
            return info.call == WriteCall::Allocate && ++allocations > 1 ? WriteFault{ENOSPC, false}
                                                                         : WriteFault{};
        });
        CsvKeyFileSink sink(KeyFileTarget(key, EmptyPasswordDigest));
        // One record was appended before the refusal, and the import returns 1 rather than
        // failing. stoppedBy keeps the reason, and finish still succeeds.
        QCOMPARE(ImportCsvBytes(three, false, sink), 1);
        SetWriteCallHook(nullptr);
        QCOMPARE(sink.stoppedBy(), StoreCode::Failure);
        QCOMPARE(LastSystemError(), ENOSPC);
        QCOMPARE(sink.appended(), 1);
        QCOMPARE(sink.finish(), StoreCode::Ok);
        StoreHost host;
        QString opened;
        QCOMPARE(ReadKeyFile(key, host, opened), StoreCode::Ok);
        QCOMPARE(host.titles(), QStringList{QStringLiteral("a")});

        CsvImportFailure failure;
        QCOMPARE(ImportCsvBytes(Gbk(QStringLiteral("a,,,,,,,\"\"\r\n\r\n1,2,3,4,5,6,7,8,9\r\n")), false, sink,
                                {}, &failure),
                 CsvImportFailed);
        QCOMPARE(failure.kind, CsvImportFailure::TooManyFields);
        QCOMPARE(failure.line, 4);
        QCOMPARE(CsvImportFailureText(failure), QStringLiteral("第4行的记录多于八个字段。"));
        // A missing file gives Unreadable, and the text is the system's message for it.
        QCOMPARE(ImportCsv(path(QStringLiteral("none.csv")), false, sink, {}, &failure), CsvImportFailed);
        QCOMPARE(failure.kind, CsvImportFailure::Unreadable);
        QCOMPARE(CsvImportFailureText(failure), QStringLiteral("系统找不到指定的文件。"));
    }
};

// Runs the slots under a core application without a GUI.
QTEST_GUILESS_MAIN(TestCsv)
#include "tst_csv.moc"
