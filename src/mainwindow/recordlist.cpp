// The record list of the main window: set-up, rows, masking, sorting, widths,
// font and the find highlight.

#include "keyfiles/session.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"
#include "shell/commondialogs.h"
#include "shell/settings.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>
#include <cmath>

namespace vc {

// Skips the first four characters, then reads the run of digits that follows and stops at the
// first other character: "key_42x" gives "42x", then "42", then 42. Text with no digits there,
// such as "del", leaves an empty string, which converts to 0.
int GetKeyNumber(const QString &key) {
    // The numeric value of the text from its fifth character on.
    const QString rest = key.mid(4);
    qsizetype end = 0;
    while (end < rest.size() && rest[end].isDigit() && rest[end].unicode() < 0x80) ++end;
    return rest.left(end).toInt();
}

// Produces the text that GetKeyNumber reads back: key 17 becomes "key_17", which gives 17 again. A
// row holding DeletedKey becomes "del", which gives 0.
QString frm_Main::rowKey(int row) const {
    const int key = model_->row(row).key;
    return key == RecordListModel::DeletedKey ? QStringLiteral("del") : QStringLiteral("key_%1").arg(key);
}

void frm_Main::setUpList() {
    QTreeView *v = lvMain_;
    v->setRootIsDecorated(false);
    v->setItemsExpandable(false);
    v->setUniformRowHeights(true);
    v->setAllColumnsShowFocus(true);
    v->setSelectionMode(QAbstractItemView::ExtendedSelection);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setSortingEnabled(false);  // sorting is a one-time reordering by command
    v->setFrameShape(QFrame::Box);
    v->setContextMenuPolicy(Qt::CustomContextMenu);
    v->header()->setSectionsClickable(true);
    v->header()->setSectionsMovable(false);
    v->header()->setStretchLastSection(false);
    v->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Fitting a column reads every row of a short list, not a sample of them.
    v->header()->setResizeContentsPrecision(-1);

    const ListFontRecord &f = AppSettings.ListFont;
    QFont font(f.FontName);
    font.setPointSizeF(f.FontSize);
    font.setBold(f.FontBold);
    font.setItalic(f.FontItalic);
    listFontCharset_ = f.FontCharset;
    v->setFont(font);
    // Each column starts at the floor of point size times its width factor, in twips, converted to
    // pixels. A 9-point font with a factor of 150 gives 1350 twips before conversion.
    for (int c = 0; c < RecordListModel::ColumnCount; ++c)
        v->header()->resizeSection(
            c, twipsToPixels(std::floor(v->font().pointSizeF() *
                                        RecordListModel::WidthFactors[static_cast<std::size_t>(c)])));

    // Sort entries 0 and 1 are the record number and the separator, so header column c is entry c
    // + 2. A click on column 0 sorts by entry 2.
    connect(v->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { mnuSortKey_Click(column + 2); });
    connect(v->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        UpdateStatusPanels3();
        UpdateToolbarStatus();
    });
    connect(v->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &frm_Main::UpdateToolbarStatus);
    connect(v, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { mnuPopup_->exec(lvMain_->viewport()->mapToGlobal(at)); });
    v->update();
}

// Gives -1 when there is no current index; callers test for row >= 0 before using it.
int frm_Main::currentRow() const {
    const QModelIndex current = lvMain_->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void frm_Main::AddRecordItem(int n, const PasswordRecord &record) {
    model_->appendRow(MakeRecordRow(n, record));
}

void frm_Main::FillRecordItem(int row, const PasswordRecord &record, bool keepCreated) {
    model_->fillRow(row, record, keepCreated);
}

// Counts rows, not cells. Because of the SelectRows behaviour, every selected row is selected
// whole.
int frm_Main::GetSelectedCount() const {
    return static_cast<int>(lvMain_->selectionModel()->selectedRows().size());
}

// Deselects only the current row, so other selected rows stay selected. Clearing the current index
// with NoUpdate leaves the selection alone, and currentRow() then gives -1.
void frm_Main::ClearSelectedItem() {
    QItemSelectionModel *s = lvMain_->selectionModel();
    const QModelIndex current = s->currentIndex();
    if (!current.isValid()) return;
    s->select(current, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    s->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void frm_Main::ShowListPassword(bool show) { model_->setShowPassword(show); }

void frm_Main::mnuShowPassword_Click() {
    // Finds the menu entry by its objectName on every call, so that name has to stay
    // "mnuShowPassword".
    QAction *entry = findChild<QAction *>(QStringLiteral("mnuShowPassword"));
    AppSettings.ShowPassword = !AppSettings.ShowPassword;
    entry->setChecked(AppSettings.ShowPassword);
    setShowPasswordButton(AppSettings.ShowPassword);
    ShowListPassword(AppSettings.ShowPassword);
}

void frm_Main::mnuSortKey_Click(int k) {
    // The valid entries are 0 and 2 to 9. Entry k sorts column k - 2, so the columns reached are 0
    // to 7.
    if (k == 1 || k < 0 || k > 9) return;  // entry 1 is the separator
    if (k != 0) {
        // Choosing the current column again reverses the order.
        const int column = k - 2;
        // With column 3 sorted ascending, entry 5 (column 3 again) gives descending order. Entry 6
        // (column 4) gives ascending order.
        sortOrder_ = column != sortKey_                 ? Qt::AscendingOrder
                     : sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder
                                                        : Qt::AscendingOrder;
        sortKey_ = column;
        model_->sortByColumn(column, sortOrder_);
    } else {
        model_->sortByRecordNumber();
        // No column entry produces 8, so after a sort by record number the next column entry
        // always starts ascending.
        sortKey_ = 8;
        sortOrder_ = Qt::AscendingOrder;
    }
    // Checks exactly the chosen entry among the actions named mnuSortKey_0 to mnuSortKey_9; names
    // that are not found are skipped.
    for (int i = 0; i < 10; ++i)
        if (QAction *a = findChild<QAction *>(QStringLiteral("mnuSortKey_%1").arg(i))) a->setChecked(i == k);
    AppSettings.ColumnSort = k;
    if (currentRow() >= 0) UpdateStatusPanels3();
    // The rows have moved, so the find highlight is cleared.
    HighlightFindItem(0);
}

void frm_Main::CallSortKeyMenu() {
    // Starting from descending, a saved entry naming the column already sorted flips to ascending
    // in mnuSortKey_Click, and any other column starts ascending anyway. Either way the list ends
    // up ascending.
    sortOrder_ = Qt::DescendingOrder;
    mnuSortKey_Click(AppSettings.ColumnSort);
}

// Only widens: a column the user has made wider than its minimum keeps its width.
void frm_Main::SetListViewColumnWidth() {
    QHeaderView *header = lvMain_->header();
    for (int c = 0; c < RecordListModel::ColumnCount; ++c) {
        const int minimum = twipsToPixels(std::floor(
            lvMain_->font().pointSizeF() * RecordListModel::WidthFactors[static_cast<std::size_t>(c)]));
        if (header->sectionSize(c) < minimum) header->resizeSection(c, minimum);
    }
}

void frm_Main::mnuAutoColumn_Click() {
    if (model_->rowCount() == 0) return;
    // As wide as the wider of the header text and the widest cell. A long list
    // measures only the cells likely to be widest (by their character count),
    // so that fitting stays quick with a hundred thousand rows.
    constexpr int kMeasureAll = 2000;
    constexpr std::size_t kCandidates = 64;
    const int rows = model_->rowCount();
    for (int c = 0; c < RecordListModel::ColumnCount; ++c) {
        // Up to 2000 rows, Qt fits each column over every row, because setUpList set the contents
        // precision to -1.
        if (rows <= kMeasureAll) {
            lvMain_->resizeColumnToContents(c);
            continue;
        }
        // Starts from the header's hint, so the column is never narrower than its title.
        int width = lvMain_->header()->sectionSizeHint(c);
        for (int r : model_->widestRows(c, kCandidates))
            width = std::max(width, lvMain_->sizeHintForIndex(model_->index(r, c)).width());
        lvMain_->header()->resizeSection(c, width);
    }
}

void frm_Main::applyListFont(const QFont &font) {
    lvMain_->setFont(font);
    SetListViewColumnWidth();
}

void frm_Main::mnuFont_Click() {
    if (!ShowFontDialog(lvMain_)) return;
    SetListViewColumnWidth();
    // highlightIndex_ is 1-based and 0 means none; the same row is highlighted again after the
    // font change.
    if (highlightIndex_ != 0) HighlightFindItem(highlightIndex_);
}

void frm_Main::QuickFont(int entry) {
    struct Quick {
        const char16_t *name;
        double size;
        int charset;  // -1: unchanged
    };
    static const Quick fonts[] = {
        {u"Tahoma", 8.25, -1}, {u"MS Sans Serif", 8.25, -1}, {u"Fixedsys", 10, 134}, {u"宋体", 9, -1}};
    // Entries 1 to 4 select fonts[0] to fonts[3]; any other entry does nothing.
    if (entry < 1 || entry > 4) return;
    const Quick &q = fonts[entry - 1];
    QFont font = lvMain_->font();
    // The family list becomes this one name alone. Size, bold and italic are set below, and the
    // rest of the current font is kept.
    font.setFamilies({QString::fromUtf16(q.name)});
    font.setPointSizeF(q.size);
    // Only entry 3 carries a charset; the other entries keep the current listFontCharset_.
    if (q.charset >= 0) listFontCharset_ = static_cast<std::uint8_t>(q.charset);
    font.setBold(false);
    font.setItalic(false);
    applyListFont(font);
}

// While find is closed, nothing changes and highlightIndex_ keeps its value. With 10 rows, index 3
// highlights model row 2 and stores 3. Index 0, 11 or a negative index clears the highlight and
// stores 0.
void frm_Main::HighlightFindItem(int index, const QColor &color) {
    if (!g_FindOpen) return;
    const bool valid = index >= 1 && index <= model_->rowCount();
    model_->setHighlightRow(valid ? index - 1 : -1, color);
    highlightIndex_ = valid ? index : 0;
}

void frm_Main::UpdateDelKey(int n) { model_->renumberAfterDelete(n); }

}  // namespace vc
