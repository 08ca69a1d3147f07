#include "mainwindow/recordlisthost.h"

#include "keyfiles/session.h"
#include "mainwindow/recordlistmodel.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>

namespace vc {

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

QString RecordListHost::cellText(int row, int column) const { return model_->cellText(row, column); }

int RecordListHost::recordNumber(int row) const { return model_->row(row).key; }

int RecordListHost::rowOfRecord(int n) const { return model_->rowOfKey(n); }

QString RecordListHost::storedPassword(int row) const { return model_->row(row).storedPassword().toString(); }

int RecordListHost::currentRow() const {
    const QModelIndex current = lvMain_->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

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

void RecordListHost::ClearSelectedItem() {
    QItemSelectionModel *s = lvMain_->selectionModel();
    const QModelIndex current = s->currentIndex();
    if (!current.isValid()) return;
    s->select(current, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    clearCurrentRow();
}

void RecordListHost::HighlightFindItem(int index, const QColor &color) {
    if (!g_FindOpen) return;
    const bool valid = index >= 1 && index <= model_->rowCount();
    model_->setHighlightRow(valid ? index - 1 : -1, color);
    highlightIndex_ = valid ? index : 0;
}

int RecordListHost::GetSelectedCount() const {
    return static_cast<int>(lvMain_->selectionModel()->selectedRows().size());
}

}  // namespace vc
