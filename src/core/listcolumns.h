#pragma once
// The record list's columns, in the order the list shows them. The list, its
// copy commands, the editor and the find dialog name a column by Column; where
// a number stands for one (a Qt model's column, the 排序 menu's entries and
// Set.ini's ColumnSort that remembers them) it is converted here.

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

}  // namespace vc
