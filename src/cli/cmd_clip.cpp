// The clip command: puts one field of a record on the clipboard for a while.

#include "cli/args.h"
#include "cli/cliptext.h"
#include "cli/commands.h"
#include "cli/lang.h"
#include "cli/prompt.h"
#include "cli/report.h"
#include "cli/wlclipboard.h"
#include "cli/xselection.h"
#include "core/clipcountdown.h"
#include "core/storemessages.h"
#include "store/crypto.h"
#include "store/keyfile.h"
#include "store/record.h"

#include <QByteArrayView>
#include <cstddef>
#include <cstdio>

namespace vc::cli {

namespace {

const char *const kHelp =
    "Usage: vellumcask-cli clip FILE N [--field|-f password|account|title|url|notes]\n"
    "                              [--seconds|-s S] [--primary]\n"
    "Puts a field of record N (its password unless --field says otherwise) on\n"
    "the clipboard and keeps it there for S seconds (default 20, 1 to 999) or\n"
    "until another program takes the clipboard; then the clipboard is emptied\n"
    "(only when it still holds the field) and the command ends with status 0.\n"
    "--primary puts it on the primary selection too (pasted by the middle\n"
    "button). Under Wayland (WAYLAND_DISPLAY) it hands the field to wl-copy\n"
    "(package wl-clipboard) through its standard input; else it needs an X\n"
    "display (DISPLAY). Without either it stops with exit status 7 before\n"
    "asking for the key password.\n"
    "Reads the key password first when the file has one.\n";

const char *const kHelpZh =
    "用法：vellumcask-cli clip 文件 N [--field|-f password|account|title|url|notes]\n"
    "                              [--seconds|-s 秒] [--primary]\n"
    "把第N个记录的一个字段（除非 --field 另有指定，为其密码）放到剪贴板，保留若干\n"
    "秒（默认20，1到999），或直到其他程序占用剪贴板；然后清空剪贴板（仅当它仍是该\n"
    "字段时），命令以状态0结束。\n"
    "--primary：同时放到主选择区（用鼠标中键粘贴）。\n"
    "在 Wayland 下（WAYLAND_DISPLAY）通过标准输入把字段交给 wl-copy（软件包\n"
    "wl-clipboard）；否则需要X显示（DISPLAY）。两者都没有时，在询问钥匙密码之前\n"
    "以退出状态7停止。\n"
    "文件有钥匙密码时先读取它。\n";

// Keeps the texts of one record, in secret memory.
class ClipHost : public PromptHost {
public:
    // record_ starts with one slot in secret memory, so assigning in addRecord copies the record
    // into that memory.
    explicit ClipHost(int wanted) : wanted_(wanted), record_(1) {}
    bool readsTextsOnly() const override { return true; }
    void addRecord(int n, const PasswordRecord &r) override {
        // Only the record whose number equals wanted_ is kept; every other record is ignored.
        if (n != wanted_) return;
        found_ = true;
        record_[0] = r;
    }
    bool found() const { return found_; }
    const PasswordRecord &record() const { return record_[0]; }

private:
    int wanted_;
    bool found_ = false;
    // A one-element vector rather than a plain member, so the record lives in SecretAllocator
    // memory.
    std::vector<PasswordRecord, SecretAllocator<PasswordRecord>> record_;  // wiped when it goes
};

// Called by the offer functions once the field is on offer; the flush makes the message appear
// while the command waits out the countdown.
void sayReady() {
    std::fputs(Pick({"已复制到剪贴板。\n", "Copied to the clipboard.\n"}), stderr);
    std::fflush(stderr);
}

int cmdClip(const QStringList &raw) {
    const Args a = Args::parse(raw, {QStringLiteral("--field"), QStringLiteral("--seconds")},
                               {QStringLiteral("--primary")});
    const QString path = requireFile(a, 2, 2);
    // Only the lower bound is checked here; whether record N exists is known only after the file
    // is read.
    const int n = parseRecordNumber(a.positional[1]);
    const QString fieldName = a.value(QStringLiteral("--field")).value_or(QStringLiteral("password"));
    const std::optional<ClipField> field = ClipFieldFromName(fieldName);
    if (!field) throw UsageError{Tr("未知的字段：", "unknown field: ") + fieldName};
    // Without --seconds the default applies; a value of 0, above ClipClearMaxSeconds or not a
    // number is a usage error.
    int seconds = ClipClearDefaultSeconds;
    if (const std::optional<QString> s = a.value(QStringLiteral("--seconds"))) {
        bool ok = false;
        seconds = s->toInt(&ok);
        if (!ok || seconds < 1 || seconds > ClipClearMaxSeconds)
            throw UsageError{Tr("--seconds 须为1到%1：%2", "--seconds must be 1 to %1: %2")
                                 .arg(ClipClearMaxSeconds)
                                 .arg(*s)};
    }
    // Without a clipboard to use the key password is not asked for at all.
    // Wayland through wl-copy; X (also XWayland, when wl-copy is missing) itself.
    const bool wayland = WaylandSession() && !WlCopyProgram().isEmpty();
    // These checks come before ReadKeyFile, so no key password is read when there is nothing to
    // copy to.
    if (!wayland && qgetenv("DISPLAY").isEmpty()) {
        // A Wayland session without wl-copy gets its own message, naming the missing program,
        // rather than the no-display one.
        if (WaylandSession())
            return report(ExitFailure, Tr("找不到 wl-copy（软件包 wl-clipboard），无法使用 Wayland 剪贴板。",
                                          "wl-copy (package wl-clipboard) is not installed; the Wayland "
                                          "clipboard cannot be used."));
        return report(ExitFailure,
                      Tr("没有可用的图形显示 (DISPLAY 和 WAYLAND_DISPLAY 均未设置)，无法使用剪贴板。",
                         "No graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set); the "
                         "clipboard cannot be used."));
    }

    // The field's text lives in locked memory of its own for the whole
    // countdown, and is wiped when it ends.
    SecretBytes text;
    {
        ClipHost host(n);
        QString key;
        const StoreResult rc = ReadKeyFile(path, host, key);
        // The key text is not needed here, so it is wiped at once, before the result is checked.
        WipeString(key);
        if (!rc.ok()) return reportPromptResult(rc, host);
        // A number beyond the file's records is reported as a usage error only after a successful
        // read.
        if (!host.found()) return report(ExitUsage, Tr("没有这个记录: %1", "No such record: %1").arg(n));
        text = ClipFieldText(host.record(), *field);
    }
    QString error;
    const bool primary = a.has(QStringLiteral("--primary"));
    // A view over the secret bytes, so the offer functions get the text without a copy being made
    // here.
    const QByteArrayView utf8(text.data(), std::ssize(text));
    const OfferResult result = wayland ? OfferWaylandClipboardText(utf8, seconds, primary, error, sayReady)
                                       : OfferClipboardText(utf8, seconds, primary, error, sayReady);
    // TimeUp and Taken are both normal ends; NoDisplay and Failure report the text the offer
    // function put into error.
    switch (result) {
        case OfferResult::TimeUp:
        case OfferResult::Taken: return 0;
        case OfferResult::NoDisplay:
        case OfferResult::Failure: break;
    }
    return report(ExitFailure, error);
}

}  // namespace

const Command ClipCommand{"clip", {kHelpZh, kHelp}, cmdClip};

}  // namespace vc::cli
