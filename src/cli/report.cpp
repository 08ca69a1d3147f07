/*
 * Writes the tool's errors and warnings to standard error, naming the command in g_command and, on
 * a second line, the file in g_path. It also maps store results to exit statuses and messages. The
 * result reporters check special cases before falling back to the store's general messages. The
 * output-path helpers set g_path first, so their messages name the path they checked.
 */
#include "cli/report.h"

#include "cli/lang.h"
#include "core/storemessages.h"
#include "platform/errortext.h"
#include "platform/fileio.h"
#include "store/keyfile.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vc::cli {

std::string g_command;
// Set by the commands; the output helpers below replace it with the output's path.
QString g_path;

int report(int exitCode, const QString &message) {
    // Built as bytes so the path keeps its native form; one fwrite puts out the whole message.
    QByteArray text =
        "vellumcask-cli " + QByteArray::fromStdString(g_command) + ": " + message.toUtf8() + '\n';
    if (!g_path.isEmpty()) text += NativePath(g_path) + '\n';
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
    // Returning exitCode lets callers write return report(...).
    return exitCode;
}

// The 0 status is dropped; only the printed line matters.
void warn(const QString &message) { report(0, message); }

int reportFailure(const QString &message, int systemError) {
    const int error = WriteFailureError(systemError, g_path);
    const QString system = English() ? SystemErrorTextEnglish(error) : SystemErrorText(error);
    // The system's words win when there are any; an empty text falls back to message.
    return report(ExitFailure, system.isEmpty() ? message : system);
}

int ExitCodeFor(StoreCode code) {
    switch (code) {
        case StoreCode::Ok: return ExitOk;
        case StoreCode::NotAKeyFile: return ExitNotAKeyFile;
        case StoreCode::Damaged:
        case StoreCode::CutOffTail: return ExitDamaged;
        case StoreCode::WrongPassword: return ExitWrongPassword;
        case StoreCode::Cancelled: return ExitCancelled;
        case StoreCode::NotFound: return ExitNotFound;
        case StoreCode::TooLarge:
        case StoreCode::SizeLimit: return ExitTooLarge;
        case StoreCode::Busy: return ExitBusy;
        case StoreCode::Changed: return ExitChanged;
        case StoreCode::NoSafeCopy:
        case StoreCode::Failure: return ExitFailure;
        case StoreCode::NotFlushed: return ExitNotFlushed;
    }
    // Reached only for a value that no case names.
    return ExitFailure;
}

int reportOpenResult(StoreResult rc) {
    if (rc.ok()) return ExitOk;
    // Cancelled is handled before the file's attributes are looked at.
    if (rc == StoreCode::Cancelled)
        return report(ExitCancelled, Say(MsgNoPasswordGiven, en::MsgNoPasswordGiven));
    const std::uint32_t attributes = GetFileAttributes(g_path);
    // NotFound for a name that nonetheless exists gets the folder message; NotAKeyFile for a
    // device gets the not-regular-file message.
    if (rc == StoreCode::NotFound && attributes != InvalidFileAttributes)
        return report(ExitNotFound, Say(MsgIsFolder, en::MsgIsFolder));
    if (rc == StoreCode::NotAKeyFile && attributes != InvalidFileAttributes &&
        (attributes & FileAttributeDevice))
        return report(ExitNotAKeyFile, Say(MsgNotRegularFile, en::MsgNotRegularFile));
    if (IsGeneralOpenFailure(rc))
        return reportFailure(Say(MsgOpenFailure, en::MsgOpenFailure), rc.systemError());
    return report(ExitCodeFor(rc.code()), OpenResultMessage(rc, Language()));
}

int reportWriteResult(StoreResult rc, const QString &notFound, const QString &after) {
    if (rc.ok()) return ExitOk;
    // English sentences are parted by a space, Chinese ones are not.
    const auto withAfter = [&after](QString message) {
        if (!after.isEmpty()) message += (English() ? QStringLiteral(" ") : QString()) + after;
        return message;
    };
    if (rc == StoreCode::NotFound) return report(ExitNotFound, withAfter(notFound));
    QString message = WriteResultMessage(rc, Language());
    // An empty store message means a system failure: the system's words, or MsgUnknownFailure when
    // it gave none, with ExitFailure.
    if (message.isEmpty()) {
        const int error = WriteFailureError(rc.systemError(), g_path);
        const QString system = English() ? SystemErrorTextEnglish(error) : SystemErrorText(error);
        return report(ExitFailure,
                      withAfter(system.isEmpty() ? Say(MsgUnknownFailure, en::MsgUnknownFailure) : system));
    }
    // A cut-off tail also tells how to remove it, before after is added.
    if (rc == StoreCode::CutOffTail)
        message +=
            Tr(" (用 'vellumcask-cli repair' 截去它。)", " (Cut it off with 'vellumcask-cli repair'.)");
    return report(ExitCodeFor(rc.code()), withAfter(message));
}

namespace {

int refuseKind(bool folder, const QString &notRegularHint) {
    if (folder) return report(ExitFailure, Say(MsgIsFolder, en::MsgIsFolder));
    return report(ExitFailure, Say(MsgNotRegularFile, en::MsgNotRegularFile) + notRegularHint);
}

}  // namespace

int resolveOutput(OutputLocation &output, const QString &path, const QString &notRegularHint) {
    // Set before resolving so a failure names the path as given; refuseOutputKind then sets it to
    // output.path().
    g_path = path;
    if (!output.resolve(path))
        return reportFailure(Say(MsgUnknownFailure, en::MsgUnknownFailure), LastSystemError());
    return refuseOutputKind(output, notRegularHint);
}

int refuseOutputKind(const OutputLocation &output, const QString &notRegularHint) {
    g_path = output.path();
    if (output.kind() == OutputTarget::Folder || output.kind() == OutputTarget::NotRegularFile)
        return refuseKind(output.kind() == OutputTarget::Folder, notRegularHint);
    return ExitOk;
}

int reportOutputChanged(const OutputLocation &output, const QString &notRegularHint) {
    g_path = output.path();
    switch (output.check()) {
        case OutputLocation::Now::Folder: return refuseKind(true, notRegularHint);
        case OutputLocation::Now::NotRegularFile: return refuseKind(false, notRegularHint);
        // Same and Changed both end in MsgOutputChanged with ExitChanged.
        case OutputLocation::Now::Same:
        case OutputLocation::Now::Changed: break;
    }
    return report(ExitChanged, Say(MsgOutputChanged, en::MsgOutputChanged));
}

}  // namespace vc::cli
