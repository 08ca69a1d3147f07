// The shell completions of vellumcask-cli (bash, zsh, fish) offer what the
// tool says of itself: every command its usage lists, and for each command the
// options its own help names, --password-file where the command takes it, and
// no other. The scripts parse in their shells, and fish completes from them.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

namespace {

using OptionTable = QMap<QString, QSet<QString>>;  // command: its long options

// Holds a tool run's outcome; a run that does not finish keeps the default exit of -1 and empty
// output.
struct Result {
    int exit = -1;
    QString out;
};

// Sets LANGUAGE to en so the usage and help texts come in English, which is what the parsers below
// match on. Closing the write channel gives the tool end-of-file at once if it reads standard
// input. A run over 30 seconds returns the default Result.
Result run(const QString &program, const QStringList &args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

// Reads a file under the source tree's packaging directory; a file that cannot be opened gives an
// empty string, which the tests reject.
QString source(const char *name) {
    QFile f(QStringLiteral(VC_SOURCE_DIR "/packaging/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QSet<QString> longOptions(const QString &text) {
    QSet<QString> out;
    // Any long option anywhere in the text counts, so "--password-file=x" yields
    // "--password-file". --help is dropped so that neither the tool's side nor the scripts' side
    // is compared on it.
    const QRegularExpression re(QStringLiteral("(--[a-z][a-z0-9-]*)"));
    for (auto it = re.globalMatch(text); it.hasNext();) out << it.next().captured(1);
    out.remove(QStringLiteral("--help"));
    return out;
}

// The commands the tool's usage lists under "Commands:".
QStringList usageCommands() {
    const QString usage = run(QStringLiteral(VC_CLI_PATH), {QStringLiteral("--help")}).out;
    // Slices from the "Commands:" heading to the next blank line. Each line indented two spaces
    // and followed by a space names a command, so "  list FILE ..." yields "list".
    const qsizetype from = usage.indexOf(QLatin1String("Commands:\n"));
    const QString list = usage.mid(from, usage.indexOf(QLatin1String("\n\n"), from) - from);
    QStringList out;
    const QRegularExpression re(QStringLiteral("^  ([a-z]+) "), QRegularExpression::MultilineOption);
    for (auto it = re.globalMatch(list); it.hasNext();) out << it.next().captured(1);
    return out;
}

// What the tool takes: the options each command's help names, and
// --password-file for the commands that accept it.
OptionTable toolOptions(const QStringList &commands) {
    OptionTable table;
    for (const QString &command : commands) {
        table[command] =
            longOptions(run(QStringLiteral(VC_CLI_PATH), {command, QStringLiteral("--help")}).out);
        // Passes --password-file=x before --help. An exit of 0 is taken to mean the command
        // accepts the option. Any other exit, including the -1 of a timed-out run, leaves it out.
        const Result probe = run(QStringLiteral(VC_CLI_PATH),
                                 {command, QStringLiteral("--password-file=x"), QStringLiteral("--help")});
        if (probe.exit == 0) table[command] << QStringLiteral("--password-file");
    }
    return table;
}

// bash and zsh: the lines "    list) options=\"--json ...\" ;;" of the case on
// the command, with $fields the record fields.
OptionTable caseOptions(const QString &script) {
    OptionTable table;
    // Only the first "local fields=" assignment is used. If the script has none, $fields is
    // replaced by nothing.
    const QRegularExpression fieldsRe(QStringLiteral("local fields=\"([^\"]*)\""));
    const QString fields = fieldsRe.match(script).captured(1);
    // Matches an indented case label that may name several commands, such as "    show|search)
    // options=\"--json $fields\" ;;". Each trimmed name then gets that line's options. With += a
    // command named on several lines keeps the union of their options.
    const QRegularExpression re(QStringLiteral("^ +([a-z |]+)\\) options=\"([^\"]*)\" ;;$"),
                                QRegularExpression::MultilineOption);
    for (auto it = re.globalMatch(script); it.hasNext();) {
        const auto m = it.next();
        QString options = m.captured(2);
        options.replace(QLatin1String("$fields"), fields);
        for (const QString &command : m.captured(1).split(u'|', Qt::SkipEmptyParts))
            table[command.trimmed()] += longOptions(options);
    }
    return table;
}

// fish: "complete ... -n '__fish_seen_subcommand_from CMD...' ... -l NAME".
OptionTable fishOptions(const QString &script) {
    OptionTable table;
    // Each complete line adds one option. The greedy ".*" takes the last "-l" on the line. "-n
    // '__fish_seen_subcommand_from show search' ... -l json" gives both show and search "--json".
    const QRegularExpression re(
        QStringLiteral("^complete -c vellumcask-cli -n '__fish_seen_subcommand_from ([a-z ]+)'"
                       ".* -l ([a-z0-9-]+)"),
        QRegularExpression::MultilineOption);
    for (auto it = re.globalMatch(script); it.hasNext();) {
        const auto m = it.next();
        for (const QString &command : m.captured(1).split(u' ', Qt::SkipEmptyParts))
            table[command] << QStringLiteral("--") + m.captured(2);
    }
    return table;
}

// The commands a script offers: the words of the variable that names them.
QSet<QString> scriptCommands(const QString &script, const QString &pattern) {
    // Splits the pattern's first capture on spaces. A script the pattern does not match gives an
    // empty set, which fails the comparison with the usage.
    const QStringList words =
        QRegularExpression(pattern).match(script).captured(1).split(u' ', Qt::SkipEmptyParts);
    return {words.begin(), words.end()};
}

}  // namespace

// initTestCase fills commands and tool once. optionsAgreeWithTheTool then compares every shell's
// script against them.
class TestCompletions : public QObject {
    Q_OBJECT
    QStringList commands;
    OptionTable tool;

private slots:
    void initTestCase() {
        commands = usageCommands();
        // At least ten commands guards against a usage text that parsed to nothing.
        QVERIFY(commands.size() >= 10);
        tool = toolOptions(commands);
        // These checks test the probe itself: list must come out taking --password-file and
        // generate must not.
        QVERIFY(tool.value(QStringLiteral("list")).contains(QStringLiteral("--password-file")));
        QVERIFY(!tool.value(QStringLiteral("generate")).contains(QStringLiteral("--password-file")));
    }

    void optionsAgreeWithTheTool_data() {
        QTest::addColumn<QString>("shell");
        QTest::newRow("bash") << "bash";
        QTest::newRow("zsh") << "zsh";
        QTest::newRow("fish") << "fish";
    }
    void optionsAgreeWithTheTool() {
        QFETCH(QString, shell);
        const QString script = source(shell == u"bash"  ? "vellumcask-cli.bash-completion"
                                      : shell == u"zsh" ? "vellumcask-cli.zsh-completion"
                                                        : "vellumcask-cli.fish");
        QVERIFY(!script.isEmpty());
        const QSet<QString> offered =
            shell == u"bash"   ? scriptCommands(script, QStringLiteral("local commands=\"([^\"]*)\""))
            : shell == u"fish" ? scriptCommands(script, QStringLiteral("set -l commands ([a-z ]+)"))
                               : [&] {
                                     QSet<QString> out;
                                     const QRegularExpression re(QStringLiteral("^ +'([a-z]+):"),
                                                                 QRegularExpression::MultilineOption);
                                     for (auto it = re.globalMatch(script); it.hasNext();)
                                         out << it.next().captured(1);
                                     return out;
                                 }();
        QSet<QString> expected(commands.begin(), commands.end());
        // Each script must also offer "help" besides the commands the usage lists.
        expected << QStringLiteral("help");
        QCOMPARE(offered, expected);

        const OptionTable options = shell == u"fish" ? fishOptions(script) : caseOptions(script);
        // Only the usage's commands are compared, so script entries for other names are ignored. A
        // command the script has no line for compares as an empty set.
        for (const QString &command : commands)
            QVERIFY2(options.value(command) == tool.value(command),
                     qPrintable(command + QStringLiteral(": offered ") +
                                QStringList(options.value(command).values()).join(u' ') +
                                QStringLiteral("; the tool takes ") +
                                QStringList(tool.value(command).values()).join(u' ')));
    }

    void scriptsParse_data() {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("file");
        QTest::newRow("bash") << "bash"
                              << "vellumcask-cli.bash-completion";
        QTest::newRow("zsh") << "zsh"
                             << "vellumcask-cli.zsh-completion";
        QTest::newRow("fish") << "fish"
                              << "vellumcask-cli.fish";
    }
    void scriptsParse() {
        QFETCH(QString, shell);
        QFETCH(QString, file);
        // The -n flag makes each shell parse the file without running it.
        if (QStandardPaths::findExecutable(shell).isEmpty()) QSKIP("the shell is not installed");
        const Result r =
            run(shell, {QStringLiteral("-n"), QStringLiteral(VC_SOURCE_DIR "/packaging/") + file});
        QCOMPARE(r.exit, 0);
    }

    // fish completes from the script as a user sees it.
    void fishCompletes_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("offered");
        // The expected lists are in sorted order because the completions are sorted before they
        // are compared.
        QTest::newRow("commands") << "vellumcask-cli p" << QStringList{"passwd"};
        QTest::newRow("list options")
            << "vellumcask-cli list f.qlt --" << QStringList{"--json", "--password-file", "--show-passwords"};
        QTest::newRow("types") << "vellumcask-cli add f.qlt --type 银" << QStringList{"银行卡"};
        QTest::newRow("import formats")
            << "vellumcask-cli import f.qlt in.csv --from c" << QStringList{"chrome"};
    }
    void fishCompletes() {
        QFETCH(QString, line);
        QFETCH(QStringList, offered);
        if (QStandardPaths::findExecutable(QStringLiteral("fish")).isEmpty()) QSKIP("fish is not installed");
        const Result r =
            run(QStringLiteral("fish"),
                {QStringLiteral("--no-config"), QStringLiteral("-c"),
                 QStringLiteral("source '" VC_SOURCE_DIR "/packaging/vellumcask-cli.fish'; complete -C '%1'")
                     .arg(line)});
        QCOMPARE(r.exit, 0);
        QStringList words;
        for (const QString &entry : r.out.split(u'\n', Qt::SkipEmptyParts))
            words << entry.section(u'\t', 0, 0);
        words.sort();
        QCOMPARE(words, offered);
    }
};

// The test needs no GUI, so it runs under a GUI-less application.
QTEST_GUILESS_MAIN(TestCompletions)
#include "tst_completions.moc"
