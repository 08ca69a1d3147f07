// The text clip offers: the field asked for, the password in clear, in UTF-8,
// held in memory left out of core dumps and locked where the system allows,
// for the whole countdown.

#include "cli/cliptext.h"
#include "memorymaps.h"
#include "store/crypto.h"
#include "store/record.h"

#include <QTest>

using namespace vc;
using namespace vc::cli;
using namespace vc::test;

// Registers ClipField with Qt's meta-type system so it can be a data column read with QFETCH.
Q_DECLARE_METATYPE(vc::cli::ClipField)

class TestClipText : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a field name with the field it must map to and the exact UTF-8 bytes
    // ClipFieldText must give for the record built in fields().
    void fields_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<ClipField>("field");
        QTest::addColumn<QByteArray>("utf8");
        // The password is stored through SubstitutePassword, yet it must come out as the typed
        // text, with CJK, @ and the quote intact.
        QTest::newRow("password, in clear")
            << "password" << ClipField::Password << QByteArray("密码 p@ss\"w");
        QTest::newRow("account") << "account" << ClipField::Account << QByteArray("me@example.com");
        QTest::newRow("title") << "title" << ClipField::Title << QByteArray("银行卡");
        QTest::newRow("url") << "url" << ClipField::Url << QByteArray("https://example.org/");
        // Notes keep their CRLF line break and the euro sign unchanged.
        QTest::newRow("notes, over lines") << "notes" << ClipField::Notes << QByteArray("l1\r\nl2 €");
    }
    void fields() {
        QFETCH(QString, name);
        QFETCH(ClipField, field);
        QFETCH(QByteArray, utf8);
        QCOMPARE(ClipFieldFromName(name), std::optional<ClipField>(field));
        PasswordRecord r = EmptyRecord();
        SetField(r.Title, QStringLiteral("银行卡"));
        SetField(r.Account, QStringLiteral("me@example.com"));
        SetField(r.Password, SubstitutePassword(QStringLiteral("密码 p@ss\"w"), true));
        SetField(r.URL, QStringLiteral("https://example.org/"));
        SetField(r.Notes, QStringLiteral("l1\r\nl2 €"));
        const SecretBytes text = ClipFieldText(r, field);
        // Built from the pointer and the exact length, so a trailing newline or terminator would
        // fail the match.
        QCOMPARE(QByteArray(text.data(), std::ssize(text)), utf8);
        const QList<QByteArray> flags = flagsAt(text.data());
        QVERIFY2(flags.contains("dd"), flags.join(' ').constData());
        // The lock flag is required only where mayLock() is true; the joined flag list is the
        // failure message.
        if (mayLock()) QVERIFY2(flags.contains("lo"), flags.join(' ').constData());
    }

    // An empty record gives empty text for its password. Names match exactly, so type and the
    // capitalised Password are both unknown.
    void emptyAndUnknown() {
        QVERIFY(ClipFieldText(EmptyRecord(), ClipField::Password).empty());
        QCOMPARE(ClipFieldFromName(u"type"), std::nullopt);
        QCOMPARE(ClipFieldFromName(u"Password"), std::nullopt);
    }
};

QTEST_APPLESS_MAIN(TestClipText)
#include "tst_cliptext.moc"
