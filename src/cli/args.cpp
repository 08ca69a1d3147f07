/*
 * Parses a command's raw argument list into positionals, valued options and flags. Single-letter
 * short forms map onto whichever of the command's own long options they stand for. Problems are
 * thrown as UsageError, and -h or --help as HelpAsked, for the caller to handle. The short-form
 * table serves both parsing (ShortOptionFor) and help texts (ShortFormOf). The helpers after the
 * parser turn positionals into record numbers, record types and absolute paths. Parsing also
 * writes globals: parse sets g_keyPasswordFile when Args::readsKeyPassword is true, and
 * requireFile sets g_path.
 */
#include "cli/args.h"

#include "cli/lang.h"
#include "cli/report.h"
#include "platform/fileio.h"
#include "store/record.h"

#include <unistd.h>
#include <QDir>
#include <climits>

namespace vc::cli {

// Written only by Args::parse, and only while readsKeyPassword is true; a later --password-file in
// the same command line overwrites an earlier one.
QString g_keyPasswordFile;

namespace {

// The short forms. A letter may stand for several long options as long as no
// command has two of them (-f: --force of create, --field of clip and search,
// --from of import).
struct ShortForm {
    char16_t letter;
    // Up to three long options per letter; unused slots are null, which ends the search in
    // ShortOptionFor and is skipped in ShortFormOf.
    const char *options[3];
};
constexpr ShortForm ShortForms[] = {
    {u't', {"--title"}},
    {u'a', {"--account"}},
    {u'u', {"--url"}},
    {u'n', {"--notes"}},
    {u'T', {"--type"}},
    {u'j', {"--json"}},
    {u'f', {"--force", "--field", "--from"}},
    {u's', {"--seconds", "--show-password", "--show-passwords"}},
    {u'd', {"--dates"}},
    {u'p', {"--password"}},
    {u'l', {"--length"}},
    {u'c', {"--count", "--case"}},
    {u'U', {"--upper"}},
    {u'L', {"--lower"}},
    {u'D', {"--digits"}},
    {u'S', {"--symbols"}},
};

UsageError needsValue(const QString &option) {
    return UsageError{Tr("选项 %1 需要一个值", "option %1 needs a value").arg(option)};
}

UsageError unknownOption(const QString &option) {
    return UsageError{Tr("未知的选项：%1", "unknown option: %1").arg(option)};
}

}  // namespace

// The letter is compared by exact UTF-16 unit, so 't' and 'T' differ. The first option in table
// order that the command accepts wins: for -f, a command with --field gets "--field".
QString ShortOptionFor(QChar c, const std::set<QString> &valueOptions, const std::set<QString> &flagOptions) {
    for (const ShortForm &form : ShortForms) {
        if (form.letter != c.unicode()) continue;
        for (const char *option : form.options) {
            if (!option) break;
            const QString name = QString::fromLatin1(option);
            if (valueOptions.count(name) || flagOptions.count(name)) return name;
        }
    }
    return {};
}

// Searches every letter's options, so "--force", "--field" and "--from" all give "-f".
QString ShortFormOf(const QString &longOption) {
    for (const ShortForm &form : ShortForms)
        for (const char *option : form.options)
            if (option && longOption == QLatin1String(option))
                return QStringLiteral("-") + QChar(form.letter);
    return {};
}

Args Args::parse(const QStringList &raw, const std::set<QString> &valueOptions,
                 const std::set<QString> &flagOptions) {
    Args a;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QString &arg = raw[i];
        // Everything after "--" is positional, even words beginning with "-".
        if (arg == u"--") {
            a.positional += raw.mid(i + 1);
            break;
        }
        if (arg.startsWith(u"--")) {
            const qsizetype equals = arg.indexOf(u'=');
            // Splits at the first '=': "--title=a=b" gives name "--title" and value "a=b".
            const QString name = equals < 0 ? arg : arg.left(equals);
            // Checked before the command's option sets, so --help works for every command, even
            // with a value attached.
            if (name == u"--help") throw HelpAsked{};
            // Handled before the option sets, so commands need not list it; an empty value
            // ("--password-file=" or an empty next argument) is refused.
            if (name == u"--password-file" && readsKeyPassword) {
                if (equals < 0 && i + 1 >= raw.size()) throw needsValue(name);
                g_keyPasswordFile = equals >= 0 ? arg.mid(equals + 1) : raw[++i];
                if (g_keyPasswordFile.isEmpty()) throw needsValue(name);
                continue;
            }
            if (valueOptions.count(name)) {
                if (equals >= 0) {
                    // Assignment into the map makes the last occurrence win; an empty value after
                    // '=' is accepted.
                    a.values[name] = arg.mid(equals + 1);
                } else {
                    // The next argument is taken whole, even "-x", and i advances past it so it is
                    // not parsed again.
                    if (i + 1 >= raw.size()) throw needsValue(name);
                    a.values[name] = raw[++i];
                }
            } else if (flagOptions.count(name)) {
                if (equals >= 0) throw UsageError{Tr("选项 %1 不带值", "option %1 takes no value").arg(name)};
                a.flags.insert(name);
            } else {
                throw unknownOption(name);
            }
            continue;
        }
        // A lone "-" and any word not starting with '-' are positional, so options and positionals
        // may be interleaved.
        if (arg.size() < 2 || !arg.startsWith(u'-')) {
            a.positional << arg;
            continue;
        }
        // Short forms, bundled: a flag lets the next letter follow; an option
        // with a value takes the rest of the word, or the next argument.
        for (qsizetype k = 1; k < arg.size(); ++k) {
            const QChar c = arg[k];
            // Checked before lookup, so -h wins even inside a bundle such as "-jh".
            if (c == u'h') throw HelpAsked{};
            const QString name = ShortOptionFor(c, valueOptions, flagOptions);
            if (name.isEmpty()) throw unknownOption(QStringLiteral("-") + c);
            if (flagOptions.count(name)) {
                a.flags.insert(name);
                continue;
            }
            // "-tMail" gives --title "Mail"; "-jt Mail" sets --json, then t takes the next
            // argument "Mail".
            if (k + 1 < arg.size()) {
                a.values[name] = arg.mid(k + 1);
            } else {
                if (i + 1 >= raw.size()) throw needsValue(QStringLiteral("-") + c);
                a.values[name] = raw[++i];
            }
            // Once a valued short option has its value, the rest of the word belongs to it, so no
            // further letters are read.
            break;
        }
    }
    return a;
}

int parseRecordNumber(const QString &text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    // toInt fails on empty text, non-digits or values beyond int; "0" and "-3" are refused by the
    // lower bound.
    if (!ok || n < 1) throw UsageError{Tr("不是记录号：", "not a record number: ") + text};
    return n;
}

RecordType parseType(const QString &text) {
    bool ok = false;
    const int code = text.toInt(&ok);
    // A whole number is accepted only when IsTypeCode agrees it is a code.
    if (ok && IsTypeCode(code)) return TypeOfCode(code);
    // Any other text that still reads as a number, such as "1.5" or "1e308", gets the numeric
    // message rather than a name lookup.
    text.toDouble(&ok);
    if (ok) throw UsageError{Tr("类型（type）须为0到5：", "type must be 0 to 5: ") + text};
    const RecordType named = TypeOfName(text);
    // Only the names of the types: another word would be stored as 5 unseen.
    if (GetTypeName(named) == text) return named;
    throw UsageError{Tr("类型（type）须为0到5或类型名：", "type must be 0 to 5 or a type name: ") + text};
}

QString absolutePath(const QString &arg) {
    // cleanPath folds ".", ".." and repeated slashes lexically; symbolic links are not resolved.
    if (arg.startsWith(u'/')) return QDir::cleanPath(arg);
    char cwd[PATH_MAX];
    // When the working directory cannot be read (for instance, longer than PATH_MAX), the argument
    // is returned unchanged, still relative.
    if (!::getcwd(cwd, sizeof cwd)) return arg;
    // getcwd gives bytes, which DecodeFileName turns into the QString form used for file names.
    return QDir::cleanPath(DecodeFileName(cwd) + u'/' + arg);
}

QString requireFile(const Args &a, qsizetype minPositional, qsizetype maxPositional) {
    // Callers pass a minPositional of at least 1, so positional[0] exists below.
    if (a.positional.size() < minPositional) throw UsageError{Tr("缺少参数", "missing arguments")};
    if (maxPositional >= 0 && a.positional.size() > maxPositional)
        throw UsageError{Tr("参数过多", "too many arguments")};
    // g_path is what later error reports name as the file.
    g_path = absolutePath(a.positional[0]);
    return g_path;
}

}  // namespace vc::cli
