// The generator dialog: what its choices show, PINs, refusals, 使用 keeping
// the choices; and the editor's 生成 button putting the password into the
// password box only.

#include "core/inifile.h"
#include "core/settings.h"
#include "forms/frm_generate.h"
#include "guitest.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

using namespace vc;
using namespace vc::test;

class TestGenerate : public QObject, DialogFixture {
    Q_OBJECT
    PrivateFolders folders;

    static QCheckBox *tick(QDialog &d, const char *name) {
        return Control<QCheckBox>(&d, QString::fromLatin1(name));
    }
    // The preview box and the strength label show the dialog's current result; the tests read them
    // after each change.
    static QString preview(QDialog &d) { return Control<QLineEdit>(&d, "txtPreview")->text(); }
    static QString strength(QDialog &d) { return Control<QLabel>(&d, "lblStrength")->text(); }

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void defaults() {
        frm_Generate d(nullptr);
        // The length box opens at 16 and is bounded to 4 to 255.
        QCOMPARE(Control<QSpinBox>(&d, "txtLength")->value(), 16);
        QCOMPARE(Control<QSpinBox>(&d, "txtLength")->minimum(), 4);
        QCOMPARE(Control<QSpinBox>(&d, "txtLength")->maximum(), 255);
        QVERIFY(tick(d, "chkUpper")->isChecked() && tick(d, "chkLower")->isChecked() &&
                tick(d, "chkDigits")->isChecked());
        QVERIFY(!tick(d, "chkSymbols")->isChecked() && !tick(d, "chkNoAmbiguous")->isChecked() &&
                !tick(d, "chkPin")->isChecked());
        QCOMPARE(preview(d).size(), 16);
        // The 95 matches 16 characters drawn from 62 (upper, lower and digits) at log2 62 ≈ 5.95
        // bits each: 95.3, rounded down.
        QCOMPARE(strength(d), QStringLiteral("强度: 95 位 (强)"));
    }

    // Each change of a choice makes a new preview of that choice; 重新生成
    // makes another of the same.
    void choicesShowInThePreview() {
        frm_Generate d(nullptr);
        tick(d, "chkUpper")->setChecked(false);
        tick(d, "chkDigits")->setChecked(false);
        Control<QSpinBox>(&d, "txtLength")->setValue(30);
        // With only lower case left, each of the 30 characters is from a to z.
        QVERIFY(QRegularExpression("^[a-z]{30}$").match(preview(d)).hasMatch());
        const QString before = preview(d);
        Control<QPushButton>(&d, "cmdRegenerate")->click();
        QVERIFY(preview(d) != before);
        // 30 × log2 26 ≈ 141.0 bits.
        QCOMPARE(strength(d), QStringLiteral("强度: 141 位 (很强)"));
    }

    // 仅数字: six digits, the classes greyed; untick brings the length back.
    void pin() {
        frm_Generate d(nullptr);
        Control<QSpinBox>(&d, "txtLength")->setValue(20);
        tick(d, "chkPin")->click();
        QCOMPARE(Control<QSpinBox>(&d, "txtLength")->value(), 6);
        QVERIFY(QRegularExpression("^[0-9]{6}$").match(preview(d)).hasMatch());
        QVERIFY(!tick(d, "chkUpper")->isEnabled());
        // 6 × log2 10 ≈ 19.9, shown as 19.
        QCOMPARE(strength(d), QStringLiteral("强度: 19 位 (弱)"));
        tick(d, "chkPin")->click();
        // It is 20, the value set before PIN was ticked, not the default 16.
        QCOMPARE(Control<QSpinBox>(&d, "txtLength")->value(), 20);
        QVERIFY(tick(d, "chkUpper")->isEnabled());
    }

    void noClassRefused() {
        frm_Generate d(nullptr);
        for (const char *name : {"chkUpper", "chkLower", "chkDigits"}) tick(d, name)->setChecked(false);
        // With no class left there is no preview, the strength label gives the reason, and 使用
        // cannot be pressed.
        QVERIFY(preview(d).isEmpty());
        QCOMPARE(strength(d), QStringLiteral("至少选择一类字符。"));
        QVERIFY(!Control<QPushButton>(&d, "cmdUse")->isEnabled());
    }

    // 使用 keeps the choices in Set.ini for the next time; 取消 does not.
    void useKeepsTheChoices() {
        {
            frm_Generate d(nullptr);
            tick(d, "chkSymbols")->setChecked(true);
            tick(d, "chkNoAmbiguous")->setChecked(true);
            Control<QSpinBox>(&d, "txtLength")->setValue(32);
            Control<QPushButton>(&d, "cmdCancel")->click();
        }
        // The cancelled 32 did not reach AppSettings; the length is still the default 16.
        QCOMPARE(AppSettings.Generator.length, 16);
        {
            frm_Generate d(nullptr);
            tick(d, "chkSymbols")->setChecked(true);
            tick(d, "chkNoAmbiguous")->setChecked(true);
            Control<QSpinBox>(&d, "txtLength")->setValue(32);
            const QString shown = preview(d);
            Control<QPushButton>(&d, "cmdUse")->click();
            QCOMPARE(d.result(), int(QDialog::Accepted));
            // password() is the previewed text itself, not a new draw.
            QCOMPARE(d.password(), shown);
        }
        const IniFile ini(SettingsPath());
        // The settings file holds the length as the text 32 and a ticked box as 1.
        QCOMPARE(ini.readString("Generator", "Length", ""), QStringLiteral("32"));
        QCOMPARE(ini.readString("Generator", "Symbols", ""), QStringLiteral("1"));
        // Resetting AppSettings and loading again from the file shows that the next dialog takes
        // its choices from disk, not from what stayed in memory.
        AppSettings = Settings();
        LoadSettings(QSizeF(19200, 14400), nullptr);
        frm_Generate again(nullptr);
        QCOMPARE(Control<QSpinBox>(&again, "txtLength")->value(), 32);
        QVERIFY(tick(again, "chkSymbols")->isChecked() && tick(again, "chkNoAmbiguous")->isChecked());
        QVERIFY(!preview(again).contains(QRegularExpression("[0O1lI|]")));
    }
};

QTEST_MAIN(TestGenerate)
#include "tst_generate.moc"
