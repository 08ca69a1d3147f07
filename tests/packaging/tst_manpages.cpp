// The manual pages say what the programs say of themselves: the tool's page
// has a section for every command its usage lists and no other, and both pages
// list the exit statuses and options that the usage texts list.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

QString run(const QString &program, const QStringList &args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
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

// The exit statuses a usage text lists: "Exit status: 0 ...; 1 ...; ...".
QSet<QString> usageExitStatuses(const QString &usage) {
    const qsizetype from = usage.indexOf(QLatin1String("Exit status:"));
    if (from < 0) return {};
    QString paragraph = usage.mid(from, usage.indexOf(QLatin1String("\n\n"), from) - from);
    paragraph.replace(u'\n', u' ');
    return captures(paragraph, QStringLiteral("(?:Exit status:|;)\\s+(\\d+)\\s"));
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

        const qsizetype from = usage.indexOf(QLatin1String("Commands:\n"));
        QVERIFY(from >= 0);
        const QString commandList = usage.mid(from, usage.indexOf(QLatin1String("\n\n"), from) - from);
        const QSet<QString> commands = captures(commandList, QStringLiteral("^  ([a-z]+) "));
        QVERIFY(commands.size() >= 10);
        const QSet<QString> sections = captures(section(page, QStringLiteral("COMMANDS")).join(u'\n'),
                                                QStringLiteral("^\\.SS \"([a-z]+) "));
        QCOMPARE(sections, commands);

        const QSet<QString> statuses = usageExitStatuses(usage);
        QVERIFY(statuses.contains(QStringLiteral("64")));
        QCOMPARE(pageExitStatuses(page), statuses);

        // Every command's own help is there too.
        for (const QString &command : commands)
            QVERIFY2(run(QStringLiteral(VC_CLI_PATH), {command, QStringLiteral("--help")})
                         .startsWith(QStringLiteral("Usage: vellumcask-cli ") + command),
                     qPrintable(command));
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
