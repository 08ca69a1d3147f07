// The find dialog end to end over the stand-in window: its set-up, the search
// start kept across presses and closes, the messages and the highlight.

#include "core/session.h"
#include "fakehost.h"
#include "forms/frm_find.h"
#include "guitest.h"
#include "kit/formkit.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QRadioButton>

using namespace vc;
using namespace vc::test;

namespace {

// A list of 8 rows whose accounts are "acc-1" to "acc-8", rows 2 and 5 with
// the account "MATCH"; titles "t1" to "t8", passwords "t1-pw" to "t8-pw".
void FillEight(FakeHost &host) {
    for (int i = 1; i <= 8; ++i) {
        PasswordRecord r = MakeRecord(QStringLiteral("t%1").arg(i), QStringLiteral("t%1-pw").arg(i),
                                      TypeOfCode(i % RecordTypeCount));
        SetField(r.Account, i == 2 || i == 5 ? QStringLiteral("MATCH") : QStringLiteral("acc-%1").arg(i));
        host.AddRecordItem(i, r);
    }
}

}  // namespace

class TestFindDialog : public QObject, DialogFixture {
    Q_OBJECT
    std::unique_ptr<FakeHost> host;
    QPointer<frm_Find> dialog;

    frm_Find *open() {
        dialog = new frm_Find(*host, &host->window);
        dialog->show();
        return dialog;
    }
    void type(const QString &text) { Control<QLineEdit>(dialog, QStringLiteral("txtFind"))->setText(text); }
    void press() { Control<QPushButton>(dialog, QStringLiteral("cmdFind"))->click(); }
    void choose(const char *name) {
        Control<QRadioButton>(dialog, QString::fromLatin1(name))->setChecked(true);
    }
    QList<int> selectedRows() const {
        QList<int> out;
        for (int r = 0; r < host->rowCount(); ++r)
            if (host->isRowSelected(r)) out << r + 1;
        return out;
    }

private slots:
    void init() {
        // The search start and the last text belong to the program's run: each
        // test starts as a fresh program would.
        setUp();
        host = std::make_unique<FakeHost>();
    }
    void cleanup() {
        if (dialog) dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        host.reset();
        tearDown();
    }

    void setUpAndUnload() {
        g_OldFindText = QStringLiteral("old text");
        open();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("查找"));
        QCOMPARE(dialog->size(), QSize(TwipsToPixels(dialog, 5715), TwipsToPixels(dialog, 1425)));
        QVERIFY(!(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(!dialog->isModal());
        QCOMPARE(dialog->parentWidget(), &host->window);
        // No picture in the title bar: a clear one.
        const QImage picture = dialog->windowIcon().pixmap(16, 16).toImage();
        QVERIFY(!picture.isNull());
        QCOMPARE(qAlpha(picture.pixel(8, 8)), 0);
        QCOMPARE(Control<QLabel>(dialog, QStringLiteral("lblFind"))->text(), QStringLiteral("查找内容(&N):"));
        QCOMPARE(dialog->findChild<QGroupBox *>()->title(), QStringLiteral("方向"));
        QVERIFY(g_FindOpen);

        auto *txtFind = Control<QLineEdit>(dialog, QStringLiteral("txtFind"));
        auto *cmdFind = Control<QPushButton>(dialog, QStringLiteral("cmdFind"));
        QCOMPARE(txtFind->text(), QStringLiteral("old text"));
        QCOMPARE(txtFind->selectedText(), QStringLiteral("old text"));
        QVERIFY(cmdFind->isEnabled() && cmdFind->isDefault());
        QVERIFY(!Control<QCheckBox>(dialog, QStringLiteral("chkMatchCase"))->isChecked());
        QVERIFY(Control<QRadioButton>(dialog, QStringLiteral("optDown"))->isChecked());
        txtFind->clear();
        QVERIFY(!cmdFind->isEnabled());
        txtFind->setText(QStringLiteral("x"));
        QVERIFY(cmdFind->isEnabled());
        // No length limit: a long search text is kept whole.
        const QString longText(40000, u'x');
        txtFind->setText(longText);
        QCOMPARE(txtFind->text(), longText);

        // Esc is the cancel button's: the dialog unloads.
        host->addTitled({"a"});
        g_FindOpen = true;
        host->HighlightFindItem(1);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(!g_FindOpen);
        QCOMPARE(host->model.highlightRow(), -1);
        QVERIFY(dialog->isHidden());
    }

    // Rows 2 and 5 of 8 match: the first press finds row 2 (no current row, so
    // the search starts at row 1 itself), then row 5, then the end. The search
    // text, and where the next search starts, survive closing the dialog.
    void searchesOnFromTheCurrentRowAndTheStartSurvivesAClose() {
        FillEight(*host);
        open();
        type(QStringLiteral("match"));
        press();
        QCOMPARE(host->currentRow(), 1);
        QCOMPARE(selectedRows(), QList<int>{2});
        QCOMPARE(host->model.highlightRow(), 1);  // drawn after the panel refresh took it away
        QVERIFY(host->panelUpdates > 0);
        QVERIFY(host->toolbarUpdates > 0);
        QCOMPARE(g_OldFindText, QStringLiteral("match"));

        dialog->close();
        QVERIFY(!g_FindOpen);
        QCOMPARE(host->model.highlightRow(), -1);
        open();
        QCOMPARE(Control<QLineEdit>(dialog, QStringLiteral("txtFind"))->selectedText(),
                 QStringLiteral("match"));
        press();
        QCOMPARE(host->currentRow(), 4);
        QCOMPARE(host->model.highlightRow(), 4);

        press();
        QCOMPARE(messages->messages.size(), 1);
        const ShownMessage done = messages->messages.takeFirst();
        QCOMPARE(done.title, QStringLiteral("提示"));
        QCOMPARE(done.text, QStringLiteral("已搜索完毕。"));
        QCOMPARE(done.icon, MessageIcon::Information);
        QCOMPARE(done.owner, static_cast<QWidget *>(dialog.data()));
        QCOMPARE(host->currentRow(), 4);  // nothing changes

        // Upwards from row 5: row 2, then the end at once from row 1.
        choose("optUp");
        press();
        QCOMPARE(host->currentRow(), 1);
        host->setCurrentRow(0);
        press();
        QCOMPARE(messages->texts(), QStringList{QStringLiteral("已搜索完毕。")});
        // The search start is now 0: the next press searches row 1 itself.
        type(QStringLiteral("t1"));
        press();
        QCOMPARE(host->currentRow(), 0);
        QCOMPARE(messages->messages.size(), 1);
    }

    // Down from the last row: the end, and the start lies past the last row, so
    // the next press searches the current row itself and finds it.
    void pastTheLastRowTheCurrentRowIsSearchedAgain() {
        FillEight(*host);
        open();
        type(QStringLiteral("t8"));
        press();
        QCOMPARE(host->currentRow(), 7);
        press();
        QCOMPARE(messages->texts(), QStringList{QStringLiteral("已搜索完毕。")});
        press();
        QCOMPARE(messages->messages.size(), 1);
        QCOMPARE(host->currentRow(), 7);
    }

    void matchCaseAndMaskedPasswords_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("showPassword");
        QTest::addColumn<int>("found");  // row from 1, 0 for none
        QTest::newRow("any case") << "match" << false << false << 2;
        QTest::newRow("match case") << "match" << true << false << 0;
        QTest::newRow("never across cells") << "t3acc" << false << true << 0;
        QTest::newRow("masked password not by its text") << "t4-pw" << false << false << 0;
        QTest::newRow("masked password by its asterisks") << "*****" << false << false << 1;
        QTest::newRow("shown password by its text") << "t4-pw" << false << true << 4;
        QTest::newRow("type name") << "E-Mail" << false << false << 2;
    }
    void matchCaseAndMaskedPasswords() {
        QFETCH(QString, text);
        QFETCH(bool, matchCase);
        QFETCH(bool, showPassword);
        QFETCH(int, found);
        FillEight(*host);
        host->model.setShowPassword(showPassword);
        open();
        type(text);
        Control<QCheckBox>(dialog, QStringLiteral("chkMatchCase"))->setChecked(matchCase);
        press();  // no current row: row 1 is made current and searched first
        if (found == 0) {
            QCOMPARE(messages->texts(), QStringList{QStringLiteral("已搜索完毕。")});
            QCOMPARE(host->model.highlightRow(), -1);
        } else {
            QVERIFY(messages->messages.isEmpty());
            QCOMPARE(host->currentRow(), found - 1);
        }
    }

    void emptyListSaysSo() {
        open();
        type(QStringLiteral("x"));
        press();
        QCOMPARE(messages->messages.size(), 1);
        QCOMPARE(messages->messages[0].text, QStringLiteral("无内容。"));
        QCOMPARE(messages->messages[0].title, AppTitle);
        QCOMPARE(messages->messages[0].icon, MessageIcon::Information);
    }
};

QTEST_MAIN(TestFindDialog)
#include "tst_finddialog.moc"
