#include "core/inifile.h"
#include "core/settings.h"
#include "forms/frm_set.h"
#include "guitest.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>

using namespace vc;

class TestOptions : public QObject {
    Q_OBJECT
    vc::test::PrivateFolders folders;

private slots:
    void confirmWritesTheThreeOptions() {
        AppSettings = Settings();
        AppSettings.AutoHidePassword = true;
        frm_Set dialog(nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("选项"));
        auto box = [&](const char *name) { return dialog.findChild<QCheckBox *>(QString::fromLatin1(name)); };
        QVERIFY(!box("chkMultiInstance")->isChecked());
        QVERIFY(box("chkAutoHidePwd")->isChecked());
        box("chkMultiInstance")->setChecked(true);
        box("chkAutoHidePwd")->setChecked(false);
        box("chkClearClip")->setChecked(true);
        dialog.findChild<QPushButton *>("cmdOk")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(AppSettings.MultiInstance && !AppSettings.AutoHidePassword && AppSettings.ExitClearClip);
        const IniFile ini(SettingsPath());
        QCOMPARE(ini.readString("Options", "MultiInstance", ""), QStringLiteral("1"));
        QCOMPARE(ini.readString("Options", "AutoHidePassword", ""), QStringLiteral("0"));
        QCOMPARE(ini.readString("Options", "ExitClearClip", ""), QStringLiteral("1"));
    }

    void cancelChangesNothing() {
        QFile::remove(SettingsPath());
        AppSettings = Settings();
        frm_Set dialog(nullptr);
        dialog.findChild<QCheckBox *>("chkClearClip")->setChecked(true);
        dialog.findChild<QPushButton *>("cmdCancel")->click();
        QVERIFY(!AppSettings.ExitClearClip);
        QVERIFY(!QFile::exists(SettingsPath()));
    }

    // The controls of a frame lie inside it, below its title and its line.
    void framesHoldTheirControlsBelowTheTitle() {
        frm_Set dialog(nullptr);
        for (const char *name : {"fraSet", "fraFileAssoc"}) {
            QGroupBox *frame = dialog.findChild<QGroupBox *>(QString::fromLatin1(name));
            const QRect inside = frame->contentsRect();
            for (QWidget *child : frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                QVERIFY2(inside.contains(child->geometry()), qPrintable(child->objectName()));
            QVERIFY(frame->geometry().bottom() < dialog.findChild<QPushButton *>("cmdOk")->y());
        }
        QVERIFY(dialog.findChild<QPushButton *>("cmdOk")->geometry().bottom() < dialog.height());
    }

    void associationButtonRegisters() {
        frm_Set dialog(nullptr);
        dialog.findChild<QPushButton *>("cmdSetAssoc")->click();
        QVERIFY(QFile::exists(folders.path("data/applications/vellumcask.desktop")));
        QVERIFY(dialog.isVisible() || !dialog.result());  // the dialog stays open
    }
};

QTEST_MAIN(TestOptions)
#include "tst_options.moc"
