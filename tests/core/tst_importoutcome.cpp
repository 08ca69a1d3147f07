// What the window says after an import, from the import's results: a table.

#include "core/csv.h"
#include "core/importoutcome.h"
#include "core/storemessages.h"
#include "store/keyfile.h"

#include <QTest>
#include <cerrno>

using namespace vc;
using Kind = ImportNotice::Kind;
Q_DECLARE_METATYPE(std::vector<vc::ImportNotice>)

class TestImportOutcome : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<StoreResult>("flushed");
        QTest::addColumn<StoreResult>("stoppedBy");
        QTest::addColumn<int>("appended");
        QTest::addColumn<bool>("addRows");
        QTest::addColumn<std::vector<ImportNotice>>("notices");
        const StoreResult ok;
        auto failed = [](int error) { return ImportNotice::errorBox(MsgImportFailed, error); };
        auto done = [](int n) { return ImportNotice::information(MsgImportDone.arg(n)); };
        auto refused = [](StoreCode rc) { return ImportNotice::writeResultOf(StoreResult(rc, 0)); };
        const ImportNotice notFlushed = ImportNotice::fileMessage(MsgNotFlushed);
        const StoreResult flushFailed(StoreCode::Failure, EIO);
        const StoreResult busy(StoreCode::Busy, 0);

        QTest::newRow("all imported") << 5 << ok << ok << 5 << true << std::vector{done(5)};
        QTest::newRow("nothing to import") << 0 << ok << ok << 0 << true << std::vector{done(0)};
        // The box names the flush's error, not the text's.
        QTest::newRow("flush failed: nothing kept")
            << 5 << flushFailed << ok << 0 << false << std::vector{failed(EIO)};
        QTest::newRow("flush failed after a refusal")
            << 3 << flushFailed << busy << 0 << false << std::vector{failed(EIO)};
        QTest::newRow("made, not flushed") << 5 << StoreResult(StoreCode::NotFlushed, EIO) << ok << 5 << true
                                           << std::vector{notFlushed, done(5)};
        QTest::newRow("file refused at once")
            << 0 << ok << busy << 0 << true << std::vector{refused(StoreCode::Busy)};
        QTest::newRow("file refused part way") << 7 << ok << StoreResult(StoreCode::SizeLimit, 0) << 7 << true
                                               << std::vector{refused(StoreCode::SizeLimit), done(7)};
        // The text's reading error (kReadError) is named when the text broke.
        QTest::newRow("broken text part way")
            << CsvImportFailed << ok << ok << 4 << true << std::vector{failed(kReadError)};
        QTest::newRow("refused, then broken text")
            << CsvImportFailed << ok << StoreResult(StoreCode::Changed, 0) << 2 << true
            << std::vector{refused(StoreCode::Changed), failed(kReadError)};
    }
    void outcomes() {
        QFETCH(int, result);
        QFETCH(StoreResult, flushed);
        QFETCH(StoreResult, stoppedBy);
        QFETCH(int, appended);
        QFETCH(bool, addRows);
        QFETCH(std::vector<ImportNotice>, notices);
        const int readError = result == CsvImportFailed ? kReadError : 0;
        const ImportOutcome outcome = DecideImportOutcome(result, readError, flushed, stoppedBy, appended);
        QCOMPARE(outcome.addRows, addRows);
        QVERIFY(outcome.notices == notices);
    }

private:
    static constexpr int kReadError = EISDIR;
};

QTEST_GUILESS_MAIN(TestImportOutcome)
#include "tst_importoutcome.moc"
