/*
 * Tests RecordRow, built from a PasswordRecord that RecordOf assembles. Every accessor is checked
 * against FieldView of the record's own fields, both on the row and on a copy of it. Wide pushes a
 * returned view through ToUtf16, so that conversion is checked apart from toString. A second
 * constructor also takes ShownCells, whose texts then stand for the shown password, type and
 * dates. The wipe test notes where each text of a row lay, destroys that row while another lives
 * on, and then checks those bytes.
 */
#include "core/recordrow.h"

#include "platform/codepage.h"
#include "store/crypto.h"

#include <QTest>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

using namespace vc;

namespace {

struct Texts {
    QString title, account, password, url, notes;
};

// Builds a record of type 2 from the texts. The password goes through SubstitutePassword first, so
// rows compare against record.Password rather than the raw text.
PasswordRecord RecordOf(const Texts &t) {
    PasswordRecord r = EmptyRecord();
    SetField(r.Title, t.title);
    SetField(r.Account, t.account);
    SetField(r.Password, SubstitutePassword(t.password, true));
    SetField(r.URL, t.url);
    SetField(r.Notes, t.notes);
    r.Type = 2;
    return r;
}

QString Wide(QAnyStringView text) {
    // One unit per unit of the view, plus one. A UTF-8 view's byte count is never below the UTF-16
    // units it needs; for example 工 is 3 bytes, so 4 units are allocated. The QString takes its
    // length from ToUtf16's return value.
    std::vector<char16_t> units(static_cast<std::size_t>(text.size()) + 1);
    return QString(reinterpret_cast<const QChar *>(units.data()), ToUtf16(text, units.data()));
}

}  // namespace

// A row gives back every text exactly as the record held it, whichever form it
// keeps each in (UTF-8 for mostly ASCII texts, UTF-16 for the others), also
// through a copy and through ToUtf16; the mask is the password's length in
// code page 936 bytes.
class TestRecordRow : public QObject {
    Q_OBJECT

private slots:
    void textsComeBackAsTheyWere_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("ASCII") << QStringLiteral("user@example.com");
        QTest::newRow("Chinese") << QStringLiteral("工商银行网上银行");
        QTest::newRow("mixed, shorter in UTF-8") << QStringLiteral("Record 12345 标题");
        QTest::newRow("mixed, shorter in UTF-16") << QStringLiteral("a工商银行");
        QTest::newRow("accents (as long either way)") << QStringLiteral("café ÀÉÎõü");
        QTest::newRow("odd byte count before UTF-16") << QStringLiteral("abc");
        QTest::newRow("astral") << QStringLiteral("key 😀 here");
        // An unpaired high surrogate has no valid UTF-8 form, yet must still come back unchanged.
        QTest::newRow("lone surrogate") << QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
        QTest::newRow("all three-byte kinds") << QStringLiteral("ࠀ\u3000\uFFFD\uFFEF");
        QTest::newRow("long ASCII") << QString(250, u'x');
    }
    void textsComeBackAsTheyWere() {
        QFETCH(QString, text);
        // The text in each field, beside fields in the other forms.
        const std::vector<Texts> records = {
            {text, QStringLiteral("中文"), QStringLiteral("pw"), QStringLiteral("abc"), text},
            {QStringLiteral("x"), text, text, text, QStringLiteral("工")},
            {text, text, text, text, text},
        };
        for (const Texts &t : records) {
            const PasswordRecord record = RecordOf(t);
            const RecordRow row(7, record);
            // The copy must return the same texts as the original, in whichever form the row keeps
            // each of them.
            const RecordRow copy(row);
            for (const RecordRow *r : {&row, &copy}) {
                QCOMPARE(r->title().toString(), FieldView(record.Title).toString());
                QCOMPARE(r->account().toString(), FieldView(record.Account).toString());
                QCOMPARE(r->storedPassword().toString(), FieldView(record.Password).toString());
                // Without ShownCells, the shown password is the stored one.
                QCOMPARE(r->shownStoredPassword().toString(), FieldView(record.Password).toString());
                QCOMPARE(r->url().toString(), FieldView(record.URL).toString());
                QCOMPARE(r->notes().toString(), FieldView(record.Notes).toString());
                QCOMPARE(Wide(r->title()), FieldView(record.Title).toString());
                QCOMPARE(Wide(r->storedPassword()), FieldView(record.Password).toString());
                QCOMPARE(r->maskLength(), AnsiLength(FieldView(record.Password)));
                QCOMPARE(r->key, 7);
                QCOMPARE(r->type, 2);
            }
        }
    }

    // An imported row keeps what its cells showed as read; texts of more than
    // 64 KB (a pasted novel in a CSV password cell) come back whole too.
    void importedRowsKeepTheirShownTexts_data() {
        QTest::addColumn<QString>("password");
        // 40 characters before the 300 p's, 340 units in all.
        QTest::newRow("short") << QStringLiteral("a longer password than the record holds ") +
                                      QString(300, u'p');
        // 70000 units, past 65535 whether counted in UTF-16 units or UTF-8 bytes.
        QTest::newRow("over 64 KB, ASCII") << QString(70000, u'q');
        // 40000 units of a three-byte character: 120000 bytes in UTF-8, 80000 in UTF-16.
        QTest::newRow("over 64 KB, Chinese") << QString(40000, u'密');
    }
    // A row that goes wipes every text it held, not only the password, also
    // while the block it lay in lives on (another row's texts are in it).
    void textsAreWipedWhenTheRowGoes() {
        const RecordRow stays(1, RecordOf({QStringLiteral("stays"), {}, {}, {}, {}}));
        auto goes = std::make_unique<RecordRow>(
            2, RecordOf({QStringLiteral("标题 title"), QStringLiteral("me@example.com"), QStringLiteral("pw"),
                         QStringLiteral("https://example.org"), QStringLiteral("备注 notes")}));
        // The address and byte size of each text, taken from the views while the row still exists.
        std::vector<std::pair<const char *, qsizetype>> texts;
        for (QAnyStringView t :
             {goes->title(), goes->account(), goes->storedPassword(), goes->url(), goes->notes()})
            texts.emplace_back(static_cast<const char *>(t.data()), t.size_bytes());
        goes.reset();
        for (const auto &[at, bytes] : texts)
            QVERIFY(std::all_of(at, at + bytes, [](char c) { return c == 0; }));
        // The other row's title still reads back intact after its neighbour's texts have been
        // cleared.
        QCOMPARE(stays.title(), u"stays");
    }

    void importedRowsKeepTheirShownTexts() {
        QFETCH(QString, password);
        const Texts t{QStringLiteral("标题"), QStringLiteral("me"), password, QStringLiteral("u"), QString()};
        const PasswordRecord record = RecordOf(t);
        ShownCells shown;
        // The shown password is kept as read. The row is expected to return it through
        // SubstitutePassword, while storedPassword stays the record's own.
        shown.password = password;
        shown.typeName = QStringLiteral("自定义");
        shown.created = QStringLiteral("昨天");
        shown.modified = QStringLiteral("today");
        const RecordRow row(3, record, shown);
        const RecordRow copy(row);
        for (const RecordRow *r : {&row, &copy}) {
            QCOMPARE(r->title().toString(), t.title);
            QCOMPARE(r->storedPassword().toString(), FieldView(record.Password).toString());
            QCOMPARE(r->shownStoredPassword().toString(), SubstitutePassword(password, true));
            // The mask follows the shown password's length, not the stored one's.
            QCOMPARE(r->maskLength(), AnsiLength(password));
            QCOMPARE(r->typeText(), *shown.typeName);
            QCOMPARE(r->createdText(), *shown.created);
            QCOMPARE(r->modifiedText(), *shown.modified);
            // Only the created text was given, so no created time is shown.
            QVERIFY(!r->shownCreatedTime());
        }
    }
};

QTEST_GUILESS_MAIN(TestRecordRow)
#include "tst_recordrow.moc"
