#pragma once
// What the dialogs see of the main window: its record list and the refreshes
// they run after changing it, and the window itself as the owner of dialogs.
// The main window implements it; dialog tests put a list of their own behind it.
//
// Rows are counted from 0 in the order the list shows them (-1: no row); column
// 0 is the title, columns 1 to 7 the account, password, address, type, notes,
// creation and modification time.

#include "core/listcolumns.h"
#include "core/recordrow.h"
#include "store/record.h"

#include <QColor>
#include <QString>
#include <QStringView>
#include <vector>

class QWidget;

namespace vc {

class MainWindowHost {
public:
    virtual ~MainWindowHost() = default;

    // The main window: owner of the dialogs, brought back to the front with
    // SetFormForeground when a dialog closes.
    virtual QWidget *hostWindow() = 0;

    // ---- rows and cells ----
    virtual int rowCount() const = 0;
    // The text a cell shows (the password column masked or in clear).
    virtual QString cellText(int row, Column column) const = 0;
    // The same without a copy where the list holds the text: valid until the
    // list changes or holder is used again. By default cellText() in holder.
    virtual QAnyStringView cellView(int row, Column column, QString &holder) const {
        holder = cellText(row, column);
        return holder;
    }
    // Whether the cell shows a time's own text (digits, "-", ":" and blanks).
    virtual bool isTimeText(int /*row*/, Column /*column*/) const { return false; }
    // The row's record number: the record's 1-based position in the key file.
    virtual int recordNumber(int row) const = 0;
    // The row key: "key_" and the record number ("del" for a row whose record
    // was just deleted).
    QString rowKey(int row) const;
    // The row of the record with this number; -1 when no row holds it.
    virtual int rowOfRecord(int n) const = 0;
    // The password as the key file stores it.
    virtual QString storedPassword(int row) const = 0;

    // ---- every record, shown or not ----
    // The list's filter box may hide rows: then the rows above are the ones
    // shown, and these count every record of the open file, in list order.
    // Without a filter they are the rows.
    virtual int recordCount() const { return rowCount(); }
    virtual QString recordCellText(int i, Column column) const { return cellText(i, column); }
    virtual QString recordStoredPassword(int i) const { return storedPassword(i); }

    // ---- current row and selection ----
    virtual int currentRow() const = 0;
    // Makes the row current; the selection marks stay as they are.
    virtual void setCurrentRow(int row) = 0;
    // Leaves the list without a current row; the selection marks stay.
    virtual void clearCurrentRow() = 0;
    virtual bool isRowSelected(int row) const = 0;
    virtual bool anyRowSelected() const = 0;
    // Makes the row the only selected row and the current one; a number that
    // names no row clears the selection.
    virtual void selectOnlyRow(int row) = 0;
    virtual void scrollToRow(int row) = 0;

    // ---- the list's operations ----
    // Appends the row of record n.
    virtual void AddRecordItem(int n, const PasswordRecord &record) = 0;
    // Appends the rows of imported records in one step, each numbered by its
    // key; their cells may show the texts read from the file (ShownCells).
    virtual void AddImportedRows(std::vector<RecordRow> &&rows) = 0;
    // Refreshes a row from its record; the creation time stays when keepCreated.
    virtual void FillRecordItem(int row, const PasswordRecord &record, bool keepCreated = false) = 0;
    // Deselects the current row and leaves the list without one.
    virtual void ClearSelectedItem() = 0;
    // The find highlight behind the row with this 1-based index, 0 for none;
    // drawn only while the find dialog is open.
    virtual void HighlightFindItem(int index, const QColor &color = QColor(255, 0, 0)) = 0;

    // ---- the window's refreshes ----
    // The record count, the path, the empty or filled look, then the two below.
    virtual void UpdateStatus() = 0;
    // The current row's place and record number; takes the find highlight away.
    virtual void UpdateStatusPanels3() = 0;
    // The edit and delete buttons, after the current row or the selection changed.
    virtual void UpdateToolbarStatus() = 0;
};

// The record number in a row key: "key_12" gives 12; 0 when there is no number.
int GetKeyNumber(const QString &key);

}  // namespace vc
