/*
 * Holds the record list's rows as a Qt table model. rows_ keeps every row, and while filtered_ is
 * set, shown_ lists the places in rows_ that are shown, in ascending order; at() turns a view row
 * into a place. Every row change below stops the background rank work first. Each change then
 * keeps sortRanks_, shown_ and highlightRow_ in step with the new places or drops the ranks, and
 * plans the rank work again before its change signal ends. highlightRow_ holds a place in rows_,
 * not a view row. Sorting reorders rows_ itself through reorder and moves persistent indexes, such
 * as the view's selection, to their rows' new view rows.
 */
#include "mainwindow/recordlistmodel.h"

#include "store/crypto.h"

#include <algorithm>
#include <numeric>

namespace vc {

// A column outside the table gives 0 rather than reading past the factor table.
int RecordListModel::WidthFactor(Column column) {
    static constexpr int factors[ColumnCount] = {303, 242, 242, 242, 182, 364, 242, 242};
    const int c = ColumnIndex(column);
    return IsColumnIndex(c) ? factors[c] : 0;
}

// A column outside the table gives an empty caption.
QString RecordListModel::ColumnCaption(Column column) {
    static const char16_t *const captions[ColumnCount] = {u"标题", u"账号", u"密码",     u"网址",
                                                          u"类型", u"备注", u"创建时间", u"修改时间"};
    const int c = ColumnIndex(column);
    return IsColumnIndex(c) ? QString::fromUtf16(captions[c]) : QString();
}

// The timer is single-shot, so each start leads to one startRankWork call after the interval.
RecordListModel::RecordListModel(QObject *parent) : QAbstractTableModel(parent) {
    rankTimer_.setSingleShot(true);
    // Long enough for a burst of changes (rows coming in as a file is read or
    // imported, a repaint after them) to pass first.
    rankTimer_.setInterval(50);
    connect(&rankTimer_, &QTimer::timeout, this, &RecordListModel::startRankWork);
}

int RecordListModel::rowCount(const QModelIndex &parent) const {
    // The table is flat, so a valid parent has no rows. While filtered, only the places listed in
    // shown_ count as rows.
    return parent.isValid() ? 0 : static_cast<int>(filtered_ ? shown_.size() : rows_.size());
}

int RecordListModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// cellText takes a view row, while cellTextAt takes a place in rows_.
QString RecordListModel::cellText(int r, Column column) const { return cellTextAt(at(r), column); }

QString RecordListModel::cellTextAt(std::size_t place, Column column) const {
    const RecordRow &row = rows_[place];
    switch (column) {
        case Column::Title: return row.title().toString();
        case Column::Account: return row.account().toString();
        case Column::Password:
            // When masked, the cell shows maskLength asterisks. When shown, it shows the decoded
            // stored password.
            return showPassword_ ? SubstitutePassword(row.shownStoredPassword().toString(), false)
                                 : QString(row.maskLength(), u'*');
        case Column::Url: return row.url().toString();
        case Column::Type: return row.typeText();
        case Column::Notes: return row.notes().toString();
        case Column::Created: return row.createdText();
        case Column::Modified: return row.modifiedText();
    }
    return {};
}

// The returned view may point into the row, into the static asterisk run or into holder, so holder
// must outlive it. Type cells, masks longer than the run, shown passwords and missing times fall
// back to a copy in holder.
QAnyStringView RecordListModel::cellView(int r, Column column, QString &holder) const {
    const std::size_t place = at(r);
    const RecordRow &row = rows_[place];
    switch (column) {
        case Column::Title: return row.title();
        case Column::Account: return row.account();
        case Column::Url: return row.url();
        case Column::Notes: return row.notes();
        case Column::Password:
            if (!showPassword_) {
                // Masks are views of one run of asterisks, as long as any mask.
                static const QString stars(2 * ShortFieldUnits, u'*');
                const int length = row.maskLength();
                if (length <= stars.size()) return QStringView(stars).left(length);
            }
            break;
        case Column::Created:
        case Column::Modified:
            if (const std::optional<RecordTime> time =
                    column == Column::Created ? row.shownCreatedTime() : row.shownModifiedTime()) {
                // The time is written into a char buffer and widened straight into holder, which
                // avoids building a temporary string.
                char chars[FileTimeCharsMax];
                const int n = FileTimeToChars(*time, chars);
                holder.resize(n);
                std::copy_n(chars, n, holder.data());
                return holder;
            }
            break;
        case Column::Type: break;
    }
    holder = cellTextAt(place, column);
    return holder;
}

// True only for Created and Modified cells that have a time to show.
bool RecordListModel::isTimeText(int r, Column column) const {
    const RecordRow &row = rows_[at(r)];
    if (column == Column::Created) return row.shownCreatedTime().has_value();
    if (column == Column::Modified) return row.shownModifiedTime().has_value();
    return false;
}

// Icons and the highlight are looked up by place, not by view row. For example, while filtered
// with shown_ = {2, 5}, view row 1 is place 5 and is highlighted when highlightRow_ is 5.
QVariant RecordListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int r = index.row();
    const std::size_t place = at(r);
    const bool highlighted = static_cast<int>(place) == highlightRow_;
    const Column c = ColumnAt(index.column());
    switch (role) {
        case Qt::DisplayRole: return cellText(r, c);
        case Qt::ToolTipRole:
            // A masked password's tooltip gives its length instead of its text.
            if (c == Column::Password && !showPassword_)
                return QStringLiteral("长度 %1").arg(rows_[place].maskLength());
            return cellText(r, c);
        case Qt::DecorationRole: {
            const std::int32_t type = rows_[place].type;
            // Only the Title column carries an icon, and only for type codes that IsTypeCode
            // accepts.
            if (c == Column::Title && IsTypeCode(type)) return typeIcons_[static_cast<std::size_t>(type)];
            return {};
        }
        case Qt::BackgroundRole:
            if (highlighted) return highlightColor_;
            return {};
        case Qt::ForegroundRole:
            if (highlighted) return QColor(Qt::white);
            return {};
        default: return {};
    }
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Rows have no header of their own.
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return ColumnCaption(ColumnAt(section));
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

// This is a linear scan over view rows, so a record that is filtered out or absent gives -1.
int RecordListModel::rowOfKey(int key) const {
    for (int r = 0; r < rowCount(); ++r)
        if (rows_[at(r)].key == key) return r;
    return -1;
}

void RecordListModel::setShowPassword(bool show) {
    if (show == showPassword_) return;
    showPassword_ = show;
    // The password column's ranks are dropped because its cell texts change with the mode.
    sortRanks_[static_cast<std::size_t>(ColumnIndex(Column::Password))].clear();
    if (!rows_.empty())
        emit dataChanged(index(0, ColumnIndex(Column::Password)),
                         index(rowCount() - 1, ColumnIndex(Column::Password)),
                         {Qt::DisplayRole, Qt::ToolTipRole});
}

void RecordListModel::clear() {
    // Rank work stops before the reset. The filter, the shown places and the highlight all return
    // to their empty state.
    stopRankWork();
    beginResetModel();
    rows_.clear();
    rows_.shrink_to_fit();
    // Nothing of the texts stays in memory: the rows wiped theirs, and the
    // block they were made in goes back to the system.
    ReleaseRecordRowBlock();
    dropSortRanks();
    filtered_ = false;
    shown_ = {};
    highlightRow_ = -1;
    endResetModel();
}

void RecordListModel::appendRow(RecordRow row) {
    stopRankWork();
    const int at = rowCount();
    beginInsertRows({}, at, at);
    rows_.push_back(std::move(row));
    // A new row takes the last place in rows_, so appending it keeps shown_ ascending and makes it
    // visible under the filter.
    if (filtered_) shown_.push_back(rows_.size() - 1);
    dropSortRanks();
    planRankWork();
    endInsertRows();
}

void RecordListModel::appendRows(std::vector<RecordRow> &&rows) {
    stopRankWork();
    // With nothing to add, no rows are inserted, but the rank work stopped above is planned again.
    if (rows.empty()) return planRankWork();
    const int at = rowCount();
    beginInsertRows({}, at, at + static_cast<int>(rows.size()) - 1);
    const std::size_t first = rows_.size();
    if (rows_.empty()) {
        rows_ = std::move(rows);
        // A list collected row by row may have grown to twice its rows: much
        // spare room is given back (moving a row moves a pointer).
        if (rows_.capacity() > rows_.size() + rows_.size() / 2) rows_.shrink_to_fit();
    } else {
        rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    if (filtered_)
        for (std::size_t place = first; place < rows_.size(); ++place) shown_.push_back(place);
    dropSortRanks();
    planRankWork();
    endInsertRows();
}

// r is a view row. The key is kept. With keepCreated, both the created override and the created
// value survive the rebuild; otherwise both come from record.
void RecordListModel::fillRow(int r, const PasswordRecord &record, bool keepCreated) {
    stopRankWork();
    RecordRow &row = rows_[at(r)];
    ShownCells shown;
    if (keepCreated) shown.created = row.createdOverride();
    RecordRow fresh(row.key, record, shown);
    if (keepCreated) fresh.created = row.created;
    row = std::move(fresh);
    dropSortRanks();
    planRankWork();
    emit dataChanged(index(r, 0), index(r, ColumnCount - 1));
}

// Removes one view row. Its place leaves rows_ and every rank list, shown_ loses entry r and each
// later place moves down by one, and a highlight on the removed place is cleared.
void RecordListModel::removeRowAt(int r) {
    stopRankWork();
    beginRemoveRows({}, r, r);
    const std::size_t place = at(r);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(place));
    // The other rows keep their order in every column.
    for (std::vector<int> &ranks : sortRanks_)
        if (!ranks.empty()) ranks.erase(ranks.begin() + static_cast<std::ptrdiff_t>(place));
    if (filtered_) {
        shown_.erase(shown_.begin() + r);
        for (std::size_t &p : shown_)
            if (p > place) --p;
    }
    const int gone = static_cast<int>(place);
    if (highlightRow_ == gone)
        highlightRow_ = -1;
    else if (highlightRow_ > gone)
        --highlightRow_;
    planRankWork();
    endRemoveRows();
}

// Record n's row is marked DeletedKey and each higher key drops by one. No rows go, and no change
// is signalled to the view.
void RecordListModel::renumberAfterDelete(int n) {
    stopRankWork();
    for (RecordRow &row : rows_) {
        if (row.key == n)
            row.key = DeletedKey;
        else if (row.key > n)
            --row.key;
    }
    planRankWork();
}

// Example: with five records and numbers {2, 4}, shift becomes 0, -1, 1, -1, 2 for keys 1 to 5, so
// record 3 becomes 2 and record 5 becomes 3. Duplicate and out-of-range numbers change nothing.
void RecordListModel::removeRecords(const std::vector<int> &numbers) {
    stopRankWork();
    // Keys run from 1 to the number of rows. shift[k]: -1 when record k was
    // deleted, else how many deleted records lay below it.
    std::vector<int> shift(rows_.size() + 1, 0);
    for (int n : numbers)
        if (n >= 1 && n <= recordCount()) shift[static_cast<std::size_t>(n)] = -1;
    for (std::size_t k = 1, below = 0; k < shift.size(); ++k) {
        if (shift[k] < 0)
            ++below;
        else
            shift[k] = static_cast<int>(below);
    }
    beginResetModel();
    std::size_t kept = 0;
    int highlight = -1;
    // While filtered: the shown rows that stay, at their new places.
    std::vector<std::size_t> shown;
    std::size_t nextShown = 0;
    // One pass compacts rows_ in place: kept rows move down to kept and carry their ranks along.
    // shown_ is walked in step through nextShown, which relies on its places being ascending. A
    // row whose key lies outside 1 to the row count keeps its key unchanged.
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        RecordRow &row = rows_[r];
        const int by = row.key >= 1 && static_cast<std::size_t>(row.key) < shift.size()
                           ? shift[static_cast<std::size_t>(row.key)]
                           : 0;
        const bool wasShown = filtered_ && nextShown < shown_.size() && shown_[nextShown] == r;
        if (wasShown) ++nextShown;
        if (by < 0) continue;
        if (wasShown) shown.push_back(kept);
        row.key -= by;
        // The highlight follows its row to the new place, and it becomes -1 if that row was
        // removed.
        if (static_cast<int>(r) == highlightRow_) highlight = static_cast<int>(kept);
        if (kept != r) {
            rows_[kept] = std::move(row);
            for (std::vector<int> &ranks : sortRanks_)
                if (!ranks.empty()) ranks[kept] = ranks[r];
        }
        ++kept;
    }
    rows_.resize(kept);
    for (std::vector<int> &ranks : sortRanks_)
        if (!ranks.empty()) ranks.resize(kept);
    if (filtered_) shown_ = std::move(shown);
    highlightRow_ = highlight;
    planRankWork();
    endResetModel();
}

// order lists old places in their new order, and newRowOf maps each old place to its new one.
// Example: keys 3, 1, 2 at places 0, 1, 2, sorted by key, give order {1, 2, 0} and newRowOf {2, 0,
// 1}.
template <typename Less>
void RecordListModel::reorder(Less less) {
    stopRankWork();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), less);

    std::vector<int> newRowOf(rows_.size());
    std::vector<RecordRow> sorted;
    sorted.reserve(rows_.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        newRowOf[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
        sorted.push_back(std::move(rows_[static_cast<std::size_t>(order[i])]));
    }
    rows_ = std::move(sorted);
    std::vector<int> movedRanks(rows_.size());
    for (std::vector<int> &ranks : sortRanks_) {
        if (ranks.empty()) continue;
        for (std::size_t i = 0; i < order.size(); ++i)
            movedRanks[i] = ranks[static_cast<std::size_t>(order[i])];
        ranks.swap(movedRanks);
    }
    if (highlightRow_ >= 0) highlightRow_ = newRowOf[static_cast<std::size_t>(highlightRow_)];

    // A shown row's new place among all, and its new row among the shown ones.
    std::vector<int> newShownRowOf;
    // shown_ is rebuilt as the same rows in ascending new places, so a filtered view follows the
    // sort. newShownRowOf maps each old view row to its new view row.
    if (filtered_) {
        std::vector<std::size_t> oldShown = std::move(shown_);
        std::vector<char> isShown(rows_.size(), 0);
        for (std::size_t p : oldShown) isShown[static_cast<std::size_t>(newRowOf[p])] = 1;
        shown_.clear();
        shown_.reserve(oldShown.size());
        std::vector<int> shownRowOfPlace(rows_.size(), -1);
        for (std::size_t p = 0; p < rows_.size(); ++p)
            if (isShown[p]) {
                shownRowOfPlace[p] = static_cast<int>(shown_.size());
                shown_.push_back(p);
            }
        newShownRowOf.resize(oldShown.size());
        for (std::size_t r = 0; r < oldShown.size(); ++r)
            newShownRowOf[r] = shownRowOfPlace[static_cast<std::size_t>(newRowOf[oldShown[r]])];
    }
    const std::vector<int> &moved = filtered_ ? newShownRowOf : newRowOf;

    // Persistent indexes hold view rows, so moving them by that map keeps the selection and the
    // current row on the same records.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &i : before) after << index(moved[static_cast<std::size_t>(i.row())], i.column());
    changePersistentIndexList(before, after);
    planRankWork();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void RecordListModel::sortByColumn(Column column, Qt::SortOrder order) {
    const int c = ColumnIndex(column);
    if (!IsColumnIndex(c)) return;
    // makeSortRanksOf fills this column's ranks before they are read.
    makeSortRanksOf(column);
    const std::vector<int> &ranks = sortRanks_[static_cast<std::size_t>(c)];
    // Stable: rows whose cells sort alike keep their order, in either direction.
    const bool ascending = order == Qt::AscendingOrder;
    // Descending swaps the comparison instead of negating it. It stays strict, so stable_sort
    // still keeps ties in their earlier order.
    reorder([&ranks, ascending](int a, int b) {
        const int x = ranks[static_cast<std::size_t>(a)], y = ranks[static_cast<std::size_t>(b)];
        return ascending ? x < y : y < x;
    });
}

std::vector<int> RecordListModel::widestRows(Column column, std::size_t count) const {
    // Width estimate: one unit per character, two for the wide CJK ones.
    std::vector<std::pair<int, int>> estimates;  // (estimate, row)
    estimates.reserve(static_cast<std::size_t>(rowCount()));
    for (std::size_t r = 0; r < static_cast<std::size_t>(rowCount()); ++r) {
        const QString text = cellText(static_cast<int>(r), column);
        int units = 0;
        // Example: "ab中" counts 1 + 1 + 2 = 4 units.
        for (QChar ch : text) units += ch.unicode() >= 0x2E80 ? 2 : 1;
        estimates.emplace_back(units, static_cast<int>(r));
    }
    count = std::min(count, estimates.size());
    // Only the first count entries are ordered, largest first. Rows with equal estimates may come
    // in any order, and count is capped at the row count.
    std::partial_sort(estimates.begin(), estimates.begin() + static_cast<std::ptrdiff_t>(count),
                      estimates.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<int> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(estimates[i].second);
    return out;
}

void RecordListModel::sortByRecordNumber() {
    // The same order as the ten-digit record-number texts sort in.
    reorder([&](int a, int b) {
        return rows_[static_cast<std::size_t>(a)].key < rows_[static_cast<std::size_t>(b)].key;
    });
}

// Stores the place of view row r, or -1 when r is out of range. Both the previously highlighted
// row and the new one are repainted for their colour roles only.
void RecordListModel::setHighlightRow(int r, const QColor &color) {
    const int old = highlightRow();
    highlightRow_ = r >= 0 && r < rowCount() ? static_cast<int>(at(r)) : -1;
    highlightColor_ = color;
    const QList<int> colours{Qt::BackgroundRole, Qt::ForegroundRole};
    if (old >= 0 && old < rowCount()) emit dataChanged(index(old, 0), index(old, ColumnCount - 1), colours);
    if (r >= 0 && r < rowCount()) emit dataChanged(index(r, 0), index(r, ColumnCount - 1), colours);
}

}  // namespace vc
