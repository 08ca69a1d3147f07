#include "forms/frm_about.h"

#include "core/association.h"
#include "kit/accessiblenames.h"
#include "kit/formkit.h"
#include "kit/framebox.h"
#include "kit/themedicons.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QUrl>

namespace vc {
namespace {

// The program's name in a KaiTi-style font, 20.25 points, bold.
QFont NameFont() {
    QFont font;
    for (const QString &family : KaiTiFamilies()) {
        if (QFontDatabase::hasFamily(family)) {
            font = QFont(family);
            break;
        }
    }
    font.setPointSizeF(20.25);
    font.setBold(true);
    return font;
}

// The labels of the frame: MS Sans Serif 8.25 bold, or what the system puts in
// its place.
QFont LabelFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    font.setBold(true);
    return font;
}

QPixmap ProgramIconPixmap(const QWidget *w, int side) {
    const qreal ratio = w->devicePixelRatioF();
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(ProgramIconSvg());
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

}  // namespace

QStringList KaiTiFamilies() {
    return {QStringLiteral("楷体_GB2312"),   QStringLiteral("楷体"),
            QStringLiteral("KaiTi"),         QStringLiteral("STKaiti"),
            QStringLiteral("AR PL UKai CN"), QStringLiteral("AR PL KaitiM GB")};
}

frm_About::frm_About(QWidget *owner, const QString &shownVersion, const MakerData &maker)
    : QDialog(owner), homepage_(maker.homepageUrl) {
    SetUpFixedDialog(this, {"frm_About", QStringLiteral("关于"), 4710, 3570, DialogIcon::None});

    QLabel *picAbout = new QLabel(this);
    picAbout->setObjectName(QStringLiteral("picAbout"));
    PlaceTwips(picAbout, 960, 240, 480, 480);
    picAbout->setPixmap(ProgramIconPixmap(this, picAbout->width()));

    QLabel *lblName = MakeLabel(this, "lblName", QStringLiteral("青枢宝匣"));
    lblName->setFont(NameFont());
    lblName->move(TwipsToPixels(this, 1560), TwipsToPixels(this, 240));
    lblName->adjustSize();

    FrameBox *fraAbout = new FrameBox(this);
    fraAbout->setObjectName(QStringLiteral("fraAbout"));
    PlaceTwips(fraAbout, 120, 840, 4455, 2175);
    const struct {
        const char *name;
        QString text;
        double left, top;
    } labels[] = {
        {"lblVersion", QStringLiteral("版本: ") + shownVersion, 1560, 360},
        {"lblLicense", maker.license.isEmpty() ? QString() : QStringLiteral("许可证: ") + maker.license, 1560,
         600},
        {"lblCopyright", maker.legalNotice, 600, 840},
        {"lblQQ", maker.contactEmail.isEmpty() ? QString() : QStringLiteral("E-mail: ") + maker.contactEmail,
         600, 1200},
        {"lblURL", maker.homepageUrl, 600, 1560},
    };
    // Each label is as wide as its text. A text wider than the frame leaves
    // room for (the maker's legal notice can be long) wraps at its words, and
    // the labels below it move down by the lines it gained. A field the build
    // has no value for (an address) is left out, and those below move up.
    const int frameRight = fraAbout->width() - TwipsToPixels(this, 120);
    int moved = 0;
    for (const auto &l : labels) {
        if (l.text.isEmpty()) {
            if (l.top > 840) moved -= TwipsToPixels(this, 360);
            continue;
        }
        QLabel *label = MakeLabel(fraAbout, l.name, l.text);
        label->setFont(LabelFont());
        label->setTextFormat(Qt::PlainText);
        label->move(TwipsToPixels(this, l.left), TwipsToPixels(this, l.top) + moved);
        label->adjustSize();
        const int room = frameRight - label->x();
        if (label->width() > room) {
            const int oneLine = label->height();
            label->setWordWrap(true);
            label->resize(room, label->heightForWidth(room));
            moved += label->height() - oneLine;
        }
        if (qstrcmp(l.name, "lblURL") == 0) lblURL_ = label;
    }
    if (lblURL_) {
        QPalette link = lblURL_->palette();
        // A light blue on a dark window.
        link.setColor(QPalette::WindowText,
                      IsDarkPalette(link) ? QColor(0x8a, 0xb4, 0xff) : QColor(0, 0, 192));
        lblURL_->setPalette(link);
        lblURL_->setCursor(Qt::PointingHandCursor);
        // The keyboard reaches the address too: Tab stops on it (underlined while
        // it has the focus), Enter or Space opens it. A screen reader reads it as
        // a link (its name is the address).
        lblURL_->setFocusPolicy(Qt::TabFocus);
        lblURL_->setAccessibleName(lblURL_->text());
        lblURL_->setAccessibleDescription(QStringLiteral("链接"));
        lblURL_->installEventFilter(this);
    }

    QPushButton *cmdClose = new QPushButton(QStringLiteral("关闭"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setDefault(true);
    PlaceTwips(cmdClose, 1800, 3120, 1215, 325);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);
    setTabOrder(cmdClose, lblURL_);
    cmdClose->setFocus();  // Enter closes the box as before; Tab goes to the address
    NameControlsForScreenReaders(this);
}

bool frm_About::eventFilter(QObject *watched, QEvent *event) {
    if (watched == lblURL_) {
        switch (event->type()) {
            case QEvent::KeyPress: {
                const auto *key = static_cast<QKeyEvent *>(event);
                const bool press = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                                   key->key() == Qt::Key_Space;
                if (press && !(key->modifiers() & ~Qt::KeypadModifier)) {
                    lblURL_Click();
                    return true;
                }
                break;
            }
            case QEvent::FocusIn:
            case QEvent::FocusOut: {
                QFont font = lblURL_->font();
                font.setUnderline(event->type() == QEvent::FocusIn);
                lblURL_->setFont(font);
                break;
            }
            default: break;
        }
    }
    // A click: the left button let go over the address it was pressed on.
    if (lblURL_ && watched == lblURL_ && event->type() == QEvent::MouseButtonRelease) {
        const auto *m = static_cast<QMouseEvent *>(event);
        if (m->button() == Qt::LeftButton && lblURL_->rect().contains(m->position().toPoint()))
            lblURL_Click();
    }
    return QDialog::eventFilter(watched, event);
}

void frm_About::lblURL_Click() {
    // The desktop's default browser; whether it started is not looked at.
    QDesktopServices::openUrl(QUrl::fromUserInput(homepage_));
}

}  // namespace vc
