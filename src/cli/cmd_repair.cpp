// The repair command: cuts off the cut-off piece of a record a file ends in.

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/lang.h"
#include "cli/report.h"
#include "cli/transaction.h"
#include "core/storemessages.h"
#include "store/keyfile.h"

#include <QByteArray>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vc::cli {

namespace {

const char *const kHelp =
    "Usage: vellumcask-cli repair FILE\n"
    "A key file whose copy was cut short ends in a piece of a record: the\n"
    "other commands read its whole records and warn, and no command writes it\n"
    "until the piece is cut off. This cuts it off (and what an interrupted\n"
    "append left unfinished). Reads the key password when the file has one.\n";

const char *const kHelpZh =
    "用法：vellumcask-cli repair 文件\n"
    "复制不完整的钥匙文件以一个记录的片段结束：其他命令读取其完整的记录并给出警\n"
    "告，在片段截去之前没有命令会写它。本命令截去该片段（以及中断的追加留下的未完\n"
    "成部分）。文件有钥匙密码时读取它。\n";

// Opens the file through a Transaction, then lets RepairKeyFile cut the trailing piece and report
// through cut how many bytes went; a repair that fails goes to reportWriteResult.
int cmdRepair(const QStringList &raw) {
    const Args a = Args::parse(raw, {}, {});
    const QString path = requireFile(a, 1, 1);
    Transaction t;
    if (const int status = t.begin(path)) return status;
    std::int64_t cut = 0;
    if (const StoreResult rc = RepairKeyFile(t.target(), &cut); !rc.ok())
        return reportWriteResult(rc, Say(MsgUnknownFailure, en::MsgUnknownFailure));
    // cut stays 0 when nothing was removed; 37 bytes removed print "Cut off 37 bytes." in English.
    const QByteArray out =
        cut > 0 ? Tr("已截去%1字节。\n", "Cut off %1 bytes.\n").arg(cut).toUtf8()
                : Tr("文件完好，无需修复。\n", "The file is whole; nothing to repair.\n").toUtf8();
    // The message goes to standard output as UTF-8 bytes, and the exit status is 0 whatever fwrite
    // returns.
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    return 0;
}

}  // namespace

const Command RepairCommand{"repair", {kHelpZh, kHelp}, cmdRepair};

}  // namespace vc::cli
