#pragma once
// A command's arguments: the parser, the usage errors it and the commands
// throw, record numbers, type codes and file paths.

#include "store/record.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace vc::cli {

// --password-file FILE: the key password is the first line of FILE instead of
// what standard input or the terminal gives (PromptHost reads it). Empty: none
// was given.
extern QString g_keyPasswordFile;

// A wrong command line: main() prints the message on one line, then where the
// command's help is, and exits with status 64.
struct UsageError {
    QString message;
};

// -h or --help among a command's options: main() prints the command's help.
struct HelpAsked {};

// Command arguments: positionals and options, some of which take a value.
//
// The conventions of the usual command-line tools: "--name value" and
// "--name=value"; short forms ("-t value", "-tvalue"; flags bundled as "-jS")
// for the long options a command has (ShortOptionFor); "--" ends the options,
// and "-" alone is an argument (standard input or output). A value is taken
// whole, even when it begins with "-". An option given twice keeps its last
// value.
struct Args {
    QStringList positional;
    std::map<QString, QString> values;
    std::set<QString> flags;

    static Args parse(const QStringList &raw, const std::set<QString> &valueOptions,
                      const std::set<QString> &flagOptions);
    // Whether the command reads a key password, and so takes --password-file
    // FILE besides its own options (parse puts FILE into g_keyPasswordFile).
    static inline bool readsKeyPassword = false;
    bool has(const QString &flag) const { return flags.count(flag) > 0; }
    std::optional<QString> value(const QString &name) const {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
};

// The long option that the short form c stands for among a command's options;
// empty when it stands for none of them.
QString ShortOptionFor(QChar c, const std::set<QString> &valueOptions, const std::set<QString> &flagOptions);

// The short form of a long option ("-t" for "--title"); empty for none. For
// help texts and completion.
QString ShortFormOf(const QString &longOption);

// A record number from 1 up.
int parseRecordNumber(const QString &text);

// A type code from 0 to 5 or a type's name. Anything else (a number that is no
// whole code from 0 to 5, such as "1.5", "-1", "1e308", or another word) is
// refused as a usage error naming type, rather than stored as 5 unseen.
RecordType parseType(const QString &text);

// An absolute path from an argument: file names are bytes, and any bytes work.
QString absolutePath(const QString &arg);

// The key file, the first positional, as an absolute path, which becomes the
// file errors name; the command takes minPositional to maxPositional
// positionals (no limit when maxPositional is negative).
QString requireFile(const Args &a, qsizetype minPositional, qsizetype maxPositional);

}  // namespace vc::cli
