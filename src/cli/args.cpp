#include "cli/args.h"

#include "cli/report.h"
#include "platform/fileio.h"
#include "store/record.h"

#include <unistd.h>
#include <QDir>
#include <climits>

namespace vc::cli {

Args Args::parse(const QStringList &raw, const std::set<QString> &valueOptions,
                 const std::set<QString> &flagOptions) {
    Args a;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QString &arg = raw[i];
        if (arg == u"--") {
            a.positional += raw.mid(i + 1);
            break;
        }
        if (arg.startsWith(u"--")) {
            if (valueOptions.count(arg)) {
                if (i + 1 >= raw.size()) throw UsageError{arg + QStringLiteral(" needs a value")};
                a.values[arg] = raw[++i];
            } else if (flagOptions.count(arg)) {
                a.flags.insert(arg);
            } else {
                throw UsageError{QStringLiteral("unknown option ") + arg};
            }
        } else {
            a.positional << arg;
        }
    }
    return a;
}

int parseRecordNumber(const QString &text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 1) throw UsageError{QStringLiteral("not a record number: ") + text};
    return n;
}

RecordType parseType(const QString &text) {
    bool ok = false;
    const int code = text.toInt(&ok);
    if (ok && IsTypeCode(code)) return TypeOfCode(code);
    text.toDouble(&ok);
    if (ok) throw UsageError{QStringLiteral("type must be 0 to 5: ") + text};
    return TypeOfName(text);
}

QString absolutePath(const QString &arg) {
    if (arg.startsWith(u'/')) return QDir::cleanPath(arg);
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return arg;
    return QDir::cleanPath(DecodeFileName(cwd) + u'/' + arg);
}

QString requireFile(const Args &a, qsizetype minPositional, qsizetype maxPositional) {
    if (a.positional.size() < minPositional) throw UsageError{QStringLiteral("missing arguments")};
    if (maxPositional >= 0 && a.positional.size() > maxPositional)
        throw UsageError{QStringLiteral("too many arguments")};
    g_path = absolutePath(a.positional[0]);
    return g_path;
}

}  // namespace vc::cli
