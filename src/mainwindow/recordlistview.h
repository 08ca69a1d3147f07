#pragma once
// The record list's view. It has a current row only when the user or a command
// chose one: taking the focus (opening a file, tabbing in, coming back from
// another window) picks none, and pressing on empty space leaves none. Taking
// the focus with a current row puts a screen reader's focus on its cell. Every
// cell shows one line, and every row has one height, worked out from the font
// with Latin and Chinese text, whatever rows the list holds.

#include <QStyledItemDelegate>
#include <QTreeView>

namespace vc {

class RecordListView : public QTreeView {
    Q_OBJECT
public:
    explicit RecordListView(QWidget *parent = nullptr);

    // Tells accessibility clients that the focus is on the current row's cell
    // (when the list has the focus and a current row).
    void announceCurrentCell();

signals:
    // A mouse button, any of them, was released over the list.
    void mouseReleased();

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
};

// Draws a cell's line breaks as "↵" on one line; every row as high as a line
// of Latin and Chinese text beside a small icon in the list's font.
class OneLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The text as one line: each line break (CR LF, CR or LF) becomes "↵".
    static QString OneLine(const QString &text);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    int rowHeight(const QStyleOptionViewItem &option) const;
    mutable QFont measuredFont_;
    mutable int measuredHeight_ = -1;
};

}  // namespace vc
