#pragma once
// The record list's half of the main window host: rows, cells, the current row,
// the selection and the list operations, over a RecordListModel shown in a
// QTreeView. The main window builds on it, and so does the stand-in window of
// the dialog tests, so that both act on a list the same way.

#include "keyfiles/mainwindowhost.h"

class QTreeView;

namespace vc {

class RecordListModel;

class RecordListHost : public MainWindowHost {
public:
    int rowCount() const override;
    QString cellText(int row, int column) const override;
    int recordNumber(int row) const override;
    int rowOfRecord(int n) const override;
    QString storedPassword(int row) const override;

    int currentRow() const override;
    void setCurrentRow(int row) override;
    void clearCurrentRow() override;
    bool isRowSelected(int row) const override;
    bool anyRowSelected() const override;
    void selectOnlyRow(int row) override;
    void scrollToRow(int row) override;

    void AddRecordItem(int n, const PasswordRecord &record) override;
    void AddImportedRows(std::vector<RecordRow> &&rows) override;
    void FillRecordItem(int row, const PasswordRecord &record, bool keepCreated = false) override;
    void ClearSelectedItem() override;
    void HighlightFindItem(int index, const QColor &color = QColor(255, 0, 0)) override;

    // The number of selected rows, counted over all rows.
    int GetSelectedCount() const;

protected:
    // Shows the model in the view, with the record list's view settings: no
    // root decoration, rows of one height, several rows selectable, no editing,
    // no sorting of its own (a sort is a one-time reordering by command), and
    // the popup menu left to the owner.
    void attachList(RecordListModel *model, QTreeView *view);

    RecordListModel *model_ = nullptr;
    QTreeView *lvMain_ = nullptr;
    int highlightIndex_ = 0;  // g_HighlightIndex: the row under the find highlight, 0 for none
};

}  // namespace vc
