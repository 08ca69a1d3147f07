#include "kit/commondialogs.h"

#include "kit/messages.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QStringListModel>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <climits>

namespace vc {
namespace {

FileDialogHook g_fileHook;
FontDialogHook g_fontHook;

// Each filter is its caption and then its patterns in parentheses; the dialogs
// show only the caption (HideNameFilterDetails) and filter by the patterns.
const QString kKeyFilter = QStringLiteral("vc青枢宝匣文件(*.qlt) (*.qlt)");
const QString kSealedFilter = QStringLiteral("加密钥匙文件(*.qlts) (*.qlts)");
const QString kAllFilter = QStringLiteral("所有文件(*.*) (*)");
const QString kCsvFilter = QStringLiteral("文本文件(*.csv) (*.csv *.txt)");

// A file dialog whose save mode refuses a name in a folder that does not exist:
// it warns and stays open, as the system's dialog does.
class FileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override {
        const QStringList files = selectedFiles();
        if (acceptMode() == AcceptSave && !files.isEmpty()) {
            const QFileInfo chosen(files.first());
            if (!chosen.isDir() && !QFileInfo(chosen.absolutePath()).isDir()) {
                ShowFileMessage(this, QStringLiteral("路径不存在。请检查路径是否正确。"),
                                chosen.absolutePath());
                return;
            }
        }
        QFileDialog::accept();
    }
};

QString run(const FileDialogRequest &request) {
    FileDialog dialog(request.owner);
    ConfigureFileDialog(dialog, request);
    if (g_fileHook) return g_fileHook(dialog, request);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

// Sizes the font dialog offers, in points.
constexpr int MinFontSize = 5;
constexpr int MaxFontSize = 72;

// The font dialog's size box: a number above 72 cannot be typed, and one below 5
// becomes 5 when the box is left or Enter is pressed.
class FontSizeValidator : public QIntValidator {
public:
    explicit FontSizeValidator(QObject *parent) : QIntValidator(MinFontSize, MaxFontSize, parent) {}
    State validate(QString &input, int &pos) const override {
        bool number = false;
        const int size = input.toInt(&number);
        if (number && size > top()) return Invalid;
        return QIntValidator::validate(input, pos);
    }
    void fixup(QString &input) const override {
        bool number = false;
        const int size = input.toInt(&number);
        if (number) input = QString::number(std::clamp(size, bottom(), top()));
    }
};

// How far a style of a family is from a font: its weight, its slant (which must
// match), and an upright width before condensed or expanded ones.
int styleDistance(const QString &family, const QString &style, const QFont &font) {
    static const QRegularExpression width(
        QStringLiteral("condensed|expanded|extended|narrow|wide|compressed"),
        QRegularExpression::CaseInsensitiveOption);
    const QFont candidate = QFontDatabase::font(family, style, 12);
    int distance = std::abs(candidate.weight() - font.weight());
    if ((candidate.style() != QFont::StyleNormal) != font.italic()) distance += 1000;
    if (style.contains(width)) distance += 50;
    return distance;
}

// What the font dialog starts from: the font's family (or the one the system
// shows in its place), the style of that family nearest to its weight and slant,
// and its size in whole points within 5 to 72.
QFont fontDialogStart(const QFont &font) {
    // The font's own family when the system has it, and the family the system
    // draws it with; the nearest style of either wins, the own family on a tie.
    QStringList families;
    if (QFontDatabase::families().contains(font.family(), Qt::CaseInsensitive)) families << font.family();
    const QString shown = QFontInfo(font).family();
    if (!families.contains(shown, Qt::CaseInsensitive)) families << shown;
    QString bestFamily = families.first(), bestStyle;
    int best = INT_MAX;
    for (const QString &family : families) {
        for (const QString &style : QFontDatabase::styles(family)) {
            const int distance = styleDistance(family, style, font);
            if (distance < best) {
                best = distance;
                bestFamily = family;
                bestStyle = style;
            }
        }
    }
    QFont start = font;
    start.setFamilies({bestFamily});
    start.setStyleName(bestStyle);
    start.setPointSize(std::clamp(qRound(font.pointSizeF()), MinFontSize, MaxFontSize));
    return start;
}

// Takes the effects (underline, strike-out, colour) out of the non-native font
// dialog and holds its sizes to 5 to 72 points.
void limitFontDialog(QFontDialog &dialog) {
    // No underline, strike-out or colour: the group that holds them is hidden.
    for (QGroupBox *group : dialog.findChildren<QGroupBox *>())
        if (group->findChild<QCheckBox *>()) group->hide();
    for (QLineEdit *edit : dialog.findChildren<QLineEdit *>())
        if (qobject_cast<const QIntValidator *>(edit->validator()))
            edit->setValidator(new FontSizeValidator(edit));
    // The lists are family, style and size, in that order; the size list is
    // filled again for every family and style, and loses what is out of range
    // once the dialog has chosen its entry.
    const QList<QListView *> lists = dialog.findChildren<QListView *>();
    auto *sizes = lists.size() == 3 ? qobject_cast<QStringListModel *>(lists[2]->model()) : nullptr;
    if (!sizes) return;
    const auto dropOutOfRange = [sizes] {
        for (int r = sizes->rowCount() - 1; r >= 0; --r) {
            const int size = sizes->index(r).data().toInt();
            if (size < MinFontSize || size > MaxFontSize) sizes->removeRows(r, 1);
        }
    };
    dropOutOfRange();
    QObject::connect(sizes, &QAbstractItemModel::modelReset, &dialog, dropOutOfRange, Qt::QueuedConnection);
}

}  // namespace

void ConfigureFileDialog(QFileDialog &dialog, const FileDialogRequest &r) {
    const bool save = r.kind == FileDialogKind::SaveKey || r.kind == FileDialogKind::SaveCsv;
    dialog.setWindowTitle(r.title);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Save dialogs ask before replacing a file (Qt's default); open dialogs take
    // existing files only.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (qEnvironmentVariableIsSet("VELLUMCASK_PLAIN_DIALOGS"))
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);  // before the filters: it shapes their texts
    // Qt's own dialog opens 600 pixels wide with fixed column widths, which
    // cut the size and date columns short: a little wider, and the last column
    // (the date) takes the room the others leave.
    dialog.resize(std::max(dialog.width(), 780), std::max(dialog.height(), 440));
    if (auto *details = dialog.findChild<QTreeView *>(QStringLiteral("treeView")))
        details->header()->setStretchLastSection(true);
    switch (r.kind) {
        case FileDialogKind::SaveKey:
            // The type of the new file follows the filter chosen (a name typed
            // without an extension gets the filter's) and the extension typed.
            dialog.setNameFilters({kKeyFilter, kSealedFilter});
            dialog.setDefaultSuffix(QStringLiteral("qlt"));
            // (The filter comes as it is shown: its caption, which names its pattern.)
            QObject::connect(
                &dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
                    const bool sealed = filter.contains(QStringLiteral("*.qlts"));
                    dialog.setDefaultSuffix(sealed ? QStringLiteral("qlts") : QStringLiteral("qlt"));
                });
            if (r.sealedFirst) {
                dialog.selectNameFilter(kSealedFilter);
                dialog.setDefaultSuffix(QStringLiteral("qlts"));
            }
            if (!r.proposedName.isEmpty()) dialog.selectFile(r.proposedName);
            break;
        case FileDialogKind::OpenKey: dialog.setNameFilters({kKeyFilter, kSealedFilter, kAllFilter}); break;
        case FileDialogKind::SaveCsv:
            dialog.setNameFilters({kCsvFilter});
            dialog.setDefaultSuffix(QStringLiteral("csv"));
            break;
        case FileDialogKind::OpenCsv: dialog.setNameFilters({kCsvFilter, kAllFilter}); break;
    }
}

void SetFileDialogHook(FileDialogHook hook) { g_fileHook = std::move(hook); }
void SetFontDialogHook(FontDialogHook hook) { g_fontHook = std::move(hook); }

QString ShowSaveKeyDialog(QWidget *owner, const QString &title, const QString &proposedName,
                          bool sealedFirst) {
    return run({FileDialogKind::SaveKey, owner, title, proposedName, sealedFirst});
}
QString ShowOpenKeyDialog(QWidget *owner, const QString &title) {
    return run({FileDialogKind::OpenKey, owner, title, {}});
}
QString ShowSaveCsvDialog(QWidget *owner, const QString &title) {
    return run({FileDialogKind::SaveCsv, owner, title, {}});
}
QString ShowOpenCsvDialog(QWidget *owner, const QString &title) {
    return run({FileDialogKind::OpenCsv, owner, title, {}});
}

bool ShowFontDialog(QWidget *list) {
    const QFont initial = list->font();
    std::optional<QFont> chosen;
    if (g_fontHook) {
        chosen = g_fontHook(initial);
    } else {
        const QFont start = fontDialogStart(initial);
        QFontDialog dialog(list->window());
        dialog.setOption(QFontDialog::DontUseNativeDialog);
        dialog.setWindowTitle(QStringLiteral("字体"));
        dialog.setCurrentFont(start);
        limitFontDialog(dialog);
        if (dialog.exec() != QDialog::Accepted) return false;
        const QFont font = dialog.selectedFont();
        // Confirmed as offered: the list keeps its font as it is (a family the
        // system stands in for, a size between whole points).
        if (font.family() == start.family() && font.styleName() == start.styleName() &&
            font.pointSize() == start.pointSize())
            return true;
        chosen = font;
    }
    if (!chosen) return false;
    // Face, italic, weight (and so bold) and size come from the dialog; underline
    // and strike-out stay as they were. Sizes are held to 5 to 72 points.
    QFont font = initial;
    font.setFamilies(chosen->families().isEmpty() ? QStringList{chosen->family()} : chosen->families());
    font.setItalic(chosen->italic());
    font.setWeight(chosen->weight());
    const double size = chosen->pointSizeF() > 0 ? chosen->pointSizeF() : initial.pointSizeF();
    font.setPointSizeF(std::clamp(size, double(MinFontSize), double(MaxFontSize)));
    list->setFont(font);
    return true;
}

}  // namespace vc
