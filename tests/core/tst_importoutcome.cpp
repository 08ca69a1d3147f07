// What the window says after an import, from the import's results: a table.

#include "core/csv.h"
#include "core/importoutcome.h"
#include "core/storemessages.h"
#include "store/keyfile.h"

#include <QTest>
#include <cerrno>

using namespace vc;
using Kind = ImportNotice::Kind;
// QTest columns and QFETCH need std::vector<ImportNotice> registered as a metatype.
Q_DECLARE_METATYPE(std::vector<vc::ImportNotice>)

class TestImportOutcome : public QObject {
    Q_OBJECT
private slots:
    // result is the count read, or CsvImportFailed when the text broke. flushed is the final write
    // and stoppedBy the store's refusal part way. appended is the number of rows kept, and notices
    // are expected in order.
    void outcomes_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<StoreResult>("flushed");
        QTest::addColumn<StoreResult>("stoppedBy");
        QTest::addColumn<int>("appended");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("tally");
        QTest::addColumn<bool>("addRows");
        QTest::addColumn<std::vector<ImportNotice>>("notices");
        const StoreResult ok;
        auto failed = [](int error) { return ImportNotice::errorBox(MsgImportFailed, error); };
        auto done = [](int n) { return ImportNotice::information(MsgImportDone.arg(n)); };
        // refused adds the kept-before sentence only when kept is positive, so a refusal at once
        // (0 kept) carries an empty extra text.
        auto refused = [](StoreCode rc, int kept = 0) {
            return ImportNotice::writeResultOf(StoreResult(rc, 0),
                                               kept > 0 ? MsgImportKeptBefore.arg(kept) : QString());
        };
        auto keptBefore = [](int n) {
            return ImportNotice::errorBox(
                MsgImportFailed + QStringLiteral("\r\n") + MsgImportKeptBefore.arg(n), kReadError);
        };
        const ImportNotice notFlushed = ImportNotice::fileMessage(MsgNotFlushed);
        const StoreResult flushFailed(StoreCode::Failure, EIO);
        const StoreResult busy(StoreCode::Busy, 0);
        const QString none;
        const QString why = QStringLiteral("第3行的密码含有无法保存的字符「😀」。");
        const QString skipped = QStringLiteral("另有2行不是完整的记录，未导入。");

        QTest::newRow("all imported") << 5 << ok << ok << 5 << none << none << true << std::vector{done(5)};
        QTest::newRow("nothing to import")
            << 0 << ok << ok << 0 << none << none << true << std::vector{done(0)};
        // The box names the flush's error, not the text's.
        QTest::newRow("flush failed: nothing kept")
            << 5 << flushFailed << ok << 0 << none << none << false << std::vector{failed(EIO)};
        // A failed flush outranks a refusal: addRows is false and only the flush's EIO is named.
        QTest::newRow("flush failed after a refusal")
            << 3 << flushFailed << busy << 0 << none << none << false << std::vector{failed(EIO)};
        // NotFlushed still keeps the rows: a file message comes first, then the usual count.
        QTest::newRow("made, not flushed") << 5 << StoreResult(StoreCode::NotFlushed, EIO) << ok << 5 << none
                                           << none << true << std::vector{notFlushed, done(5)};
        QTest::newRow("file refused at once")
            << 0 << ok << busy << 0 << none << none << true << std::vector{refused(StoreCode::Busy)};
        // Stopped part way: why, and how many went in before; no word of a finished import.
        QTest::newRow("file refused part way")
            << 7 << ok << StoreResult(StoreCode::SizeLimit, 0) << 7 << none << skipped << true
            << std::vector{refused(StoreCode::SizeLimit, 7)};
        // The refused notice repeats the 3 rows kept, and the store's ENOSPC travels inside the
        // StoreResult.
        QTest::newRow("write failed part way")
            << 3 << ok << StoreResult(StoreCode::Failure, ENOSPC) << 3 << none << none << true
            << std::vector{refused(StoreCode::Failure, 3)};
        // The text's reading error (kReadError) goes with the words when the text broke.
        QTest::newRow("broken text part way")
            << CsvImportFailed << ok << ok << 4 << none << none << true << std::vector{keptBefore(4)};
        QTest::newRow("broken text at once, with its reason")
            << CsvImportFailed << ok << ok << 0 << why << none << true
            << std::vector{
                   ImportNotice::errorBox(MsgImportFailed + QStringLiteral("\r\n") + why, kReadError)};
        // The tally is joined straight onto the done message without a line break; in "file
        // refused part way" the same tally does not appear.
        QTest::newRow("lines passed over follow the count")
            << 5 << ok << ok << 5 << none << skipped << true
            << std::vector{ImportNotice::information(MsgImportDone.arg(5) + skipped)};
        // A refusal wins over broken text: the notice is the refusal with 2 kept, not the reading
        // error.
        QTest::newRow("refused, then broken text")
            << CsvImportFailed << ok << StoreResult(StoreCode::Changed, 0) << 2 << none << none << true
            << std::vector{refused(StoreCode::Changed, 2)};
    }
    void outcomes() {
        QFETCH(int, result);
        QFETCH(StoreResult, flushed);
        QFETCH(StoreResult, stoppedBy);
        QFETCH(int, appended);
        QFETCH(QString, reason);
        QFETCH(QString, tally);
        QFETCH(bool, addRows);
        QFETCH(std::vector<ImportNotice>, notices);
        // The reading error goes in only for broken text; otherwise it is 0.
        const int readError = result == CsvImportFailed ? kReadError : 0;
        const ImportOutcome outcome =
            DecideImportOutcome(result, readError, flushed, stoppedBy, appended, reason, tally);
        QCOMPARE(outcome.addRows, addRows);
        // Compares the whole ordered list by ImportNotice equality, so an extra, missing or
        // reordered notice fails.
        QVERIFY(outcome.notices == notices);
    }

private:
    // Only needs to be an errno distinct from EIO, so the text's error can be told from the
    // flush's.
    static constexpr int kReadError = EISDIR;
};

QTEST_GUILESS_MAIN(TestImportOutcome)
#include "tst_importoutcome.moc"
