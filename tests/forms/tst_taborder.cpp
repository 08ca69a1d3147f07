// Tab through every dialog: each control that takes the focus is reached, in
// the order the form is read (top to bottom, left to right, the closing
// buttons last); and the record editor's labels name their boxes as buddies.

#include "core/session.h"
#include "core/version.h"
#include "fakehost.h"
#include "forms/frm_about.h"
#include "forms/frm_find.h"
#include "forms/frm_generate.h"
#include "forms/frm_help.h"
#include "forms/frm_imandex.h"
#include "forms/frm_keypwd.h"
#include "forms/frm_newpwd.h"
#include "forms/frm_set.h"
#include "forms/frm_setkeypwd.h"
#include "guitest.h"
#include "keyfilefixture.h"
#include "windowfixture.h"

#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>

using namespace vc;
using namespace vc::test;

namespace {

// The name of the control that has the focus: a box inside a control (an
// editable combo box's line) counts as the control.
QString FocusedName(const QWidget *dialog) {
    // Walks up from the focus widget to the dialog, skipping unnamed widgets and Qt's own qt_
    // children, so an editable combo box's line edit reports as the combo box; "?" when no named
    // widget lies between.
    for (const QWidget *w = QApplication::focusWidget(); w && w != dialog; w = w->parentWidget())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            return w->objectName();
    return QStringLiteral("?");
}

// The controls Tab visits from the one that has the focus when the dialog
// shows, until it comes back to it (at most 40 steps); the round told from
// the control named first, when Tab reaches it.
QStringList TabChain(QDialog *dialog, const QString &first) {
    // The round starts at whatever has the focus when the dialog shows.
    QStringList chain{FocusedName(dialog)};
    for (int i = 0; i < 40; ++i) {
        // Tab is sent to the focus widget each time, where a user's key press would go.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QString now = FocusedName(dialog);
        if (now == chain.first()) {
            // Rotates the round so the expected first control leads: started at cmdOk, the round
            // cmdOk, cmdCancel, txtPwd with first txtPwd at 2 gives txtPwd, cmdOk, cmdCancel. A
            // first not found gives -1, raised to 0: no rotation.
            const qsizetype at = std::max<qsizetype>(0, chain.indexOf(first));
            return chain.mid(at) + chain.first(at);
        }
        chain << now;
    }
    // After 40 steps without coming back, a marker ends the chain so the comparison fails and
    // shows where Tab went.
    chain << QStringLiteral("…no way back");
    return chain;
}

using MakeDialog = std::function<std::unique_ptr<QDialog>(FakeHost &)>;

}  // namespace

// Registered so that the dialog makers can be a QTest data column.
Q_DECLARE_METATYPE(MakeDialog)

class TestTabOrder : public QObject, DialogFixture {
    Q_OBJECT
    PrivateFolders folders;
    std::unique_ptr<FakeHost> host;
    QString path;

private slots:
    void init() {
        setUp();
        host = std::make_unique<FakeHost>();
        path = folders.path(QStringLiteral("tabs.qlt"));
        // Two records on disk and in the list, the file marked open and row 0 selected, so the
        // editor in Edit mode has a row to load.
        QVERIFY(MakeKeyFile(path, Titled({"a", "b"})));
        g_KeyFilePath = path;
        g_KeyDigest = EmptyPasswordDigest;
        g_KeyFileOpen = true;
        host->addTitled({"a", "b"});
        host->selectOnlyRow(0);
        host->window.show();
    }
    void cleanup() {
        host.reset();
        tearDown();
    }

    void tabOrder_data();
    void tabOrder();
    void editorLabelsAreBuddies();
};

void TestTabOrder::tabOrder_data() {
    QTest::addColumn<MakeDialog>("make");
    QTest::addColumn<QStringList>("chain");
    auto owner = [](FakeHost &h) { return h.hostWindow(); };
    QTest::newRow("钥匙密码") << MakeDialog([&](FakeHost &h) -> std::unique_ptr<QDialog> {
        return std::make_unique<frm_KeyPwd>(owner(h), path);
    }) << QStringList{"txtPwd", "cmdOk", "cmdCancel"};
    QTest::newRow("设置钥匙密码") << MakeDialog([&](FakeHost &h) -> std::unique_ptr<QDialog> {
        return std::make_unique<frm_SetKeyPwd>(owner(h));
    }) << QStringList{"txtNewPwd", "txtNewPwdOk", "cmdOk", "cmdCancel"};  // no old password to give
    QTest::newRow("添加密码") << MakeDialog([](FakeHost &h) -> std::unique_ptr<QDialog> {
        return std::make_unique<frm_NewPwd>(h, h.hostWindow(), frm_NewPwd::Mode::Add);
    }) << QStringList{"cmbType", "cmbName",    "txtAccount", "txtPwd", "cmdGenerate", "txtURL",
                      "txtText", "chkShowPwd", "cmdNext",    "cmdOk",  "cmdCancel"};
    QTest::newRow("编辑密码") << MakeDialog([](FakeHost &h) -> std::unique_ptr<QDialog> {
        return std::make_unique<frm_NewPwd>(h, h.hostWindow(), frm_NewPwd::Mode::Edit);
    }) << QStringList{"cmbType", "cmbName", "txtAccount", "txtPwd", "cmdGenerate",
                      "txtURL",  "txtText", "chkShowPwd", "cmdOk",  "cmdCancel"};
    QTest::newRow("查找") << MakeDialog([](FakeHost &h) -> std::unique_ptr<QDialog> {
        g_OldFindText = QStringLiteral("x");  // 查找下一个 takes the focus only with a text
        return std::make_unique<frm_Find>(h, h.hostWindow());
    })
                          << QStringList{"txtFind", "chkMatchCase", "optDown", "cmdFind",
                                         "cmdCancel"};  // a radio group is one stop, at its ticked option
    QTest::newRow("查找, 向上") << MakeDialog([](FakeHost &h) -> std::unique_ptr<QDialog> {
        g_OldFindText = QStringLiteral("x");
        auto d = std::make_unique<frm_Find>(h, h.hostWindow());
        Control<QRadioButton>(d.get(), QStringLiteral("optUp"))->click();
        return d;
    }) << QStringList{"txtFind", "chkMatchCase", "optUp", "cmdFind", "cmdCancel"};
    QTest::newRow("导出") << MakeDialog([](FakeHost &h) -> std::unique_ptr<QDialog> {
        return std::make_unique<frm_ImAndEx>(h, h.hostWindow());
    }) << QStringList{"optExport", "chkExportSelect", "chkUtf8", "cmdStart", "cmdCancel"};
    QTest::newRow("导入") << MakeDialog([](FakeHost &h) -> std::unique_ptr<QDialog> {
        auto d = std::make_unique<frm_ImAndEx>(h, h.hostWindow());
        // Switches to import so that its own controls take part in the round.
        d->optImport_Click();
        return d;
    }) << QStringList{"optImport", "chkOldDate", "txtFileName", "cmdBrowse", "cmdStart", "cmdCancel"};
    QTest::newRow("选项") << MakeDialog([&](FakeHost &h) -> std::unique_ptr<QDialog> {
        return std::make_unique<frm_Set>(owner(h));
    }) << QStringList{"chkMultiInstance", "chkAutoHidePwd",      "chkClearClip",
                      "cmdSetAssoc",      "chkClipTimer",        "txtClipSeconds",
                      "chkIdleLock",      "chkLockOnScreenLock", "cmdOk",
                      "cmdCancel"};
    QTest::newRow("生成密码") << MakeDialog([&](FakeHost &h) -> std::unique_ptr<QDialog> {
        return std::make_unique<frm_Generate>(owner(h));
    }) << QStringList{"txtLength", "chkUpper",   "chkLower",      "chkDigits", "chkSymbols", "chkNoAmbiguous",
                      "chkPin",    "txtPreview", "cmdRegenerate", "cmdUse",    "cmdCancel"};
    QTest::newRow("帮助") << MakeDialog([&](FakeHost &h) -> std::unique_ptr<QDialog> {
        return std::make_unique<frm_Help>(owner(h));
    }) << QStringList{"txtHelp", "cmdClose"};
    QTest::newRow("关于") << MakeDialog([&](FakeHost &h) -> std::unique_ptr<QDialog> {
        return std::make_unique<frm_About>(owner(h));
    }) << (HomepageUrl().isEmpty() ? QStringList{"cmdClose"} : QStringList{"cmdClose", "lblURL"});
}

void TestTabOrder::tabOrder() {
    QFETCH(MakeDialog, make);
    QFETCH(QStringList, chain);
    std::unique_ptr<QDialog> dialog = make(*host);
    dialog->show();
    dialog->activateWindow();
    // The dialog must be active before Tab is pressed, or the key clicks have no focus widget in
    // it to reach.
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    const QStringList seen = TabChain(dialog.get(), chain.value(0));
    // On a mismatch the actual round is printed as one arrow-joined line before the compare fails.
    if (seen != chain) qWarning().noquote() << "Tab goes" << seen.join(QStringLiteral(" → "));
    QCOMPARE(seen, chain);
}

// A label's buddy is the box it names, so that its words describe the box.
void TestTabOrder::editorLabelsAreBuddies() {
    // Built but never shown: the buddies are already set when the constructor returns.
    frm_NewPwd editor(*host, host->hostWindow(), frm_NewPwd::Mode::Add);
    const struct {
        const char *label, *box;
    } pairs[] = {{"lblType", "cmbType"}, {"lblName", "cmbName"}, {"lblAccount", "txtAccount"},
                 {"lblPwd", "txtPwd"},   {"lblURL", "txtURL"},   {"lblText", "txtText"}};
    for (const auto &p : pairs) {
        QLabel *label = Control<QLabel>(&editor, QString::fromLatin1(p.label));
        // A missing buddy fails with the label's name as the message.
        QVERIFY2(label->buddy(), p.label);
        QCOMPARE(label->buddy()->objectName(), QString::fromLatin1(p.box));
    }
}

QTEST_MAIN(TestTabOrder)
#include "tst_taborder.moc"
