#include "cli/report.h"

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
QString g_path;

int report(int exitCode, const QString &message) {
    QByteArray text =
        "vellumcask-cli " + QByteArray::fromStdString(g_command) + ": " + message.toUtf8() + '\n';
    if (!g_path.isEmpty()) text += NativePath(g_path) + '\n';
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
    return exitCode;
}

void warn(const QString &message) { report(0, message); }

int reportFailure(const QString &message) {
    SetLastSystemError(WriteFailureError(LastSystemError(), g_path));
    const QString system = LastSystemErrorText();
    return report(ExitFailure, system.isEmpty() ? message : system);
}

int exitCodeFor(int rc) {
    switch (rc) {
        case StoreTooLarge:
        case StoreSizeLimit: return ExitTooLarge;
        case StoreBusy: return ExitBusy;
        case StoreChanged: return ExitChanged;
        case StoreNoSafeCopy:
        case StoreFailure: return ExitFailure;
        case StoreCutOffTail: return StoreDamaged;
        case StoreNotFlushed: return ExitNotFlushed;
        default: return rc;
    }
}

int reportOpenResult(int rc) {
    if (rc == StoreOk) return 0;
    if (rc == StoreCancelled) return report(StoreCancelled, MsgNoPasswordGiven);
    const std::uint32_t attributes = GetFileAttributes(g_path);
    if (rc == StoreNotFound && attributes != InvalidFileAttributes) return report(StoreNotFound, MsgIsFolder);
    if (rc == StoreNotAKeyFile && attributes != InvalidFileAttributes && (attributes & FileAttributeDevice))
        return report(StoreNotAKeyFile, MsgNotRegularFile);
    if (IsGeneralOpenFailure(rc)) return reportFailure(MsgOpenFailure);
    return report(exitCodeFor(rc), OpenResultMessage(rc));
}

int reportWriteResult(int rc, const QString &notFound) {
    if (rc == StoreOk) return 0;
    if (rc == StoreNotFound) return report(StoreNotFound, notFound);
    QString message = WriteResultMessage(rc);
    if (message.isEmpty()) return reportFailure(MsgUnknownFailure);
    if (rc == StoreCutOffTail) message += QStringLiteral(" (用 'vellumcask-cli repair' 截去它。)");
    return report(exitCodeFor(rc), message);
}

}  // namespace vc::cli
