/*
 * Connects a RecordListModel shown in a QTreeView to the MainWindowHost calls. Row and cell reads
 * go straight to the model, while the current row and the selection are read from and written to
 * the view's selection model. Rows are addressed by their place in the view and records by their
 * key, the record number; recordNumber and rowOfRecord convert between the two. attachList must
 * run first, because every other member reaches the list through model_ and lvMain_. The copy
 * texts are built from selectedMask and copyText, which decode stored passwords even while the
 * view masks them.
 */
#include "mainwindow/recordlisthost.h"

#include "core/session.h"
#include "core/text.h"
#include "mainwindow/recordlistmodel.h"
#include "store/crypto.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTreeView>

namespace vc {

// Must be called before any other member, since model_ and lvMain_ start as null. Only the model's
// columns and rows are shown, with no tree levels to expand.
void RecordListHost::attachList(RecordListModel *model, QTreeView *view) {
    model_ = model;
    lvMain_ = view;
    view->setModel(model);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSortingEnabled(false);
    view->setFrameShape(QFrame::Box);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->header()->setSectionsClickable(true);
    view->header()->setSectionsMovable(false);
    view->header()->setStretchLastSection(false);
    view->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Fitting a column reads every row of a short list, not a sample of them.
    view->header()->setResizeContentsPrecision(-1);
}

int RecordListHost::rowCount() const { return model_->rowCount(); }

QString RecordListHost::cellText(int row, Column column) const { return model_->cellText(row, column); }
QAnyStringView RecordListHost::cellView(int row, Column column, QString &holder) const {
    return model_->cellView(row, column, holder);
}
bool RecordListHost::isTimeText(int row, Column column) const { return model_->isTimeText(row, column); }

// The row's key is its record number, which runs from 1.
int RecordListHost::recordNumber(int row) const { return model_->row(row).key; }

// Gives -1 when no shown row carries record n, for example when a filter hides it.
int RecordListHost::rowOfRecord(int n) const { return model_->rowOfKey(n); }

QString RecordListHost::storedPassword(int row) const { return model_->row(row).storedPassword().toString(); }

int RecordListHost::recordCount() const { return model_->recordCount(); }

QString RecordListHost::recordCellText(int i, Column column) const {
    return model_->recordCellText(static_cast<std::size_t>(i), column);
}

QString RecordListHost::recordStoredPassword(int i) const {
    return model_->record(static_cast<std::size_t>(i)).storedPassword().toString();
}

// Gives -1 when the view has no current index.
int RecordListHost::currentRow() const {
    const QModelIndex current = lvMain_->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// NoUpdate moves the focus row without changing which rows are selected.
void RecordListHost::setCurrentRow(int row) {
    lvMain_->selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
}

void RecordListHost::clearCurrentRow() {
    lvMain_->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

bool RecordListHost::isRowSelected(int row) const {
    return lvMain_->selectionModel()->isRowSelected(row, QModelIndex());
}

bool RecordListHost::anyRowSelected() const { return lvMain_->selectionModel()->hasSelection(); }

// An out-of-range row clears the selection but leaves the current index as it was. Otherwise
// ClearAndSelect with Rows selects the whole row alone and makes it current.
void RecordListHost::selectOnlyRow(int row) {
    QItemSelectionModel *s = lvMain_->selectionModel();
    if (row < 0 || row >= rowCount()) {
        s->clearSelection();
        return;
    }
    s->setCurrentIndex(model_->index(row, 0),
                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void RecordListHost::scrollToRow(int row) { lvMain_->scrollTo(model_->index(row, 0)); }

void RecordListHost::AddRecordItem(int n, const PasswordRecord &record) {
    model_->appendRow(MakeRecordRow(n, record));
}

void RecordListHost::AddImportedRows(std::vector<RecordRow> &&rows) { model_->appendRows(std::move(rows)); }

void RecordListHost::FillRecordItem(int row, const PasswordRecord &record, bool keepCreated) {
    model_->fillRow(row, record, keepCreated);
}

// Deselects only the current row and drops the focus. Other selected rows stay selected.
void RecordListHost::ClearSelectedItem() {
    QItemSelectionModel *s = lvMain_->selectionModel();
    const QModelIndex current = s->currentIndex();
    if (!current.isValid()) return;
    s->select(current, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    clearCurrentRow();
}

// index counts from 1. For example, index 3 highlights view row 2 and stores 3, while 0 or
// anything past the last row clears the highlight and stores 0. Nothing happens unless g_FindOpen
// is set.
void RecordListHost::HighlightFindItem(int index, const QColor &color) {
    if (!g_FindOpen) return;
    const bool valid = index >= 1 && index <= model_->rowCount();
    model_->setHighlightRow(valid ? index - 1 : -1, color);
    highlightIndex_ = valid ? index : 0;
}

// selectedRows counts each fully selected row once, however many ranges cover it.
int RecordListHost::GetSelectedCount() const {
    return static_cast<int>(lvMain_->selectionModel()->selectedRows().size());
}

// Each range covers rows top to bottom inclusive. A row covered by several ranges is simply marked
// again.
std::vector<bool> RecordListHost::selectedMask() const {
    std::vector<bool> selected(static_cast<std::size_t>(rowCount()), false);
    for (const QItemSelectionRange &range : lvMain_->selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r) selected[static_cast<std::size_t>(r)] = true;
    return selected;
}

std::vector<int> RecordListHost::selectedRecordNumbers() const {
    const std::vector<bool> selected = selectedMask();
    std::vector<int> numbers;
    for (std::size_t r = 0; r < selected.size(); ++r)
        if (selected[r]) numbers.push_back(recordNumber(static_cast<int>(r)));
    return numbers;
}

// Example: if view rows 0..4 are above the top row 5 and the records of rows 1 and 3 are removed,
// newTop becomes 3. The same rows stay at the top after the reset.
void RecordListHost::removeRecordRows(const std::vector<int> &numbers) {
    // The first row in view: the first row left at or below it comes to the top again.
    const int top = lvMain_->indexAt(QPoint(0, 0)).row();
    int newTop = top;
    if (top >= 0) {
        const std::vector<bool> gone = [&] {
            // Record numbers run to the count of every record, shown or not.
            std::vector<bool> g(static_cast<std::size_t>(recordCount()) + 1, false);
            for (int n : numbers)
                if (n >= 1 && n <= recordCount()) g[static_cast<std::size_t>(n)] = true;
            return g;
        }();
        for (int r = 0; r < top; ++r)
            if (gone[static_cast<std::size_t>(recordNumber(r))]) --newTop;
    }
    // removeRecords resets the model, which loses the scroll position. The horizontal offset is
    // therefore saved here and restored afterwards.
    const int across = lvMain_->horizontalScrollBar()->value();
    model_->removeRecords(numbers);
    if (newTop >= 0 && newTop < rowCount())
        lvMain_->scrollTo(model_->index(newTop, 0), QAbstractItemView::PositionAtTop);
    lvMain_->horizontalScrollBar()->setValue(across);
}

QString RecordListHost::copyText(int row, Column column) const {
    // The password comes from the stored form, not the cell text, so a masked column still copies
    // in clear.
    return column == Column::Password ? SubstitutePassword(storedPassword(row), false)
                                      : cellText(row, column);
}

QString RecordListHost::FormatListText(int width, bool allRows) const {
    QString out;
    QStringList fields;
    for (int c = 0; c < ColumnCount; ++c) fields << RecordListModel::ColumnCaption(ColumnAt(c));
    AppendTableLine(out, fields, width, false);
    // When every row is copied, the mask stays empty and is never read.
    const std::vector<bool> selected = allRows ? std::vector<bool>() : selectedMask();
    for (int r = 0; r < rowCount(); ++r) {
        if (!allRows && !selected[static_cast<std::size_t>(r)]) continue;
        fields.clear();
        for (int c = 0; c < ColumnCount; ++c) fields << copyText(r, ColumnAt(c));
        AppendTableLine(out, fields, width, true);
    }
    return out;
}

QString RecordListHost::SelectedCellsText(Column column) const {
    const std::vector<bool> selected = selectedMask();
    QStringList values;
    for (int r = 0; r < rowCount(); ++r)
        if (selected[static_cast<std::size_t>(r)]) values << copyText(r, column);
    // The lines are joined with CR LF and no line break follows the last value. An empty selection
    // gives an empty string.
    return values.join(QStringLiteral("\r\n"));
}

}  // namespace vc
