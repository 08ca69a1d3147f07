/*
 * Drives the options dialog frm_Set without an owner: ticks and number boxes are set, OK or Cancel
 * is clicked, and the results are read from the global AppSettings and from the Options section of
 * the ini file at SettingsPath. AppSettings and the settings file are shared by every test, so
 * most tests reset AppSettings to a default Settings, and those that check what is written delete
 * the file first. The dialog takes its starting state from AppSettings when it is built, so any
 * reset must come before the constructor.
 */
#include "core/inifile.h"
#include "core/settings.h"
#include "forms/frm_set.h"
#include "guitest.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using namespace vc;
using vc::test::Control;

class TestOptions : public QObject {
    Q_OBJECT
    vc::test::PrivateFolders folders;

private slots:
    void confirmWritesTheThreeOptions() {
        AppSettings = Settings();
        AppSettings.AutoHidePassword = true;
        frm_Set dialog(nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("选项"));
        auto box = [&](const char *name) { return Control<QCheckBox>(&dialog, QString::fromLatin1(name)); };
        QVERIFY(!box("chkMultiInstance")->isChecked());
        QVERIFY(box("chkAutoHidePwd")->isChecked());
        box("chkMultiInstance")->setChecked(true);
        box("chkAutoHidePwd")->setChecked(false);
        box("chkClearClip")->setChecked(true);
        Control<QPushButton>(&dialog, "cmdOk")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(AppSettings.MultiInstance && !AppSettings.AutoHidePassword && AppSettings.ExitClearClip);
        // A fresh IniFile reads the file back, showing OK also saved, with ticks stored as "1" and
        // "0".
        const IniFile ini(SettingsPath());
        QCOMPARE(ini.readString("Options", "MultiInstance", ""), QStringLiteral("1"));
        QCOMPARE(ini.readString("Options", "AutoHidePassword", ""), QStringLiteral("0"));
        QCOMPARE(ini.readString("Options", "ExitClearClip", ""), QStringLiteral("1"));
    }

    void cancelChangesNothing() {
        // The file is removed first so that its absence afterwards shows Cancel wrote nothing.
        QFile::remove(SettingsPath());
        AppSettings = Settings();
        frm_Set dialog(nullptr);
        Control<QCheckBox>(&dialog, "chkClearClip")->setChecked(true);
        Control<QPushButton>(&dialog, "cmdCancel")->click();
        QVERIFY(!AppSettings.ExitClearClip);
        QVERIFY(!QFile::exists(SettingsPath()));
    }

    // The frame 安全: the clipboard's seconds and the idle lock's minutes, each
    // a tick and a number box (unticked stores 0), and the screen lock's tick.
    void securityRows() {
        QFile::remove(SettingsPath());
        AppSettings = Settings();
        frm_Set dialog(nullptr);
        auto box = [&](const char *name) { return Control<QCheckBox>(&dialog, QString::fromLatin1(name)); };
        auto number = [&](const char *name) { return Control<QSpinBox>(&dialog, QString::fromLatin1(name)); };
        // A default Settings gives a ticked clipboard timer at 20 seconds within 5 to 999, an
        // unticked idle lock whose minutes box is disabled, and a ticked screen-lock option.
        QVERIFY(box("chkClipTimer")->isChecked());
        QCOMPARE(number("txtClipSeconds")->value(), 20);
        QCOMPARE(number("txtClipSeconds")->minimum(), 5);
        QCOMPARE(number("txtClipSeconds")->maximum(), 999);
        QVERIFY(!box("chkIdleLock")->isChecked());
        QVERIFY(!number("txtLockMinutes")->isEnabled());
        QVERIFY(box("chkLockOnScreenLock")->isChecked());
        number("txtClipSeconds")->setValue(45);
        // Ticking the idle lock enables its minutes box.
        box("chkIdleLock")->setChecked(true);
        QVERIFY(number("txtLockMinutes")->isEnabled());
        number("txtLockMinutes")->setValue(7);
        box("chkLockOnScreenLock")->setChecked(false);
        Control<QPushButton>(&dialog, "cmdOk")->click();
        QCOMPARE(AppSettings.ClipClearSeconds, 45);
        QCOMPARE(AppSettings.LockMinutes, 7);
        QVERIFY(!AppSettings.LockOnScreenLock);
        const IniFile ini(SettingsPath());
        QCOMPARE(ini.readString("Options", "ClipClearSeconds", ""), QStringLiteral("45"));
        QCOMPARE(ini.readString("Options", "LockMinutes", ""), QStringLiteral("7"));
        QCOMPARE(ini.readString("Options", "LockOnScreenLock", ""), QStringLiteral("0"));

        frm_Set again(nullptr);
        // Unticking the clipboard timer stores 0 seconds whatever the number box shows.
        Control<QCheckBox>(&again, "chkClipTimer")->setChecked(false);
        Control<QPushButton>(&again, "cmdOk")->click();
        QCOMPARE(AppSettings.ClipClearSeconds, 0);
        AppSettings = Settings();
        // Reloading after a reset shows 0 and 7 were saved to the file, not just kept in memory.
        LoadSettings(QSizeF(19200, 14400), nullptr);
        QCOMPARE(AppSettings.ClipClearSeconds, 0);
        QCOMPARE(AppSettings.LockMinutes, 7);
    }

    // The controls of a frame lie inside it, below its title and its line.
    void framesHoldTheirControlsBelowTheTitle() {
        frm_Set dialog(nullptr);
        for (const char *name : {"fraSet", "fraFileAssoc", "fraSecurity"}) {
            QGroupBox *frame = Control<QGroupBox>(&dialog, QString::fromLatin1(name));
            const QRect inside = frame->contentsRect();
            // Direct children only; each must lie within the frame's contents rect, the area below
            // its title.
            for (QWidget *child : frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                QVERIFY2(inside.contains(child->geometry()), qPrintable(child->objectName()));
            QVERIFY(frame->geometry().bottom() < Control<QPushButton>(&dialog, "cmdOk")->y());
        }
        QVERIFY(Control<QPushButton>(&dialog, "cmdOk")->geometry().bottom() < dialog.height());
    }

    void associationButtonRegisters() {
        frm_Set dialog(nullptr);
        Control<QPushButton>(&dialog, "cmdSetAssoc")->click();
        // The desktop entry is looked for under the private folders' data directory.
        QVERIFY(QFile::exists(folders.path("data/applications/vellumcask.desktop")));
        // The dialog was never shown, so this holds as long as the button did not accept it.
        QVERIFY(dialog.isVisible() || !dialog.result());  // the dialog stays open
    }
};

QTEST_MAIN(TestOptions)
#include "tst_options.moc"
