/*
 * Tests the CSV import of other password managers' exports. It recognises each exporter from its
 * exact header, maps every row onto our record fields, and passes a real file through ImportCsv
 * into a sink that only collects records. RecogniseCsvHeader picks a format from the raw bytes,
 * and ReadPeerCsv turns bytes of that format into field lists. ImportCsv and ImportCsvAs read a
 * file and hand each record to a CsvImportSink, reporting the first failure and a tally of altered
 * fields. Times are compared as UTC text, so initTestCase must set the zone before any row runs.
 */
#include "core/csv.h"
#include "core/peercsv.h"
#include "store/record.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <ctime>
#include <vector>

using namespace vc;

namespace {

const QByteArray KeePassXCHeader =
    "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last "
    "Modified\",\"Created\"";
// These are the columns of the longer header minus "Icon". The recogniser must tell the two apart,
// because column positions differ after "TOTP".
const QByteArray KeePassXC9Header =
    "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Last Modified\",\"Created\"";
const QByteArray FirefoxHeader =
    "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\","
    "\"timeLastUsed\",\"timePasswordChanged\"";
// Unlike the other peer headers, this one is unquoted. The recognise rows show that quoting must
// match the peer's own form.
const QByteArray BitwardenHeader =
    "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp";
// This is the UTF-8 byte-order mark. Rows that prefix it check that it is skipped before the
// header and the first field.
const QByteArray Bom = "\xEF\xBB\xBF";

// Lines joined with the line end.
QByteArray Lines(const QList<QByteArray> &lines, const QByteArray &end = "\n") {
    QByteArray out;
    // Every line gets the end appended, the last one too, so each built file ends with a line end.
    for (const QByteArray &line : lines) out += line + end;
    return out;
}

// The sink accepts every record and keeps a copy, so any stop in an import comes from the file and
// never from the sink.
class CollectingSink : public CsvImportSink {
public:
    std::vector<CsvImportedRecord> records;
    StoreResult addRecord(const CsvImportedRecord &imported) override {
        records.push_back(imported);
        return StoreCode::Ok;
    }
};

QString Title(const CsvImportedRecord &r) { return GetField(r.record.Title); }

}  // namespace

class TestPeerCsv : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // An empty path comes back if the file cannot be opened.
    QString write(const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly)) return {};
        f.write(bytes);
        return f.fileName();
    }

private slots:
    void initTestCase() {
        // The files' times are read as local times; the expected texts are in UTC.
        qputenv("TZ", "UTC");
        // tzset makes the C library take up the new TZ now, before any time is converted. Without
        // it, expected UTC texts would not match on machines in other zones.
        tzset();
    }

    void recognise_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("format");
        const auto row = [](const char *name, const QByteArray &bytes, CsvFormat format) {
            QTest::newRow(name) << bytes << static_cast<int>(format);
        };
        row("KeePassXC, LF", KeePassXCHeader + "\n", CsvFormat::KeePassXC);
        row("KeePassXC, CR LF and a byte-order mark", Bom + KeePassXCHeader + "\r\n\"a\"",
            CsvFormat::KeePassXC);
        row("KeePassXC's nine columns", KeePassXC9Header + "\n", CsvFormat::KeePassXC9);
        row("Chrome", "name,url,username,password\n", CsvFormat::Chrome);
        row("Chrome with notes", "name,url,username,password,note\r\n", CsvFormat::Chrome);
        row("Firefox", FirefoxHeader + "\n", CsvFormat::Firefox);
        row("Bitwarden", BitwardenHeader + "\n", CsvFormat::Bitwarden);
        row("ours", "\xB1\xEA\xCC\xE2,\xD5\xCB\xBA\xC5\r\n", CsvFormat::Own);
        // Even an exact peer header falls back to Own without its line end, as do the rows below
        // that differ only in case, a trailing blank or quoting.
        row("a header alone, without its line end", "name,url,username,password", CsvFormat::Own);
        row("another case", "Name,URL,Username,Password\n", CsvFormat::Own);
        row("a blank more", "name,url,username,password \n", CsvFormat::Own);
        row("quoted where the peer does not quote", "\"name\",\"url\",\"username\",\"password\"\n",
            CsvFormat::Own);
        // Empty input is not an error; it falls back to Own.
        row("empty", "", CsvFormat::Own);
    }
    void recognise() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, format);
        QCOMPARE(static_cast<int>(RecogniseCsvHeader(bytes)), format);
    }

    // Each peer's fields land where the mapping says: title, account, password,
    // URL, type, notes, created, modified ("now" where the file has no time).
    void read_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("bytes");
        // Each expected record lists title, account, password, URL, type, notes, created and
        // modified, in that order.
        QTest::addColumn<QList<QStringList>>("records");
        const QString now = QStringLiteral("now");
        // The group "Root/工作" loses its "Root" and goes first in the notes, and TOTP is appended
        // as "TOTP: ...". Row one has a URL and becomes 网站信息. The empty row gets 其它密码 and "now"
        // times. In row three the group names a type, so it sets the type and stays out of the
        // notes.
        QTest::newRow("KeePassXC: quotes, commas, line breaks, Chinese, emoji, empty fields, CR LF")
            << static_cast<int>(CsvFormat::KeePassXC)
            << Lines({KeePassXCHeader,
                      "\"Root/工作\",\"邮箱, "
                      "公司\",\"zhang\",\"p\"\"w,1\",\"https://mail.example.com\",\"第一行"
                      "\r\n"
                      "第二行 "
                      "😀\",\"otpauth://totp/"
                      "x?secret=AB\",\"0\",\"2024-03-01T08:30:00Z\",\"2023-01-02T03:04:05Z\"",
                      "\"Root\",\"\",\"\",\"\",\"\",\"\",\"\",\"0\",\"\",\"\"",
                      "\"Root/网站信息\",\"银行\",\"u\",\"p\",\"\",\"\",\"\",\"0\",\"\",\"\""},
                     "\r\n")
            << QList<QStringList>{
                   {u"邮箱, 公司"_qs, u"zhang"_qs, u"p\"w,1"_qs, u"https://mail.example.com"_qs,
                    u"网站信息"_qs, u"工作\n第一行\r\n第二行 😀\nTOTP: otpauth://totp/x?secret=AB"_qs,
                    u"2023-01-02 03:04:05"_qs, u"2024-03-01 08:30:00"_qs},
                   {{}, {}, {}, {}, u"其它密码"_qs, {}, now, now},
                   {u"银行"_qs, u"u"_qs, u"p"_qs, {}, u"网站信息"_qs, {}, now, now}};
        // Created is empty here, so it takes the modified time rather than "now".
        QTest::newRow("KeePassXC's nine columns, LF")
            << static_cast<int>(CsvFormat::KeePassXC9)
            << Lines({KeePassXC9Header,
                      "\"Root/QQ\",\"Q\",\"1\",\"2\",\"\",\"\",\"\",\"2024-03-01T08:30:00Z\",\"\""})
            << QList<QStringList>{{u"Q"_qs,
                                   u"1"_qs,
                                   u"2"_qs,
                                   {},
                                   u"其它密码"_qs,
                                   u"QQ"_qs,
                                   u"2024-03-01 08:30:00"_qs,
                                   u"2024-03-01 08:30:00"_qs}};
        // The empty line yields no record. The quoted field "x,""y" reads as x,"y, and a row
        // without a URL becomes 其它密码.
        QTest::newRow("Chrome, four columns, empty line passed over")
            << static_cast<int>(CsvFormat::Chrome)
            << Lines({"name,url,username,password", "example.com,https://example.com/,a@b.c,\"x,\"\"y\"", "",
                      "local,,,"})
            << QList<QStringList>{{u"example.com"_qs,
                                   u"a@b.c"_qs,
                                   u"x,\"y"_qs,
                                   u"https://example.com/"_qs,
                                   u"网站信息"_qs,
                                   {},
                                   now,
                                   now},
                                  {u"local"_qs, {}, {}, {}, u"其它密码"_qs, {}, now, now}};
        QTest::newRow("Chrome with notes, byte-order mark")
            << static_cast<int>(CsvFormat::Chrome)
            << Bom + Lines({"name,url,username,password,note",
                            "站点,https://中文.example/,用户,密码,\"备注\n两行\""})
            << QList<QStringList>{{u"站点"_qs, u"用户"_qs, u"密码"_qs, u"https://中文.example/"_qs,
                                   u"网站信息"_qs, u"备注\n两行"_qs, now, now}};
        // Times are milliseconds since the epoch: 1700000000000 from timeCreated gives 2023-11-14
        // 22:13:20 UTC, and 1710000000000 from timePasswordChanged gives the modified time. The
        // title is the URL's host. Only non-empty realm or form-origin values reach the notes.
        QTest::newRow("Firefox: host as title, realm and form origin in the notes, times")
            << static_cast<int>(CsvFormat::Firefox)
            << Lines(
                   {FirefoxHeader,
                    "\"https://accounts.vellum.test\",\"me\",\"s3cr3t\",\"\",\"https://"
                    "accounts.vellum.test\",\"{1-2}\",\"1700000000000\",\"1700000001000\",\"1710000000000\"",
                    "\"https://intranet.example\",\"\",\"pw\",\"公司内网\",\"\",\"{3}\",\"\",\"\",\"\""})
            << QList<QStringList>{
                   {u"accounts.vellum.test"_qs, u"me"_qs, u"s3cr3t"_qs, u"https://accounts.vellum.test"_qs,
                    u"网站信息"_qs, u"formActionOrigin: https://accounts.vellum.test"_qs,
                    u"2023-11-14 22:13:20"_qs, u"2024-03-09 16:00:00"_qs},
                   {u"intranet.example"_qs,
                    {},
                    u"pw"_qs,
                    u"https://intranet.example"_qs,
                    u"网站信息"_qs,
                    u"httpRealm: 公司内网"_qs,
                    now,
                    now}};
        // The notes keep their order: notes first, then "TOTP: ...", then the custom fields. A
        // folder naming a type sets it, and otherwise the folder goes into the notes.
        QTest::newRow("Bitwarden: folder naming a type, custom fields and TOTP in the notes, a note item")
            << static_cast<int>(CsvFormat::Bitwarden)
            << Lines({BitwardenHeader,
                      "银行卡,1,login,工行,\"卡号, 尾号1234\",\"PIN: 0000\nCVV: 123\",0,https://icbc.example,"
                      "li,\"p\"\"q\",JBSWY3DP",
                      ",,note,安全笔记,只有文字 🔒,,0,,,,", "家庭,,login,路由器,,,,,admin,admin,"},
                     "\r\n")
            << QList<QStringList>{
                   {u"工行"_qs, u"li"_qs, u"p\"q"_qs, u"https://icbc.example"_qs, u"银行卡"_qs,
                    u"卡号, 尾号1234\nTOTP: JBSWY3DP\nPIN: 0000\nCVV: 123"_qs, now, now},
                   {u"安全笔记"_qs, {}, {}, {}, u"其它密码"_qs, u"只有文字 🔒"_qs, now, now},
                   {u"路由器"_qs, u"admin"_qs, u"admin"_qs, {}, u"其它密码"_qs, u"家庭"_qs, now, now}};
    }
    void read() {
        QFETCH(int, format);
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QStringList>, records);
        // "now" is taken before reading, and again after in the loop below, so a second that turns
        // during the read still matches.
        const QString now = FileTimeToText(GetNowFileTime());
        const PeerCsvRecords read = ReadPeerCsv(bytes, static_cast<CsvFormat>(format));
        QList<QStringList> got;
        for (const CsvFields &f : read.records) {
            QStringList list(f.begin(), f.end());
            // A time stamped now may have turned a second since.
            for (int i : {6, 7})
                if (list[i] == now || list[i] == FileTimeToText(GetNowFileTime()))
                    list[i] = QStringLiteral("now");
            got << list;
        }
        QCOMPARE(got, records);
        // No field in these rows is over the length limit.
        QCOMPARE(read.cutFields, qint64(0));
    }

    // Through the import every tool and the window use: a peer's file is
    // recognised and read by its rules, cut and replaced characters counted,
    // and --from reads a file whose header is not the peer's own.
    void import() {
        // 300 characters exceed the field limit, so this password is cut and counted once in the
        // tally.
        const QString longPassword(300, u'x');
        const QString path = write(
            "kp.csv",
            Lines({KeePassXCHeader, "\"Root\",\"first\",\"a\",\"p\",\"\",\"l1\r\nl2\",\"\",\"0\",\"\",\"\"",
                   "\"Root\",\"标题 😀\",\"a\",\"" + longPassword.toUtf8() +
                       "\",\"https://x.example\",\"\",\"\",\"0\",\"\",\"2020-05-06T07:08:09Z\""},
                  "\r\n"));
        CollectingSink sink;
        CsvImportFailure failure;
        CsvImportTally tally;
        // The return value is the number of records handed to the sink.
        QCOMPARE(ImportCsv(path, false, sink, {}, &failure, &tally), 2);
        QCOMPARE(failure.kind, CsvImportFailure::None);
        // An emoji in a title is replaced by "?" and counted. An emoji in a password stops the
        // import instead, as shown below.
        QCOMPARE(Title(sink.records[1]), u"标题 ?"_qs);
        QCOMPARE(sink.records[1].record.Type, TypeCode(RecordType::Website));
        QCOMPARE(FileTimeToText(sink.records[1].record.Created), u"2020-05-06 07:08:09"_qs);
        QCOMPARE(tally.replacedCharacters, qint64(1));
        // Counted as the peer's file has them: the record on its line 4.
        QCOMPARE(tally.cutFields, qint64(1));
        QCOMPARE(tally.firstCutLine, qint64(4));
        QVERIFY(CsvImportTallyText(tally).contains(u"1个字段超过长度，已截断 (最先在第4行的记录中)。"_qs));

        // A NUL would be kept as the end of its field: the import stops at its
        // line, the records before it stay.
        CollectingSink beforeNul;
        // The explicit length of 8 keeps the NUL and the bytes after it; the literal alone would
        // end at the NUL.
        const QString nul = write(
            "nul.csv", Lines({"name,url,username,password", "a,,b,p", QByteArray("c,,d\0e,p", 8), "f,,g,p"}));
        QCOMPARE(ImportCsv(nul, false, beforeNul, {}, &failure), CsvImportFailed);
        QCOMPARE(failure.kind, CsvImportFailure::NulCharacter);
        QCOMPARE(failure.line, 3);
        QCOMPARE(beforeNul.records.size(), std::size_t(1));

        // An emoji in a password would be stored changed: the import stops there.
        CollectingSink refused;
        const QString emoji = write("emoji.csv", Lines({"name,url,username,password", "a,,b,密😀码"}));
        QCOMPARE(ImportCsv(emoji, false, refused, {}, &failure), CsvImportFailed);
        QCOMPARE(failure.kind, CsvImportFailure::UnsavablePassword);
        // The failure reports the exact character that could not be stored.
        QCOMPARE(failure.character, u"😀"_qs);

        // A header of another case is ours by default (and too short for a
        // record of ours), Chrome's when forced.
        const QString other = write("other.csv", Lines({"Name,URL,Username,Password", "t,https://u,a,p"}));
        QCOMPARE(RecogniseCsvFile(other), CsvFormat::Own);
        CollectingSink forced;
        // Forcing the Chrome mapping reads the rows by its column order despite the header's case.
        QCOMPARE(ImportCsvAs(other, CsvFormat::Chrome, false, forced, {}, &failure), 1);
        QCOMPARE(GetField(forced.records[0].record.URL), u"https://u"_qs);
        // The password comes back beside the record, not as one of its fields.
        QCOMPARE(forced.records[0].password, u"p"_qs);
    }

    void formatNames() {
        QCOMPARE(CsvFormatRecognisedText(CsvFormat::Bitwarden), u"识别为：Bitwarden 导出的CSV"_qs);
        QVERIFY(CsvFormatFromName(u"KeePassXC") == CsvFormat::KeePassXC);
        QVERIFY(CsvFormatFromName(u"own") == CsvFormat::Own);
        // An unknown name gives a value that tests false.
        QVERIFY(!CsvFormatFromName(u"lastpass"));
    }
};

QTEST_GUILESS_MAIN(TestPeerCsv)
#include "tst_peercsv.moc"
