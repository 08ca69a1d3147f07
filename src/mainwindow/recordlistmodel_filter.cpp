// The record list model's side of the filter box: which of its rows it shows.
// The records it hides stay in the model, in list order, and take part in every
// sort, renumbering and removal; only the rows the model hands out are fewer.

#include "mainwindow/recordlistmodel.h"

#include <algorithm>

namespace vc {

int RecordListModel::shownRowOf(std::size_t place) const {
    if (!filtered_) return place < rows_.size() ? static_cast<int>(place) : -1;
    const auto it = std::lower_bound(shown_.begin(), shown_.end(), place);
    return it != shown_.end() && *it == place ? static_cast<int>(it - shown_.begin()) : -1;
}

void RecordListModel::showRows(std::vector<std::size_t> &&places, bool filtered) {
    // The same rows as shown now (the first letters typed often let every row
    // through): nothing for the view to lay out again.
    const std::size_t count = filtered ? places.size() : rows_.size();
    bool same = count == static_cast<std::size_t>(rowCount());
    for (std::size_t r = 0; same && r < count; ++r)
        same = (filtered ? places[r] : r) == at(static_cast<int>(r));
    if (same) {
        filtered_ = filtered;
        shown_ = filtered ? std::move(places) : std::vector<std::size_t>();
        return;
    }
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<std::size_t> placeOf;
    placeOf.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex &i : before) placeOf.push_back(at(i.row()));

    filtered_ = filtered;
    shown_ = std::move(places);
    if (!filtered_) shown_ = {};

    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k) {
        const int r = shownRowOf(placeOf[static_cast<std::size_t>(k)]);
        after << (r < 0 ? QModelIndex() : index(r, before[k].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void RecordListModel::filterRows(const std::function<bool(const RecordRow &)> &passes) {
    std::vector<std::size_t> places;
    for (std::size_t p = 0; p < rows_.size(); ++p)
        if (passes(rows_[p])) places.push_back(p);
    showRows(std::move(places), true);
}

void RecordListModel::clearFilter() {
    if (filtered_) showRows({}, false);
}

}  // namespace vc
