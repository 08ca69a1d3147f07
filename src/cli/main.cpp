// vellumcask-cli: the key file store for scripts and backups.

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/report.h"
#include "core/version.h"
#include "platform/fileio.h"

#include <sys/prctl.h>
#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

using namespace vc;
using namespace vc::cli;

namespace {

const char *const kMainHelp = R"(Usage: vellumcask-cli COMMAND [OPTIONS] FILE ...

Works on Vellumcask key files (.qlt) and sealed key files (.qlts) without the
window.

Commands:
  create FILE [--force]     make a new empty key file without password
                            (FILE.qlts: a sealed key file, with a password)
  info FILE                 size, type, record count and whether it has a password
  list FILE [--json] [--show-passwords]
                            the records in file order
  export FILE OUT.csv [--utf8]
                            the records as CSV text (OUT.csv - : standard output)
  import FILE IN.csv [--dates] [--from FORMAT]
                            append the records of a CSV text file (ours, or
                            KeePassXC's, Chrome's, Firefox's, Bitwarden's)
  add FILE [FIELDS | --json]
                            append a record
  edit FILE N [FIELDS | --json] [--password]
                            change record N; fields not given stay
  rm FILE N...              delete records (numbers as before the command)
  passwd FILE               set, change or remove the key password
  repair FILE               cut off the cut-off piece of a record a file ends in
  clip FILE N [--field F] [--seconds S] [--primary]
                            put a field of record N (its password) on the
                            clipboard; emptied after S seconds (default 20)
  generate [--length N] [--upper] [--lower] [--digits] [--symbols]
           [--no-ambiguous] [--pin] [--count K]
                            print generated passwords, one a line
  convert IN OUT [--force]  the records of IN into the new file OUT, whose type
                            follows its name (.qlts: sealed)

Fields: --title T  --account A  --url U  --notes N  --type CODE
  CODE is 0 to 5 or a type name (文件文档, 网站信息, E-Mail, 腾讯QQ, 银行卡, 其它密码).
  With --json the fields come from standard input instead, as one JSON object
  with the keys title, account, url, notes (texts) and type (a CODE), so that
  they do not show in the process list. The object comes first on standard
  input (it may span lines); secrets follow it, one per line, as below.

Secrets never travel on the command line, nor in the JSON object. They are
read from the terminal without echo or, when standard input is not a terminal,
one per line from standard input, in this order:
  1. the key password, when the file has one (list, export, add, edit, rm,
     import, passwd, clip);
  2. add: the record's password (an empty line for none), unless --generate
     makes one;
     edit with --password: the record's new password;
     passwd: the new password, then the new password again
     (two empty lines remove the password);
     create FILE.qlts: the new password, then again;
     convert: IN's key password (1.), then OUT's new password and again.

Sealed key files (.qlts) keep their records secret: without the password
nothing of them can be read, and each password tried costs about half a second
of work. A classic key file (.qlt) keeps its records only from this program:
anyone who has the file can read them. Every command works on both types.

Writing commands (add, edit, rm, import, passwd, repair, create) lock the file
for the whole command, from reading it to writing it, so that commands run at
the same time take turns and none loses another's change. A file another
program is using (a window that has it open, a command in progress) is waited
for up to two seconds; then the command stops with exit status 8 and changes
nothing.

Exit status: 0 success; 1 not a key file (also: not a regular file); 2 damaged;
3 wrong password; 4 cancelled (no password given); 5 file not found; 6 file of
2 GB or more, or no room left under 2 GB for another record; 7 any other
failure (also: no room or no right to make the safe copy that a change needs;
nothing was changed); 8 the file is in use by another program; 9 the file was
changed, moved or replaced by another program while the command ran; 10 the
change was made but could not be flushed to the disk; 64 usage error.

'vellumcask-cli COMMAND --help' describes one command.
'vellumcask-cli --version' prints the version.
)";

// The commands, in the order the help lists them.
const Command *const kCommands[] = {&CreateCommand, &InfoCommand,   &ListCommand, &ExportCommand,
                                    &ImportCommand, &AddCommand,    &EditCommand, &RmCommand,
                                    &PasswdCommand, &RepairCommand, &ClipCommand, &GenerateCommand,
                                    &ConvertCommand};

const Command *findCommand(const std::string &name) {
    const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                                 [&name](const Command *c) { return name == c->name; });
    return it == std::end(kCommands) ? nullptr : *it;
}

}  // namespace

int main(int argc, char **argv) {
    // No core dump and no other process of the user may read this one's memory:
    // it holds the key and, for list and export, the passwords in clear.
    ::prctl(PR_SET_DUMPABLE, 0);
    if (PrintVersionIfAsked(argc, argv, "vellumcask-cli")) return 0;
    QCoreApplication app(argc, argv);
    // Arguments are bytes: file names that are not UTF-8 must reach the file
    // system unchanged.
    QStringList args;
    for (int i = 1; i < argc; ++i) args << DecodeFileName(argv[i]);
    if (args.isEmpty() || args[0] == u"--help" || args[0] == u"-h" || args[0] == u"help") {
        std::fputs(kMainHelp, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? ExitUsage : 0;
    }
    g_command = args.takeFirst().toStdString();
    const Command *const command = findCommand(g_command);
    if (!command) {
        std::fprintf(stderr, "vellumcask-cli: unknown command '%s'\n\n%s", g_command.c_str(), kMainHelp);
        return ExitUsage;
    }
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(command->help, stdout);
        return 0;
    }
    try {
        return command->run(args);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "vellumcask-cli %s: %s\n\n%s", g_command.c_str(), e.message.toUtf8().constData(),
                     command->help);
        return ExitUsage;
    }
}
