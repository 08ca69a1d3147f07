#include "core/recordfilter.h"

#include <QTest>

using namespace vc;

namespace {

// A record written as "title|account|url|notes|type|password" (missing fields empty).
FilterFields Fields(const QStringList &cells) {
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
    void narrows_data();
    void narrows();
};

void TestRecordFilter::words_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("blanks only") << QStringLiteral("  \t ") << QStringList();
    QTest::newRow("one word upper-cased") << QStringLiteral("Mail") << QStringList{"MAIL"};
    QTest::newRow("blank-separated") << QStringLiteral(" mail  bank\tx ") << QStringList{"MAIL", "BANK", "X"};
    QTest::newRow("ideographic space") << QStringLiteral("邮箱\u3000工作") << QStringList{"邮箱", "工作"};
    QTest::newRow("NUL is a blank") << QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")
                                    << QStringList{"A", "B"};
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
    const QString mail = QStringLiteral("QQ邮箱|Alice@Example.com|https://mail.qq.com|工作 用|网络|Secret9");
    QTest::newRow("empty filter passes all") << QString() << mail << true;
    QTest::newRow("title, case ignored") << QStringLiteral("qq") << mail << true;
    QTest::newRow("account, mixed case") << QStringLiteral("ALICE@example") << mail << true;
    QTest::newRow("url") << QStringLiteral("mail.qq") << mail << true;
    QTest::newRow("notes") << QStringLiteral("工作") << mail << true;
    QTest::newRow("type name") << QStringLiteral("网络") << mail << true;
    QTest::newRow("password when given") << QStringLiteral("secret") << mail << true;
    QTest::newRow("password not given") << QStringLiteral("secret")
                                        << QStringLiteral("QQ邮箱|Alice@Example.com|https://mail.qq.com|工作 用|网络|")
                                        << false;
    QTest::newRow("Chinese as typed") << QStringLiteral("邮箱") << mail << true;
    QTest::newRow("Chinese, other character") << QStringLiteral("邮件") << mail << false;
    QTest::newRow("every word, in different fields") << QStringLiteral("alice 工作 qq") << mail << true;
    QTest::newRow("one word missing") << QStringLiteral("alice bob") << mail << false;
    QTest::newRow("word order free") << QStringLiteral("com alice") << mail << true;
    QTest::newRow("a word does not span two fields") << QStringLiteral("箱alice") << mail << false;
    QTest::newRow("blank inside a field needs both words") << QStringLiteral("工作 用") << mail << true;
    QTest::newRow("no match") << QStringLiteral("zzz") << mail << false;
    QTest::newRow("empty record, empty filter") << QString() << QString() << true;
    QTest::newRow("empty record") << QStringLiteral("a") << QString() << false;
    QTest::newRow("sharp s as find compares") << QStringLiteral("STRASSE") << QStringLiteral("Straße 5") << true;
    QTest::newRow("ASCII word in non-ASCII field") << QStringLiteral("ss") << QStringLiteral("ß") << true;
    QTest::newRow("accented letters by case") << QStringLiteral("émile") << QStringLiteral("ÉMILE") << true;
    QTest::newRow("full-width letters") << QStringLiteral("ａｂ") << QStringLiteral("ＡＢＣ") << true;
}

void TestRecordFilter::matches() {
    QFETCH(QString, text);
    QFETCH(QString, record);
    QFETCH(bool, passes);
    const QStringList cells = record.split(u'|');
    QCOMPARE(RecordFilter(text).matches(Fields(cells)), passes);
}

void TestRecordFilter::narrows_data() {
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QString>("now");
    QTest::addColumn<bool>("narrows");
    QTest::newRow("from nothing") << QString() << QStringLiteral("a") << true;
    QTest::newRow("a letter more") << QStringLiteral("ba") << QStringLiteral("ban") << true;
    QTest::newRow("a letter in front") << QStringLiteral("an") << QStringLiteral("ban") << true;
    QTest::newRow("a word more") << QStringLiteral("bank") << QStringLiteral("bank mail") << true;
    QTest::newRow("case only") << QStringLiteral("Bank") << QStringLiteral("bANK") << true;
    QTest::newRow("a letter less") << QStringLiteral("bank") << QStringLiteral("ban") << false;
    QTest::newRow("a word less") << QStringLiteral("bank mail") << QStringLiteral("bank") << false;
    QTest::newRow("to nothing") << QStringLiteral("a") << QString() << false;
    QTest::newRow("a word split") << QStringLiteral("ab") << QStringLiteral("a b") << false;
}

void TestRecordFilter::narrows() {
    QFETCH(QString, earlier);
    QFETCH(QString, now);
    QFETCH(bool, narrows);
    QCOMPARE(RecordFilter(now).narrows(RecordFilter(earlier)), narrows);
}

QTEST_APPLESS_MAIN(TestRecordFilter)
#include "tst_recordfilter.moc"
