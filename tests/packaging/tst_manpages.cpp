// The manual pages say what the programs say of themselves: the tool's page
// has a section for every command its usage lists and no other, and both pages
// list the exit statuses and options that the usage texts list.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The manual page is English: the tool is asked for English unless language
// says otherwise.
QString run(const QString &program, const QStringList &args, const QString &language = QStringLiteral("en"),
            const QByteArray &input = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("LANGUAGE"), language);
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The lines of a subsection (.SS NAME) of a section's lines.
QStringList subsection(const QStringList &lines, const QString &name) {
    QStringList out;
    bool in = false;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String(".SS "))) {
            in = line.mid(4).remove(u'"').replace(QLatin1String("\\-"), QLatin1String("-")) == name;
            continue;
        }
        if (in) out << line;
    }
    return out;
}

// The manual page's source as a reader sees its words: "\-" is "-".
QString manualPage(const char *name) {
    QFile f(QStringLiteral(VC_SOURCE_DIR "/packaging/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
}

// The lines of a section (.SH NAME) of a manual page.
QStringList section(const QString &page, const QString &name) {
    QStringList lines;
    bool in = false;
    for (const QString &line : page.split(u'\n')) {
        if (line.startsWith(QLatin1String(".SH "))) {
            in = line.mid(4).remove(u'"') == name;
            continue;
        }
        if (in) lines << line;
    }
    return lines;
}

QSet<QString> captures(const QString &text, const QString &pattern) {
    QSet<QString> out;
    const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
    for (auto it = re.globalMatch(text); it.hasNext();) out << it.next().captured(1);
    return out;
}

// The exit statuses a usage text lists: "Exit status: 0 ...; 1 ...; ..." or
// in Chinese "退出状态：0 …；1 …；…".
QSet<QString> usageExitStatuses(const QString &usage) {
    const bool chinese = usage.contains(QStringLiteral("退出状态："));
    const qsizetype from =
        usage.indexOf(chinese ? QStringLiteral("退出状态：") : QStringLiteral("Exit status:"));
    if (from < 0) return {};
    QString paragraph = usage.mid(from, usage.indexOf(QLatin1String("\n\n"), from) - from);
    paragraph.replace(u'\n', u' ');
    return captures(paragraph, chinese ? QStringLiteral("(?:退出状态：|；)\\s*(\\d+)\\s")
                                       : QStringLiteral("(?:Exit status:|;)\\s+(\\d+)\\s"));
}

// The commands a usage text lists under "Commands:" ("命令：").
QSet<QString> usageCommands(const QString &usage) {
    const bool chinese = usage.contains(QStringLiteral("\n命令：\n"));
    const qsizetype from =
        usage.indexOf(chinese ? QStringLiteral("命令：\n") : QStringLiteral("Commands:\n"));
    if (from < 0) return {};
    const QString commandList = usage.mid(from, usage.indexOf(QLatin1String("\n\n"), from) - from);
    return captures(commandList, QStringLiteral("^  ([a-z]+) "));
}

// The keys a JSON object or array of objects holds.
QSet<QString> jsonKeys(const QString &text) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject object = document.isArray() ? document.array().first().toObject() : document.object();
    const QStringList keys = object.keys();
    return {keys.begin(), keys.end()};
}

// The keys a subsection of JSON OUTPUT lists: a ".B key" line after .TP or .TQ.
QSet<QString> pageJsonKeys(const QString &page, const QString &subsectionName) {
    const QStringList lines = subsection(section(page, QStringLiteral("JSON OUTPUT")), subsectionName);
    return captures(lines.join(u'\n'), QStringLiteral("^\\.T[PQ]\\n\\.B ([a-z_]+)$"));
}

// The exit statuses a manual page lists: a ".B n" tag under EXIT STATUS.
QSet<QString> pageExitStatuses(const QString &page) {
    return captures(section(page, QStringLiteral("EXIT STATUS")).join(u'\n'),
                    QStringLiteral("^\\.B (\\d+)$"));
}

}  // namespace

class TestManPages : public QObject {
    Q_OBJECT
private slots:
    void toolPageMatchesItsUsage() {
        const QString usage = run(QStringLiteral(VC_CLI_PATH), {QStringLiteral("--help")});
        QVERIFY(!usage.isEmpty());
        const QString page = manualPage("vellumcask-cli.1.in");
        QVERIFY(!page.isEmpty());

        const QSet<QString> commands = usageCommands(usage);
        QVERIFY(commands.size() >= 10);
        QVERIFY(commands.contains(QStringLiteral("show")) && commands.contains(QStringLiteral("search")));
        const QSet<QString> sections = captures(section(page, QStringLiteral("COMMANDS")).join(u'\n'),
                                                QStringLiteral("^\\.SS \"([a-z]+) "));
        QCOMPARE(sections, commands);

        const QSet<QString> statuses = usageExitStatuses(usage);
        QVERIFY(statuses.contains(QStringLiteral("64")));
        QCOMPARE(pageExitStatuses(page), statuses);

        // The Chinese help, which the tool gives unless asked for English,
        // lists the same commands and exit statuses.
        const QString chinese =
            run(QStringLiteral(VC_CLI_PATH), {QStringLiteral("--help")}, QStringLiteral("zh_CN"));
        QCOMPARE(usageCommands(chinese), commands);
        QCOMPARE(usageExitStatuses(chinese), statuses);

        // Every command's own help is there too, in both languages, and every
        // option it names is in the page; every option the page's OPTIONS
        // section names is in some help.
        QSet<QString> helpOptions = captures(usage, QStringLiteral("(--[a-z][a-z-]*)"));
        for (const QString &command : commands) {
            const QString help = run(QStringLiteral(VC_CLI_PATH), {command, QStringLiteral("--help")});
            QVERIFY2(help.startsWith(QStringLiteral("Usage: vellumcask-cli ") + command),
                     qPrintable(command));
            QVERIFY2(
                run(QStringLiteral(VC_CLI_PATH), {QStringLiteral("help"), command}, QStringLiteral("zh_CN"))
                    .startsWith(QStringLiteral("用法：vellumcask-cli ") + command),
                qPrintable(command));
            helpOptions += captures(help, QStringLiteral("(--[a-z][a-z-]*)"));
        }
        const QSet<QString> pageOptions = captures(page, QStringLiteral("(--[a-z][a-z-]*)"));
        for (const QString &option : helpOptions) QVERIFY2(pageOptions.contains(option), qPrintable(option));
        const QSet<QString> optionsSection = captures(section(page, QStringLiteral("OPTIONS")).join(u'\n'),
                                                      QStringLiteral("(--[a-z][a-z-]*)"));
        for (const QString &option : optionsSection)
            QVERIFY2(helpOptions.contains(option), qPrintable(option));
    }

    // The JSON OUTPUT section names the keys the tool writes, no more and no fewer.
    void toolPageDocumentsItsJson() {
        const QString page = manualPage("vellumcask-cli.1.in");
        QTemporaryDir dir;
        const QString classic = dir.filePath(QStringLiteral("a.qlt"));
        const QString sealed = dir.filePath(QStringLiteral("a.qlts"));
        const QString cli = QStringLiteral(VC_CLI_PATH);
        QVERIFY(run(cli, {QStringLiteral("create"), classic}).isEmpty());
        run(cli, {QStringLiteral("add"), classic, QStringLiteral("--title"), QStringLiteral("t")}, {}, "\n");
        const QSet<QString> recordKeys =
            jsonKeys(run(cli, {QStringLiteral("list"), classic, QStringLiteral("--json")}));
        QVERIFY(recordKeys.contains(QStringLiteral("created_iso")));
        QCOMPARE(
            jsonKeys(run(cli, {QStringLiteral("show"), classic, QStringLiteral("1"), QStringLiteral("-j")})),
            recordKeys);
        QCOMPARE(jsonKeys(run(
                     cli, {QStringLiteral("search"), classic, QStringLiteral("t"), QStringLiteral("-j")})),
                 recordKeys);
        QCOMPARE(pageJsonKeys(page, QStringLiteral("list --json, show --json, search --json")), recordKeys);

        run(cli, {QStringLiteral("create"), sealed}, {}, "k\nk\n");
        const QSet<QString> infoKeys =
            jsonKeys(run(cli, {QStringLiteral("info"), classic, QStringLiteral("--json")})) +
            jsonKeys(run(cli, {QStringLiteral("info"), sealed, QStringLiteral("--json")}));
        QVERIFY(infoKeys.contains(QStringLiteral("key_passes")));
        QCOMPARE(pageJsonKeys(page, QStringLiteral("info --json")), infoKeys);
    }

    void windowPageMatchesItsUsage() {
#ifndef VC_APP_PATH
        QSKIP("the window is not built");
#else
        const QString usage = run(QStringLiteral(VC_APP_PATH), {QStringLiteral("--help")});
        QVERIFY(usage.startsWith(QLatin1String("Usage: vellumcask [FILE]")));
        QCOMPARE(run(QStringLiteral(VC_APP_PATH), {QStringLiteral("-h")}), usage);
        const QString page = manualPage("vellumcask.1.in");
        QVERIFY(!page.isEmpty());

        const qsizetype from = usage.indexOf(QLatin1String("Options:\n"));
        QVERIFY(from >= 0);
        const QString optionList = usage.mid(from, usage.indexOf(QLatin1String("\n\n"), from) - from);
        const QSet<QString> options = captures(optionList, QStringLiteral("(--?[a-z]+)"));
        QCOMPARE(options, (QSet<QString>{"-h", "--help", "--version"}));
        const QSet<QString> pageOptions =
            captures(section(page, QStringLiteral("OPTIONS")).join(u'\n'), QStringLiteral("(--?[a-z]+)"));
        QCOMPARE(pageOptions, options);

        const QSet<QString> statuses = usageExitStatuses(usage);
        QCOMPARE(statuses, (QSet<QString>{"0", "1"}));
        QCOMPARE(pageExitStatuses(page), statuses);
#endif
    }
};

QTEST_APPLESS_MAIN(TestManPages)
#include "tst_manpages.moc"
