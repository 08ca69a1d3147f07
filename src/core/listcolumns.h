#pragma once
// The record list's columns, in the order the list shows them. The list, its
// copy commands, the editor and the find dialog name a column by Column; where
// a number stands for one (a Qt model's column, the 排序 menu's entries and
// Set.ini's ColumnSort that remembers them) it is converted here.

#include <qnamespace.h>
#include <optional>

namespace vc {

enum class Column : int { Title, Account, Password, Url, Type, Notes, Created, Modified };
constexpr int ColumnCount = 8;

// A column's position in the list (its Qt model column), and back.
constexpr int ColumnIndex(Column column) { return static_cast<int>(column); }
constexpr bool IsColumnIndex(int index) { return index >= 0 && index < ColumnCount; }
constexpr Column ColumnAt(int index) { return static_cast<Column>(index); }

// The 排序 menu's entries, which Set.ini's ColumnSort keeps: entry 0 sorts by
// record number, entry 1 is a separator, entries 2 to 9 sort by the columns
// in their order.
constexpr int SortByRecordNumberEntry = 0;
constexpr int SortSeparatorEntry = 1;
constexpr int SortEntryCount = 2 + ColumnCount;
constexpr int SortEntryOf(Column column) { return 2 + ColumnIndex(column); }
constexpr bool IsColumnSortEntry(int entry) { return entry >= 2 && entry < SortEntryCount; }
constexpr Column ColumnOfSortEntry(int entry) { return ColumnAt(entry - 2); }

// How the list is sorted: by a column up or down, or (no column) by record number.
struct SortState {
    std::optional<Column> column;
    Qt::SortOrder order = Qt::AscendingOrder;
    friend constexpr bool operator==(const SortState &, const SortState &) = default;
};

// What choosing a 排序 entry makes of the sort: a column sorts up, and the
// column the list is sorted by already turns round; record number sorts up.
// Nothing for an entry that sorts nothing (the separator, a number out of range).
constexpr std::optional<SortState> ChooseSortEntry(const SortState &current, int entry) {
    if (entry == SortByRecordNumberEntry) return SortState{};
    if (!IsColumnSortEntry(entry)) return std::nullopt;
    const Column column = ColumnOfSortEntry(entry);
    const bool turn = current.column == column && current.order == Qt::AscendingOrder;
    return SortState{column, turn ? Qt::DescendingOrder : Qt::AscendingOrder};
}

}  // namespace vc
