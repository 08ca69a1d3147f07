/*
 * Checks that ConfigureFileDialog sets a QFileDialog's title, name filters, default suffix, accept
 * mode and file mode from the dialog kind. Save kinds accept any name and leave overwrite
 * confirmation on; open kinds require an existing file and add an all-files filter. The second
 * test drives the save-key dialog through OnNextModal and checks that a proposed name accepted as
 * it is comes back with its suffix, in the folder the dialog showed.
 */
#include "guitest.h"
#include "shell/commondialogs.h"

#include <QFileDialog>
#include <QTest>

using namespace vc;

class TestCommonDialogs : public QObject {
    Q_OBJECT
    vc::test::PrivateFolders folders;

private slots:
    void fileDialogs_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("save");
        QTest::newRow("save key") << int(FileDialogKind::SaveKey) << QStringList{"vc青枢宝匣文件(*.qlt)"}
                                  << "qlt" << true;
        QTest::newRow("open key") << int(FileDialogKind::OpenKey)
                                  << QStringList{"vc青枢宝匣文件(*.qlt)", "所有文件(*.*) (*)"} << "" << false;
        QTest::newRow("save csv") << int(FileDialogKind::SaveCsv)
                                  << QStringList{"文本文件(*.csv) (*.csv *.txt)"} << "csv" << true;
        QTest::newRow("open csv") << int(FileDialogKind::OpenCsv)
                                  << QStringList{"文本文件(*.csv) (*.csv *.txt)", "所有文件(*.*) (*)"} << ""
                                  << false;
    }
    void fileDialogs() {
        QFETCH(int, kind);
        QFETCH(QStringList, filters);
        QFETCH(QString, suffix);
        QFETCH(bool, save);
        QFileDialog d;
        // The title given here is the one compared with windowTitle() below.
        ConfigureFileDialog(
            d, {FileDialogKind(kind), nullptr, QStringLiteral("标题"), QStringLiteral("新建 钥匙文件")});
        QCOMPARE(d.windowTitle(), QStringLiteral("标题"));
        QCOMPARE(d.nameFilters(), filters);
        QCOMPARE(d.defaultSuffix(), suffix);
        QCOMPARE(d.acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        QCOMPARE(d.fileMode(), save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // Overwrite confirmation must stay on for every kind, both save and open.
        QVERIFY(!d.testOption(QFileDialog::DontConfirmOverwrite));
    }

    // The proposed name, confirmed as it is, comes back with ".qlt" in the folder shown.
    void proposedNameGetsTheSuffix() {
        // With the hook cleared, the dialog that ShowSaveKeyDialog opens is a real QFileDialog,
        // and OnNextModal catches it.
        SetFileDialogHook(nullptr);
        QFileDialog *shown = nullptr;
        vc::test::OnNextModal([&](QDialog *d) {
            shown = qobject_cast<QFileDialog *>(d);
            // The folder is moved to a known private folder, so the path that comes back can be
            // compared exactly.
            shown->setDirectory(folders.path("program"));
            d->accept();  // as the user pressing Save
        });
        const QString path =
            ShowSaveKeyDialog(nullptr, QStringLiteral("创建钥匙文件"), QStringLiteral("新建 钥匙文件"));
        QVERIFY(shown);
        // The ".qlt" comes from the dialog's default suffix, because the proposed name was
        // accepted without one.
        QCOMPARE(path, folders.path("program") + QStringLiteral("/新建 钥匙文件.qlt"));
    }
};

QTEST_MAIN(TestCommonDialogs)
#include "tst_commondialogs.moc"
