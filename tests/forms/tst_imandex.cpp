// The import and export dialog over the stand-in window and a real key file:
// its set-ups, every message, the rows an import adds and the file an export
// writes.

#include "core/session.h"
#include "core/storemessages.h"
#include "fakehost.h"
#include "files.h"
#include "forms/frm_imandex.h"
#include "guitest.h"
#include "keyfilefixture.h"
#include "platform/codepage.h"
#include "windowfixture.h"

#include <sys/stat.h>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>

using namespace vc;
using namespace vc::test;

namespace {

const QString Header = QStringLiteral("标题,账号,密码,网址,类型,备注,创建时间,修改时间\r\n");
const QString Time1 = QStringLiteral("2013-02-23 09:05:07");
const QString Time2 = QStringLiteral("2014-03-24 10:06:08");

// Three good records (one with a type name the program does not know), a short
// line that is passed over, and an empty line.
const QString ThreeRecords = QStringLiteral(
                                 "一,acc1,密码ab,https://a,银行卡,n1,%1,%2\r\n"
                                 "two,acc2,\"p,w\",u2,电子邮箱,\"line\r\nbreak\",%1,\"\"\r\n"
                                 "short,line\r\n"
                                 "\r\n"
                                 "three,acc3,,u3,E-Mail,n3,bad time,%2\r\n")
                                 .arg(Time1, Time2);

RecordTime TimeOf(const QString &text) {
    RecordTime t;
    TextToFileTime(text, t);
    return t;
}

QStringList RecordTitles(const QString &path) {
    StoreHost host;
    QString key;
    return ReadKeyFile(path, host, key) == StoreCode::Ok ? host.titles()
                                                         : QStringList{QStringLiteral("unreadable")};
}

}  // namespace

class TestImAndEx : public QObject, DialogFixture {
    Q_OBJECT
    QTemporaryDir dir;
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<frm_ImAndEx> dialog;
    QString keyFile;

    QString file(const QString &name) const { return dir.filePath(name); }
    template <typename T>
    T *child(const char *name) const {
        return Control<T>(dialog.get(), QString::fromLatin1(name));
    }
    void start() { child<QPushButton>("cmdStart")->click(); }
    void importFrom(const QString &path, bool dates = false) {
        dialog->optImport_Click();
        child<QCheckBox>("chkOldDate")->setChecked(dates);
        child<QLineEdit>("txtFileName")->setText(path);
        start();
    }
    QString csv(const QString &name, const QString &body) const {
        const QString path = file(name);
        WriteFile(path, ToAnsi(Header + body));
        return path;
    }
    QColor boxBackground() const { return child<QLineEdit>("txtFileName")->palette().color(QPalette::Base); }

private slots:
    void init() {
        setUp();
        static int n = 0;
        keyFile = file(QStringLiteral("k%1.qlt").arg(++n));
        QVERIFY(MakeKeyFile(keyFile, {}));
        g_KeyFilePath = keyFile;
        g_KeyDigest = EmptyPasswordDigest;
        g_KeyFileOpen = true;
        LockKeyFile(true);  // the window's hold, as while a file is open
        host = std::make_unique<FakeHost>();
        dialog = std::make_unique<frm_ImAndEx>(*host, &host->window);
    }
    void cleanup() {
        dialog.reset();
        host.reset();
        tearDown();
    }

    void setUpAndDirections() {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("导入和导出"));
        QVERIFY(!dialog->windowIcon().isNull());
        QVERIFY(dialog->windowIcon().cacheKey() != host->window.windowIcon().cacheKey());
        QVERIFY(!(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(child<QPushButton>("cmdCancel")->text(), QStringLiteral("关闭"));
        QVERIFY(child<QPushButton>("cmdStart")->isDefault());
        QCOMPARE(child<QLineEdit>("txtFileName")->maxLength(), 260);
        QProgressBar *bar = child<QProgressBar>("pbMain");
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), 0);

        // Loaded in the export direction.
        QVERIFY(child<QRadioButton>("optExport")->isChecked());
        QVERIFY(child<QCheckBox>("chkExportSelect")->isEnabled());
        QVERIFY(!child<QCheckBox>("chkOldDate")->isEnabled());
        QVERIFY(!child<QLineEdit>("txtFileName")->isEnabled());
        QVERIFY(!child<QPushButton>("cmdBrowse")->isEnabled());
        QCOMPARE(boxBackground(), QApplication::palette().color(QPalette::Button));
        QVERIFY(!child<QCheckBox>("chkExportSelect")->isChecked());
        QVERIFY(!child<QCheckBox>("chkOldDate")->isChecked());

        // The import direction is the reverse; switching keeps ticks and name.
        child<QCheckBox>("chkExportSelect")->setChecked(true);
        child<QRadioButton>("optImport")->click();
        QVERIFY(!child<QCheckBox>("chkExportSelect")->isEnabled());
        QVERIFY(child<QCheckBox>("chkOldDate")->isEnabled());
        QVERIFY(child<QLineEdit>("txtFileName")->isEnabled());
        QVERIFY(child<QPushButton>("cmdBrowse")->isEnabled());
        QCOMPARE(boxBackground(), QApplication::palette().color(QPalette::Base));
        child<QLineEdit>("txtFileName")->setText(QStringLiteral("name.csv"));
        child<QRadioButton>("optExport")->click();
        QVERIFY(child<QCheckBox>("chkExportSelect")->isChecked());
        QCOMPARE(child<QLineEdit>("txtFileName")->text(), QStringLiteral("name.csv"));

        // The browse button: a path is taken, a cancel leaves the name alone.
        dialog->optImport_Click();
        dialogs->paths << QStringLiteral("/x/y.csv") << QString();
        child<QPushButton>("cmdBrowse")->click();
        QCOMPARE(child<QLineEdit>("txtFileName")->text(), QStringLiteral("/x/y.csv"));
        child<QPushButton>("cmdBrowse")->click();
        QCOMPARE(child<QLineEdit>("txtFileName")->text(), QStringLiteral("/x/y.csv"));
        QCOMPARE(dialogs->requests[0].title, QStringLiteral("导入数据"));
        QCOMPARE(int(dialogs->requests[0].kind), int(FileDialogKind::OpenCsv));
        QCOMPARE(dialogs->requests[0].owner, static_cast<QWidget *>(dialog.get()));
        QVERIFY(messages->messages.isEmpty());
    }

    // Opened for an import the user types the file's name at once; opened for
    // an export, Enter starts it.
    void firstFocusFollowsTheDirection() {
        dialog->optImport_Click();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        QCOMPARE(dialog->focusWidget(), child<QLineEdit>("txtFileName"));
        dialog->close();
        dialog->optExport_Click();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        QCOMPARE(dialog->focusWidget(), child<QPushButton>("cmdStart"));
        dialog->close();
    }

    // Esc closes the dialog as 关闭 and the close box do, wherever the focus is.
    void escClosesIt() {
        dialog->show();
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
        dialog->show();
        QTest::keyClick(child<QLineEdit>("txtFileName"), Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
        dialog->show();
        child<QPushButton>("cmdCancel")->click();
        QVERIFY(!dialog->isVisible());
        dialog->show();
        dialog->close();
        QVERIFY(!dialog->isVisible());
    }

    // The file named is looked at before the import starts: the label says
    // whose export it is, and a peer's file then imports by its rules.
    void namesTheFormatBeforeItStarts() {
        QLabel *label = child<QLabel>("lblFormat");
        QCOMPARE(label->text(), QString());
        const QString bitwarden = file(QStringLiteral("bw.csv"));
        WriteFile(bitwarden,
                  "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,"
                  "login_password,login_totp\r\n"
                  "银行卡,,login,工行,,,,https://b.example,me,pw,\r\n");
        dialog->optImport_Click();
        child<QLineEdit>("txtFileName")->setText(bitwarden);
        QCOMPARE(label->text(), QStringLiteral("识别为：Bitwarden 导出的CSV"));
        child<QLineEdit>("txtFileName")->setText(csv(QStringLiteral("own.csv"), ThreeRecords));
        QCOMPARE(label->text(), QStringLiteral("识别为：青枢宝匣 导出的CSV"));
        child<QLineEdit>("txtFileName")->setText(file(QStringLiteral("missing.csv")));
        QCOMPARE(label->text(), QString());
        importFrom(bitwarden);
        QCOMPARE(messages->texts(), QStringList{QStringLiteral("导入完成。共导入1个记录。")});
        QCOMPARE(RecordTitles(keyFile), QStringList{QStringLiteral("工行")});
        QCOMPARE(host->cellText(0, Column::Type), QStringLiteral("银行卡"));
        dialog->optExport_Click();
        QCOMPARE(label->text(), QString());
    }

    void importThreeRecordsThenAgain() {
        const QString path = csv(QStringLiteral("three.csv"), ThreeRecords);
        importFrom(path, true);
        QCOMPARE(messages->messages.size(), 1);
        // The short line is counted after the count; the empty one is not.
        QCOMPARE(messages->messages[0].text,
                 QStringLiteral("导入完成。共导入3个记录。另有1行不是完整的记录，未导入。"));
        QCOMPARE(messages->messages[0].title, AppTitle);
        QCOMPARE(messages->messages[0].icon, MessageIcon::Information);
        QCOMPARE(child<QProgressBar>("pbMain")->value(), 100);
        QCOMPARE(RecordTitles(keyFile), (QStringList{"一", "two", "three"}));
        QCOMPARE(host->rowCount(), 3);
        QCOMPARE(host->recordNumber(2), 3);
        QVERIFY(host->statusUpdates >= 1);
        QCOMPARE(host->currentRow(), -1);

        // The rows show what was read: the type name as in the file, the time
        // texts as in the file, the password masked by its code page bytes.
        QCOMPARE(host->cellText(0, Column::Password), QStringLiteral("******"));
        QCOMPARE(host->cellText(1, Column::Type), QStringLiteral("电子邮箱"));
        QCOMPARE(host->cellText(1, Column::Notes), QStringLiteral("line\r\nbreak"));
        QCOMPARE(host->cellText(1, Column::Modified), QString());
        QCOMPARE(host->cellText(2, Column::Created), QStringLiteral("bad time"));
        QCOMPARE(host->cellText(2, Column::Modified), Time2);
        QCOMPARE(host->model.index(0, ColumnIndex(Column::Password)).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("长度 6"));
        host->model.setShowPassword(true);
        QCOMPARE(host->cellText(1, Column::Password), QStringLiteral("p,w"));
        QCOMPARE(host->storedPassword(0), SubstitutePassword(QStringLiteral("密码ab"), true));

        // A second run at once; without dates from the file every record gets
        // the time of its import.
        messages->messages.clear();
        importFrom(path, false);
        QCOMPARE(messages->texts(),
                 QStringList{QStringLiteral("导入完成。共导入3个记录。另有1行不是完整的记录，未导入。")});
        QCOMPARE(host->rowCount(), 6);
        QCOMPARE(host->recordNumber(5), 6);
        QCOMPARE(host->cellText(3, Column::Created), host->cellText(3, Column::Modified));
        QVERIFY(host->cellText(3, Column::Created) != Time1);
        QCOMPARE(RecordTitles(keyFile).size(), 6);
    }

    void importRefused_data() {
        QTest::addColumn<QString>("path");  // under the test folder; "csv:" + text for a file with that text
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("keptRows");
        const QString missing = QStringLiteral("指定文件不存在。");
        const QString failed = QStringLiteral("导入失败。请检查数据是否完整或有效。");
        QTest::newRow("empty name") << QString() << missing << AppTitle << 0;
        QTest::newRow("missing") << QStringLiteral("missing.csv") << missing << AppTitle << 0;
        QTest::newRow("folder") << QStringLiteral(".") << missing << AppTitle << 0;
        // The records before the failure stay, in the key file and in the list.
        // The reason, and the records kept before it, on the lines after.
        QTest::newRow("ninth field") << QStringLiteral("csv:a,b,c,d,e,f,g,h\r\n1,2,3,4,5,6,7,8,9\r\n")
                                     << failed + "\r\n第3行的记录多于八个字段。\r\n此前的1个记录已导入。"
                                     << ErrorTitle << 1;
        QTest::newRow("lone quote") << QStringLiteral("csv:a,b,\"")
                                    << failed + "\r\n第2行的记录有一个字段只有一个引号。" << ErrorTitle << 0;
        QTest::newRow("lines of data, no record")
            << QStringLiteral("csv:a,b\r\nc\r\n") << failed + "\r\n文件中的2行都不是完整的记录。"
            << ErrorTitle << 0;
    }
    void importRefused() {
        QFETCH(QString, path);
        QFETCH(QString, message);
        QFETCH(QString, title);
        QFETCH(int, keptRows);
        if (path.startsWith(u"csv:"))
            path = csv(QStringLiteral("refused.csv"), path.mid(4));
        else if (!path.isEmpty())
            path = file(path);
        importFrom(path);
        QCOMPARE(messages->texts(), QStringList{message});
        QCOMPARE(messages->messages[0].title, title);
        QCOMPARE(messages->messages[0].icon, MessageIcon::Warning);
        QCOMPARE(host->rowCount(), keptRows);
        QCOMPARE(RecordTitles(keyFile).size(), keptRows);
    }

    // A key file another program is changing: the store's words, nothing added.
    void busyKeyFile() {
        KeyFileHold other;
        LockKeyFile(false);
        QCOMPARE(other.open(keyFile, File::Shared), StoreCode::Ok);
        importFrom(csv(QStringLiteral("busy.csv"), ThreeRecords));
        QCOMPARE(messages->texts(), QStringList{MsgFileBusy + QStringLiteral("\r\n") + keyFile});
        QCOMPARE(host->rowCount(), 0);
    }

    // The one flush fails: the store takes the records out again, and the list
    // gets no rows.
    void failedFlushAddsNothing() {
        SetWriteCallHook([first = true](const WriteCallInfo &info) mutable {
            if (info.call != WriteCall::Sync || !first) return WriteFault{};
            first = false;
            return WriteFault{EIO, false};
        });
        importFrom(csv(QStringLiteral("flush.csv"), ThreeRecords));
        SetWriteCallHook(nullptr);
        QCOMPARE(messages->messages.size(), 1);
        QCOMPARE(messages->messages[0].title, ErrorTitle);
        QCOMPARE(host->rowCount(), 0);
        QCOMPARE(RecordTitles(keyFile), QStringList());
    }

    // The key file refuses a record part way (no room left): one box with the
    // store's words and how many records went in before, which get their
    // rows; no word of a finished import.
    void importStoppedPartWay() {
        QString body;
        for (int i = 0; i < 3000; ++i) body += QStringLiteral("t%1,a,p,u,E-Mail,n,,\"\"\r\n").arg(i);
        const QString text = csv(QStringLiteral("full.csv"), body);
        // Room for a few of the import's steps, then a full disk.
        SetWriteCallHook([room = 3](const WriteCallInfo &info) mutable {
            if (!info.needsSpace || room-- > 0) return WriteFault{};
            return WriteFault{ENOSPC, false};
        });
        importFrom(text);
        SetWriteCallHook(nullptr);
        const int kept = host->rowCount();
        QVERIFY2(kept > 0 && kept < 3000, qPrintable(messages->texts().join(u'|')));
        QCOMPARE(messages->messages.size(), 1);
        QVERIFY2(messages->texts()[0].contains(MsgImportKeptBefore.arg(kept)),
                 qPrintable(messages->texts()[0]));
        QVERIFY(!messages->texts()[0].contains(QStringLiteral("导入完成")));
        QCOMPARE(RecordTitles(keyFile).size(), kept);
    }

    void exportRows() {
        for (int i = 1; i <= 3; ++i) {
            PasswordRecord r =
                MakeRecord(QStringLiteral("t%1").arg(i), QStringLiteral("密%1").arg(i), RecordType::Website);
            r.Created = r.Modified = TimeOf(Time1);
            SetField(r.Notes, i == 2 ? QStringLiteral("a,\"b\"") : QString());
            host->AddRecordItem(i, r);
        }
        host->model.sortByColumn(Column::Title, Qt::DescendingOrder);  // exported in display order
        const QString out = file(QStringLiteral("out.csv"));

        // The save dialog cancelled: nothing at all.
        dialogs->paths << QString();
        start();
        QVERIFY(messages->messages.isEmpty());
        QVERIFY(!QFileInfo::exists(out));
        QCOMPARE(dialogs->requests[0].title, QStringLiteral("导出数据"));
        QCOMPARE(int(dialogs->requests[0].kind), int(FileDialogKind::SaveCsv));

        // Every row, with the clear passwords though the list masks them.
        dialogs->paths << out;
        start();
        QCOMPARE(messages->texts(), QStringList{QStringLiteral("导出成功。")});
        QCOMPARE(messages->messages[0].icon, MessageIcon::Information);
        const QString rows = QStringLiteral(
                                 "t3,,密3,,网站信息,,%1,%1\r\n"
                                 "t2,,密2,,网站信息,\"a,\"\"b\"\"\",%1,%1\r\n"
                                 "t1,,密1,,网站信息,,%1,%1\r\n")
                                 .arg(Time1);
        QCOMPARE(ReadFile(out), ToAnsi(Header + rows));
        QCOMPARE(child<QProgressBar>("pbMain")->value(), 100);

        // Only the selected rows; with none selected the header alone.
        child<QCheckBox>("chkExportSelect")->setChecked(true);
        dialogs->paths << out;
        start();
        QCOMPARE(ReadFile(out), ToAnsi(Header));
        host->selectOnlyRow(1);
        dialogs->paths << out;
        start();
        QCOMPARE(ReadFile(out), ToAnsi(Header + rows.section(u'\n', 1, 1) + u'\n'));

        // A file that cannot be made: the error box.
        messages->messages.clear();
        dialogs->paths << file(QStringLiteral("no/such/folder/x.csv"));
        start();
        QCOMPARE(messages->messages.size(), 1);
        QCOMPARE(messages->messages[0].title, ErrorTitle);

        // The open key file itself is never written over.
        messages->messages.clear();
        const QByteArray before = ReadFile(keyFile);
        dialogs->paths << keyFile;
        start();
        QCOMPARE(messages->texts(), QStringList{MsgExportOverKeyFile + QStringLiteral("\r\n") + keyFile});
        QCOMPARE(ReadFile(keyFile), before);
    }

    // A folder, a FIFO nobody reads or a device is refused at once with the
    // path; the window never waits on it.
    void exportRefusesWhatIsNoFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("a FIFO nobody reads") << QStringLiteral("fifo") << MsgNotRegularFile;
        QTest::newRow("a device") << QStringLiteral("device") << MsgNotRegularFile;
        QTest::newRow("a folder") << QStringLiteral("folder") << MsgIsFolder;
    }
    void exportRefusesWhatIsNoFile() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        host->AddRecordItem(1,
                            MakeRecord(QStringLiteral("t"), QStringLiteral("secret"), RecordType::Website));
        QString target = file(QStringLiteral("out-%1").arg(kind));
        if (kind == u"folder")
            QVERIFY(QDir().mkpath(target));
        else if (kind == u"fifo")
            QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
        else
            target = QStringLiteral("/dev/null");
        dialogs->paths << target;
        start();
        QCOMPARE(messages->texts(), QStringList{message + QStringLiteral("\r\n") + target});
        QCOMPARE(messages->messages[0].icon, MessageIcon::Warning);
        QCOMPARE(child<QProgressBar>("pbMain")->value(), 0);
    }

    // The file an export writes is its owner's only, also over a file others
    // could read.
    void exportIsPrivate() {
        host->AddRecordItem(1,
                            MakeRecord(QStringLiteral("t"), QStringLiteral("secret"), RecordType::Website));
        const QString out = file(QStringLiteral("shared.csv"));
        QVERIFY(WriteFile(out, "an older backup"));
        QVERIFY(::chmod(QFile::encodeName(out).constData(), 0644) == 0);
        dialogs->paths << out;
        start();
        QCOMPARE(messages->texts(), QStringList{MsgExportDone});
        QCOMPARE(QFileInfo(out).permissions() &
                     ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
                 QFile::Permissions());
        QVERIFY(ReadFile(out).contains(",secret,"));
    }

    // The round trip through the dialog: what is exported comes back, in code
    // page 936 or in UTF-8 with a byte-order mark.
    void exportThenImport_data() {
        QTest::addColumn<bool>("utf8");
        QTest::newRow("code page 936") << false;
        QTest::newRow("UTF-8") << true;
    }
    void exportThenImport() {
        QFETCH(bool, utf8);
        importFrom(csv(QStringLiteral("in.csv"), ThreeRecords), true);
        QStringList before;
        for (int r = 0; r < host->rowCount(); ++r)
            for (int c = 0; c < ColumnCount; ++c) before << host->cellText(r, ColumnAt(c));
        dialog->optExport_Click();
        QVERIFY(child<QCheckBox>("chkUtf8")->isEnabled());
        child<QCheckBox>("chkUtf8")->setChecked(utf8);
        const QString out = file(QStringLiteral("again.csv"));
        dialogs->paths << out;
        start();
        QCOMPARE(ReadFile(out).startsWith("\xEF\xBB\xBF"), utf8);
        host->model.clear();
        importFrom(out, true);
        QCOMPARE(messages->texts().last(), QStringLiteral("导入完成。共导入3个记录。"));
        QStringList after;
        for (int r = 0; r < host->rowCount(); ++r)
            for (int c = 0; c < ColumnCount; ++c) after << host->cellText(r, ColumnAt(c));
        QCOMPARE(after, before);
    }
};

QTEST_MAIN(TestImAndEx)
#include "tst_imandex.moc"
