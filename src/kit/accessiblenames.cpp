#include "kit/accessiblenames.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QWidget>

namespace vc {
namespace {

// Where NameControlsForScreenReaders keeps the name it gave, so that it knows
// the name is its own to change.
constexpr const char *kGivenName = "vcGivenAccessibleName";

// The label a grid, form or box layout puts right before the widget (the
// label of its row), searched from the layout of the widget's parent down.
QLabel *labelBefore(QLayout *layout, const QWidget *w) {
    if (!layout) return nullptr;
    const int at = layout->indexOf(w);
    if (at >= 0) {
        QLayoutItem *before = nullptr;
        if (auto *form = qobject_cast<QFormLayout *>(layout)) {
            return qobject_cast<QLabel *>(form->labelForField(const_cast<QWidget *>(w)));
        } else if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(at, &row, &column, &rows, &columns);
            for (int c = column - 1; c >= 0 && !before; --c) before = grid->itemAtPosition(row, c);
        } else if (auto *box = qobject_cast<QBoxLayout *>(layout)) {
            const bool across =
                box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft;
            if (across)
                for (int i = at - 1; i >= 0 && !before; --i)
                    if (layout->itemAt(i)->widget()) before = layout->itemAt(i);
        }
        return before ? qobject_cast<QLabel *>(before->widget()) : nullptr;
    }
    for (int i = 0; i < layout->count(); ++i)
        if (QLabel *label = labelBefore(layout->itemAt(i)->layout(), w)) return label;
    return nullptr;
}

QLabel *buddyOf(const QWidget *form, const QWidget *w) {
    for (QLabel *label : form->findChildren<QLabel *>())
        if (label->buddy() == w) return label;
    return nullptr;
}

bool hasWords(const QString &text) {
    for (const QChar c : text)
        if (c.isLetterOrNumber()) return true;
    return false;
}

// The placeholder text of a box without the key that reaches it ("筛选 (Ctrl+E)").
QString placeholderName(const QWidget *w) {
    const auto *box = qobject_cast<const QLineEdit *>(w);
    if (!box) return {};
    static const QRegularExpression key(QStringLiteral("\\s*[(（][^()（）]*[)）]\\s*$"));
    return QString(box->placeholderText()).remove(key).trimmed();
}

QString derivedName(const QWidget *form, QWidget *w) {
    // The box inside a spin or combo box is announced as the whole control.
    if (QWidget *outer = w->parentWidget();
        outer && (qobject_cast<QAbstractSpinBox *>(outer) || qobject_cast<QComboBox *>(outer)))
        return outer->accessibleName();
    if (const QLabel *label = buddyOf(form, w); label && hasWords(label->text()))
        return SpokenCaption(label->text());
    // A button names itself; a label beside it names the row it is in.
    if (const auto *button = qobject_cast<const QAbstractButton *>(w); button && hasWords(button->text()))
        return SpokenCaption(button->text());
    if (const QWidget *parent = w->parentWidget()) {
        if (QLabel *label = labelBefore(parent->layout(), w); label && hasWords(label->text())) {
            // The label becomes the control's buddy too: screen readers here
            // find a control's label by that link (a combo box is announced
            // by its text, and its label through the link).
            if (!label->buddy()) label->setBuddy(w);
            return SpokenCaption(label->text());
        }
    }
    if (hasWords(w->toolTip())) return SpokenCaption(w->toolTip());
    return SpokenCaption(placeholderName(w));
}

bool wantsName(const QWidget *w) {
    if (qobject_cast<const QLabel *>(w)) return false;  // static text: its text is its name
    if (w->focusPolicy() != Qt::NoFocus) return true;
    const QWidget *outer = w->parentWidget();
    return outer && (qobject_cast<const QAbstractSpinBox *>(outer) || qobject_cast<const QComboBox *>(outer));
}

}  // namespace

QString SpokenCaption(const QString &caption) {
    static const QRegularExpression mnemonic(QStringLiteral("\\s*[(（]&[^&()（）][)）]"));
    static const QRegularExpression moreToAsk(QStringLiteral("\\s*(\\.\\.\\.|…)\\s*$"));
    QString text = caption;
    text.remove(mnemonic);
    QString spoken;
    spoken.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') spoken += text[++i];
            continue;
        }
        spoken += text[i];
    }
    spoken.remove(moreToAsk);
    spoken = spoken.trimmed();
    while (spoken.endsWith(u':') || spoken.endsWith(u'：')) spoken.chop(1);
    return spoken.trimmed();
}

void NameControlsForScreenReaders(QWidget *form) {
    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (!wantsName(w)) continue;
        const QVariant given = w->property(kGivenName);
        const bool ours = given.isValid() && given.toString() == w->accessibleName();
        if (!w->accessibleName().isEmpty() && !ours) continue;
        const QString name = derivedName(form, w);
        if (name.isEmpty()) continue;
        w->setAccessibleName(name);
        w->setProperty(kGivenName, name);
    }
}

}  // namespace vc
