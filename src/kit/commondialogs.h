#pragma once
// The file and font dialogs. Each file routine returns the chosen full path, or
// an empty text when the user cancelled. Tests answer them through hooks.

#include <QFont>
#include <QString>
#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace vc {

enum class FileDialogKind { SaveKey, OpenKey, SaveCsv, OpenCsv };

struct FileDialogRequest {
    FileDialogKind kind;
    QWidget *owner = nullptr;
    QString title;
    QString proposedName;
    bool sealedFirst = false;  // SaveKey: the file type starts at the sealed key file
};

// Sets a file dialog up for a request: filters, default suffix, proposed name,
// title, and whether the file must exist or is confirmed before it is replaced.
void ConfigureFileDialog(QFileDialog &dialog, const FileDialogRequest &request);

// When set, file dialogs are answered by the hook (the path, or empty to cancel).
using FileDialogHook = std::function<QString(QFileDialog &configured, const FileDialogRequest &)>;
void SetFileDialogHook(FileDialogHook hook);

// sealedFirst: the dialog's file type starts at the sealed key file (*.qlts).
QString ShowSaveKeyDialog(QWidget *owner, const QString &title, const QString &proposedName,
                          bool sealedFirst = false);
QString ShowOpenKeyDialog(QWidget *owner, const QString &title);
QString ShowSaveCsvDialog(QWidget *owner, const QString &title);
QString ShowOpenCsvDialog(QWidget *owner, const QString &title);

// When set, the font dialog is answered by the hook (the font, or nullopt to cancel).
using FontDialogHook = std::function<std::optional<QFont>(const QFont &initial)>;
void SetFontDialogHook(FontDialogHook hook);

// Offers the widget's font, sizes limited to 5 to 72 points, and applies the
// choice to the widget; false when the user cancelled.
bool ShowFontDialog(QWidget *list);

}  // namespace vc
