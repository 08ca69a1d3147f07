// The password box: every way Qt offers to take its text out, or its mask away.

#include "kit/passwordbox.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodQueryEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QTest>
#include <QTimer>

using namespace vc;

namespace {

// Secret mixes Latin and Chinese characters, so every leak check also covers non-ASCII text; its 8
// QChars ("s3cret" plus two) mean the masked display must be exactly 8 asterisks.
const QString Secret = QStringLiteral("s3cret密码");
// Each test starts with this text on the clipboard, and on the selection where there is one, so
// "nothing was copied" is proven by finding exactly this text there afterwards.
const QString Sentinel = QStringLiteral("what was there before");

// Shows or masks the box as the record editor's check box does.
void showInClear(PasswordBox &box, bool shown) {
    // The flag is raised only around this one call and lowered straight after;
    // maskChangesOnlyThroughTheCheckBox shows that without it the box refuses the change or undoes
    // it.
    AllowPasswordCharChange = true;
    box.setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    AllowPasswordCharChange = false;
}

// A drag starts with a QDrag made as a child of the box; the box hears of it
// while it is still being made, as a plain object.
class DragWatch : public QObject {
public:
    bool dragStarted = false;
    bool eventFilter(QObject *, QEvent *e) override {
        // A QDrag is a QObject but not a widget, so any non-widget child added to the box counts
        // as a drag being made; widget children are ignored.
        if (e->type() == QEvent::ChildAdded && !static_cast<QChildEvent *>(e)->child()->isWidgetType())
            dragStarted = true;
        // Returning false passes every event on to the box unchanged, so watching does not alter
        // what the box does.
        return false;
    }
};

}  // namespace

class TestPasswordBox : public QObject {
    Q_OBJECT
    std::unique_ptr<QWidget> window;
    // Owned by window; cleanup deletes it with the window, and init sets this pointer again before
    // the next test.
    PasswordBox *box = nullptr;

    // Any event at all, as the box handles many before it next paints.
    void touch() {
        // QEvent::User means nothing to the box; sending it only runs the box's event handling,
        // where an echo mode changed from outside is expected to be put back.
        QEvent any(QEvent::User);
        QApplication::sendEvent(box, &any);
    }

private slots:
    void init() {
        window = std::make_unique<QWidget>();
        // A fresh window and box per test, so a mask shown or a clipboard changed by one test
        // cannot carry into the next.
        box = new PasswordBox(window.get());
        box->setText(Secret);
        window->show();
        // Mouse, key and context menu events below need a window that is actually mapped.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        box->setFocus();
        QApplication::clipboard()->setText(Sentinel);
        if (QApplication::clipboard()->supportsSelection())
            QApplication::clipboard()->setText(Sentinel, QClipboard::Selection);
    }
    void cleanup() { window.reset(); }

    void maskedWithAsterisks() {
        QCOMPARE(box->echoMode(), QLineEdit::Password);
        // Asked with the box as the widget, so a style or style sheet set on the box itself is
        // taken into account.
        QCOMPARE(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box), int(u'*'));
        QCOMPARE(box->displayText(), QString(Secret.size(), u'*'));
    }

    void copyAndCutKeysTakeNothingOut_data() {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QKeySequence>("keys");
        // Every key sequence runs both masked and shown, with row names such as "masked ctrl+c".
        for (bool shown : {false, true}) {
            const char *mode = shown ? "shown" : "masked";
            // Ctrl+C and Ctrl+Insert are the standard copy keys, Ctrl+X and Shift+Delete the
            // standard cut keys.
            QTest::addRow("%s ctrl+c", mode) << shown << QKeySequence(Qt::CTRL | Qt::Key_C);
            QTest::addRow("%s ctrl+insert", mode) << shown << QKeySequence(Qt::CTRL | Qt::Key_Insert);
            QTest::addRow("%s ctrl+x", mode) << shown << QKeySequence(Qt::CTRL | Qt::Key_X);
            QTest::addRow("%s shift+delete", mode) << shown << QKeySequence(Qt::SHIFT | Qt::Key_Delete);
        }
    }
    void copyAndCutKeysTakeNothingOut() {
        QFETCH(bool, shown);
        QFETCH(QKeySequence, keys);
        showInClear(*box, shown);
        box->selectAll();
        QTest::keySequence(box, keys);
        QCOMPARE(QApplication::clipboard()->text(), Sentinel);
        QCOMPARE(box->text(), Secret);  // a refused cut leaves the text in the box
    }

    void copyAndCutSlotsByName() {
        showInClear(*box, true);
        box->selectAll();
        // invokeMethod reaches copy and cut as slots through the meta-object, past any key
        // handling; it only proves the slot exists, so the clipboard and text are checked below.
        for (const char *slot : {"copy", "cut"}) QVERIFY(QMetaObject::invokeMethod(box, slot));
        QCOMPARE(QApplication::clipboard()->text(), Sentinel);
        QCOMPARE(box->text(), Secret);
    }

    void contextMenuHasNoCopyOrCut() {
        showInClear(*box, true);
        box->selectAll();
        QMenu *shown = nullptr;
        // sendEvent runs the context menu's own event loop and does not return while it is open;
        // this zero timer fires inside that loop, notes the popup and closes it.
        QTimer::singleShot(0, [&] {
            shown = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (shown) shown->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), box->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(box, &event);
        // Keeps processing events until the timer has run, in case the menu had not yet appeared.
        QTRY_VERIFY(shown);

        // createContextMenu hands the menu to the caller, so unique_ptr deletes it.
        std::unique_ptr<QMenu> menu(box->createContextMenu());
        QStringList captions;
        for (QAction *a : menu->actions())
            if (!a->isSeparator()) captions << a->text();
        // Captions keep their mnemonics; copy and cut must not be among them.
        QCOMPARE(captions, QStringList({"撤销(&U)", "重做(&R)", "粘贴(&P)", "删除(&D)", "全选(&A)"}));
        // Whatever the entries do, nothing reaches the clipboard.
        for (QAction *a : menu->actions())
            if (a->isEnabled()) a->trigger();
        QCOMPARE(QApplication::clipboard()->text(), Sentinel);
    }

    void noDragOut() {
        showInClear(*box, true);
        // Calls QLineEdit's own setter, past anything PasswordBox declares under the same name, as
        // outside code holding a QLineEdit pointer could.
        static_cast<QLineEdit *>(box)->setDragEnabled(true);  // from outside
        box->selectAll();
        DragWatch watch;  // a drag is made as a child of the box
        box->installEventFilter(&watch);
        const int y = box->height() / 2;
        QTest::mousePress(box, Qt::LeftButton, {}, QPoint(5, y));
        // Moves of 15 to 55 pixels from the press exceed the usual drag start distance, so a line
        // edit with dragging enabled would start a drag here.
        for (int x : {20, 40, 60}) {
            QMouseEvent move(QEvent::MouseMove, QPointF(x, y), box->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(box, &move);
        }
        QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(60, y));
        QVERIFY(!watch.dragStarted);
        // The box has turned dragging off again.
        QVERIFY(!box->dragEnabled());
    }

    void inputMethodsGetNoText_data() {
        QTest::addColumn<bool>("shown");
        QTest::newRow("masked") << false;
        QTest::newRow("shown") << true;
    }
    void inputMethodsGetNoText() {
        QFETCH(bool, shown);
        showInClear(*box, shown);
        box->selectAll();
        const Qt::InputMethodHints secret =
            Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
        // All three hints must be set, not just one of them.
        QVERIFY((box->inputMethodHints() & secret) == secret);
        // As the input method asks: a query event, and the call by name with an argument.
        QInputMethodQueryEvent query(Qt::ImHints | Qt::ImSurroundingText | Qt::ImCurrentSelection |
                                     Qt::ImTextBeforeCursor | Qt::ImTextAfterCursor);
        QApplication::sendEvent(box, &query);
        QVERIFY((Qt::InputMethodHints(query.value(Qt::ImHints).toInt()) & secret) == secret);
        for (Qt::InputMethodQuery q :
             {Qt::ImSurroundingText, Qt::ImCurrentSelection, Qt::ImTextBeforeCursor, Qt::ImTextAfterCursor}) {
            QVERIFY2(query.value(q).toString().isEmpty(), qPrintable(QString::number(q)));
            QVariant byName;
            // The same query by name with an extra argument, which reaches the two-argument
            // inputMethodQuery through the meta-object.
            QVERIFY(QMetaObject::invokeMethod(box, "inputMethodQuery", Q_RETURN_ARG(QVariant, byName),
                                              Q_ARG(Qt::InputMethodQuery, q), Q_ARG(QVariant, QVariant(0))));
            QVERIFY(byName.toString().isEmpty());
        }
    }

    // A masked box hands accessibility clients nothing of its text; a box shown
    // in clear is read as the eye reads it (a text field, its text readable
    // through the text interface), but nothing is written into it from outside.
    void accessibilityReadsOnlyAShownText_data() { inputMethodsGetNoText_data(); }
    // Uses the masked and shown rows of inputMethodsGetNoText_data.
    void accessibilityReadsOnlyAShownText() {
        QFETCH(bool, shown);
        showInClear(*box, shown);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(box);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::EditableText);
        // passwordEdit follows the mask: set when masked, clear when shown.
        QCOMPARE(a->state().passwordEdit, !shown);
        for (QAccessible::Text t : {QAccessible::Name, QAccessible::Description})
            QVERIFY(!a->text(t).contains(Secret));
        // Neither mode offers an editable text or value interface, so clients cannot write text
        // in.
        QVERIFY(!a->editableTextInterface());
        QVERIFY(!a->valueInterface());
        if (!shown) {
            QVERIFY(a->text(QAccessible::Value).isEmpty());
            QVERIFY(!a->textInterface());
            return;
        }
        QCOMPARE(a->text(QAccessible::Value), box->text());
        QAccessibleTextInterface *text = a->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), box->text());
        const QString before = box->text();
        const int cursor = box->cursorPosition();
        // Selection and cursor requests through the text interface; the checks below show none of
        // them reached the box.
        text->setSelection(0, 0, 1);
        text->addSelection(0, 1);
        text->setCursorPosition(0);
        QCOMPARE(box->text(), before);
        QCOMPARE(box->cursorPosition(), cursor);
        QVERIFY(!box->hasSelectedText());
    }

    void maskChangesOnlyThroughTheCheckBox() {
        box->setEchoMode(QLineEdit::Normal);  // without the flag: refused
        QCOMPARE(box->echoMode(), QLineEdit::Password);

        // Past the box's own setter: undone before anything is painted.
        static_cast<QLineEdit *>(box)->setEchoMode(QLineEdit::Normal);
        // repaint paints at once, so the box has had its chance to restore the mask before the
        // check.
        box->repaint();
        QCOMPARE(box->echoMode(), QLineEdit::Password);
        // The property system is a third route around the box's setter.
        box->setProperty("echoMode", QLineEdit::NoEcho);
        touch();
        QCOMPARE(box->echoMode(), QLineEdit::Password);

        showInClear(*box, true);
        box->repaint();
        QCOMPARE(box->echoMode(), QLineEdit::Normal);
        QCOMPARE(box->displayText(), Secret);
        static_cast<QLineEdit *>(box)->setEchoMode(QLineEdit::Password);  // nor back from outside
        touch();
        QCOMPARE(box->echoMode(), QLineEdit::Normal);
        showInClear(*box, false);
        QCOMPARE(box->echoMode(), QLineEdit::Password);
    }

    void shownTextStaysOutOfTheX11Selection() {
        // Only platforms where supportsSelection is true have a selection clipboard to leak into.
        if (!QApplication::clipboard()->supportsSelection())
            QSKIP("this platform has no selection clipboard");
        showInClear(*box, true);
        // A double-click selects a word and Home then Shift+End selects all; either would normally
        // fill the selection clipboard of a plain line edit.
        QTest::mouseDClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QTest::keyClick(box, Qt::Key_Home);
        QTest::keyClick(box, Qt::Key_End, Qt::ShiftModifier);
        QVERIFY(box->hasSelectedText());
        // Even the first three characters, "s3c", must not appear, so a partial copy also fails.
        QVERIFY(!QApplication::clipboard()->text(QClipboard::Selection).contains(Secret.left(3)));
    }
};

QTEST_MAIN(TestPasswordBox)
#include "tst_passwordbox.moc"
