// What the window says after an import, from the import's results: a table.

#include "core/csv.h"
#include "core/importoutcome.h"
#include "core/storemessages.h"
#include "store/keyfile.h"

#include <QTest>

using namespace vc;
using Kind = ImportNotice::Kind;
Q_DECLARE_METATYPE(std::vector<vc::ImportNotice>)

class TestImportOutcome : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("flushed");
        QTest::addColumn<int>("stoppedBy");
        QTest::addColumn<int>("appended");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("tally");
        QTest::addColumn<bool>("addRows");
        QTest::addColumn<std::vector<ImportNotice>>("notices");
        const ImportNotice failed{Kind::ErrorBox, MsgImportFailed};
        auto done = [](int n) { return ImportNotice{Kind::Information, MsgImportDone.arg(n)}; };
        auto refused = [](int rc) { return ImportNotice{Kind::WriteResult, QString(), rc}; };
        auto keptBefore = [](int n) {
            return ImportNotice{Kind::ErrorBox,
                                MsgImportFailed + QStringLiteral("\r\n") + MsgImportKeptBefore.arg(n)};
        };
        const QString none;
        const QString why = QStringLiteral("第3行的密码含有无法保存的字符「😀」。");
        const QString skipped = QStringLiteral("另有2行不是完整的记录，未导入。");
        const ImportNotice notFlushed{Kind::FileMessage, MsgNotFlushed};

        QTest::newRow("all imported")
            << 5 << StoreOk << StoreOk << 5 << none << none << true << std::vector{done(5)};
        QTest::newRow("nothing to import")
            << 0 << StoreOk << StoreOk << 0 << none << none << true << std::vector{done(0)};
        QTest::newRow("flush failed: nothing kept")
            << 5 << StoreFailure << StoreOk << 0 << none << none << false << std::vector{failed};
        QTest::newRow("flush failed after a refusal")
            << 3 << StoreFailure << StoreBusy << 0 << none << none << false << std::vector{failed};
        QTest::newRow("made, not flushed") << 5 << int(StoreNotFlushed) << StoreOk << 5 << none << none
                                           << true << std::vector{notFlushed, done(5)};
        QTest::newRow("file refused at once")
            << 0 << StoreOk << StoreBusy << 0 << none << none << true << std::vector{refused(StoreBusy)};
        QTest::newRow("file refused part way") << 7 << StoreOk << StoreSizeLimit << 7 << none << none << true
                                               << std::vector{refused(StoreSizeLimit), done(7)};
        QTest::newRow("broken text part way") << CsvImportFailed << StoreOk << StoreOk << 4 << none << none
                                              << true << std::vector{keptBefore(4)};
        QTest::newRow("broken text at once, with its reason")
            << CsvImportFailed << StoreOk << StoreOk << 0 << why << none << true
            << std::vector{ImportNotice{Kind::ErrorBox, MsgImportFailed + QStringLiteral("\r\n") + why}};
        QTest::newRow("lines passed over follow the count")
            << 5 << StoreOk << StoreOk << 5 << none << skipped << true
            << std::vector{ImportNotice{Kind::Information, MsgImportDone.arg(5) + skipped}};
        QTest::newRow("refused, then broken text")
            << CsvImportFailed << StoreOk << StoreChanged << 2 << none << none << true
            << std::vector{refused(StoreChanged), keptBefore(2)};
    }
    void outcomes() {
        QFETCH(int, result);
        QFETCH(int, flushed);
        QFETCH(int, stoppedBy);
        QFETCH(int, appended);
        QFETCH(QString, reason);
        QFETCH(QString, tally);
        QFETCH(bool, addRows);
        QFETCH(std::vector<ImportNotice>, notices);
        const ImportOutcome outcome =
            DecideImportOutcome(result, flushed, stoppedBy, appended, reason, tally);
        QCOMPARE(outcome.addRows, addRows);
        QVERIFY(outcome.notices == notices);
    }
};

QTEST_GUILESS_MAIN(TestImportOutcome)
#include "tst_importoutcome.moc"
