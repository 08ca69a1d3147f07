// The help window and the About box, offscreen.

#include "core/text.h"
#include "core/version.h"
#include "forms/frm_about.h"
#include "forms/frm_help.h"
#include "guitest.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace vc;
using vc::test::Control;

namespace {

// Stands in for the desktop's browser: keeps the addresses it was asked to open.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    // Each address handed to open, in order; the tests compare the whole list.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this slot by the name given when the handler is set, "open", so the
    // two must stay equal.
    void open(const QUrl &url) { opened << url; }
};

// What the help box shows and where: the text, the caret's place, the
// selection and the scroll bar's value.
struct BoxState {
    QString text;
    int position = 0, anchor = 0, scroll = 0;
    // Two states are equal only when text, caret, anchor and scroll value all match, so any
    // movement, selection or edit shows.
    bool operator==(const BoxState &) const = default;
};
BoxState StateOf(const QPlainTextEdit *box) {
    return {box->toPlainText(), box->textCursor().position(), box->textCursor().anchor(),
            box->verticalScrollBar()->value()};
}

// The block under the viewport's top-left corner is the first line shown, 0 when scrolled to the
// top.
int FirstShownLine(const QPlainTextEdit *box) { return box->cursorForPosition(QPoint(0, 0)).blockNumber(); }

}  // namespace

Q_DECLARE_METATYPE(vc::MakerData)

class TestHelpAbout : public QObject {
    Q_OBJECT
    vc::test::PrivateFolders folders;

    // An open help window, its box scrolled to the middle and holding the focus.
    struct OpenHelp {
        frm_Help dialog{nullptr};
        QPlainTextEdit *box = Control<QPlainTextEdit>(&dialog, QStringLiteral("txtHelp"));
        OpenHelp() {
            dialog.show();
            dialog.activateWindow();
            [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(&dialog);
            box->setFocus();
            // Halfway down, so keys that scroll either way or jump to either end would change the
            // scroll value.
            box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum() / 2);
        }
    };

private slots:
    void helpDocumentIsTheGuide() {
        const QString document = HelpDocument();
        // The guide ends with a newline; dropping it before splitting keeps a trailing empty line
        // out of the 129.
        QVERIFY(document.endsWith(QLatin1Char('\n')));
        const QStringList lines = document.chopped(1).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 129);
        QCOMPARE(lines.first(), QStringLiteral("\t\t\t\t\t<帮助文档>"));
        QCOMPARE(lines.last(), QString(75, QLatin1Char('-')));
        for (const QString &line : lines) {
            // Each line fits in 90 bytes, counting a Chinese character as two, and lines end with
            // a bare newline.
            QVERIFY2(AnsiLen(line) <= 90, qPrintable(line));
            QVERIFY2(!line.contains(QLatin1Char('\r')), qPrintable(line));
        }
        const QStringList headings = {QStringLiteral("详细介绍："),     QStringLiteral("1.新建钥匙文件"),
                                      QStringLiteral("2.打开钥匙文件"), QStringLiteral("3.设置钥匙密码"),
                                      QStringLiteral("4.添加密码"),     QStringLiteral("5.编辑密码"),
                                      QStringLiteral("6.删除密码"),     QStringLiteral("7.显示和布局"),
                                      QStringLiteral("8.选项"),         QStringLiteral("9.导入和导出"),
                                      QStringLiteral("10.锁定"),        QStringLiteral("11.加密钥匙文件"),
                                      QStringLiteral("12.筛选和快捷键")};
        // Each in order, on a line of its own, an empty line after it.
        qsizetype at = 0;
        // Each search starts from the previous heading's line, so a heading out of order is not
        // found; at > 0 also rules out -1 and the title line.
        for (const QString &heading : headings) {
            at = lines.indexOf(heading, at);
            QVERIFY2(at > 0, qPrintable(heading));
            QVERIFY(lines.value(at + 1).isEmpty());
        }
    }

    void helpWindowShowsTheGuideFromItsFirstLine() {
        frm_Help dialog(nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("帮助"));
        QVERIFY(!dialog.windowIcon().isNull());
        // Equal minimum and maximum sizes fix the window's size.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QVERIFY(!(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        auto *box = Control<QPlainTextEdit>(&dialog, QStringLiteral("txtHelp"));
        QVERIFY(box);
        QCOMPARE(box->toPlainText(), HelpDocument());
        QVERIFY(box->isReadOnly());
        // No caret: the box is neither editable nor selectable from the keyboard.
        QVERIFY(!(box->textInteractionFlags() & (Qt::TextEditable | Qt::TextSelectableByKeyboard)));
        // The box takes the button colour as its background, and its viewport shows the arrow
        // rather than the text cursor.
        QCOMPARE(box->palette().color(QPalette::Base), dialog.palette().color(QPalette::Button));
        QCOMPARE(box->viewport()->cursor().shape(), Qt::ArrowCursor);
        // The scroll bar is shown even when nothing needs scrolling, and no context menu is
        // offered.
        QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(box->contextMenuPolicy(), Qt::PreventContextMenu);

        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        box->setFocus();
        // On showing, the guide sits at its first line.
        QCOMPARE(box->verticalScrollBar()->value(), 0);
        QCOMPARE(FirstShownLine(box), 0);
        // The guide is longer than the box, which gives the scroll tests room to move.
        QVERIFY(box->verticalScrollBar()->maximum() > 0);  // there is more to scroll to

        Control<QPushButton>(&dialog, QStringLiteral("cmdClose"))->click();
        QVERIFY(!dialog.isVisible());
    }

    // Keys that move the caret, select, edit, paste, cut, undo or zoom in an ordinary editor; each
    // row sends one.
    void helpBoxDiscardsKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Down") << int(Qt::Key_Down) << 0;
        QTest::newRow("Up") << int(Qt::Key_Up) << 0;
        QTest::newRow("PageDown") << int(Qt::Key_PageDown) << 0;
        QTest::newRow("PageUp") << int(Qt::Key_PageUp) << 0;
        QTest::newRow("End") << int(Qt::Key_End) << 0;
        QTest::newRow("Ctrl+End") << int(Qt::Key_End) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+Home") << int(Qt::Key_Home) << int(Qt::ControlModifier);
        QTest::newRow("Shift+Down") << int(Qt::Key_Down) << int(Qt::ShiftModifier);
        QTest::newRow("Ctrl+A") << int(Qt::Key_A) << int(Qt::ControlModifier);
        QTest::newRow("a letter") << int(Qt::Key_X) << 0;
        QTest::newRow("Space") << int(Qt::Key_Space) << 0;
        QTest::newRow("Return") << int(Qt::Key_Return) << 0;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << 0;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0;
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier);
        QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << int(Qt::ShiftModifier);
        QTest::newRow("Ctrl+X") << int(Qt::Key_X) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+plus") << int(Qt::Key_Plus) << int(Qt::ControlModifier);
    }
    void helpBoxDiscardsKeys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        // Text on the clipboard gives the paste keys something to insert.
        QApplication::clipboard()->setText(QStringLiteral("粘贴的文字"));
        OpenHelp help;
        const BoxState before = StateOf(help.box);
        const QFont font = help.box->font();
        // The box starts away from the top, so Home, Up and PageUp would show as a change too.
        QVERIFY(before.scroll > 0);
        QTest::keyClick(help.box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(StateOf(help.box), before);
        QVERIFY(!help.box->textCursor().hasSelection());
        // Ctrl+plus must not have changed the font.
        QCOMPARE(help.box->font(), font);
        // Return, Space and the rest must not close the window either.
        QVERIFY(help.dialog.isVisible());
    }

    void helpBoxKeysOfTheWindowStillWork() {
        OpenHelp help;
        QVERIFY(help.box->hasFocus());
        // The box does not keep Tab: the focus goes on to 关闭.
        QTest::keyClick(help.box, Qt::Key_Tab);  // on to the button
        QCOMPARE(QApplication::focusWidget(), Control<QPushButton>(&help.dialog, QStringLiteral("cmdClose")));
        help.box->setFocus();
        // Esc is not taken by the box: it reaches the dialog, which closes.
        QTest::keyClick(help.box, Qt::Key_Escape);  // closes the window
        QVERIFY(!help.dialog.isVisible());
    }

    void helpBoxTakesNoPasteNorDrop() {
        OpenHelp help;
        const BoxState before = StateOf(help.box);
        QApplication::clipboard()->setText(QStringLiteral("粘贴的文字"));
        // invokeMethod calls the box's paste slot directly and returns true because the slot
        // exists; the text must still stay as it was.
        QVERIFY(QMetaObject::invokeMethod(help.box, "paste"));
        QVERIFY(!help.box->canPaste());
        // A middle click, which pastes the selection on X11, and a drag of text that enters and
        // drops must both change nothing.
        QTest::mouseClick(help.box->viewport(), Qt::MiddleButton, {}, QPoint(20, 20));
        QMimeData data;
        data.setText(QStringLiteral("拖进来的文字"));
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(help.box->viewport(), &enter);
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(help.box->viewport(), &drop);
        QCOMPARE(StateOf(help.box), before);
    }

    void helpBoxShowsNoContextMenu() {
        OpenHelp help;
        // A menu that did open would run its own loop: close it and count it.
        int menus = 0;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&menus] {
            // A popup found is counted and closed, so the test never waits on it.
            if (QWidget *popup = QApplication::activePopupWidget()) {
                ++menus;
                popup->close();
            }
        });
        watch.start(10);
        // Both the box and its viewport, each by mouse and by keyboard: four events in all.
        for (QWidget *target : {static_cast<QWidget *>(help.box), help.box->viewport()}) {
            for (auto reason : {QContextMenuEvent::Mouse, QContextMenuEvent::Keyboard}) {
                QContextMenuEvent event(reason, QPoint(20, 20), target->mapToGlobal(QPoint(20, 20)));
                QApplication::sendEvent(target, &event);
                QApplication::processEvents();
            }
        }
        // 30 ms gives the 10 ms timer about three chances to catch a late popup.
        QTest::qWait(30);
        QCOMPARE(menus, 0);
        QVERIFY(!QApplication::activePopupWidget());
    }

    void helpBoxScrollsByScrollBarAndWheel() {
        OpenHelp help;
        QScrollBar *bar = help.box->verticalScrollBar();
        bar->setValue(0);
        // A page step down moves both the bar and the first line shown.
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QVERIFY(bar->value() > 0);
        QVERIFY(FirstShownLine(help.box) > 0);

        const QFont font = help.box->font();
        // Once plain and once with Ctrl; both must scroll down from the top.
        for (Qt::KeyboardModifiers modifiers :
             {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
            bar->setValue(0);
            const QPointF at(20, 20);
            // An angle delta of -120 is one notch turned toward the user, which scrolls down.
            QWheelEvent wheel(at, help.box->viewport()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton,
                              modifiers, Qt::NoScrollPhase, false);
            QApplication::sendEvent(help.box->viewport(), &wheel);
            QVERIFY(bar->value() > 0);
            QCOMPARE(help.box->font(), font);  // the wheel never zooms the text
        }
    }

    void aboutShowsTheVersion_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("label");
        // ShownVersion takes major, minor and revision, and the label shows them dotted, as
        // 2.13.104 for 2.13.7.104.
        QTest::newRow("1.0.0.1") << ShownVersion(1, 0, 1) << QStringLiteral("版本: 1.0.1");
        QTest::newRow("2.13.7.104") << ShownVersion(2, 13, 104) << QStringLiteral("版本: 2.13.104");
        // The build's own version, major.minor.build.revision as configured.
        const QStringList parts = QStringLiteral(VC_PROJECT_VERSION).split(QLatin1Char('.'));
        // The configured version must have four parts; the label leaves out the third, parts[2].
        QCOMPARE(parts.size(), 4);
        // A null string picks the constructor without a version, so the build's own version is
        // shown.
        QTest::newRow("this build") << QString()
                                    << QStringLiteral("版本: %1.%2.%3").arg(parts[0], parts[1], parts[3]);
    }
    void aboutShowsTheVersion() {
        QFETCH(QString, shown);
        QFETCH(QString, label);
        const auto about = shown.isNull() ? std::make_unique<frm_About>(nullptr)
                                          : std::make_unique<frm_About>(nullptr, shown);
        QCOMPARE(Control<QLabel>(about.get(), QStringLiteral("lblVersion"))->text(), label);
    }

    // The maker's fields the build has; one without a value (an address) is
    // left out, and the licence is always there.
    void aboutBox_data() {
        QTest::addColumn<MakerData>("maker");
        // BuildMakerData is what this build was configured with; the other rows give every field,
        // and none of the addresses.
        QTest::newRow("this build") << BuildMakerData();
        QTest::newRow("every field") << MakerData{LegalNotice(), QStringLiteral("maker@localhost"),
                                                  QStringLiteral("http://localhost/vellumcask"),
                                                  ProjectLicense()};
        QTest::newRow("no addresses") << MakerData{LegalNotice(), QString(), QString(), ProjectLicense()};
    }
    void aboutBox() {
        QFETCH(MakerData, maker);
        frm_About about(nullptr, ProgramVersion(), maker);
        QCOMPARE(about.windowTitle(), QStringLiteral("关于"));
        QCOMPARE(about.minimumSize(), about.maximumSize());
        // The title bar's icon is cleared: a picture with nothing in it.
        const QImage icon = about.windowIcon().pixmap(16, 16).toImage();
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) QCOMPARE(qAlpha(icon.pixel(x, y)), 0);
        // The picture beside the text is loaded.
        QVERIFY(!Control<QLabel>(&about, QStringLiteral("picAbout"))->pixmap().isNull());

        auto label = [&](const char *name) { return Control<QLabel>(&about, QString::fromLatin1(name)); };
        // has() only reports whether a label exists, for the two labels that may be left out;
        // label() is used where the label must be there.
        auto has = [&](const char *name) {
            return about.findChild<QLabel *>(QString::fromLatin1(name)) != nullptr;
        };
        QCOMPARE(label("lblName")->text(), QStringLiteral("青枢宝匣"));
        const QFont nameFont = label("lblName")->font();
        QVERIFY(nameFont.bold());
        QCOMPARE(nameFont.pointSizeF(), 20.25);
        bool kaiTiInstalled = false;
        // The name's font is a KaiTi family exactly when at least one of those families is
        // installed.
        for (const QString &family : KaiTiFamilies()) kaiTiInstalled |= QFontDatabase::hasFamily(family);
        QCOMPARE(KaiTiFamilies().contains(nameFont.family()), kaiTiInstalled);

        QCOMPARE(label("lblCopyright")->text(), maker.legalNotice);
        // The e-mail and web labels exist exactly when their field has text; the e-mail label puts
        // "E-mail: " before the address.
        QCOMPARE(has("lblQQ"), !maker.contactEmail.isEmpty());
        if (has("lblQQ")) QCOMPARE(label("lblQQ")->text(), QStringLiteral("E-mail: ") + maker.contactEmail);
        QCOMPARE(has("lblURL"), !maker.homepageUrl.isEmpty());
        if (has("lblURL")) {
            QCOMPARE(label("lblURL")->text(), maker.homepageUrl);
            // The address is drawn in dark blue (0, 0, 192) with the pointing-hand cursor.
            QCOMPARE(label("lblURL")->palette().color(QPalette::WindowText), QColor(0, 0, 192));
            QCOMPARE(label("lblURL")->cursor().shape(), Qt::PointingHandCursor);
        }
        QCOMPARE(label("lblLicense")->text(), QStringLiteral("许可证: GPL-3.0-or-later"));

        // The labels lie inside the frame, clear of its border, one below the other.
        const auto *frame = label("lblVersion")->parentWidget();
        QVERIFY(qobject_cast<const QGroupBox *>(frame));
        // 4 pixels in from each side of the group box keeps the labels off its border.
        const QRect inside = frame->rect().adjusted(4, 4, -4, -4);
        int below = 0;
        for (const char *name : {"lblVersion", "lblLicense", "lblCopyright", "lblQQ", "lblURL"}) {
            if (!has(name)) continue;
            const QRect r = label(name)->geometry();
            QVERIFY2(inside.contains(r), name);
            // Each label present starts at or below the bottom of the one before it and is at
            // least as tall as its size hint asks.
            QVERIFY2(r.top() >= below, name);
            QVERIFY2(label(name)->sizeHint().height() <= r.height(), name);
            below = r.bottom();
        }
        QVERIFY(about.rect().contains(label("lblName")->geometry()));
        // The program name sits inside the dialog, above the frame.
        QVERIFY(label("lblName")->geometry().bottom() < frame->geometry().top());
    }

    void aboutLinkOpensTheWebPage() {
        BrowserStandIn browser;
        const MakerData maker{LegalNotice(), QStringLiteral("maker@localhost"),
                              QStringLiteral("http://localhost/vellumcask"), ProjectLicense()};
        const QUrl page = QUrl::fromUserInput(maker.homepageUrl);
        QDesktopServices::setUrlHandler(page.scheme(), &browser, "open");
        frm_About about(nullptr, ProgramVersion(), maker);
        about.show();
        QLabel *link = Control<QLabel>(&about, QStringLiteral("lblURL"));
        // A right click on the link and a click on the e-mail label open nothing.
        QTest::mouseClick(link, Qt::RightButton);
        QTest::mouseClick(Control<QLabel>(&about, QStringLiteral("lblQQ")), Qt::LeftButton);
        QVERIFY(browser.opened.isEmpty());
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(browser.opened, QList<QUrl>{page});
        // From the keyboard: Tab from 关闭 to the address (underlined while it
        // has the focus), Enter or Space opens it.
        QVERIFY(QTest::qWaitForWindowActive(&about));
        QCOMPARE(QApplication::focusWidget(), Control<QPushButton>(&about, QStringLiteral("cmdClose")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), link);
        QVERIFY(link->font().underline());
        QTest::keyClick(link, Qt::Key_Return);
        QTest::keyClick(link, Qt::Key_Space);
        // The mouse click, Return and Space each opened the page once, three in all, and the
        // window stays open.
        QCOMPARE(browser.opened, QList<QUrl>({page, page, page}));
        QVERIFY(about.isVisible());
        // Accessibility tools get the address itself as the link's name.
        QCOMPARE(QAccessible::queryAccessibleInterface(link)->text(QAccessible::Name), maker.homepageUrl);
        QTest::keyClick(link, Qt::Key_Tab);
        QVERIFY(!link->font().underline());
        QDesktopServices::unsetUrlHandler(page.scheme());
    }

    void aboutClosesWithEnter() {
        frm_About about(nullptr);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // 关闭 is the default button, so Enter closes the box with Accepted.
        QVERIFY(Control<QPushButton>(&about, QStringLiteral("cmdClose"))->isDefault());
        QTest::keyClick(&about, Qt::Key_Return);
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(TestHelpAbout)
#include "tst_helpabout.moc"
