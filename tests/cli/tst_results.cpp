// What each result of the store becomes: the tool's exit status, and the words
// the window and the tool show for it when opening a file and when writing one.
// Every code has a row, so that a new code cannot go without its words.

#include "cli/report.h"
#include "core/storemessages.h"

#include <QTest>
#include <cerrno>

using namespace vc;

class TestResults : public QObject {
    Q_OBJECT
private slots:
    void table_data() {
        QTest::addColumn<StoreResult>("result");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("openMessage");  // empty: the caller's words, or nothing
        QTest::addColumn<QString>("writeMessage");
        QTest::addColumn<bool>("made");
        const QString none;
        auto row = [](const char *name, StoreResult rc, int exit, const QString &open, const QString &write,
                      bool made = false) { QTest::newRow(name) << rc << exit << open << write << made; };
        row("Ok", StoreResult(), 0, none, none, true);
        row("NotAKeyFile", StoreResult(StoreCode::NotAKeyFile, 0), 1,
            QStringLiteral("不是一个有效的钥匙文件。"), QStringLiteral("不是一个有效的钥匙文件。"));
        row("Damaged", StoreResult(StoreCode::Damaged, 0), 2, QStringLiteral("该文件已经损坏。"),
            QStringLiteral("该文件已经损坏。"));
        row("WrongPassword", StoreResult(StoreCode::WrongPassword, 0), 3,
            QStringLiteral("无法打开文件: 密码错误。"), QStringLiteral("无法打开文件: 密码错误。"));
        row("Cancelled", StoreResult(StoreCode::Cancelled, 0), 4, none, none);
        // A missing file: each operation names itself.
        row("NotFound", StoreResult(StoreCode::NotFound, ENOENT), 5, QStringLiteral("系统找不到指定文件。"),
            none);
        row("Busy", StoreResult(StoreCode::Busy, 0), cli::ExitBusy, MsgFileBusy, MsgFileBusy);
        row("Changed", StoreResult(StoreCode::Changed, 0), cli::ExitChanged, none, MsgFileChanged);
        row("SizeLimit", StoreResult(StoreCode::SizeLimit, 0), cli::ExitTooLarge, none, MsgSizeLimit);
        // Which words, by the error the copy failed with.
        row("NoSafeCopy, no room", StoreResult(StoreCode::NoSafeCopy, ENOSPC), cli::ExitFailure, none,
            MsgNoRoomForCopy);
        row("NoSafeCopy, over quota", StoreResult(StoreCode::NoSafeCopy, EDQUOT), cli::ExitFailure, none,
            MsgNoRoomForCopy);
        row("NoSafeCopy, folder not writable", StoreResult(StoreCode::NoSafeCopy, EACCES), cli::ExitFailure,
            none, MsgFolderNotWritable);
        row("NotFlushed", StoreResult(StoreCode::NotFlushed, EIO), cli::ExitNotFlushed, none, MsgNotFlushed,
            true);
        row("CutOffTail", StoreResult(StoreCode::CutOffTail, 0), 2, none, MsgCutOffTailRefused);
        row("TooLarge", StoreResult(StoreCode::TooLarge, 0), cli::ExitTooLarge,
            QStringLiteral("文件超出最大长度2GB。"), QStringLiteral("文件超出最大长度2GB。"));
        // A general failure goes to the error box, with the system's words.
        row("Failure", StoreResult(StoreCode::Failure, EIO), cli::ExitFailure, none, none);
    }
    void table() {
        QFETCH(StoreResult, result);
        QFETCH(int, exitCode);
        QFETCH(QString, openMessage);
        QFETCH(QString, writeMessage);
        QFETCH(bool, made);
        QCOMPARE(cli::ExitCodeFor(result.code()), exitCode);
        QCOMPARE(OpenResultMessage(result), openMessage);
        QCOMPARE(WriteResultMessage(result), writeMessage);
        QCOMPARE(result.made(), made);
    }

    // A result made from a code takes the error the failing call left; success none.
    void carriesTheSystemError() {
        SetLastSystemError(ENOSPC);
        const StoreResult failed = StoreCode::NoSafeCopy;
        const StoreResult ok = StoreCode::Ok;
        SetLastSystemError(EACCES);  // what runs afterwards does not change it
        QCOMPARE(failed.systemError(), ENOSPC);
        QCOMPARE(WriteResultMessage(failed), MsgNoRoomForCopy);
        QCOMPARE(ok.systemError(), 0);
        ClearLastSystemError();
    }
};

QTEST_GUILESS_MAIN(TestResults)
#include "tst_results.moc"
