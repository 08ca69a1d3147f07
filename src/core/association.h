#pragma once
// Ties key files (*.qlt) to the program on a freedesktop desktop: a shared MIME
// type, a desktop entry that opens the program with the file, the icon, and the
// program as the type's default application, under the user's $XDG_DATA_HOME
// (and the default application into $XDG_CONFIG_HOME) where the system does
// not have the installed program's entry and type already.

#include <QByteArray>
#include <QString>

namespace vc {

inline const QString KeyFileMimeType = QStringLiteral("application/x-vellumcask-key");
inline const QString KeyFileDescription = QStringLiteral("vc青枢宝匣文件");
// The sealed key file (*.qlts): a type of its own, with the same icon and program.
inline const QString SealedKeyFileMimeType = QStringLiteral("application/x-vellumcask-sealed-key");
inline const QString SealedKeyFileDescription = QStringLiteral("加密钥匙文件");

// The full path of the running executable.
QString GetProgramPath();

// The Exec line of the desktop entry: the program quoted as the desktop entry
// format wants, so that a path with spaces or quotes reaches the program whole.
QString DesktopExecLine(const QString &programPath);

// The user's mimeapps.list with desktopId as the default application of
// mimeType: only that line of the [Default Applications] section changes (the
// line and the section are added when missing); every other byte stays as it was.
QByteArray WithDefaultApplication(const QByteArray &mimeappsList, const QString &mimeType,
                                  const QString &desktopId);

// Whether the system has the installed program's desktop entry and MIME type
// (the package's, in a folder of $XDG_DATA_DIRS).
bool SystemAssociationInstalled();

// Removes the user's desktop entry of the program when it names a program
// that is no longer there (one written by a copy run from a build folder, say);
// true when it did.
bool RemoveStaleUserEntry();

// The association as the user asks for it (重新设置文件关联): where the system
// has the installed entry and type, the program as the user's default for key
// files only (an entry of the user's would shadow the installed one);
// otherwise the type, the entry for the running program, the icon and the
// default, all at the user's level. Failures are silent.
void RegisterFileType();

// The association on the program's first run: nothing at the user's level
// where the system has the installed entry and type (only a stale entry of
// the user's goes), otherwise as RegisterFileType.
void RegisterFileTypeOnFirstRun();

// Tells the desktop that associations changed (refreshes its databases when the
// tools exist).
void NotifyAssocChanged();

// The program's icon as SVG text; the window and the association share it.
QByteArray ProgramIconSvg();

}  // namespace vc
