// How controls get their names for screen readers: captions as spoken, and
// where a control's name comes from.

#include "kit/accessiblenames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using namespace vc;

class TestAccessibleNames : public QObject {
    Q_OBJECT
private slots:
    void spokenCaption_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("label with a colon") << "账号:"
                                            << "账号";
        QTest::newRow("full-width colon") << "密码："
                                          << "密码";
        QTest::newRow("mnemonic in brackets") << "向上(&U)"
                                              << "向上";
        QTest::newRow("mnemonic, dots and colon") << "查找内容(&N):"
                                                  << "查找内容";
        QTest::newRow("a command that asks for more") << "打开钥匙(&O)..."
                                                      << "打开钥匙";
        QTest::newRow("leading mnemonic") << "&Tahoma"
                                          << "Tahoma";
        QTest::newRow("numbered entry") << "&1 所有"
                                        << "1 所有";
        QTest::newRow("mnemonic inside a word") << "E&xit"
                                                << "Exit";
        QTest::newRow("a real ampersand") << "A && B"
                                          << "A & B";
        QTest::newRow("brackets that are no mnemonic") << "排除易混淆字符 (0O1lI|)"
                                                       << "排除易混淆字符 (0O1lI|)";
        QTest::newRow("plain") << "确定"
                               << "确定";
        QTest::newRow("empty") << ""
                               << "";
    }
    void spokenCaption() {
        QFETCH(QString, caption);
        QFETCH(QString, spoken);
        QCOMPARE(SpokenCaption(caption), spoken);
    }

    // Buddy, then the button's caption, then the label before it in its row,
    // then the tool tip, then the placeholder; a name set by hand stays.
    void whereNamesComeFrom() {
        QDialog form;
        auto *grid = new QGridLayout(&form);
        auto *buddyLabel = new QLabel(QStringLiteral("文件(&F):"), &form);
        auto *withBuddy = new QLineEdit(&form);
        buddyLabel->setBuddy(withBuddy);
        grid->addWidget(new QLabel(QStringLiteral("别的:"), &form), 0, 0);  // the buddy wins over the row
        grid->addWidget(withBuddy, 0, 1);
        grid->addWidget(buddyLabel, 0, 2);
        auto *rowLabel = new QLabel(QStringLiteral("账号:"), &form);
        auto *inRow = new QLineEdit(&form);
        grid->addWidget(rowLabel, 1, 0);
        grid->addWidget(inRow, 1, 1);
        auto *spin = new QSpinBox(&form);
        grid->addWidget(new QLabel(QStringLiteral("长度:"), &form), 2, 0);
        grid->addWidget(spin, 2, 1);
        auto *row = new QHBoxLayout;
        auto *count = new QLabel(QStringLiteral("12"), &form);
        auto *button = new QPushButton(QStringLiteral("生成(&G)"), &form);
        row->addWidget(count);
        row->addWidget(button);  // its own caption, not the label before it
        grid->addLayout(row, 3, 1);
        auto *tipped = new QComboBox(&form);
        tipped->setEditable(true);
        tipped->setToolTip(QStringLiteral("选择密码类型"));
        grid->addWidget(tipped, 4, 1);
        auto *filter = new QLineEdit(&form);
        filter->setPlaceholderText(QStringLiteral("筛选 (Ctrl+E)"));
        grid->addWidget(filter, 5, 1);
        auto *byHand = new QCheckBox(QStringLiteral("显示(&S)"), &form);
        byHand->setAccessibleName(QStringLiteral("显示密码明文"));
        grid->addWidget(byHand, 6, 1);
        auto *nameless = new QLineEdit(&form);
        grid->addWidget(nameless, 7, 0, 1, 2);

        NameControlsForScreenReaders(&form);
        QCOMPARE(withBuddy->accessibleName(), QStringLiteral("文件"));
        QCOMPARE(inRow->accessibleName(), QStringLiteral("账号"));
        QCOMPARE(spin->accessibleName(), QStringLiteral("长度"));
        QCOMPARE(spin->findChild<QLineEdit *>()->accessibleName(), QStringLiteral("长度"));
        QCOMPARE(button->accessibleName(), QStringLiteral("生成"));
        QCOMPARE(tipped->accessibleName(), QStringLiteral("选择密码类型"));
        QCOMPARE(tipped->lineEdit()->accessibleName(), QStringLiteral("选择密码类型"));
        QCOMPARE(filter->accessibleName(), QStringLiteral("筛选"));
        QCOMPARE(byHand->accessibleName(), QStringLiteral("显示密码明文"));
        QVERIFY(nameless->accessibleName().isEmpty());
        // The row's label is linked to its control, where it was not linked yet.
        QCOMPARE(rowLabel->buddy(), inRow);
        QCOMPARE(buddyLabel->buddy(), withBuddy);
        QCOMPARE(count->buddy(), nullptr);

        // Run again after a label changed: the names it gave follow, the one
        // set by hand stays, and so does one set by hand since.
        rowLabel->setText(QStringLiteral("卡号:"));
        buddyLabel->setText(QStringLiteral("银行:"));
        inRow->setAccessibleName(inRow->accessibleName());  // unchanged text: still the helper's
        spin->setAccessibleName(QStringLiteral("密码长度"));
        NameControlsForScreenReaders(&form);
        QCOMPARE(inRow->accessibleName(), QStringLiteral("卡号"));
        QCOMPARE(withBuddy->accessibleName(), QStringLiteral("银行"));
        QCOMPARE(spin->accessibleName(), QStringLiteral("密码长度"));
        QCOMPARE(spin->findChild<QLineEdit *>()->accessibleName(), QStringLiteral("密码长度"));
        QCOMPARE(byHand->accessibleName(), QStringLiteral("显示密码明文"));
    }
};

QTEST_MAIN(TestAccessibleNames)
#include "tst_accessiblenames.moc"
