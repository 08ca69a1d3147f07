// The record list's sorts on a column: each row's place in the column's order,
// made at the first sort on it or ahead on a worker thread.

#include "mainwindow/recordlistmodel.h"

#include "store/crypto.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <atomic>
#include <numeric>
#include <optional>

namespace vc {

namespace {

// Texts sort as a Chinese reader expects: Hanzi by their pinyin, Latin letters
// without regard to letter case, digits as characters (the time columns are
// fixed-width texts, so they need no number comparison).
QCollator MakeChineseCollator() {
    QCollator c{QLocale(QLocale::Chinese, QLocale::China)};
    c.setCaseSensitivity(Qt::CaseInsensitive);
    c.setNumericMode(false);
    return c;
}

// This thread's collator; the worker makes one of its own.
const QCollator &chineseCollator() {
    static const QCollator collator = MakeChineseCollator();
    return collator;
}

// A Qt without ICU collates by the C library's locale, which need not know
// Chinese; the order is then by case-folded text.
bool hasChineseCollation() {
    static const bool pinyin = chineseCollator().compare(u"张", u"李") > 0;  // zhang after li
    return pinyin;
}

// Thrown out of a sort that was told to stop.
struct Stopped {};

// Places in a sort order from sort keys: rows with equal keys share one. A
// stop flag, when given, is looked at now and then; once set, Stopped is thrown.
template <typename Key>
std::vector<int> RanksOf(const std::vector<Key> &keys, const std::atomic<bool> *stop = nullptr) {
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    auto key = [&keys](int row) -> const Key & { return keys[static_cast<std::size_t>(row)]; };
    unsigned compared = 0;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        if (stop && (++compared & 0xFFF) == 0 && stop->load(std::memory_order_relaxed)) throw Stopped{};
        return key(a) < key(b);
    });
    std::vector<int> ranks(keys.size());
    int rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && key(order[i - 1]) < key(order[i])) ++rank;
        ranks[static_cast<std::size_t>(order[i])] = rank;
    }
    return ranks;
}

// The places of count texts, textAt(i) giving text i, by the collator (none:
// by case-folded text); Stopped once stop is set.
template <typename TextAt>
std::vector<int> CollatedRanks(std::size_t count, const QCollator *collator, TextAt textAt,
                               const std::atomic<bool> *stop = nullptr) {
    auto check = [stop](std::size_t i) {
        if (stop && (i & 0x1FF) == 0 && stop->load(std::memory_order_relaxed)) throw Stopped{};
    };
    // Each row's key is made once, so the sort itself only compares bytes.
    // The copies of the texts are wiped as they go (notes and accounts may be
    // private); the collator's own keys cannot be reached to be wiped.
    if (collator) {
        std::vector<QCollatorSortKey> keys;
        keys.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            check(i);
            QString text = textAt(i);
            keys.push_back(collator->sortKey(text));
            WipeString(text);
        }
        return RanksOf(keys, stop);
    }
    std::vector<QString> keys(count);
    struct WipeKeys {
        std::vector<QString> &keys;
        ~WipeKeys() {
            for (QString &key : keys) WipeString(key);
        }
    } wipeKeys{keys};
    for (std::size_t i = 0; i < count; ++i) {
        check(i);
        QString text = textAt(i);
        keys[i] = text.toCaseFolded();
        WipeString(text);
    }
    return RanksOf(keys, stop);
}

// The columns whose places are made ahead, the most sorted first.
constexpr Column AheadColumns[] = {Column::Title,   Column::Account,  Column::Url, Column::Notes,
                                   Column::Created, Column::Modified, Column::Type};

}  // namespace

RecordListModel::~RecordListModel() { stopRankWork(); }

std::vector<int> RecordListModel::makeSortRanks(Column column) const {
    auto textAt = [this, column](std::size_t i) { return cellTextAt(i, column); };
    if (column == Column::Password && !showPassword_) {
        // A mask is a run of one character: masks sort by their length (a
        // text before every longer one that begins with it), equal when as long.
        std::vector<int> lengths(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i) lengths[i] = rows_[i].maskLength();
        return RanksOf(lengths);
    }
    return CollatedRanks(rows_.size(), hasChineseCollation() ? &chineseCollator() : nullptr, textAt);
}

void RecordListModel::dropSortRanks() {
    for (std::vector<int> &ranks : sortRanks_) {
        ranks.clear();
        ranks.shrink_to_fit();
    }
}

bool RecordListModel::hasSortRanks(Column column) const {
    const int c = ColumnIndex(column);
    return IsColumnIndex(c) && !rows_.empty() &&
           sortRanks_[static_cast<std::size_t>(c)].size() == rows_.size();
}

void RecordListModel::makeSortRanksOf(Column column) {
    std::vector<int> &ranks = sortRanks_[static_cast<std::size_t>(ColumnIndex(column))];
    if (ranks.size() == rows_.size()) return;
    if (rankWork_ && rankWork_->column == column) {
        // The worker is making them: what it has done is not done again.
        rankThread_.join();
        takeRankResult();
        if (ranks.size() == rows_.size()) return;
    }
    stopRankWork();  // the rows are about to move
    ranks = makeSortRanks(column);
}

void RecordListModel::stopRankWork() {
    if (rankWork_) {
        rankWork_->stop = true;
        rankThread_.join();
        rankWork_.reset();
    }
    rankTimer_.stop();
}

void RecordListModel::planRankWork() {
    if (rows_.size() < static_cast<std::size_t>(std::max(aheadRanksFrom_, 1)) || rankWork_) return;
    rankTimer_.start();  // again: a burst of changes passes first
}

void RecordListModel::startRankWork() {
    if (rankWork_ || rows_.size() < static_cast<std::size_t>(std::max(aheadRanksFrom_, 1))) return;
    const auto missing = std::find_if(std::begin(AheadColumns), std::end(AheadColumns),
                                      [this](Column column) { return !hasSortRanks(column); });
    if (missing == std::end(AheadColumns)) return;
    rankWork_ = std::make_unique<RankWork>();
    RankWork *work = rankWork_.get();
    work->column = *missing;
    work->rows = rows_.size();
    const bool pinyin = hasChineseCollation();
    rankThread_ = std::thread([this, work, pinyin] {
        // A collator of its own: this thread's is not shared.
        const QCollator collator = MakeChineseCollator();
        try {
            // The rows do not change while this runs: every change stops it first.
            work->ranks = CollatedRanks(
                work->rows, pinyin ? &collator : nullptr,
                [this, work](std::size_t i) { return cellTextAt(i, work->column); }, &work->stop);
        } catch (const Stopped &) {
            return;
        }
        work->done = true;
        QMetaObject::invokeMethod(this, &RecordListModel::takeRankWork, Qt::QueuedConnection);
    });
}

void RecordListModel::takeRankResult() {
    std::unique_ptr<RankWork> work = std::move(rankWork_);
    if (work && work->ranks && work->rows == rows_.size())
        sortRanks_[static_cast<std::size_t>(ColumnIndex(work->column))] = std::move(*work->ranks);
}

void RecordListModel::takeRankWork() {
    if (!rankWork_ || !rankWork_->done) return;  // taken already, or stopped
    rankThread_.join();
    takeRankResult();
    startRankWork();  // the next column
}

}  // namespace vc
