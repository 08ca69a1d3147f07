// The main window's filter box and its keys: the box at the toolbar's right end
// that hides the rows not holding every word typed (the decision is
// RecordFilter's, the model shows the result in one step), Enter on a row, Esc
// in the list, and the copies of the current record's password and account.

#include "core/session.h"
#include "core/settings.h"
#include "kit/clipboard.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"
#include "platform/secretmemory.h"
#include "store/crypto.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <algorithm>
#include <vector>

namespace vc {

namespace {

// The filter box: Esc empties it and hands the focus back to the list; Down
// and Enter go down into the list.
class FilterBox : public QLineEdit {
public:
    FilterBox(QWidget *parent, std::function<void()> leave, std::function<void()> intoList,
              std::function<void()> focused)
        : QLineEdit(parent),
          leave_(std::move(leave)),
          intoList_(std::move(intoList)),
          focused_(std::move(focused)) {}

protected:
    void focusInEvent(QFocusEvent *e) override {
        QLineEdit::focusInEvent(e);
        focused_();
    }
    void keyPressEvent(QKeyEvent *e) override {
        switch (e->key()) {
            case Qt::Key_Escape: leave_(); return;
            case Qt::Key_Down:
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (e->modifiers() & ~Qt::KeypadModifier) break;
                intoList_();
                return;
            default: break;
        }
        QLineEdit::keyPressEvent(e);
    }

private:
    std::function<void()> leave_, intoList_, focused_;
};

// Enter and the keypad's Enter on the list's current row; Esc in the list.
class ListKeys : public QObject {
public:
    ListKeys(QObject *parent, std::function<bool()> enter, std::function<bool()> escape)
        : QObject(parent), enter_(std::move(enter)), escape_(std::move(escape)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->modifiers() & ~Qt::KeypadModifier) return QObject::eventFilter(watched, event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return enter_();
            if (key->key() == Qt::Key_Escape) return escape_();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> enter_, escape_;
};

// Keeps the filter box at the toolbar's right end, as high as the bar allows.
// The box is no action of the bar: the bar's buttons and their positions stay
// as they are.
class RightEnd : public QObject {
public:
    RightEnd(QToolBar *bar, QWidget *box) : QObject(bar), bar_(bar), box_(box) {
        bar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == bar_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) place();
        return QObject::eventFilter(watched, event);
    }

private:
    void place() {
        const int height = std::min(box_->sizeHint().height(), bar_->height() - 4);
        const int margin = 4;
        box_->setGeometry(bar_->width() - box_->width() - margin, (bar_->height() - height) / 2,
                          box_->width(), height);
        box_->raise();
    }
    QToolBar *bar_;
    QWidget *box_;
};

bool IsTextBox(const QWidget *w) {
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w) ||
           qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w);
}

}  // namespace

void frm_Main::buildFilterAndKeys() {
    QToolBar *bar = toolbar_.tbMain;
    txtFilter_ = new FilterBox(
        bar,
        [this] {
            ClearFilter();
            if (lvMain_->isVisible()) lvMain_->setFocus(Qt::ShortcutFocusReason);
        },
        [this] {
            if (!lvMain_->isVisible()) return;
            lvMain_->setFocus(Qt::ShortcutFocusReason);
            if (currentRow() < 0 && rowCount() > 0) {
                selectOnlyRow(0);
                scrollToRow(0);
            }
        },
        // The records' texts are made ready before the first key.
        [this] { prepareFilterTexts(); });
    txtFilter_->setObjectName(QStringLiteral("txtFilter"));
    txtFilter_->setPlaceholderText(QStringLiteral("筛选 (Ctrl+E)"));
    txtFilter_->setClearButtonEnabled(true);
    // Read by its placeholder, with the key that reaches it; the tool tip
    // stays what it does.
    txtFilter_->setAccessibleName(txtFilter_->placeholderText());
    txtFilter_->setToolTip(QStringLiteral("只显示含有所输入的每个词的记录"));
    txtFilter_->setFixedWidth(twipsToPixels(2600));
    txtFilter_->setEnabled(false);
    new RightEnd(bar, txtFilter_);
    connect(txtFilter_, &QLineEdit::textChanged, this, &frm_Main::applyFilter);

    // The prepared texts follow the records: rows appended in key order are
    // added to them; a change to a record's fields, a removal or a new list
    // makes them stale (they are made again at the next key). Sorting and
    // filtering keep them, and so do the passwords, which they leave out.
    auto stale = [this] { filterTexts_.clear(); };
    connect(model_, &QAbstractItemModel::modelReset, this, stale);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, stale);
    connect(model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                // The find highlight's colours and the password column change no field.
                const int password = ColumnIndex(Column::Password);
                if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole)) return;
                if (from.column() == password && to.column() == password) return;
                filterTexts_.clear();
            });
    connect(model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) {
                if (filterTexts_.isEmpty()) return;
                for (int r = first; r <= last; ++r) {
                    const RecordRow &row = model_->row(r);
                    if (row.key != filterTexts_.count() + 1) {
                        filterTexts_.clear();
                        return;
                    }
                    const QString type = row.typeText();
                    filterTexts_.append({row.title(), row.account(), row.url(), row.notes(), type, {}});
                }
            });

    auto *focusFilter = new QAction(this);
    focusFilter->setObjectName(QStringLiteral("actFocusFilter"));
    focusFilter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(focusFilter, &QAction::triggered, this, [this] {
        if (!txtFilter_->isVisible() || !txtFilter_->isEnabled()) return;
        txtFilter_->setFocus(Qt::ShortcutFocusReason);
        txtFilter_->selectAll();
    });
    addAction(focusFilter);

    auto *copyPassword = new QAction(this);
    copyPassword->setObjectName(QStringLiteral("actCopyPassword"));
    copyPassword->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(copyPassword, &QAction::triggered, this, [this] { CopyCurrentField(Column::Password); });
    addAction(copyPassword);
    auto *copyAccount = new QAction(this);
    copyAccount->setObjectName(QStringLiteral("actCopyAccount"));
    copyAccount->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
    connect(copyAccount, &QAction::triggered, this, [this] { CopyCurrentField(Column::Account); });
    addAction(copyAccount);

    lvMain_->installEventFilter(new ListKeys(
        lvMain_,
        [this] {
            if (currentRow() < 0) return false;
            runEditCommand(menus_.mnuEditPwd, [this] { mnuEditPwd_Click(); });
            return true;
        },
        // Esc in the list empties the filter too, as it does in the box (and
        // the focus stays in the list): a filter whose rows were all deleted
        // leaves an empty list, with nothing else to press.
        [this] {
            if (txtFilter_->text().isEmpty()) return false;
            ClearFilter();
            return true;
        }));
}

void frm_Main::CopyCurrentField(Column column, bool keysOfTextBoxes) {
    if (!g_KeyFileOpen || locked_ || (keysOfTextBoxes && IsTextBox(QApplication::focusWidget()))) return;
    const int row = currentRow();
    if (row < 0) return;
    const bool secret = column == Column::Password;
    QString text = copyText(row, column);
    if (text.isEmpty()) {
        // Nothing to copy: the clipboard keeps what it holds.
        ShowStatusNote(column == Column::Password ? QStringLiteral("此记录没有密码，剪贴板未改变。")
                       : column == Column::Account ? QStringLiteral("此记录没有账号，剪贴板未改变。")
                                                   : QStringLiteral("此记录没有网址，剪贴板未改变。"));
        return;
    }
    PutSecretText(text);
    WipeString(text);
    clipCountdown_->copied(AppSettings.ClipClearSeconds, secret);
}

void frm_Main::ShowStatusNote(const QString &text) {
    lblClipCountdown_->setText(text);
    lblClipCountdown_->setVisible(true);
    if (!statusNoteTimer_) {
        statusNoteTimer_ = new QTimer(this);
        statusNoteTimer_->setSingleShot(true);
        statusNoteTimer_->setInterval(4000);
        connect(statusNoteTimer_, &QTimer::timeout, this, [this] {
            const QString countdown = clipCountdown_->text();
            lblClipCountdown_->setText(countdown);
            lblClipCountdown_->setVisible(!countdown.isEmpty());
        });
    }
    statusNoteTimer_->start();
}

void frm_Main::prepareFilterTexts() {
    if (!g_KeyFileOpen || locked_) return;
    const int count = model_->recordCount();
    if (filterTexts_.count() == count) return;
    // Built from scratch, in key order, when a change to the records made them stale.
    filterTexts_.clear();
    std::vector<const RecordRow *> byKey(static_cast<std::size_t>(count), nullptr);
    for (int p = 0; p < count; ++p) {
        const RecordRow &row = model_->record(static_cast<std::size_t>(p));
        if (row.key >= 1 && row.key <= count) byKey[static_cast<std::size_t>(row.key - 1)] = &row;
    }
    for (const RecordRow *row : byKey) {
        if (!row) {
            filterTexts_.append({});
            continue;
        }
        const QString type = row->typeText();
        filterTexts_.append({row->title(), row->account(), row->url(), row->notes(), type, {}});
    }
}

void frm_Main::ClearFilter() {
    if (txtFilter_) txtFilter_->clear();
}

void frm_Main::ForgetFilter() {
    filter_ = RecordFilter();
    filterTexts_.clear();
    // Not with the box's signals blocked: its clear button follows the text by
    // them (and stayed over the empty box). The filter is empty already, so
    // the change applies nothing.
    if (txtFilter_) txtFilter_->clear();
}

void frm_Main::refilter() {
    if (filter_.isEmpty()) return;
    const QString text = txtFilter_->text();
    filter_ = RecordFilter();
    applyFilter(text);
}

void frm_Main::applyFilter(const QString &text) {
    RecordFilter next(text);
    if (next == filter_ || !g_KeyFileOpen || locked_) return;

    // The selection and the current row stay on the rows that stay shown: the
    // records are remembered by number, the selection is emptied, and put back
    // on the rows shown afterwards.
    std::vector<char> selectedKey(static_cast<std::size_t>(model_->recordCount()) + 1, 0);
    bool anySelected = false;
    for (int n : selectedRecordNumbers()) {
        if (n < 1 || n >= static_cast<int>(selectedKey.size())) continue;
        selectedKey[static_cast<std::size_t>(n)] = 1;
        anySelected = true;
    }
    const int currentKey = currentRow() >= 0 ? recordNumber(currentRow()) : 0;
    QItemSelectionModel *selection = lvMain_->selectionModel();
    if (anySelected || currentKey != 0) selection->clear();
    HighlightFindItem(0);

    if (next.isEmpty()) {
        model_->clearFilter();
    } else {
        prepareFilterTexts();
        // The records in key order, for the passwords shown.
        std::vector<const RecordRow *> byKey;
        std::function<QStringView(int)> passwordOf;
        // A shown password is decoded into memory of its own, wiped afterwards.
        std::vector<char16_t, SecretAllocator<char16_t>> clear(256);
        if (model_->showPassword()) {
            byKey.assign(static_cast<std::size_t>(model_->recordCount()), nullptr);
            for (int p = 0; p < model_->recordCount(); ++p) {
                const RecordRow &row = model_->record(static_cast<std::size_t>(p));
                if (row.key >= 1 && row.key <= model_->recordCount())
                    byKey[static_cast<std::size_t>(row.key - 1)] = &row;
            }
            passwordOf = [&](int i) {
                const RecordRow *row = byKey[static_cast<std::size_t>(i)];
                if (!row) return QStringView();
                const QAnyStringView stored = row->shownStoredPassword();
                if (clear.size() < static_cast<std::size_t>(stored.size())) clear.resize(stored.size());
                const qsizetype units = ToUtf16(stored, clear.data());
                SubstitutePassword(clear.data(), units, clear.data(), false);
                return QStringView(clear.data(), units);
            };
        }
        const std::vector<char> pass = next.passing(filterTexts_, passwordOf);
        model_->filterRows([&](const RecordRow &row) {
            return row.key >= 1 && row.key <= static_cast<int>(pass.size()) &&
                   pass[static_cast<std::size_t>(row.key - 1)];
        });
    }
    filter_ = std::move(next);

    if (anySelected) {
        QItemSelection keep;
        for (int r = 0, rows = rowCount(); r < rows; ++r) {
            if (!selectedKey[static_cast<std::size_t>(recordNumber(r))]) continue;
            int last = r;
            while (last + 1 < rows && selectedKey[static_cast<std::size_t>(recordNumber(last + 1))]) ++last;
            keep.select(model_->index(r, 0), model_->index(last, ColumnCount - 1));
            r = last;
        }
        selection->select(keep, QItemSelectionModel::Select);
    }
    const int current = currentKey != 0 ? rowOfRecord(currentKey) : -1;
    if (current >= 0) {
        setCurrentRow(current);
        scrollToRow(current);
    } else {
        lvMain_->scrollToTop();
    }
    UpdateStatus();
}

}  // namespace vc
