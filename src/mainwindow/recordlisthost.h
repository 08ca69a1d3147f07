#pragma once
// The record list's half of the main window host: rows, cells, the current row,
// the selection and the list operations, over a RecordListModel shown in a
// QTreeView. The main window builds on it, and so does the stand-in window of
// the dialog tests, so that both act on a list the same way.

#include "kit/mainwindowhost.h"

#include <vector>

class QTreeView;

namespace vc {

class RecordListModel;

class RecordListHost : public MainWindowHost {
public:
    int rowCount() const override;
    QString cellText(int row, Column column) const override;
    QAnyStringView cellView(int row, Column column, QString &holder) const override;
    bool isTimeText(int row, Column column) const override;
    int recordNumber(int row) const override;
    int rowOfRecord(int n) const override;
    QString storedPassword(int row) const override;
    int recordCount() const override;
    QString recordCellText(int i, Column column) const override;
    QString recordStoredPassword(int i) const override;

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
    // The record numbers of the selected rows, in the order the list shows them.
    std::vector<int> selectedRecordNumbers() const;
    // After the records with these numbers left the key file (in one pass):
    // their rows go and the keys close up again; the rows in view stay in view.
    // The list is left without a selection or a current row.
    void removeRecordRows(const std::vector<int> &numbers);

    // The copy texts. FormatListText: a header line of the column captions and
    // a line per row (every row, or the selected ones), each field followed by
    // blanks to width bytes of code page 936 (two blanks after a field of width
    // bytes or more), trailing blanks of a row taken off, every line ending in
    // CR LF. SelectedCellsText: the column's field of each selected row, one
    // per line. Passwords are always in clear, decoded from their stored form.
    QString FormatListText(int width, bool allRows) const;
    QString SelectedCellsText(Column column) const;

protected:
    // Whether each row (in the order shown) is selected, from the selection's ranges.
    std::vector<bool> selectedMask() const;
    // A cell's text for copying: the password column in clear.
    QString copyText(int row, Column column) const;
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
