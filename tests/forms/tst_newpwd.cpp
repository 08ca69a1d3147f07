// The record editor over the dialog tests' stand-in window and a real key file.

#include "core/session.h"
#include "core/settings.h"
#include "fakehost.h"
#include "forms/frm_newpwd.h"
#include "guitest.h"
#include "keyfilefixture.h"
#include "kit/passwordbox.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

using namespace vc;
using namespace vc::test;

namespace {

// A run of n copies of one CJK character; the row names below count each such character as two
// bytes, so cjk(128) is 256 bytes and "a" + cjk(127) is 255.
QString cjk(int n) { return QString(n, u'汉'); }

// The records of a key file as the store reads them.
std::vector<std::pair<int, PasswordRecord>> records(const QString &path) {
    // Reads the file afresh into a scratch store host; any result but Ok gives an empty list, so
    // an empty result also stands for a file that could not be read.
    StoreHost read;
    QString key;
    if (ReadKeyFile(path, read, key) != StoreCode::Ok) return {};
    return read.records;
}

}  // namespace

class TestNewPwd : public QObject, DialogFixture {
    Q_OBJECT
    PrivateFolders folders;
    // Rebuilt in init and dropped in cleanup, so rows, selection and status counts never carry
    // from one test function to the next.
    std::unique_ptr<FakeHost> host;
    QString path;
    // Counts files over the whole run, so each open names a new file (editor1.qlt, editor2.qlt, …)
    // and no test reads another's records.
    int files = 0;

    // A key file of records with these titles, open in the stand-in list.
    void open(const QList<FixtureRecord> &fixture) {
        path = folders.path(QStringLiteral("editor%1.qlt").arg(++files));
        QVERIFY(MakeKeyFile(path, fixture));
        g_KeyFilePath = path;
        // The session digest is set to the empty password's, and RewriteRecord below is passed
        // this same digest when a test edits the file directly.
        g_KeyDigest = EmptyPasswordDigest;
        for (const auto &[n, r] : records(path)) host->AddRecordItem(n, r);
    }
    std::unique_ptr<frm_NewPwd> editor(bool edit) {
        // Edit mode loads the selected row, so tests that pass true select a row first.
        auto d = std::make_unique<frm_NewPwd>(*host, host->hostWindow(),
                                              edit ? frm_NewPwd::Mode::Edit : frm_NewPwd::Mode::Add);
        // Shown at once, so visibility, focus and default-button checks see a live dialog.
        d->show();
        return d;
    }
    template <typename T>
    static T *child(QDialog &d, const char *name) {
        return Control<T>(&d, QString::fromLatin1(name));
    }
    // The control the editor gave the focus to (the title's box counts as the title).
    static QString focused(QDialog &d) {
        // An editable combo box gives the focus to its inner line edit, whose parent is cmbName;
        // that parent's name is reported instead, and an empty string when nothing in the dialog
        // has the focus.
        QWidget *w = d.focusWidget();
        if (w && w->parentWidget() && w->parentWidget()->objectName() == QLatin1String("cmbName"))
            w = w->parentWidget();
        return w ? w->objectName() : QString();
    }
    static void type(QDialog &d, const QString &title, const QString &account, const QString &password,
                     const QString &url, const QString &notes) {
        // Each setter replaces the whole content, so an empty argument clears that box.
        child<QComboBox>(d, "cmbName")->setEditText(title);
        child<QLineEdit>(d, "txtAccount")->setText(account);
        child<QLineEdit>(d, "txtPwd")->setText(password);
        child<QLineEdit>(d, "txtURL")->setText(url);
        child<QPlainTextEdit>(d, "txtText")->setPlainText(notes);
    }

private slots:
    void init() {
        setUp();
        host = std::make_unique<FakeHost>();
        // Shown so that dialogs built over it can become active and take key presses.
        host->window.show();
    }
    void cleanup() {
        // The host is released before the fixture's tearDown, so each test function and data row
        // starts from a new host.
        host.reset();
        tearDown();
    }

    void checksInOrder_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("message");  // empty: saved
        // The control expected to hold the focus after a failed check; unused when the row saves.
        QTest::addColumn<QString>("focus");
        const QString none;
        // With every box empty the editor refuses to save and puts the focus on the title.
        QTest::newRow("all empty") << none << none << none << none << none << "至少输入一项信息。"
                                   << "cmbName";
        // One filled box is enough to save: the web address alone passes.
        QTest::newRow("only a web address") << none << none << none << "example.com" << none << none << none;
        // 1 + 127 × 2 = 255 bytes, the longest title that saves; 128 CJK characters make 256 and
        // bring the title warning.
        QTest::newRow("title 255 bytes") << "a" + cjk(127) << none << none << none << none << none << none;
        QTest::newRow("title 256 bytes")
            << cjk(128) << none << none << none << none << "标题不能超过255个字符。"
            << "cmbName";
        QTest::newRow("account 256 bytes")
            << "t" << cjk(128) << none << none << none << "账号不能超过255个字符。"
            << "txtAccount";
        // 255 ASCII characters are 255 bytes, so the limit counts bytes, not characters: 128 CJK
        // characters (256 bytes) fail the same check.
        QTest::newRow("password 255 ascii")
            << none << none << QString(255, u'p') << none << none << none << none;
        QTest::newRow("password 256 bytes")
            << "t" << none << cjk(128) << none << none << "密码不能超过255个字符。"
            << "txtPwd";
        QTest::newRow("web address 256 bytes")
            << "t" << none << none << cjk(128) << none << "网址不能超过255个字符。"
            << "txtURL";
        // 1 + 511 × 2 = 1023 bytes, the most the notes take.
        QTest::newRow("notes 1023 bytes") << none << none << none << none << "a" + cjk(511) << none << none;
        QTest::newRow("notes 1024 bytes")
            << "t" << none << none << none << cjk(512) << "备注不能超过1023个字符。"
            << "txtText";
        // 511 × 2 + 2 for the line break = 1024 bytes, one over, though the text is only 512
        // characters.
        QTest::newRow("line breaks count two bytes") << "t" << none << none << none << cjk(511) + "\n"
                                                     << "备注不能超过1023个字符。"
                                                     << "txtText";
        // Title, account and password are all too long, yet only the title's warning shows: the
        // title is checked first and the checks stop at the first failure.
        QTest::newRow("the first failing check wins")
            << cjk(128) << cjk(128) << cjk(128) << none << none << "标题不能超过255个字符。"
            << "cmbName";
    }
    void checksInOrder() {
        QFETCH(QString, title);
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, url);
        QFETCH(QString, notes);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        open({});
        auto d = editor(false);
        type(*d, title, account, password, url, notes);
        // The focus is put on the web address first, so each failure row shows that the editor
        // moved it to the failing box.
        Control<QWidget>(d.get(), "txtURL")->setFocus();
        child<QPushButton>(*d, "cmdOk")->click();
        // An empty message means the row must save: one record on disk and one row in the list.
        if (message.isEmpty()) {
            QVERIFY(messages->messages.isEmpty());
            QCOMPARE(d->result(), int(QDialog::Accepted));
            QCOMPARE(records(path).size(), std::size_t(1));
            QCOMPARE(host->rowCount(), 1);
            return;
        }
        // Exactly one warning, titled with the program's name and carrying the warning icon.
        QCOMPARE(messages->texts(), QStringList({message}));
        QCOMPARE(messages->messages[0].title, QStringLiteral("Vellumcask"));
        QCOMPARE(messages->messages[0].icon, MessageIcon::Warning);
        QCOMPARE(focused(*d), focus);
        QVERIFY(d->isVisible());  // stays open with everything typed
        QCOMPARE(child<QLineEdit>(*d, "txtAccount")->text(), account);
        // Nothing reaches the file or the list when a check fails.
        QVERIFY(records(path).empty());
        QCOMPARE(host->rowCount(), 0);
    }

    void boxesTakeNoMore() {
        open({});
        auto d = editor(false);
        auto *notes = child<QPlainTextEdit>(*d, "txtText");
        // The notes box cuts input at 1023 places: 1024 characters typed leave 1023.
        notes->insertPlainText(QString(1024, u'n'));
        QCOMPARE(notes->toPlainText().size(), 1023);
        notes->setPlainText(QString());
        notes->insertPlainText(QString(1020, u'n'));
        notes->insertPlainText(QStringLiteral("\nab"));  // the line break takes two places
        // 1020 + 2 for the break + 1 for "a" fill the 1023 places, so "b" is dropped.
        QCOMPARE(notes->toPlainText(), QString(1020, u'n') + "\na");
        for (const char *name : {"txtAccount", "txtPwd", "txtURL"})
            QCOMPARE(child<QLineEdit>(*d, name)->maxLength(), 255);
    }

    void typeRelabelling() {
        open({});
        auto d = editor(false);
        auto *types = child<QComboBox>(*d, "cmbType");
        auto *title = child<QComboBox>(*d, "cmbName");
        QStringList captions;
        for (int i = 0; i < types->count(); ++i) captions << types->itemText(i);
        // The type captions in cmbType's index order; index 3 is the QQ type and index 4 the bank
        // card type used by the tests below.
        QCOMPARE(captions, QStringList({"文件文档", "网站信息", "电子邮箱", "QQ号码", "银行卡", "通用密码"}));
        QCOMPARE(child<QLabel>(*d, "lblName")->text(), QStringLiteral("文件:"));  // PasswordType 0

        title->setEditText(QStringLiteral("typed"));
        // Choosing the bank type replaces the typed title with the first of its 16 banks and
        // relabels the title and account labels.
        types->setCurrentIndex(4);
        QCOMPARE(title->currentText(), QStringLiteral("中国工商银行"));
        QCOMPARE(title->count(), 16);
        QCOMPARE(title->itemText(15), QStringLiteral("渤海银行"));
        QCOMPARE(child<QLabel>(*d, "lblName")->text(), QStringLiteral("银行:"));
        QCOMPARE(child<QLabel>(*d, "lblAccount")->text(), QStringLiteral("卡号:"));
        // The change of type leaves the focus on the title.
        QCOMPARE(focused(*d), QStringLiteral("cmbName"));

        // A type without a list empties both the title's list and its text.
        types->setCurrentIndex(1);
        QVERIFY(title->currentText().isEmpty());
        QCOMPARE(title->count(), 0);
        QCOMPARE(child<QLabel>(*d, "lblName")->text(), QStringLiteral("标题:"));
        QCOMPARE(child<QLabel>(*d, "lblAccount")->text(), QStringLiteral("账号:"));
    }

    void passwordLengthAndPastedLines() {
        open({});
        auto d = editor(false);
        auto *length = child<QLabel>(*d, "lblLength");
        // The length label is drawn in green (0, 128, 0).
        QCOMPARE(length->palette().color(QPalette::WindowText), QColor(0, 128, 0));
        auto *password = child<QLineEdit>(*d, "txtPwd");
        QVERIFY(qobject_cast<PasswordBox *>(password));
        // The label shows the byte length: two CJK characters count 4; an empty box shows nothing,
        // not 0.
        password->setText(QStringLiteral("密码"));
        QCOMPARE(length->text(), QStringLiteral("4"));
        password->clear();
        QVERIFY(length->text().isEmpty());

        auto *account = child<QLineEdit>(*d, "txtAccount");
        account->setText(QStringLiteral("xy"));
        account->setCursorPosition(1);
        // Line breaks in inserted text are dropped: "a\r\nb" inserted after the "x" of "xy" gives
        // "xaby", with the cursor after "ab" at 3.
        account->insert(QStringLiteral("a\r\nb"));  // as a paste
        QCOMPARE(account->text(), QStringLiteral("xaby"));
        QCOMPARE(account->cursorPosition(), 3);

        auto *show = child<QCheckBox>(*d, "chkShowPwd");
        QVERIFY(!show->isChecked());
        // The show tick switches the password box between plain and masked text, and back.
        show->click();
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        show->click();
        QCOMPARE(password->echoMode(), QLineEdit::Password);
    }

    void enterAndEscape_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");  // -1: still open
        // Enter accepts from the account, title and type boxes alike, as Return or the keypad's
        // Enter.
        QTest::newRow("enter in the account")
            << "txtAccount" << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::newRow("enter in the title") << "cmbName" << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::newRow("enter in the type") << "cmbType" << int(Qt::Key_Enter) << int(QDialog::Accepted);
        // In the notes Enter adds a line break and the dialog stays open; Escape still closes from
        // there.
        QTest::newRow("enter in the notes") << "txtText" << int(Qt::Key_Return) << -1;
        QTest::newRow("escape in the title") << "cmbName" << int(Qt::Key_Escape) << int(QDialog::Rejected);
        QTest::newRow("escape in the notes") << "txtText" << int(Qt::Key_Escape) << int(QDialog::Rejected);
    }
    void enterAndEscape() {
        QFETCH(QString, box);
        QFETCH(int, key);
        QFETCH(int, result);
        open({});
        auto d = editor(false);
        QVERIFY(QTest::qWaitForWindowActive(d.get()));
        // A title is typed so that accepting passes the checks and adds a row.
        type(*d, QStringLiteral("t"), {}, {}, {}, QStringLiteral("note"));
        QWidget *target = Control<QWidget>(d.get(), box);
        target->setFocus();
        // OK is the default button except while the notes box has the focus, which is why Enter
        // there only breaks the line.
        QCOMPARE(child<QPushButton>(*d, "cmdOk")->isDefault(), box != QLatin1String("txtText"));
        QWidget *receiver =
            box == QLatin1String("cmbName") ? child<QComboBox>(*d, "cmbName")->lineEdit() : target;
        QTest::keyClick(receiver, Qt::Key(key));
        if (result < 0) {
            QVERIFY(d->isVisible());
            // The note typed as "note" has gained exactly one line break.
            QCOMPARE(child<QPlainTextEdit>(*d, "txtText")->toPlainText().count(u'\n'), 1);
            return;
        }
        QVERIFY(!d->isVisible());
        QCOMPARE(d->result(), result);
        // An accepted dialog adds one row; Escape adds none.
        QCOMPARE(host->rowCount(), result == QDialog::Accepted ? 1 : 0);
    }

    void nextAddsAndStays() {
        open(Titled({"a", "b"}));
        // Row 1 is selected so that the test can check Next clears the selection.
        host->selectOnlyRow(1);
        auto d = editor(false);
        // Next is shown when adding; the edit test below finds it hidden.
        QVERIFY(child<QPushButton>(*d, "cmdNext")->isVisible());
        QCOMPARE(d->windowTitle(), QStringLiteral("添加密码"));
        child<QComboBox>(*d, "cmbType")->setCurrentIndex(4);
        type(*d, QStringLiteral("招商银行"), QStringLiteral("6225"), QStringLiteral("密码1"), {}, {});
        child<QCheckBox>(*d, "chkShowPwd")->click();
        // Next saves like OK but keeps the editor open for another record.
        child<QPushButton>(*d, "cmdNext")->click();

        QVERIFY(messages->messages.isEmpty());
        QVERIFY(d->isVisible());
        // Two rows from the file plus the new one, numbered 3; afterwards no row is current or
        // selected.
        QCOMPARE(host->rowCount(), 3);
        QCOMPARE(host->cellText(2, Column::Title), QStringLiteral("招商银行"));
        QCOMPARE(host->recordNumber(2), 3);
        QCOMPARE(host->currentRow(), -1);
        QVERIFY(!host->isRowSelected(1));
        // One status refresh, and the chosen type kept in the settings for the next editor.
        QCOMPARE(host->statusUpdates, 1);
        QCOMPARE(AppSettings.PasswordType, TypeCode(RecordType::BankCard));
        const auto saved = records(path);
        QCOMPARE(saved.size(), std::size_t(3));
        const PasswordRecord &r = saved[2].second;
        // The password reads back as typed once passed through GetField and SubstitutePassword;
        // the created and modified times are equal and set.
        QCOMPARE(SubstitutePassword(GetField(r.Password), false), QStringLiteral("密码1"));
        QCOMPARE(r.Type, TypeCode(RecordType::BankCard));
        QCOMPARE(r.Created, r.Modified);
        QVERIFY(!r.Created.isZero());

        // The type, its bank list and the tick stay; the texts are gone.
        QCOMPARE(child<QComboBox>(*d, "cmbType")->currentIndex(), 4);
        QCOMPARE(child<QComboBox>(*d, "cmbName")->count(), 16);
        QVERIFY(child<QComboBox>(*d, "cmbName")->currentText().isEmpty());
        for (const char *name : {"txtAccount", "txtPwd", "txtURL"})
            QVERIFY(child<QLineEdit>(*d, name)->text().isEmpty());
        QVERIFY(child<QLabel>(*d, "lblLength")->text().isEmpty());
        QVERIFY(child<QCheckBox>(*d, "chkShowPwd")->isChecked());
        QCOMPARE(focused(*d), QStringLiteral("cmbName"));
        d->reject();

        auto next = editor(false);  // the type last used comes first
        QCOMPARE(child<QComboBox>(*next, "cmbType")->currentIndex(), 4);
        // It also opens with that type's first bank as the title.
        QCOMPARE(child<QComboBox>(*next, "cmbName")->currentText(), QStringLiteral("中国工商银行"));
    }

    void editKeepsTheCreationTime() {
        // Record 2 is a QQ record whose notes hold a CRLF line break.
        open({{"first", "", "", "", "", RecordType::Other},
              {"second", "acc", "old-pw", "x.example", "line 1\r\nline 2", RecordType::QQ},
              {"third", "", "", "", "", RecordType::Other}});
        // Record 2 was made long ago.
        PasswordRecord second = records(path)[1].second;
        // Both times are set back to a fixed time and written to the file and to row 1 of the
        // list, so the edit must keep Created and move only Modified.
        TextToFileTime(QStringLiteral("2001-02-03 04:05:06"), second.Created);
        TextToFileTime(QStringLiteral("2001-02-03 04:05:06"), second.Modified);
        QCOMPARE(RewriteRecord(path, g_KeyDigest, 2, second), StoreCode::Ok);
        host->FillRecordItem(1, second);
        // Sorting by title descending still leaves "second" at row 1, while records(path)[1] keeps
        // its place in the file.
        host->model.sortByColumn(Column::Title, Qt::DescendingOrder);  // third, second, first
        host->selectOnlyRow(1);

        auto d = editor(true);
        QCOMPARE(d->windowTitle(), QStringLiteral("编辑密码"));
        QVERIFY(!child<QPushButton>(*d, "cmdNext")->isVisible());
        // Index 3 is the QQ type.
        QCOMPARE(child<QComboBox>(*d, "cmbType")->currentIndex(), 3);
        QCOMPARE(child<QComboBox>(*d, "cmbName")->currentText(), QStringLiteral("second"));
        QCOMPARE(child<QLineEdit>(*d, "txtPwd")->text(), QStringLiteral("old-pw"));
        QCOMPARE(child<QLabel>(*d, "lblLength")->text(), QStringLiteral("6"));
        // The notes show CRLF as a single \n and are saved back with CRLF.
        QCOMPARE(child<QPlainTextEdit>(*d, "txtText")->toPlainText(), QStringLiteral("line 1\nline 2"));
        child<QLineEdit>(*d, "txtAccount")->setText(QStringLiteral("new account"));
        // Taken just before the click, as the lower bound the new Modified time must reach.
        const RecordTime before = GetNowFileTime();
        child<QPushButton>(*d, "cmdOk")->click();

        QVERIFY(messages->messages.isEmpty());
        QCOMPARE(d->result(), int(QDialog::Accepted));
        const PasswordRecord saved = records(path)[1].second;
        QCOMPARE(GetField(saved.Account), QStringLiteral("new account"));
        QCOMPARE(GetField(saved.Notes), QStringLiteral("line 1\r\nline 2"));
        QCOMPARE(FileTimeToText(saved.Created), QStringLiteral("2001-02-03 04:05:06"));
        QVERIFY(saved.Modified.value() >= before.value());
        QCOMPARE(host->cellText(1, Column::Title), QStringLiteral("second"));  // the row keeps its place
        QCOMPARE(host->cellText(1, Column::Account), QStringLiteral("new account"));
        QCOMPARE(host->cellText(1, Column::Created), QStringLiteral("2001-02-03 04:05:06"));
        QCOMPARE(host->cellText(1, Column::Modified), FileTimeToText(saved.Modified));
        // The edited row stays selected and the status is refreshed once.
        QVERIFY(host->isRowSelected(1));
        QCOMPARE(host->statusUpdates, 1);
    }

    void editWithoutACreationTimeLeavesNone() {
        open(Titled({"a"}));
        PasswordRecord r = records(path)[0].second;
        // A record with a zero creation time keeps it zero when edited and saved.
        r.Created = RecordTime();
        QCOMPARE(RewriteRecord(path, g_KeyDigest, 1, r), StoreCode::Ok);
        host->FillRecordItem(0, r);
        host->selectOnlyRow(0);
        auto d = editor(true);
        child<QPushButton>(*d, "cmdOk")->click();
        QVERIFY(records(path)[0].second.Created.isZero());
    }

    void keyFileGone_data() {
        QTest::addColumn<bool>("edit");
        QTest::newRow("add") << false;
        QTest::newRow("edit") << true;
    }
    void keyFileGone() {
        QFETCH(bool, edit);
        open(Titled({"a"}));
        host->selectOnlyRow(0);
        auto d = editor(edit);
        type(*d, QStringLiteral("changed"), {}, {}, {}, {});
        // The key file is deleted behind the open editor, so the write on OK fails.
        QVERIFY(QFile::remove(path));
        child<QPushButton>(*d, "cmdOk")->click();
        // Add and edit show the same message, then CRLF and the file's path; the editor stays open
        // with the typed title and the list is untouched.
        QCOMPARE(messages->texts(), QStringList({"添加失败。找不到指定文件。\r\n" + path}));
        QVERIFY(d->isVisible());
        QCOMPARE(host->rowCount(), 1);
        QCOMPARE(host->cellText(0, Column::Title), QStringLiteral("a"));
        QCOMPARE(child<QComboBox>(*d, "cmbName")->currentText(), QStringLiteral("changed"));
    }
};

QTEST_MAIN(TestNewPwd)
#include "tst_newpwd.moc"
