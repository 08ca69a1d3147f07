#include "mainwindow/recordlistview.h"

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QRegularExpression>

namespace vc {

RecordListView::RecordListView(QWidget *parent) : QTreeView(parent) {
    setItemDelegate(new OneLineDelegate(this));
}

void RecordListView::focusInEvent(QFocusEvent *e) {
    // QAbstractItemView makes the first row current when the view takes the
    // focus without one; the list waits for the user to pick a row instead.
    QAbstractScrollArea::focusInEvent(e);
    setAttribute(Qt::WA_InputMethodEnabled, false);  // rows are not edited in place
    viewport()->update();
    // After the list's own focus event, which the toolkit sends once this returns.
    QMetaObject::invokeMethod(this, &RecordListView::announceCurrentCell, Qt::QueuedConnection);
}

void RecordListView::announceCurrentCell() {
    // A screen reader is told that the focus is on the current row's cell (as
    // when the current row changes), not only on the list as a whole: coming
    // back from a menu, a dialog or a message box it reads the row again.
    const QModelIndex current = currentIndex();
    if (!QAccessible::isActive() || !current.isValid() || !hasFocus()) return;
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface *table = list ? list->tableInterface() : nullptr;
    QAccessibleInterface *cell = table ? table->cellAt(current.row(), current.column()) : nullptr;
    const int child = cell ? list->indexOfChild(cell) : -1;
    if (child < 0) return;
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(child);
    QAccessible::updateAccessibility(&event);
}

void RecordListView::mousePressEvent(QMouseEvent *e) {
    QTreeView::mousePressEvent(e);
    // Any button on empty space: no row is current.
    if (!indexAt(e->position().toPoint()).isValid() && selectionModel())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void RecordListView::mouseReleaseEvent(QMouseEvent *e) {
    QTreeView::mouseReleaseEvent(e);
    emit mouseReleased();
}

namespace {

// Line breaks as the model has them (CR LF, CR, LF) and as the item delegate
// passes them on to be drawn (LF becomes the Unicode line separator).
const QRegularExpression &lineBreaks() {
    static const QRegularExpression breaks(QStringLiteral("\r[\n\u2028]|[\r\n\u2028\u2029]"));
    return breaks;
}

}  // namespace

QString OneLineDelegate::OneLine(const QString &text) {
    QString line = text;
    return line.replace(lineBreaks(), QStringLiteral("↵"));
}

void OneLineDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->text.contains(lineBreaks())) option->text = OneLine(option->text);
    // The find highlight's band is the one row background the model gives; the
    // found row is also the selected one, and the selection colour would paint
    // over the band and its white text.
    if (option->backgroundBrush.style() != Qt::NoBrush) option->state &= ~QStyle::State_Selected;
}

QSize OneLineDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(rowHeight(option));
    return size;
}

int OneLineDelegate::rowHeight(const QStyleOptionViewItem &option) const {
    if (measuredHeight_ >= 0 && option.font == measuredFont_) return measuredHeight_;
    // A line of Latin letters with ascenders and descenders and of Chinese
    // characters (often drawn from another font, with other line metrics),
    // beside a small icon.
    QStyleOptionViewItem probe = option;
    probe.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    probe.text = QStringLiteral("Ágjy汉字");
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    measuredFont_ = option.font;
    measuredHeight_ = style->sizeFromContents(QStyle::CT_ItemViewItem, &probe, QSize(), widget).height();
    return measuredHeight_;
}

}  // namespace vc
