// vellumcask-cli: the key file store for scripts and backups.

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/lang.h"
#include "cli/report.h"
#include "core/version.h"
#include "platform/fileio.h"
#include "store/sealedfile.h"

#include <sys/prctl.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

using namespace vc;
using namespace vc::cli;

namespace {

// English help printed by --help, -h or help; with no arguments at all it goes to standard error
// instead.
const char *const kMainHelp = R"(Usage: vellumcask-cli COMMAND [OPTIONS] FILE ...

Works on Vellumcask key files (.qlt) and sealed key files (.qlts) without the
window.

Commands:
  create FILE [--force]     make a new empty key file without password
                            (FILE.qlts: a sealed key file, with a password)
  info FILE [--json]        size, type, record count and whether it has a password
  list FILE [--json] [--show-passwords]
                            the records in file order
  show FILE N [--show-password] [--json]
                            record N
  search FILE TEXT [--field F] [--case] [--show-passwords] [--json]
                            the records whose fields hold TEXT
  export FILE OUT.csv [--utf8] [--format own|keepassxc]
                            the records as CSV text (OUT.csv - : standard output)
  import FILE IN.csv [--dates] [--from FORMAT]
                            append the records of a CSV text file (ours, or
                            KeePassXC's, Chrome's, Firefox's, Bitwarden's;
                            IN.csv - : standard input)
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
  1. the key password, when the file has one (list, show, search, export,
     add, edit, rm, import, passwd, clip);
  2. add: the record's password (an empty line for none), unless --generate
     makes one;
     edit with --password: the record's new password;
     passwd: the new password, then the new password again
     (two empty lines remove the password);
     create FILE.qlts: the new password, then again;
     convert: IN's key password (1.), then OUT's new password and again.
--password-file FILE (every command that reads a key password) takes the key
password (1.) from the first line of FILE instead. FILE must be yours and no
other user may read or write it (chmod 600), else it is refused (exit status
7). The password then lies on the disk in clear: whoever reads FILE (a backup,
the administrator, a lost disk) opens the key file.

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

Options: a value follows its option (--title T) or an equals sign
(--title=T); short forms: -t -a -u -n -T for the fields, -j for --json, and
those each command's help names; -- ends the options; - alone is standard
input or output.

Exit status: 0 success; 1 not a key file (also: not a regular file; search:
no record found); 2 damaged;
3 wrong password; 4 cancelled (no password given); 5 file not found; 6 file of
2 GB or more, or no room left under 2 GB for another record; 7 any other
failure (also: no room or no right to make the safe copy that a change needs;
nothing was changed); 8 the file is in use by another program; 9 the file was
changed, moved or replaced by another program while the command ran; 10 the
change was made but could not be flushed to the disk; 64 usage error.

'vellumcask-cli COMMAND --help' (or 'vellumcask-cli help COMMAND') describes
one command. 'vellumcask-cli --version' (-V, -v) prints the version.
Help and messages are in Chinese unless LANGUAGE, LC_ALL, LC_MESSAGES or LANG
asks for English.
)";

// Chinese help with the same content, chosen when English() is false.
const char *const kMainHelpZh = R"(用法：vellumcask-cli 命令 [选项] 文件 ...

不开窗口处理青枢宝匣的钥匙文件（.qlt）和密封钥匙文件（.qlts）。

命令：
  create 文件 [--force]     新建一个没有密码的空钥匙文件
                            （文件.qlts：密封钥匙文件，带密码）
  info 文件 [--json]        大小、类型、记录数、是否有密码
  list 文件 [--json] [--show-passwords]
                            按文件顺序列出记录
  show 文件 N [--show-password] [--json]
                            第N个记录
  search 文件 文字 [--field 字段] [--case] [--show-passwords] [--json]
                            字段中含有该文字的记录
  export 文件 输出.csv [--utf8] [--format own|keepassxc]
                            把记录导出为CSV文本（输出.csv 为 - ：标准输出）
  import 文件 输入.csv [--dates] [--from 格式]
                            追加CSV文本文件中的记录（本程序的，或KeePassXC、
                            Chrome、Firefox、Bitwarden导出的；输入.csv 为 - ：
                            标准输入）
  add 文件 [字段 | --json]  追加一个记录
  edit 文件 N [字段 | --json] [--password]
                            修改第N个记录；未给出的字段不变
  rm 文件 N...              删除记录（记录号按命令执行前计）
  passwd 文件               设置、修改或去掉钥匙密码
  repair 文件               截去文件末尾不完整的记录片段
  clip 文件 N [--field 字段] [--seconds 秒] [--primary]
                            把第N个记录的一个字段（默认密码）放到剪贴板；
                            若干秒后清空（默认20秒）
  generate [--length N] [--upper] [--lower] [--digits] [--symbols]
           [--no-ambiguous] [--pin] [--count K]
                            生成密码，每行一个
  convert 输入 输出 [--force]
                            把输入文件的记录写入新文件输出，其类型由文件名决定
                            （.qlts：密封）

字段：--title 标题  --account 账号  --url 网址  --notes 备注  --type 类型
  类型为0到5或类型名（文件文档、网站信息、E-Mail、腾讯QQ、银行卡、其它密码）。
  用 --json 时字段从标准输入读取：一个JSON对象，键为 title、account、url、
  notes（文字）和 type（类型），这样它们不会出现在进程列表中。对象在标准输入
  的最前面（可跨行），其后是各个密码，每行一个，如下所述。

选项：值跟在选项后（--title 标题）或等号后（--title=标题）；短形式：字段用
-t -a -u -n -T，--json 用 -j，其余见各命令的帮助；-- 结束选项；单独的 - 表示
标准输入或标准输出。

密码从不出现在命令行上，也不在JSON对象中。从终端读取时不回显；标准输入不是
终端时，从标准输入每行读一个，顺序为：
  1. 钥匙密码，文件有密码时（list、show、search、export、add、edit、rm、
     import、passwd、clip）；
  2. add：记录的密码（空行表示没有），除非用 --generate 生成；
     edit 加 --password：记录的新密码；
     passwd：新密码，再输入一次新密码（两个空行去掉密码）；
     create 文件.qlts：新密码，再输入一次；
     convert：输入文件的钥匙密码（1.），然后输出文件的新密码，再输入一次。
--password-file 文件（读取钥匙密码的每个命令）：钥匙密码（1.）改从该文件的第
一行读取。该文件须属于当前用户，且其他用户不能读写（chmod 600），否则拒绝使
用（退出状态7）。这样密码以明文存放在磁盘上：能读到该文件的人（备份、管理员、
丢失的磁盘）都能打开钥匙文件。

密封钥匙文件（.qlts）的记录是保密的：没有密码什么也读不出，每试一次密码约需
半秒。经典钥匙文件（.qlt）只防本程序：拿到文件的人都能读出记录。每个命令都能
处理这两种文件。

写文件的命令（add、edit、rm、import、passwd、repair、create）在整个命令期间锁
住文件，从读到写，因此同时运行的命令轮流进行，谁的修改也不会丢失。其他程序正
在使用的文件（打开了它的窗口、正在执行的命令）最多等两秒；然后命令以退出状态8
停止，什么也不改。

退出状态：0 成功；1 不是钥匙文件（也指：不是普通文件；search：没有找到记录）；
2 文件已损坏；3 密码错误；4 已取消（没有给出密码）；5 找不到文件；6 文件达到
2 GB或更大，或2 GB以内已没有空间再放一个记录；7 其他失败（也指：没有空间或权限
做修改所需的安全副本；什么也没有改）；8 文件正被其他程序使用；9 命令执行期间文
件被其他程序修改、移动或替换；10 已修改但未能写入磁盘；64 用法错误。

'vellumcask-cli 命令 --help'（或 'vellumcask-cli help 命令'）说明一个命令。
'vellumcask-cli --version'（-V、-v）显示版本。
环境变量 LANGUAGE、LC_ALL、LC_MESSAGES 或 LANG 要求英语时，帮助和消息用英语。
)";

// The commands, in the order the help lists them.
const Command *const kCommands[] = {&CreateCommand,  &InfoCommand,   &ListCommand,  &ExportCommand,
                                    &ImportCommand,  &AddCommand,    &EditCommand,  &RmCommand,
                                    &PasswdCommand,  &RepairCommand, &ClipCommand,  &GenerateCommand,
                                    &ConvertCommand, &ShowCommand,   &SearchCommand};

// Exact, case-sensitive match of name against each command's name, in table order; unknown names,
// including "help", give nullptr.
const Command *findCommand(const std::string &name) {
    const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                                 [&name](const Command *c) { return name == c->name; });
    // The caller treats nullptr as an unknown command and reports it as a usage error.
    return it == std::end(kCommands) ? nullptr : *it;
}

// A wrong command line: one line saying what is wrong, one saying where the
// help is.
int usageError(const QString &message, const char *command) {
    // where is the command name with a leading blank, so the prefix reads "vellumcask-cli rm: ..."
    // for a command, or "vellumcask-cli: ..." when command is null.
    const QByteArray where = command ? QByteArray(" ") + command : QByteArray();
    QByteArray text = "vellumcask-cli" + where + ": " + message.toUtf8() + '\n';
    // The same where fills %1, so the hint names the help of that command ("vellumcask-cli rm
    // --help") or the main help.
    text += Tr("用 'vellumcask-cli%1 --help' 查看用法。", "See 'vellumcask-cli%1 --help' for usage.")
                .arg(QString::fromUtf8(where))
                .toUtf8() +
            '\n';
    // Both lines go out in one write to standard error, so they stay together.
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
    // ExitUsage is the exit status the help lists as 64, usage error.
    return ExitUsage;
}

// Help that was asked for goes to standard output and counts as success, so it can be piped or
// paged.
int printHelp(const char *text) {
    std::fputs(text, stdout);
    return 0;
}

}  // namespace

// The order of the steps matters: dumping is turned off first, version and help are answered
// before anything else, TZ is set before the first time conversion, and the command runs last.
int main(int argc, char **argv) {
    // No core dump and no other process of the user may read this one's memory:
    // it holds the key and, for list and export, the passwords in clear.
    ::prctl(PR_SET_DUMPABLE, 0);
    // When this reports that the version was asked for and handled, the program ends with status
    // 0.
    if (PrintVersionIfAsked(argc, argv, "vellumcask-cli")) return 0;
    // -V and -v count only as the sole argument; "vellumcask-cli list -v" goes on to the command.
    if (argc == 2 && (std::strcmp(argv[1], "-V") == 0 || std::strcmp(argv[1], "-v") == 0)) {
        std::printf("vellumcask-cli %s\n", ProgramVersion().toUtf8().constData());
        return 0;
    }
    // Without TZ the C library looks at /etc/localtime again on every time
    // conversion (a system call each, thousands in a list of many records);
    // naming that same file in TZ lets it read the zone once.
    if (!std::getenv("TZ")) ::setenv("TZ", ":/etc/localtime", 0);
    // Made before the arguments are decoded and before any command runs.
    QCoreApplication app(argc, argv);
    // Called once before any command runs, so every command sees the same setting.
    SetSealedCostFromEnvironment();
    // Arguments are bytes: file names that are not UTF-8 must reach the file
    // system unchanged.
    QStringList args;
    // argv[0], the program's own name, is skipped; args holds only what follows it.
    for (int i = 1; i < argc; ++i) args << DecodeFileName(argv[i]);
    // English() decides the language once, so the help chosen here matches every later message.
    const char *const mainHelp = English() ? kMainHelp : kMainHelpZh;
    // No command at all: the help goes to standard error with the usage status, since nobody asked
    // for it.
    if (args.isEmpty()) {
        std::fputs(mainHelp, stderr);
        return ExitUsage;
    }
    // Only the first argument is checked here; "list --help" reaches the command, which throws
    // HelpAsked.
    if (args[0] == u"--help" || args[0] == u"-h") return printHelp(mainHelp);
    // "help" alone prints the main help; "help list" prints the help of list; "help list x" is a
    // usage error.
    if (args[0] == u"help") {
        if (args.size() == 1) return printHelp(mainHelp);
        const Command *const command = findCommand(args[1].toStdString());
        // The command name is passed as nullptr, because the hint should point to the main help.
        if (!command) return usageError(Tr("未知的命令：%1", "unknown command: %1").arg(args[1]), nullptr);
        if (args.size() > 2) return usageError(Tr("参数过多", "too many arguments"), nullptr);
        // Pick chooses the command's help text in the language decided above.
        return printHelp(Pick(command->help));
    }
    // Any other leading option, such as "--json list", is refused before a command is looked up.
    if (args[0].startsWith(u'-'))
        return usageError(Tr("未知的选项：%1", "unknown option: %1").arg(args[0]), nullptr);
    // The command name is taken off the front, so the command's run sees only its own arguments;
    // g_command keeps the name for the rest of the program.
    g_command = args.takeFirst().toStdString();
    const Command *const command = findCommand(g_command);
    // The message quotes the name as it was given, converted back from UTF-8.
    if (!command)
        return usageError(Tr("未知的命令：%1", "unknown command: %1").arg(QString::fromStdString(g_command)),
                          nullptr);
    // The commands after which a key password may be asked for; create, info and generate are the
    // three commands not listed.
    static const char *const kReadKeyPassword[] = {"list", "show", "search", "export", "import", "add",
                                                   "edit", "rm",   "passwd", "repair", "clip",   "convert"};
    // Set before run, so it already holds while the command's arguments are parsed.
    Args::readsKeyPassword = std::any_of(std::begin(kReadKeyPassword), std::end(kReadKeyPassword),
                                         [](const char *name) { return g_command == name; });
    try {
        // The command's return value is the process's exit status.
        return command->run(args);
    } catch (const HelpAsked &) {
        // Thrown from inside run for --help or -h after the command name; the help of that command
        // is printed with status 0.
        return printHelp(Pick(command->help));
    } catch (const UsageError &e) {
        // The message gets the command's name as prefix, e.g. "vellumcask-cli show: ...", followed
        // by the hint to that command's help.
        return usageError(e.message, command->name);
    }
}
