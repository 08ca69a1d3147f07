/*
 * Tests RecordFilter, which turns filter text into upper-cased words and passes a record only when
 * every word lies whole within one of its fields. Fields builds a FilterFields of six views over
 * the cells of a record written as title|account|url|notes|type|password. matches is tried once on
 * UTF-16 views and once on UTF-8 views of the same cells and must agree. passing runs over a
 * FilterTexts of many records and calls a password callback only for records whose fields lack a
 * word. The views do not own their text, so the cell lists they point into are kept alive while
 * the filter reads them.
 */
#include "core/recordfilter.h"

#include <QTest>

using namespace vc;

namespace {

// A record written as "title|account|url|notes|type|password" (missing fields empty).
FilterFields Fields(const QStringList &cells) {
    // Cells past the list's end give null views. A record split into fewer than six cells, or an
    // empty record split into one empty cell, therefore still fills all six fields.
    auto at = [&](int i) { return i < cells.size() ? QStringView(cells[i]) : QStringView(); };
    return {at(0), at(1), at(2), at(3), at(4), at(5)};
}

}  // namespace

class TestRecordFilter : public QObject {
    Q_OBJECT
private slots:
    void words_data();
    void words();
    void matches_data();
    void matches();
    void manyRecords();
};

void TestRecordFilter::words_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("empty") << QString() << QStringList();
    // Blanks alone yield no words, so isEmpty holds just as it does for the empty text.
    QTest::newRow("blanks only") << QStringLiteral("  \t ") << QStringList();
    QTest::newRow("one word upper-cased") << QStringLiteral("Mail") << QStringList{"MAIL"};
    QTest::newRow("blank-separated") << QStringLiteral(" mail  bank\tx ") << QStringList{"MAIL", "BANK", "X"};
    // U+3000, the ideographic space, separates words just as an ASCII blank does.
    QTest::newRow("ideographic space") << QStringLiteral("邮箱\u3000工作") << QStringList{"邮箱", "工作"};
    QTest::newRow("NUL is a blank") << QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")
                                    << QStringList{"A", "B"};
    // Upper-casing follows QString::toUpper, which turns ß into SS, so a word can come out longer
    // than it was typed.
    QTest::newRow("sharp s upper-cased as toUpper") << QStringLiteral("straße") << QStringList{"STRASSE"};
}

void TestRecordFilter::words() {
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    const RecordFilter filter(text);
    QCOMPARE(filter.words(), words);
    QCOMPARE(filter.isEmpty(), words.isEmpty());
}

void TestRecordFilter::matches_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("record");  // title|account|url|notes|type|password
    QTest::addColumn<bool>("passes");
    // Six cells in field order. The notes cell holds a blank, which the two-word row below relies
    // on.
    const QString mail = QStringLiteral("QQ邮箱|Alice@Example.com|https://mail.qq.com|工作 用|网络|Secret9");
    QTest::newRow("empty filter passes all") << QString() << mail << true;
    QTest::newRow("title, case ignored") << QStringLiteral("qq") << mail << true;
    QTest::newRow("account, mixed case") << QStringLiteral("ALICE@example") << mail << true;
    QTest::newRow("url") << QStringLiteral("mail.qq") << mail << true;
    QTest::newRow("notes") << QStringLiteral("工作") << mail << true;
    QTest::newRow("type name") << QStringLiteral("网络") << mail << true;
    QTest::newRow("password when given") << QStringLiteral("secret") << mail << true;
    QTest::newRow("password not given")
        << QStringLiteral("secret")
        << QStringLiteral("QQ邮箱|Alice@Example.com|https://mail.qq.com|工作 用|网络|") << false;
    QTest::newRow("Chinese as typed") << QStringLiteral("邮箱") << mail << true;
    QTest::newRow("Chinese, other character") << QStringLiteral("邮件") << mail << false;
    QTest::newRow("every word, in different fields") << QStringLiteral("alice 工作 qq") << mail << true;
    QTest::newRow("one word missing") << QStringLiteral("alice bob") << mail << false;
    QTest::newRow("word order free") << QStringLiteral("com alice") << mail << true;
    // 箱 ends the title and alice starts the account, but each word must lie whole within a single
    // field.
    QTest::newRow("a word does not span two fields") << QStringLiteral("箱alice") << mail << false;
    QTest::newRow("blank inside a field needs both words") << QStringLiteral("工作 用") << mail << true;
    QTest::newRow("no match") << QStringLiteral("zzz") << mail << false;
    QTest::newRow("empty record, empty filter") << QString() << QString() << true;
    QTest::newRow("empty record") << QStringLiteral("a") << QString() << false;
    QTest::newRow("sharp s as find compares")
        << QStringLiteral("STRASSE") << QStringLiteral("Straße 5") << true;
    // Fields are upper-cased as the words are, so a lone ß becomes SS and contains the word SS.
    QTest::newRow("ASCII word in non-ASCII field") << QStringLiteral("ss") << QStringLiteral("ß") << true;
    QTest::newRow("accented letters by case") << QStringLiteral("émile") << QStringLiteral("ÉMILE") << true;
    QTest::newRow("full-width letters") << QStringLiteral("ａｂ") << QStringLiteral("ＡＢＣ") << true;
    QTest::newRow("ASCII and Chinese in a field")
        << QStringLiteral("record 标题") << QStringLiteral("Record 12 标题") << true;
    QTest::newRow("Cyrillic by case") << QStringLiteral("пароль") << QStringLiteral("ПАРОЛЬ 1") << true;
    // The dotless ı upper-cases to I, which equals the word I.
    QTest::newRow("dotless i") << QStringLiteral("I") << QStringLiteral("ı") << true;
}

void TestRecordFilter::matches() {
    QFETCH(QString, text);
    QFETCH(QString, record);
    QFETCH(bool, passes);
    const QStringList cells = record.split(u'|');
    QCOMPARE(RecordFilter(text).matches(Fields(cells)), passes);
    // The list hands its plain texts over in UTF-8: the same outcome.
    QList<QByteArray> utf8;
    // The UTF-8 copies stay in utf8 until the second matches call returns, since the views in
    // fields point into them.
    for (const QString &cell : cells) utf8 << cell.toUtf8();
    auto at = [&](int i) {
        return i < utf8.size() ? QAnyStringView(QUtf8StringView(utf8[i])) : QAnyStringView();
    };
    const FilterFields fields{at(0), at(1), at(2),
                              at(3), at(4), cells.size() > 5 ? QStringView(cells[5]) : QStringView()};
    QCOMPARE(RecordFilter(text).matches(fields), passes);
}

// Many records at once, as the list filters them: the records in their
// order, and the passwords asked only for the records whose fields lack a word.
void TestRecordFilter::manyRecords() {
    const QStringList records = {"Bank|alice|||银行卡|pw-one", "Mail|bob|mail.qq.com|||secret",
                                 "Straße|carol||Notiz||", "Mail|alice|||网站信息|x"};
    FilterTexts texts;
    std::vector<QStringList> cells;
    // Every record is split before any view is taken, and cells outlives every call below, so the
    // views keep pointing at live strings.
    for (const QString &r : records) cells.push_back(r.split(u'|'));
    for (const QStringList &c : cells) texts.append(Fields(c));
    QCOMPARE(texts.count(), 4);

    // passing yields one char per record, 1 where the record passes. MAIL lies in record 1's url
    // and in record 3's title.
    QCOMPARE(RecordFilter(QStringLiteral("mail")).passing(texts), (std::vector<char>{0, 1, 0, 1}));
    // Record 0 has alice but no mail, and record 1 has mail but bob; only record 3 holds both
    // words.
    QCOMPARE(RecordFilter(QStringLiteral("alice mail")).passing(texts), (std::vector<char>{0, 0, 0, 1}));
    QCOMPARE(RecordFilter(QStringLiteral("STRASSE")).passing(texts), (std::vector<char>{0, 0, 1, 0}));
    // 银行 is found inside record 0's type field, 银行卡.
    QCOMPARE(RecordFilter(QStringLiteral("银行")).passing(texts), (std::vector<char>{1, 0, 0, 0}));
    QCOMPARE(RecordFilter().passing(texts), (std::vector<char>{1, 1, 1, 1}));
    // No records give an empty result.
    QCOMPARE(RecordFilter(QStringLiteral("zzz")).passing(FilterTexts()), std::vector<char>{});

    // Passwords shown: "secret" lies only in record 1's password; "mail
    // secret" needs the password for its second word only.
    QList<int> asked;
    // Logs each index it is asked for and returns that record's password cell. The cells outlive
    // the returned view.
    auto password = [&](int i) {
        asked << i;
        return QStringView(cells[static_cast<std::size_t>(i)][5]);
    };
    QCOMPARE(RecordFilter(QStringLiteral("mail secret")).passing(texts, password),
             (std::vector<char>{0, 1, 0, 0}));
    // SECRET lies in no record's fields, so every record is asked once, in order, even those that
    // also lack MAIL.
    QCOMPARE(asked, (QList<int>{0, 1, 2, 3}));
    asked.clear();
    QCOMPARE(RecordFilter(QStringLiteral("alice")).passing(texts, password), (std::vector<char>{1, 0, 0, 1}));
    // Records 0 and 3 hold ALICE in their account. Records 1 and 2 are asked, and their passwords
    // do not hold it either.
    QCOMPARE(asked, (QList<int>{1, 2}));  // the records that hold it in their fields are not asked
    // Without the passwords, the same words pass nothing in them.
    QCOMPARE(RecordFilter(QStringLiteral("secret")).passing(texts), (std::vector<char>{0, 0, 0, 0}));
}

QTEST_APPLESS_MAIN(TestRecordFilter)
#include "tst_recordfilter.moc"
