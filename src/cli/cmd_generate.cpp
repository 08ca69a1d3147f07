// The generate command: prints generated passwords; and the --generate option
// that add and edit share.

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/generate.h"
#include "cli/lang.h"
#include "cli/report.h"
#include "core/passwordgen.h"
#include "store/crypto.h"

#include <QStringList>
#include <cerrno>
#include <cstdio>

namespace vc::cli {

namespace {

const char *const kHelp =
    "Usage: vellumcask-cli generate [--length|-l N] [--upper|-U] [--lower|-L] [--digits|-D]\n"
    "                               [--symbols|-S] [--no-ambiguous] [--pin] [--count|-c K]\n"
    "Prints K (default 1) passwords, one a line, each character drawn from the\n"
    "system's cryptographic random source, uniform over the chosen characters,\n"
    "with at least one of each chosen class. Without a class option: upper and\n"
    "lower case letters and digits. --no-ambiguous leaves out 0 O 1 l I |.\n"
    "--pin: digits only (a bank card's PIN), 6 long unless --length says.\n"
    "N is 4 to 255 (default 16); K is 1 to 100000.\n";

const char *const kHelpZh =
    "用法：vellumcask-cli generate [--length|-l N] [--upper|-U] [--lower|-L] [--digits|-D]\n"
    "                               [--symbols|-S] [--no-ambiguous] [--pin] [--count|-c K]\n"
    "显示K个（默认1个）密码，每行一个，每个字符取自系统的密码学随机源，在所选字\n"
    "符中均匀分布，每个所选字符类至少一个。没有字符类选项时：大小写字母和数字。\n"
    "--no-ambiguous 去掉 0 O 1 l I |。\n"
    "--pin：只用数字（银行卡的PIN），未给 --length 时长6。\n"
    "N 为4到255（默认16）；K 为1到100000。\n";

// Returns the fallback when the option is absent; otherwise the text must parse as an int within
// min to max, both inclusive. A non-number or an out-of-range value throws a UsageError that names
// the option, its bounds and the text given: "--count 0" checked against 1 and 100000 gives
// "--count must be 1 to 100000: 0".
int parseNumber(const Args &a, const QString &name, int fallback, int min, int max) {
    const std::optional<QString> text = a.value(name);
    if (!text) return fallback;
    bool ok = false;
    const int n = text->toInt(&ok);
    if (!ok || n < min || n > max)
        throw UsageError{
            Tr("%1 须为%2到%3：%4", "%1 must be %2 to %3: %4").arg(name).arg(min).arg(max).arg(*text)};
    return n;
}

int cmdGenerate(const QStringList &raw) {
    const Args a =
        Args::parse(raw, {QStringLiteral("--length"), QStringLiteral("--count")},
                    {QStringLiteral("--upper"), QStringLiteral("--lower"), QStringLiteral("--digits"),
                     QStringLiteral("--symbols"), QStringLiteral("--no-ambiguous"), QStringLiteral("--pin")});
    // Generate takes no positional arguments: anything left over after the options is a usage
    // error.
    if (!a.positional.isEmpty()) throw UsageError{Tr("参数过多", "too many arguments")};
    GeneratorOptions o;
    o.pin = a.has(QStringLiteral("--pin"));
    const bool anyClass = a.has(QStringLiteral("--upper")) || a.has(QStringLiteral("--lower")) ||
                          a.has(QStringLiteral("--digits")) || a.has(QStringLiteral("--symbols"));
    // Once any class option is given, only the classes named are set and every other class is
    // turned off. With none given, the classes keep GeneratorOptions' own defaults.
    if (anyClass) {
        o.upper = a.has(QStringLiteral("--upper"));
        o.lower = a.has(QStringLiteral("--lower"));
        o.digits = a.has(QStringLiteral("--digits"));
        o.symbols = a.has(QStringLiteral("--symbols"));
    }
    o.noAmbiguous = a.has(QStringLiteral("--no-ambiguous"));
    // The default length depends on --pin, but the bounds are the same either way, so "--pin
    // --length 10" is accepted.
    o.length =
        parseNumber(a, QStringLiteral("--length"), o.pin ? GeneratorDefaultPinLength : GeneratorDefaultLength,
                    GeneratorMinLength, GeneratorMaxLength);
    const int count = parseNumber(a, QStringLiteral("--count"), 1, 1, 100000);
    // An empty text means the options can be used together; any other text, already in the current
    // language, becomes the usage error before a single password is made.
    if (const QString problem = GeneratorOptionsProblem(o, Language()); !problem.isEmpty())
        throw UsageError{problem};
    // One random source serves every password in the loop.
    const UniformSource source = SystemUniformSource();
    for (int i = 0; i < count; ++i) {
        QString password = GeneratePassword(o, source);
        QByteArray line = password.toLatin1();  // printable ASCII only
        line.append('\n');
        const bool written = std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()),
                                         stdout) == static_cast<std::size_t>(line.size());
        // errno is taken straight after the write, before the wiping calls below can change it, so
        // the failure reports the write's own error.
        const int error = errno;
        // The password and its byte copy are cleared after each line, on failure too, so no more
        // than one stays in these buffers at a time.
        WipeString(password);
        line.fill('\0');
        if (!written)
            return reportFailure(Tr("无法写出生成的密码。", "Cannot write the generated passwords."), error);
    }
    // Lines may still sit in stdio's buffer, so a write error can first show here; the exit status
    // is 0 only when this flush succeeds.
    return std::fflush(stdout) == 0
               ? 0
               : reportFailure(Tr("无法写出生成的密码。", "Cannot write the generated passwords."), errno);
}

}  // namespace

// Removes every --generate and --generate=N before "--", and the last one wins; nullopt when there
// is none. With {"--generate=20", "x", "--generate"}, length goes 20, then the default length, and
// {"x"} is left. Arguments from "--" on are not looked at.
std::optional<int> takeGenerateOption(QStringList &args) {
    std::optional<int> length;
    for (qsizetype i = 0; i < args.size();) {
        const QString &arg = args[i];
        if (arg == u"--") break;
        if (arg == u"--generate") {
            length = GeneratorDefaultLength;
        } else if (arg.startsWith(u"--generate=")) {
            bool ok = false;
            // 11 is the length of "--generate=", so the rest of the argument is the number.
            const int n = arg.mid(11).toInt(&ok);
            if (!ok || n < GeneratorMinLength || n > GeneratorMaxLength)
                throw UsageError{
                    Tr("--generate 的长度须为%1到%2：%3", "--generate takes a length from %1 to %2: %3")
                        .arg(GeneratorMinLength)
                        .arg(GeneratorMaxLength)
                        .arg(arg.mid(11))};
            length = n;
        } else {
            ++i;
            continue;
        }
        // Nothing is added to i after a removal, since the next argument has moved down into
        // position i.
        args.removeAt(i);
    }
    return length;
}

// GeneratorOptions' defaults apply to everything except the length.
QString generateRecordPassword(int length) {
    GeneratorOptions o;
    o.length = length;
    return GeneratePassword(o, SystemUniformSource());
}

// Writes to standard error and flushes at once, then zeroes the byte copy; the caller's QString is
// left as it is.
void printGenerated(const QString &password) {
    QByteArray line = password.toLatin1();
    line.append('\n');
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
    line.fill('\0');
}

const Command GenerateCommand{"generate", {kHelpZh, kHelp}, cmdGenerate};

}  // namespace vc::cli
