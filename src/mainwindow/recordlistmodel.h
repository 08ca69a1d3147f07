#pragma once
// The record list's rows: one per record of the open key file. A row knows its
// record's position in the file (its key), keeps the password only in its stored
// form, and shows it in clear or as one "*" per code page byte, worked out when
// the cell is drawn so that switching costs nothing per row. The times, the type
// name and the mask are made into text when they are shown, so that a row holds
// little more than its texts (RecordRow).

#include "core/listcolumns.h"
#include "core/recordrow.h"
#include "store/record.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QString>
#include <QTimer>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace vc {

class RecordListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // A column's least width, in twips per point of the list's font size.
    static int WidthFactor(Column column);
    static QString ColumnCaption(Column column);

    explicit RecordListModel(QObject *parent = nullptr);
    ~RecordListModel() override;  // a worker making sort places stops first

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The text a cell shows (the password column masked or in clear).
    QString cellText(int row, Column column) const;
    // The same without a copy where the row holds the text: the view is valid
    // until the row changes or holder is used again (the cells made as they
    // are shown are made in holder, reusing its memory).
    QAnyStringView cellView(int row, Column column, QString &holder) const;
    // Whether the cell shows a time's own text (digits, "-", ":" and blanks):
    // a time column's cell but of a row that shows the text it was imported with.
    bool isTimeText(int row, Column column) const;
    const RecordRow &row(int r) const { return rows_[at(r)]; }
    // Row position of the record with this key, -1 when none (or hidden).
    int rowOfKey(int key) const;

    // The filter box (recordlistmodel_filter.cpp). While a filter is on, the
    // model's rows are the rows it shows, in list order; every row number of
    // this class counts them, and the records it hides wait behind them, still
    // sorted, renumbered and removed with the rest. A row added while it is on
    // is shown.
    bool isFiltered() const { return filtered_; }
    // Every record's row, shown or not.
    int recordCount() const { return static_cast<int>(rows_.size()); }
    const RecordRow &record(std::size_t place) const { return rows_[place]; }
    QString recordCellText(std::size_t place, Column column) const { return cellTextAt(place, column); }
    // The rows to show: a record's row passes when passes(row) says so. Done in
    // one step; selection and current row stay on rows that stay shown.
    void filterRows(const std::function<bool(const RecordRow &)> &passes);
    // Every row shown again.
    void clearFilter();

    void setTypeIcons(const std::array<QIcon, RecordTypeCount> &icons) { typeIcons_ = icons; }
    bool showPassword() const { return showPassword_; }
    // Shows passwords in clear or masked; only the password column changes.
    void setShowPassword(bool show);

    void clear();
    void appendRow(RecordRow row);
    void appendRows(std::vector<RecordRow> &&rows);
    // Refreshes a row from a record; the creation time stays when keepCreated.
    void fillRow(int r, const PasswordRecord &record, bool keepCreated);
    void removeRowAt(int r);
    // After record n left the key file: its row is marked deleted (DeletedKey,
    // to be removed by the caller) and every key above n goes one down.
    void renumberAfterDelete(int n);
    static constexpr int DeletedKey = 0;
    // After the records with these numbers (as before) left the key file in one
    // pass: their rows go, and every other key goes down by the number of them
    // below it, in one pass over the rows. The list is laid out anew, without a
    // selection or a current row.
    void removeRecords(const std::vector<int> &numbers);

    // One-time reorderings; rows keep their keys. Selection and current row
    // follow their rows.
    void sortByColumn(Column column, Qt::SortOrder order);
    void sortByRecordNumber();

    // The first sort on a column makes each row's place in its order (the
    // collation of every text is what costs). In a long list these places are
    // made ahead, on a worker thread, once the rows have been left alone for a
    // moment: one column after the other, the password column never (its
    // clear texts stay on this thread). The worker reads the rows and nothing
    // else; every change to the rows stops it first and drops what it was
    // making, and it starts again after the change. A sort on the column it is
    // working on waits for it.
    static constexpr int AheadRanksFromRows = 5000;
    // From how many rows places are made ahead (tests lower it).
    void setAheadRanksFromRows(int rows) { aheadRanksFrom_ = rows; }
    // Whether the places of the column are there (its next sort only reorders).
    bool hasSortRanks(Column column) const;
    // Whether places are still to be made ahead (planned or in the making).
    bool makingSortRanks() const { return rankTimer_.isActive() || rankWork_ != nullptr; }

    // The rows whose text in the column is likely the widest, widest first.
    std::vector<int> widestRows(Column column, std::size_t count) const;

    // The find highlight: the row's background and a white text; -1 for none.
    void setHighlightRow(int r, const QColor &color);
    int highlightRow() const {
        return highlightRow_ < 0 ? -1 : shownRowOf(static_cast<std::size_t>(highlightRow_));
    }

private:
    template <typename Less>
    void reorder(Less less);
    // Each row's place in the column's sort order, rows whose cells sort
    // alike sharing one, made by the first sort on the column.
    std::vector<int> makeSortRanks(Column column) const;
    // The column's places, made now unless they are there (or the worker is
    // making them: they are waited for).
    void makeSortRanksOf(Column column);
    // Forgets the sort places of every column (a text changed or a row came).
    void dropSortRanks();
    // The worker that makes sort places ahead (recordlistmodel_sort.cpp): what
    // it makes, and how it is told to stop.
    struct RankWork {
        Column column = Column::Title;
        std::size_t rows = 0;
        std::atomic<bool> stop{false};
        std::atomic<bool> done{false};
        std::optional<std::vector<int>> ranks;  // none when stopped
    };
    // Before the rows change: the worker stops and what it made goes.
    void stopRankWork();
    // After the rows changed: the worker starts again once they are left alone.
    void planRankWork();
    void startRankWork();
    // On this thread, once the worker is done: its places go in, and it goes on.
    void takeRankWork();
    // The places of a worker that has ended go in (when it made them).
    void takeRankResult();
    std::unique_ptr<RankWork> rankWork_;
    std::thread rankThread_;
    QTimer rankTimer_;
    int aheadRanksFrom_ = AheadRanksFromRows;
    // Per column, in the rows' present order, each row's place in the
    // column's sort order (makeSortRanks); empty until the column is sorted,
    // and again after anything that changes a text of the list or adds a
    // row. They follow the rows through sorts and deletions, so that later
    // sorts on a column only compare numbers.
    std::array<std::vector<int>, ColumnCount> sortRanks_;
    QString cellTextAt(std::size_t place, Column column) const;
    // Where a shown row lies among all of them.
    std::size_t at(int r) const {
        return filtered_ ? shown_[static_cast<std::size_t>(r)] : static_cast<std::size_t>(r);
    }
    // The shown row of one among all of them, -1 when hidden.
    int shownRowOf(std::size_t all) const;
    // Shows these rows (ascending places among all of them), in one layout change.
    void showRows(std::vector<std::size_t> &&places, bool filtered);
    std::vector<RecordRow> rows_;
    bool filtered_ = false;
    std::vector<std::size_t> shown_;                // while filtered: the places of the shown rows, ascending
    std::array<QIcon, RecordTypeCount> typeIcons_;  // by type code
    bool showPassword_ = false;
    int highlightRow_ = -1;  // a place among all rows
    QColor highlightColor_;
};

}  // namespace vc
