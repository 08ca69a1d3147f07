#pragma once
// Ties key files (*.qlt) to the program on a freedesktop desktop: a shared MIME
// type, a desktop entry that opens the program with the file, the icon, and the
// program as the type's default application. Everything goes under the user's
// $XDG_DATA_HOME (and the default application into $XDG_CONFIG_HOME).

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

// Writes the association for the running program. Failures are silent.
void RegisterFileType();

// Tells the desktop that associations changed (refreshes its databases when the
// tools exist).
void NotifyAssocChanged();

// The program's icon as SVG text; the window and the association share it.
QByteArray ProgramIconSvg();

}  // namespace vc
