/*
 * Shows the program's open and save dialogs for key files and CSV files, and its font dialog. Each
 * Show function builds a request that run hands to ConfigureFileDialog. When a hook is set by
 * SetFileDialogHook or SetFontDialogHook, it receives the configured dialog or the initial font
 * instead of anything being shown, and its answer is used.
 */
#include "shell/commondialogs.h"

#include <QFileDialog>
#include <QFontDialog>
#include <QWidget>
#include <algorithm>

namespace vc {
namespace {

FileDialogHook g_fileHook;
FontDialogHook g_fontHook;

const QString kKeyFilter = QStringLiteral("vc青枢宝匣文件(*.qlt)");
const QString kAllFilter = QStringLiteral("所有文件(*.*) (*)");
const QString kCsvFilter = QStringLiteral("文本文件(*.csv) (*.csv *.txt)");

// Returns the first selected path, or an empty string on cancel or an empty selection; with a hook
// set, the hook's answer is returned as it is.
QString run(const FileDialogRequest &request) {
    QFileDialog dialog(request.owner);
    ConfigureFileDialog(dialog, request);
    if (g_fileHook) return g_fileHook(dialog, request);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

}  // namespace

void ConfigureFileDialog(QFileDialog &dialog, const FileDialogRequest &r) {
    const bool save = r.kind == FileDialogKind::SaveKey || r.kind == FileDialogKind::SaveCsv;
    dialog.setWindowTitle(r.title);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Save dialogs ask before replacing a file (Qt's default); open dialogs take
    // existing files only.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Cleared explicitly, so a save dialog asks before overwriting whatever options the dialog
    // started with.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    // Setting VELLUMCASK_PLAIN_DIALOGS to any value, even an empty one, makes Qt's own dialog
    // replace the platform one.
    if (qEnvironmentVariableIsSet("VELLUMCASK_PLAIN_DIALOGS"))
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    switch (r.kind) {
        case FileDialogKind::SaveKey:
            dialog.setNameFilters({kKeyFilter});
            // The suffix is added when the typed name has none, so backup is saved as backup.qlt.
            dialog.setDefaultSuffix(QStringLiteral("qlt"));
            if (!r.proposedName.isEmpty()) dialog.selectFile(r.proposedName);
            break;
        // Open dialogs list the all-files filter after the type's own, so the type's filter comes
        // first.
        case FileDialogKind::OpenKey: dialog.setNameFilters({kKeyFilter, kAllFilter}); break;
        case FileDialogKind::SaveCsv:
            dialog.setNameFilters({kCsvFilter});
            dialog.setDefaultSuffix(QStringLiteral("csv"));
            break;
        case FileDialogKind::OpenCsv: dialog.setNameFilters({kCsvFilter, kAllFilter}); break;
    }
}

void SetFileDialogHook(FileDialogHook hook) { g_fileHook = std::move(hook); }
void SetFontDialogHook(FontDialogHook hook) { g_fontHook = std::move(hook); }

QString ShowSaveKeyDialog(QWidget *owner, const QString &title, const QString &proposedName) {
    return run({FileDialogKind::SaveKey, owner, title, proposedName});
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
        bool ok = false;
        const QFont font =
            QFontDialog::getFont(&ok, initial, list->window(), QString(), QFontDialog::DontUseNativeDialog);
        if (ok) chosen = font;
    }
    if (!chosen) return false;
    // Face, italic, weight (and so bold) and size come from the dialog; underline
    // and strike-out stay as they were. Sizes are held to 5 to 72 points.
    QFont font = initial;
    // A font that reports no family list falls back to its single family name.
    font.setFamilies(chosen->families().isEmpty() ? QStringList{chosen->family()} : chosen->families());
    font.setItalic(chosen->italic());
    font.setWeight(chosen->weight());
    // A non-positive point size, as with a pixel-sized font, keeps the old size; the clamp turns
    // 100 into 72 and 3 into 5.
    const double size = chosen->pointSizeF() > 0 ? chosen->pointSizeF() : initial.pointSizeF();
    font.setPointSizeF(std::clamp(size, 5.0, 72.0));
    list->setFont(font);
    return true;
}

}  // namespace vc
