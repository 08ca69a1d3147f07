#include "guitest.h"
#include "kit/commondialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QTest>

using namespace vc;

namespace {

// What a test saw in the font dialog while it was open.
struct FontDialogView {
    QFont current;
    QString style;             // the style list's selected entry
    QStringList sizes;         // the size list
    bool effectsShown = true;  // underline, strike-out or colour visible
    QStringList typed;         // the size box after each typing
};

QLineEdit *sizeBox(QDialog *d) {
    for (QLineEdit *e : d->findChildren<QLineEdit *>())
        if (qobject_cast<const QIntValidator *>(e->validator())) return e;
    return nullptr;
}

QStringList sizeList(QDialog *d) {
    const QList<QListView *> lists = d->findChildren<QListView *>();
    QStringList out;
    for (int r = 0; lists.size() == 3 && r < lists[2]->model()->rowCount(); ++r)
        out << lists[2]->model()->index(r, 0).data().toString();
    return out;
}

// Opens the real font dialog on the widget's font, notes what it shows, and runs
// act on it; act returns whether to confirm the dialog (when act did not close it).
bool runFontDialog(QWidget &list, FontDialogView &view, const std::function<bool(QDialog *)> &act) {
    SetFontDialogHook(nullptr);
    vc::test::OnNextModal([&](QDialog *d) {
        auto *dialog = qobject_cast<QFontDialog *>(d);
        view.current = dialog->currentFont();
        const QList<QListView *> lists = d->findChildren<QListView *>();
        if (lists.size() == 3) view.style = lists[1]->currentIndex().data().toString();
        view.sizes = sizeList(d);
        view.effectsShown = false;
        for (QCheckBox *box : d->findChildren<QCheckBox *>()) view.effectsShown |= box->isVisibleTo(d);
        for (QGroupBox *group : d->findChildren<QGroupBox *>())
            view.effectsShown |= group->isVisibleTo(d) && group->findChild<QCheckBox *>() != nullptr;
        const bool confirm = act(d);
        if (!d->isVisible()) return;  // closed by the action itself
        if (confirm)
            d->accept();
        else
            d->reject();
    });
    return ShowFontDialog(&list);
}

}  // namespace

class TestCommonDialogs : public QObject {
    Q_OBJECT
    vc::test::PrivateFolders folders;
    vc::test::MessageRecorder messages;

private slots:
    void fileDialogs_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QStringList>("patterns");  // of the first filter, then the second
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("save");
        QTest::newRow("save key") << int(FileDialogKind::SaveKey)
                                  << QStringList{"vc青枢宝匣文件(*.qlt)", "加密钥匙文件(*.qlts)"}
                                  << QStringList{"*.qlt", "*.qlts"} << "qlt" << true;
        QTest::newRow("open key") << int(FileDialogKind::OpenKey)
                                  << QStringList{"vc青枢宝匣文件(*.qlt)", "加密钥匙文件(*.qlts)",
                                                 "所有文件(*.*)"}
                                  << QStringList{"*.qlt", "*.qlts", "*"} << "" << false;
        QTest::newRow("save csv") << int(FileDialogKind::SaveCsv) << QStringList{"文本文件(*.csv)"}
                                  << QStringList{"*.csv *.txt"} << "csv" << true;
        QTest::newRow("open csv") << int(FileDialogKind::OpenCsv)
                                  << QStringList{"文本文件(*.csv)", "所有文件(*.*)"}
                                  << QStringList{"*.csv *.txt", "*"} << "" << false;
    }
    void fileDialogs() {
        QFETCH(int, kind);
        QFETCH(QStringList, captions);
        QFETCH(QStringList, patterns);
        QFETCH(QString, suffix);
        QFETCH(bool, save);
        QFileDialog d;
        ConfigureFileDialog(
            d, {FileDialogKind(kind), nullptr, QStringLiteral("标题"), QStringLiteral("新建 钥匙文件")});
        QCOMPARE(d.windowTitle(), QStringLiteral("标题"));
        QCOMPARE(d.defaultSuffix(), suffix);
        QCOMPARE(d.acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        QCOMPARE(d.fileMode(), save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        QVERIFY(!d.testOption(QFileDialog::DontConfirmOverwrite));

        // The user sees the captions only; the dialog lists by the patterns.
        auto *types = d.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        QVERIFY(types);
        QStringList shown;
        for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
        QCOMPARE(shown, captions);
        auto *files = d.findChild<QFileSystemModel *>();
        QVERIFY(files);
        for (int i = 0; i < captions.size(); ++i) {
            d.selectNameFilter(d.nameFilters().at(i));
            QCOMPARE(files->nameFilters().join(u' '), patterns.at(i));
        }
    }

    // The proposed name, confirmed as it is, comes back with ".qlt" in the folder shown.
    void proposedNameGetsTheSuffix() {
        SetFileDialogHook(nullptr);
        QFileDialog *shown = nullptr;
        vc::test::OnNextModal([&](QDialog *d) {
            shown = qobject_cast<QFileDialog *>(d);
            shown->setDirectory(folders.path("program"));
            d->accept();  // as the user pressing Save
        });
        const QString path =
            ShowSaveKeyDialog(nullptr, QStringLiteral("创建钥匙文件"), QStringLiteral("新建 钥匙文件"));
        QVERIFY(shown);
        QCOMPARE(path, folders.path("program") + QStringLiteral("/新建 钥匙文件.qlt"));
    }

    // The sealed type's filter, chosen, gives a name without extension its ".qlts".
    void sealedFilterGivesItsSuffix() {
        SetFileDialogHook(nullptr);
        QString suffix;
        vc::test::OnNextModal([&](QDialog *d) {
            auto *dialog = qobject_cast<QFileDialog *>(d);
            dialog->setDirectory(folders.path("program"));
            auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            types->setCurrentIndex(1);
            // As the user choosing it.
            emit types->activated(1);
            emit types->textActivated(types->itemText(1));
            suffix = dialog->defaultSuffix();
            d->accept();
        });
        const QString path = ShowSaveKeyDialog(nullptr, QStringLiteral("另存为"), QStringLiteral("保险"));
        QCOMPARE(suffix, QStringLiteral("qlts"));
        QCOMPARE(path, folders.path("program") + QStringLiteral("/保险.qlts"));
    }

    // 另存为 of a sealed key file starts at the sealed type: a name without
    // extension gets ".qlts" unless the user picks the classic type.
    void saveStartsAtTheOpenFilesType_data() {
        QTest::addColumn<bool>("sealedFirst");
        QTest::addColumn<QString>("shownType");
        QTest::addColumn<QString>("saved");
        QTest::newRow("classic open") << false << "vc青枢宝匣文件(*.qlt)"
                                      << "/副本.qlt";
        QTest::newRow("sealed open") << true << "加密钥匙文件(*.qlts)"
                                     << "/副本.qlts";
    }
    void saveStartsAtTheOpenFilesType() {
        QFETCH(bool, sealedFirst);
        QFETCH(QString, shownType);
        QFETCH(QString, saved);
        SetFileDialogHook(nullptr);
        QString shown;
        vc::test::OnNextModal([&](QDialog *d) {
            auto *dialog = qobject_cast<QFileDialog *>(d);
            dialog->setDirectory(folders.path("program"));
            shown = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"))->currentText();
            d->accept();
        });
        const QString path =
            ShowSaveKeyDialog(nullptr, QStringLiteral("另存为"), QStringLiteral("副本"), sealedFirst);
        QCOMPARE(shown, shownType);
        QCOMPARE(path, folders.path("program") + saved);
    }

    // A name in a folder that does not exist is refused with a warning, and the
    // dialog stays open for another name.
    void saveRefusesAMissingFolder() {
        SetFileDialogHook(nullptr);
        messages.messages.clear();
        bool stayedOpen = false;
        vc::test::OnNextModal([&](QDialog *d) {
            auto *dialog = qobject_cast<QFileDialog *>(d);
            dialog->setDirectory(folders.path("program"));
            auto *name = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            name->setText(QStringLiteral("nowhere/keys"));
            d->accept();
            stayedOpen = d->isVisible() && d->result() != QDialog::Accepted;
            name->setText(QStringLiteral("keys"));
            d->accept();
        });
        const QString path = ShowSaveKeyDialog(nullptr, QStringLiteral("另存为"), QString());
        QVERIFY(stayedOpen);
        QCOMPARE(messages.messages.size(), 1);
        QVERIFY(messages.messages[0].text.endsWith(folders.path("program/nowhere")));
        QCOMPARE(path, folders.path("program/keys.qlt"));
    }

    // The dialog starts from the list's font: its family, the style of its weight
    // and slant, and its size.
    void fontDialogStartsFromTheListFont_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<int>("size");
        QTest::newRow("regular") << "DejaVu Sans" << false << false << 9;
        QTest::newRow("bold") << "DejaVu Sans" << true << false << 12;
        QTest::newRow("italic") << "DejaVu Serif" << false << true << 10;
        QTest::newRow("bold italic") << "DejaVu Serif" << true << true << 11;
        QTest::newRow("Chinese bold") << "Noto Sans CJK SC" << true << false << 14;
        QTest::newRow("a family the system stands in for") << "Tahoma" << true << false << 8;
    }
    void fontDialogStartsFromTheListFont() {
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(int, size);
        const bool installed = QFontDatabase::families().contains(family);
        if (!installed && family != QStringLiteral("Tahoma")) QSKIP("font not installed");
        QFont font(family);
        font.setPointSize(size);
        font.setBold(bold);
        font.setItalic(italic);
        QWidget list;
        list.setFont(font);
        const QString expectedFamily = installed ? family : QFontInfo(font).family();

        FontDialogView view;
        QVERIFY(runFontDialog(list, view, [](QDialog *) { return true; }));  // 确定 as offered
        QCOMPARE(view.current.family(), expectedFamily);
        QCOMPARE(view.current.bold(), bold);
        QCOMPARE(view.current.italic(), italic);
        QCOMPARE(view.current.pointSize(), size);
        QVERIFY2(!view.style.contains(QStringLiteral("Condensed")), qPrintable(view.style));
        QVERIFY(!view.effectsShown);
        // Confirming the font as offered leaves the list's font as it was.
        QCOMPARE(list.font(), font);
        QCOMPARE(list.font().bold(), bold);
    }

    // Sizes stay within 5 to 72 points in the dialog itself.
    void fontSizesAreLimited() {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(9);
        font.setBold(true);
        QWidget list;
        list.setFont(font);
        FontDialogView view;
        const auto type = [&view](QDialog *d, const QString &keys) {
            QLineEdit *box = sizeBox(d);
            box->selectAll();
            QTest::keyClicks(box, keys);
            view.typed << box->text();
        };
        QVERIFY(runFontDialog(list, view, [&](QDialog *d) {
            type(d, QStringLiteral("100"));
            type(d, QStringLiteral("99"));
            type(d, QStringLiteral("3"));
            QTest::keyClick(sizeBox(d), Qt::Key_Return);  // Enter in the box: 3 becomes 5, the dialog closes
            return false;
        }));
        QCOMPARE(view.typed, (QStringList{"10", "9", "3"}));
        QVERIFY(!view.sizes.isEmpty());
        for (const QString &s : view.sizes) QVERIFY2(s.toInt() >= 5 && s.toInt() <= 72, qPrintable(s));
        QCOMPARE(list.font().pointSizeF(), 5.0);
        QVERIFY(list.font().bold());

        // A size chosen in the box is taken; the style stays.
        QVERIFY(runFontDialog(list, view, [&](QDialog *d) {
            type(d, QStringLiteral("14"));
            return true;
        }));
        QCOMPARE(list.font().pointSizeF(), 14.0);
        QVERIFY(list.font().bold());
    }

    void cancellingChangesNothing() {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(8.25);
        font.setUnderline(true);
        QWidget list;
        list.setFont(font);
        FontDialogView view;
        QVERIFY(!runFontDialog(list, view, [](QDialog *) { return false; }));
        QCOMPARE(list.font(), font);
    }
};

QTEST_MAIN(TestCommonDialogs)
#include "tst_commondialogs.moc"
