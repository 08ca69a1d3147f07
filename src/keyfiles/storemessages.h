#pragma once
// What the user is told about the store's results. The window and the
// command-line tool both take their words from here.

#include <QString>

namespace vc {

inline const QString MsgUnknownFailure = QStringLiteral("操作失败。发生未知错误。");
inline const QString MsgOpenFailure = QStringLiteral("打开文件时发生错误。");
inline const QString MsgAddNotFound = QStringLiteral("添加失败。找不到指定文件。");
inline const QString MsgDeleteFailed = QStringLiteral("部分记录删除失败。");
inline const QString MsgSaveFailed = QStringLiteral("无法保存文件。");

// The plain message (shown with the path on its second line) for a result of
// opening a key file: not a key file, damaged, wrong password, not found, too
// large. Empty for success and a cancelled prompt, and for a general failure,
// which goes through the error box with MsgOpenFailure instead.
QString OpenResultMessage(int rc);

// Whether an open result is a general failure (the error box).
bool IsGeneralOpenFailure(int rc);

}  // namespace vc
