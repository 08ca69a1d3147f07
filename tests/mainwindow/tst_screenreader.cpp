// What a screen reader finds in the window and in every dialog: a name for
// each control it can move to, the record list and its columns named, password
// boxes announced as password fields, the status bar's panels readable.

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
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"
#include "windowfixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <memory>

using namespace vc;
using namespace vc::test;

namespace {

QString accessibleName(QWidget *w) {
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

// The controls of the form (not of the menus and lists that open as windows
// of their own) that the focus can reach and a screen reader names wrongly:
// not at all, or with a mnemonic or a colon left in.
QStringList misnamed(QWidget *form) {
    QStringList out;
    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (w->window() != form || w->focusPolicy() == Qt::NoFocus || w->focusProxy()) continue;
        // A label is read by its text; an empty one (a panel with nothing to
        // show yet) has nothing to say.
        if (auto *label = qobject_cast<QLabel *>(w); label && label->text().isEmpty()) continue;
        const QString name = accessibleName(w);
        const QString who =
            QStringLiteral("%1 %2").arg(QLatin1String(w->metaObject()->className()), w->objectName());
        if (name.trimmed().isEmpty())
            out << who + QStringLiteral(" has no name");
        else if (name.contains(u'&') || name.endsWith(u':') || name.endsWith(u'：'))
            out << who + QStringLiteral(" is named \"%1\"").arg(name);
    }
    return out;
}

#define VERIFY_ALL_NAMED(form)                                          \
    do {                                                                \
        const QStringList problems = misnamed(form);                    \
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n'))); \
    } while (false)

template <typename T>
QString nameOf(QWidget *form, const char *control) {
    return accessibleName(Control<T>(form, QString::fromLatin1(control)));
}

}  // namespace

class TestScreenReader : public QObject, WindowFixture<frm_Main> {
    Q_OBJECT

    void open(const QStringList &titles, const QString &password = {}) {
        path = folders.path(QStringLiteral("sr%1.qlt").arg(++files));
        QVERIFY(MakeKeyFile(path, Titled(titles), password));
        if (!password.isEmpty())
            OnNextModal([password](QDialog *d) {
                FillAndConfirm(d, {{QStringLiteral("txtPwd"), password}});
            });
        QVERIFY(w->ShellOpenKeyFile(path));
    }
    QString path;
    int files = 0;

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void mainWindowInEachLook() {
        w->show();
        VERIFY_ALL_NAMED(w.get());  // no file: the start panel's buttons
        open({"a", "b"});
        VERIFY_ALL_NAMED(w.get());
        QCOMPARE(nameOf<QTreeView>(w.get(), "lvMain"), QStringLiteral("记录列表"));
        // The filter box by its placeholder, what it does as its description.
        QAccessibleInterface *filter = QAccessible::queryAccessibleInterface(w->txtFilter());
        QCOMPARE(filter->text(QAccessible::Name), QStringLiteral("筛选 (Ctrl+E)"));
        QCOMPARE(filter->text(QAccessible::Description), QStringLiteral("只显示含有所输入的每个词的记录"));
        w->mnuLock_Click();
        QVERIFY(w->isLocked());
        VERIFY_ALL_NAMED(w.get());
        QCOMPARE(nameOf<QPushButton>(w.get(), "cmdUnlock"), QStringLiteral("解锁"));
        QCOMPARE(accessibleName(w->fraLocked()), QStringLiteral("已锁定"));
        const auto labels =
            QAccessible::queryAccessibleInterface(w->cmdUnlock())->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->text(QAccessible::Name), QFileInfo(path).fileName());
    }

    void toolbarButtonsByTheirTips() {
        w->show();
        QCOMPARE(accessibleName(w->toolbar().tbMain->widgetForAction(w->toolbar().button(tbFont))),
                 QStringLiteral("设置字体"));
        QCOMPARE(accessibleName(w->toolbar().tbMain), QStringLiteral("工具栏"));
    }

    // The columns are read by their captions, the cells by what they show
    // (a masked password as its stars).
    void listColumnsAndCells() {
        open({"标题一"});
        w->show();
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(w->list());
        QVERIFY(list);
        QAccessibleTableInterface *table = list->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->columnCount(), ColumnCount);
        for (int c = 0; c < ColumnCount; ++c) {
            QAccessibleInterface *header = list->child(c);  // the header's cells come first
            QVERIFY(header);
            QCOMPARE(header->role(), QAccessible::ColumnHeader);
            QCOMPARE(header->text(QAccessible::Name), RecordListModel::ColumnCaption(ColumnAt(c)));
        }
        const int title = ColumnIndex(Column::Title), password = ColumnIndex(Column::Password);
        QCOMPARE(table->cellAt(0, title)->text(QAccessible::Name), QStringLiteral("标题一"));
        QCOMPARE(table->cellAt(0, password)->text(QAccessible::Name), QStringLiteral("**"));
    }

    void statusPanelsAreRead() {
        open({"a", "b"});
        w->show();
        QCOMPARE(accessibleName(w->findChild<QStatusBar *>(QStringLiteral("sbMain"))),
                 QStringLiteral("状态栏"));
        for (int i = 1; i <= 3; ++i) {
            QLabel *panel = w->statusPanel(i);
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(panel);
            QCOMPARE(a->text(QAccessible::Name), panel->text());  // the live text
            QVERIFY(!a->text(QAccessible::Description).isEmpty());
        }
        QCOMPARE(accessibleName(w->statusPanel(1)), QStringLiteral("共有记录: 2"));
    }

    void keyPasswordDialogs() {
        frm_KeyPwd prompt(w.get(), QStringLiteral("/tmp/a.qlt"));
        VERIFY_ALL_NAMED(&prompt);
        QCOMPARE(nameOf<QLineEdit>(&prompt, "txtPwd"), QStringLiteral("密码"));

        open({"a"}, QStringLiteral("old"));
        frm_SetKeyPwd change(w.get());
        VERIFY_ALL_NAMED(&change);
        QCOMPARE(nameOf<QLineEdit>(&change, "txtOldPwd"), QStringLiteral("旧密码"));
        QCOMPARE(nameOf<QLineEdit>(&change, "txtNewPwdOk"), QStringLiteral("确认"));
        frm_SetKeyPwd fresh(w.get(), QStringLiteral("/tmp/b.qlt"), false,
                            [](const QString &) { return StoreResult(StoreCode::Ok); });
        VERIFY_ALL_NAMED(&fresh);

        // Announced as password fields, and nothing of the text given away.
        for (QLineEdit *box : prompt.findChildren<QLineEdit *>() + change.findChildren<QLineEdit *>()) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(box);
            QCOMPARE(a->role(), QAccessible::EditableText);
            QVERIFY(a->state().passwordEdit);
        }
    }

    // The editor's boxes are named as their labels read, for every type (the
    // labels change with it).
    void recordEditor_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("account");
        QTest::newRow("document") << TypeCode(RecordType::Document) << "文件"
                                  << "账号";
        QTest::newRow("web site") << TypeCode(RecordType::Website) << "标题"
                                  << "账号";
        QTest::newRow("bank card") << TypeCode(RecordType::BankCard) << "银行"
                                   << "卡号";
        QTest::newRow("other") << TypeCode(RecordType::Other) << "标题"
                               << "账号";
    }
    void recordEditor() {
        QFETCH(int, type);
        QFETCH(QString, title);
        QFETCH(QString, account);
        open({"a"});
        frm_NewPwd editor(*w, w.get(), frm_NewPwd::Mode::Add);
        Control<QComboBox>(&editor, "cmbType")->setCurrentIndex(type);
        VERIFY_ALL_NAMED(&editor);
        // A combo box is announced by its text here, and by the label it is
        // linked to; its own name is the label's text too.
        auto *cmbName = Control<QComboBox>(&editor, QStringLiteral("cmbName"));
        QCOMPARE(cmbName->accessibleName(), title);
        const auto labels = QAccessible::queryAccessibleInterface(cmbName)->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->text(QAccessible::Name), title + u':');
        QCOMPARE(nameOf<QLineEdit>(&editor, "txtAccount"), account);
        QCOMPARE(nameOf<QLineEdit>(&editor, "txtPwd"), QStringLiteral("密码"));
        QCOMPARE(nameOf<QCheckBox>(&editor, "chkShowPwd"), QStringLiteral("显示密码"));
        QAccessibleInterface *pwd =
            QAccessible::queryAccessibleInterface(Control<QLineEdit>(&editor, "txtPwd"));
        QVERIFY(pwd->state().passwordEdit);
        // The length figure describes the box.
        Control<QLineEdit>(&editor, "txtPwd")->setText(QStringLiteral("秘密pw"));
        QCOMPARE(pwd->text(QAccessible::Description), QStringLiteral("长度 6"));
        Control<QLineEdit>(&editor, "txtPwd")->clear();
        QCOMPARE(pwd->text(QAccessible::Description), QStringLiteral("密码支持中文,不超过255个字符"));

        w->setCurrentRow(0);
        frm_NewPwd edit(*w, w.get(), frm_NewPwd::Mode::Edit);
        VERIFY_ALL_NAMED(&edit);
    }

    // A masked password box gives a screen reader nothing of its text; shown
    // with 显示密码, it reads as a text box whose text can be read (not written).
    void shownPasswordIsRead() {
        open({"a"});
        frm_NewPwd editor(*w, w.get(), frm_NewPwd::Mode::Add);
        auto *box = Control<QLineEdit>(&editor, "txtPwd");
        box->setText(QStringLiteral("s3cret"));
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(box);
        auto verifyMasked = [&] {
            QVERIFY(a->state().passwordEdit);
            QCOMPARE(a->text(QAccessible::Value), QString());
            QVERIFY(!a->textInterface());
        };
        verifyMasked();
        auto *show = Control<QCheckBox>(&editor, "chkShowPwd");
        show->click();
        QVERIFY(!a->state().passwordEdit);
        QCOMPARE(a->role(), QAccessible::EditableText);
        QCOMPARE(a->text(QAccessible::Value), QStringLiteral("s3cret"));
        QAccessibleTextInterface *text = a->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), 6);
        QCOMPARE(text->text(0, 6), QStringLiteral("s3cret"));
        QCOMPARE(text->text(2, 4), QStringLiteral("cr"));
        QVERIFY(!a->editableTextInterface());
        // A screen reader's toggle action ticks it as a click does.
        show->toggle();
        verifyMasked();
        QCOMPARE(box->echoMode(), QLineEdit::Password);
    }

    void otherDialogs() {
        open({"a"});
        frm_Find find(*w, w.get());
        VERIFY_ALL_NAMED(&find);
        QCOMPARE(nameOf<QLineEdit>(&find, "txtFind"), QStringLiteral("查找内容"));
        QCOMPARE(nameOf<QRadioButton>(&find, "optUp"), QStringLiteral("向上"));

        frm_ImAndEx exchange(*w, w.get());
        VERIFY_ALL_NAMED(&exchange);
        QCOMPARE(nameOf<QRadioButton>(&exchange, "optExport"), QStringLiteral("导出数据"));
        QCOMPARE(nameOf<QProgressBar>(&exchange, "pbMain"), QStringLiteral("进度"));

        frm_Set options(w.get());
        VERIFY_ALL_NAMED(&options);
        QCOMPARE(nameOf<QSpinBox>(&options, "txtClipSeconds"), QStringLiteral("复制密码后清除剪贴板 秒后"));

        frm_Generate generator(w.get());
        VERIFY_ALL_NAMED(&generator);
        QCOMPARE(nameOf<QSpinBox>(&generator, "txtLength"), QStringLiteral("长度"));

        frm_Help help(w.get());
        VERIFY_ALL_NAMED(&help);
        frm_About about(w.get());
        VERIFY_ALL_NAMED(&about);
    }
};

QTEST_MAIN(TestScreenReader)
#include "tst_screenreader.moc"
