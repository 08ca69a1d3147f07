// The main window's record list: set-up, masking, sorting, widths, font and the
// renumbering after a deletion. Rows, selection and the find highlight are
// RecordListHost's.

#include "core/quickfonts.h"
#include "core/session.h"
#include "core/settings.h"
#include "kit/commondialogs.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"
#include "mainwindow/recordlistview.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>
#include <cmath>

namespace vc {
namespace {

// The families a quick font is drawn with: its own name first, which the font
// keeps (and Set.ini with it), then the face that stands in for it where the
// system lacks it.
QStringList quickFontFamilies(const QString &name) {
    const QString face = QuickFontFace(name, QFontDatabase::families(),
                                       {QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(),
                                        QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    if (face.compare(name, Qt::CaseInsensitive) == 0 || face.isEmpty()) return {name};
    return {name, face};
}

}  // namespace

void frm_Main::setUpList() {
    QTreeView *v = lvMain_;
    const ListFontRecord &f = AppSettings.ListFont;
    QFont font(f.FontName);
    if (IsQuickFontName(f.FontName)) font.setFamilies(quickFontFamilies(f.FontName));
    font.setPointSizeF(f.FontSize);
    font.setBold(f.FontBold);
    font.setItalic(f.FontItalic);
    listFontCharset_ = f.FontCharset;
    v->setFont(font);
    for (int c = 0; c < ColumnCount; ++c)
        v->header()->resizeSection(
            c, twipsToPixels(std::floor(v->font().pointSizeF() * RecordListModel::WidthFactor(ColumnAt(c)))));

    connect(v->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { mnuSortKey_Click(SortEntryOf(ColumnAt(column))); });
    connect(v->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        UpdateStatusPanels3();
        UpdateToolbarStatus();
    });
    connect(v->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &frm_Main::UpdateToolbarStatus);
    // The popup comes with the right button's press on this platform, and its
    // menu takes the release: the refresh that the release brings (and the
    // find highlight going) comes first.
    connect(v, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        UpdateToolbarStatus();
        UpdateStatusPanels3();
        menus_.mnuPopup->exec(lvMain_->viewport()->mapToGlobal(at));
    });
    // Any button released over the list refreshes the buttons and panel 3,
    // which also takes the find highlight away.
    if (auto *view = qobject_cast<RecordListView *>(v))
        connect(view, &RecordListView::mouseReleased, this, [this] {
            UpdateToolbarStatus();
            UpdateStatusPanels3();
        });
    connect(v, &QAbstractItemView::clicked, this, &frm_Main::UpdateStatusPanels3);
    connect(v, &QAbstractItemView::doubleClicked, this,
            [this] { runEditCommand(menus_.mnuEditPwd, [this] { mnuEditPwd_Click(); }); });
    v->update();
}

void frm_Main::focusList() {
    if (!lvMain_->isVisible()) return;
    if (!QApplication::activeWindow()) activateWindow();
    if (lvMain_->hasFocus()) {
        if (auto *view = qobject_cast<RecordListView *>(lvMain_)) view->announceCurrentCell();
        return;
    }
    lvMain_->setFocus(Qt::OtherFocusReason);
}

void frm_Main::ShowListPassword(bool show) {
    model_->setShowPassword(show);
    refilter();
}

void frm_Main::mnuShowPassword_Click() {
    AppSettings.ShowPassword = !AppSettings.ShowPassword;
    menus_.mnuShowPassword->setChecked(AppSettings.ShowPassword);
    setShowPasswordButton(AppSettings.ShowPassword);
    ShowListPassword(AppSettings.ShowPassword);
}

void frm_Main::mnuSortKey_Click(int k) {
    const std::optional<SortState> next = ChooseSortEntry(sort_, k);
    if (!next) return;
    sort_ = *next;
    if (sort_.column)
        model_->sortByColumn(*sort_.column, sort_.order);
    else
        model_->sortByRecordNumber();
    for (int i = 0; i < SortEntryCount; ++i)
        menus_.mnuSortKey[static_cast<std::size_t>(i)]->setChecked(i == k);
    AppSettings.ColumnSort = k;
    if (currentRow() >= 0) UpdateStatusPanels3();
    HighlightFindItem(0);
}

void frm_Main::CallSortKeyMenu() {
    // The remembered entry sorts up, whatever the list was sorted by.
    sort_.order = Qt::DescendingOrder;
    mnuSortKey_Click(AppSettings.ColumnSort);
}

void frm_Main::SetListViewColumnWidth() {
    QHeaderView *header = lvMain_->header();
    for (int c = 0; c < ColumnCount; ++c) {
        const int minimum = twipsToPixels(
            std::floor(lvMain_->font().pointSizeF() * RecordListModel::WidthFactor(ColumnAt(c))));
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
    for (int c = 0; c < ColumnCount; ++c) {
        if (rows <= kMeasureAll) {
            lvMain_->resizeColumnToContents(c);
            continue;
        }
        int width = lvMain_->header()->sectionSizeHint(c);
        for (int r : model_->widestRows(ColumnAt(c), kCandidates))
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
    if (entry < 1 || entry > 4) return;
    const Quick &q = fonts[entry - 1];
    QFont font = lvMain_->font();
    font.setFamilies(quickFontFamilies(QString::fromUtf16(q.name)));
    font.setPointSizeF(q.size);
    if (q.charset >= 0) listFontCharset_ = static_cast<std::uint8_t>(q.charset);
    font.setBold(false);
    font.setItalic(false);
    applyListFont(font);
}

void frm_Main::UpdateDelKey(int n) { model_->renumberAfterDelete(n); }

}  // namespace vc
