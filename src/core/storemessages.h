#pragma once
// What the user is told about the store's results. The window and the
// command-line tool both take their words from here.

#include "store/result.h"

#include <QString>
#include <QStringView>

namespace vc {

// The window speaks Chinese; the command-line tool Chinese or English.
enum class MessageLanguage { Chinese, English };

// Whether the environment asks for English: the first entry of LANGUAGE when
// it is set and not empty, else the first of LC_ALL, LC_MESSAGES and LANG
// that is set and not empty (as POSIX orders them), names English ("en",
// "en_US.UTF-8", ...). Anything else, C and POSIX included, is Chinese. The
// tool's messages and the lines the window prints on standard error follow it.
bool EnvironmentAsksEnglish(const char *language, const char *lcAll, const char *lcMessages,
                            const char *lang);

inline const QString MsgUnknownFailure = QStringLiteral("操作失败。发生未知错误。");
inline const QString MsgOpenFailure = QStringLiteral("打开文件时发生错误。");
inline const QString MsgAddNotFound = QStringLiteral("添加失败。找不到指定文件。");
// The command-line tool's words for a key file that is gone when its command
// writes: each names its operation. (The window's record editor says 添加失败
// for adding and editing alike.)
inline const QString MsgEditNotFound = QStringLiteral("修改失败。找不到指定文件。");
inline const QString MsgDeleteNotFound = QStringLiteral("删除失败。找不到指定文件。");
inline const QString MsgPasswordNotFound = QStringLiteral("修改密码失败。找不到指定文件。");
inline const QString MsgImportNotFound = QStringLiteral("导入失败。找不到指定文件。");
// Deleting is all or nothing: a failure leaves every record in the file.
inline const QString MsgDeleteFailed = QStringLiteral("删除失败，没有删除任何记录。");
inline const QString MsgSaveFailed = QStringLiteral("无法保存文件。");

// Exporting records to CSV text and importing them from it.
inline const QString MsgExportDone = QStringLiteral("导出成功。");
inline const QString MsgExportFailed = QStringLiteral("导出失败。发生未知错误。");
// The chosen text file is the open key file itself: writing it would destroy the records.
inline const QString MsgExportOverKeyFile = QStringLiteral("不能导出到钥匙文件本身，请选择另一个文件。");
inline const QString MsgImportFileMissing = QStringLiteral("指定文件不存在。");
inline const QString MsgImportFailed = QStringLiteral("导入失败。请检查数据是否完整或有效。");
// %1: the number of records imported.
inline const QString MsgImportDone = QStringLiteral("导入完成。共导入%1个记录。");
// %1: the records an import that then failed had appended; they stay.
inline const QString MsgImportKeptBefore = QStringLiteral("此前的%1个记录已导入。");

// Another program holds the key file's lock (a window that has it open keeps
// others from changing it; a writer keeps everybody out for a moment).
inline const QString MsgFileBusy = QStringLiteral("钥匙文件正被其他程序使用，请稍后再试。");
// The file at the path is no longer the one that was opened, or its key changed.
inline const QString MsgFileChanged = QStringLiteral("钥匙文件已被其他程序修改，请重新打开。");
// An append would take the file past what it can hold: 521740 records (a
// classic file's 2 GB), or 2 GB of a sealed file's longer records.
inline const QString MsgSizeLimit = QStringLiteral("文件已达到上限（521740个记录或2GB），无法再添加记录。");
// The file's key password was not given: the input ended before it.
inline const QString MsgNoPasswordGiven = QStringLiteral("没有输入钥匙文件的密码，操作已取消。");
// No whole copy of the key file could be made beside it, and changing it in
// place could leave it half changed: nothing was changed.
inline const QString MsgNoRoomForCopy =
    QStringLiteral("磁盘空间不足，无法在钥匙文件旁制作完整的副本。为免文件损坏，没有做任何修改。");
inline const QString MsgFolderNotWritable =
    QStringLiteral("钥匙文件所在的文件夹不能写入，无法制作完整的副本。为免文件损坏，没有做任何修改。");
// The change was written, but the system could not confirm that it reached the disk.
inline const QString MsgNotFlushed = QStringLiteral("修改已写入钥匙文件，但系统未能确认它已保存到磁盘。");
// The file ends in a cut-off piece of a record block (a copy cut short).
inline const QString MsgCutOffTail =
    QStringLiteral("钥匙文件末尾有一段不完整的数据 (%1字节)，已被忽略；其前面的%2个记录完好。");
inline const QString MsgCutOffTailRefused =
    QStringLiteral("钥匙文件末尾有一段不完整的数据，截去之前不能修改该文件。");
// A sealed key file without password does not exist.
inline const QString MsgSealedNeedsPassword = QStringLiteral("加密钥匙文件必须有密码，不能删除密码。");
// Saving a sealed file's records as a classic key file.
inline const QString MsgClassicKeepsNoSecret = QStringLiteral(
    "普通钥匙文件(*.qlt)不能保守记录的秘密：任何拿到文件的人不用密码也能读出其中的记录。\r\n"
    "要保守秘密，请使用加密钥匙文件(*.qlts)。确定要另存为普通钥匙文件吗？");
inline const QString MsgIsFolder = QStringLiteral("这是一个文件夹，不是文件。");
inline const QString MsgNotRegularFile = QStringLiteral("这不是一个普通文件 (而是设备、管道或套接字)。");
inline const QString MsgOutputChanged =
    QStringLiteral("输出文件的名字已被其他程序改为指向别的文件，为安全起见什么都没有写。");

// The English words of the messages above that the command-line tool says,
// under the same names.
namespace en {
inline const QString MsgUnknownFailure = QStringLiteral("The operation failed: unknown error.");
inline const QString MsgOpenFailure = QStringLiteral("An error occurred while opening the file.");
inline const QString MsgAddNotFound = QStringLiteral("Adding failed: the file was not found.");
inline const QString MsgEditNotFound = QStringLiteral("Editing failed: the file was not found.");
inline const QString MsgDeleteNotFound = QStringLiteral("Deleting failed: the file was not found.");
inline const QString MsgPasswordNotFound =
    QStringLiteral("Changing the password failed: the file was not found.");
inline const QString MsgImportNotFound = QStringLiteral("Import failed: the file was not found.");
inline const QString MsgDeleteFailed = QStringLiteral("Deleting failed; no record was deleted.");
inline const QString MsgExportFailed = QStringLiteral("Export failed: unknown error.");
inline const QString MsgExportOverKeyFile =
    QStringLiteral("Cannot export to the key file itself; choose another file.");
inline const QString MsgImportFileMissing = QStringLiteral("The file does not exist.");
inline const QString MsgImportFailed =
    QStringLiteral("Import failed. Check that the data is complete and valid.");
inline const QString MsgImportDone = QStringLiteral("Import finished: %1 records imported.");
inline const QString MsgImportKeptBefore = QStringLiteral("The %1 records before it were imported.");
inline const QString MsgFileBusy =
    QStringLiteral("The key file is in use by another program; try again later.");
inline const QString MsgFileChanged =
    QStringLiteral("The key file was changed by another program; open it again.");
inline const QString MsgSizeLimit =
    QStringLiteral("The file has reached its limit (521,740 records or 2 GB); no more records can be added.");
inline const QString MsgNoPasswordGiven =
    QStringLiteral("The key file's password was not given; nothing was done.");
inline const QString MsgNoRoomForCopy = QStringLiteral(
    "Not enough disk space for a whole copy beside the key file. To keep the file from "
    "damage, nothing was changed.");
inline const QString MsgFolderNotWritable = QStringLiteral(
    "The key file's folder cannot be written, so no whole copy could be made. To keep the "
    "file from damage, nothing was changed.");
inline const QString MsgNotFlushed = QStringLiteral(
    "The change was written to the key file, but the system could not confirm that it "
    "reached the disk.");
inline const QString MsgCutOffTailRefused = QStringLiteral(
    "The key file ends in an incomplete piece of data; it cannot be changed until that is cut off.");
inline const QString MsgSealedNeedsPassword =
    QStringLiteral("A sealed key file must have a password; it cannot be removed.");
inline const QString MsgIsFolder = QStringLiteral("This is a folder, not a file.");
inline const QString MsgNotRegularFile =
    QStringLiteral("This is not a regular file (but a device, pipe or socket).");
inline const QString MsgOutputChanged = QStringLiteral(
    "Another program made the output's name name another file meanwhile; nothing was written, for safety.");
}  // namespace en

// The plain message (shown with the path on its second line) for a result of
// opening a key file: not a key file, damaged, wrong password, not found, too
// large, in use. Empty for success and a cancelled prompt, and for a general
// failure, which goes through the error box with MsgOpenFailure instead.
QString OpenResultMessage(StoreResult rc, MessageLanguage language = MessageLanguage::Chinese);

// Whether an open result is a general failure (the error box).
bool IsGeneralOpenFailure(StoreResult rc);

// The plain message for a result of a write (append, rewrite, delete, re-key):
// in use, changed behind our back, 2 GB reached, no safe copy possible (by the
// system error kept), a cut-off end, not flushed, or a file that is no longer a
// key file. Empty for success, for a missing file (the caller has its own
// words) and for a general failure (the error box).
QString WriteResultMessage(StoreResult rc, MessageLanguage language = MessageLanguage::Chinese);

// The message for a text with a character that code page 936 cannot hold (it
// would be stored changed), naming the field and, unless the text is a secret,
// the character; empty when the text has none.
QString UnsavableTextMessage(const QString &fieldName, const QString &text, bool secret,
                             MessageLanguage language = MessageLanguage::Chinese);

// One character (a surrogate pair counts as one) as a message shows it between
// 「」: itself, or its code ("U+00A0") when it is blank, invisible or a lone
// half of a surrogate pair.
QString ShownCharacter(QStringView one);

}  // namespace vc
