#include "forms/frm_help.h"

#include "kit/accessiblenames.h"
#include "kit/formkit.h"
#include "kit/framebox.h"

#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

// The guide and the window's icon are compiled into a static library; they are
// registered here, so the window has them whoever opens it first.
static void initHelpResources() {
    Q_INIT_RESOURCE(help);
    Q_INIT_RESOURCE(icons);
}

namespace vc {
namespace {

// The box that shows the guide. It is only read: it draws no caret and selects
// nothing, every key is discarded (keys neither move nor scroll), nothing can be
// pasted or dropped into it, and it has no context menu. The scroll bar and the
// mouse wheel scroll it. Tab still moves on to the button and Esc still reaches
// the window, which closes.
class HelpBox : public QPlainTextEdit {
public:
    explicit HelpBox(QWidget *parent) : QPlainTextEdit(parent) {
        setReadOnly(true);
        setTextInteractionFlags(Qt::NoTextInteraction);
        setUndoRedoEnabled(false);
        setAcceptDrops(false);
        setAttribute(Qt::WA_InputMethodEnabled, false);
        setContextMenuPolicy(Qt::PreventContextMenu);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QPalette p = palette();
        p.setColor(QPalette::Base, p.color(QPalette::Button));
        setPalette(p);
        viewport()->setCursor(Qt::ArrowCursor);
    }

protected:
    bool event(QEvent *e) override {
        switch (e->type()) {
            case QEvent::ShortcutOverride:
                // Claimed, so that no shortcut acts on a key meant for the box;
                // the key press that follows is discarded below.
                e->accept();
                return true;
            case QEvent::KeyPress: {
                const auto *k = static_cast<QKeyEvent *>(e);
                const bool plain = !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
                if (plain && (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab))
                    return QPlainTextEdit::event(e);
                if (k->key() == Qt::Key_Escape && k->modifiers() == Qt::NoModifier) {
                    e->ignore();
                    return false;
                }
                return true;
            }
            case QEvent::KeyRelease:
            case QEvent::InputMethod: return true;
            default: return QPlainTextEdit::event(e);
        }
    }
    // Nothing comes in by paste or drop.
    bool canInsertFromMimeData(const QMimeData *) const override { return false; }
    void insertFromMimeData(const QMimeData *) override {}
    void contextMenuEvent(QContextMenuEvent *e) override { e->accept(); }
    // The wheel scrolls; it does not zoom the text with Ctrl held.
    void wheelEvent(QWheelEvent *e) override { QAbstractScrollArea::wheelEvent(e); }
};

}  // namespace

QString HelpDocument() {
    initHelpResources();
    QFile file(QStringLiteral(":/help.txt"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

frm_Help::frm_Help(QWidget *owner) : QDialog(owner) {
    initHelpResources();
    SetUpFixedDialog(this, {"frm_Help", QStringLiteral("帮助"), 9045, 5595, DialogIcon::Own});
    setWindowIcon(QIcon(QStringLiteral(":/icons/help.svg")));

    FrameBox *fraHelp = new FrameBox(this);
    fraHelp->setObjectName(QStringLiteral("fraHelp"));
    PlaceTwips(fraHelp, 120, 120, 8775, 4935);
    HelpBox *txtHelp = new HelpBox(fraHelp);
    txtHelp->setObjectName(QStringLiteral("txtHelp"));
    txtHelp->setAccessibleName(QStringLiteral("帮助内容"));
    txtHelp->setFont(TahomaFont());
    // Tab stops every eight average characters, as a text box of the system has them.
    txtHelp->setTabStopDistance(8 * txtHelp->fontMetrics().averageCharWidth());
    PlaceTwips(txtHelp, 120, 240, 8535, 4575);
    txtHelp->setPlainText(HelpDocument());

    QPushButton *cmdClose = new QPushButton(QStringLiteral("关闭"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    PlaceTwips(cmdClose, 3840, 5160, 1215, 325);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);

    NameControlsForScreenReaders(this);
    SetFormTopMost(this, false);
}

}  // namespace vc
