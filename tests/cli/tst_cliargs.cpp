// The tool's argument parser: each row is a command's arguments and what they
// parse to, or the usage error they give.

#include "cli/args.h"
#include "cli/lang.h"

#include <QTest>

using vc::cli::Args;
using vc::cli::HelpAsked;
using vc::cli::UsageError;

// Checks the argument parser, the letter-to-option lookup and the English-or-not choice from
// locale variables, all as plain functions called in the test process.
class TestCliArgs : public QObject {
    Q_OBJECT
private slots:
    // The messages below are the Chinese ones, whatever the environment of the run.
    void initTestCase() { qputenv("LANGUAGE", "zh_CN"); }

    // One row per case: raw is the list handed to Args::parse, and parsed is the text forms()
    // builds from the result, so a failure shows both under the row's name.
    void forms_data() {
        QTest::addColumn<QStringList>("raw");
        // What the parse gives: "positionals | --value=x ... | --flag ...", or
        // "usage: message", or "help".
        QTest::addColumn<QString>("parsed");
        // The options of a command that has these.
        struct Row {
            const char *name;
            QStringList raw;
            // Kept as UTF-8 bytes and turned into a QString when the row is added, because the
            // expected usage messages carry Chinese text.
            const char *parsed;
        };
        // In -jtx, -j is a flag and -t takes the rest of the word, giving --title=x with f left
        // positional. In -title x, -t takes itle and x stays positional. A value option takes the
        // next word even when it looks like an option, so --title --help asks for no help. After
        // --, every word is positional, and -1 counts as an unknown option, so a dash-led
        // positional needs -- first.
        const Row rows[] = {
            {"plain", {"f.qlt", "3"}, "f.qlt 3 | |"},
            {"value apart", {"f", "--title", "x y"}, "f | --title=x y |"},
            {"value joined", {"--title=a=b", "f"}, "f | --title=a=b |"},
            {"empty joined value", {"--title=", "f"}, "f | --title= |"},
            {"value with a dash", {"--title", "-j", "f"}, "f | --title=-j |"},
            {"short apart", {"-t", "x", "f"}, "f | --title=x |"},
            {"short joined", {"-tx", "f"}, "f | --title=x |"},
            {"short bundle", {"-js", "f"}, "f | | --json --show-passwords"},
            {"bundle ending in a value", {"-jt", "x", "f"}, "f | --title=x | --json"},
            {"bundle taking the rest", {"-jtx", "f"}, "f | --title=x | --json"},
            {"short letter shared: --field here", {"-f", "url", "f"}, "f | --field=url |"},
            {"last value wins", {"-t", "a", "--title", "b", "f"}, "f | --title=b |"},
            {"dash alone", {"f", "-"}, "f - | |"},
            {"double dash", {"--", "--title", "-j"}, "--title -j | |"},
            {"options after double dash", {"-j", "--", "-j"}, "-j | | --json"},
            {"help", {"f", "--help"}, "help"},
            {"short help", {"f", "-h"}, "help"},
            {"help in a bundle", {"-jh"}, "help"},
            {"help as a value", {"--title", "--help", "f"}, "f | --title=--help |"},
            {"help after double dash", {"--", "--help"}, "--help | |"},
            {"unknown long", {"--bogus"}, "usage: 未知的选项：--bogus"},
            {"unknown short", {"-x"}, "usage: 未知的选项：-x"},
            {"unknown in a bundle", {"-jx"}, "usage: 未知的选项：-x"},
            {"negative number", {"f", "-1"}, "usage: 未知的选项：-1"},
            {"missing value", {"f", "--title"}, "usage: 选项 --title 需要一个值"},
            {"missing short value", {"f", "-t"}, "usage: 选项 -t 需要一个值"},
            {"flag with a value", {"--json=yes"}, "usage: 选项 --json 不带值"},
            {"prefix is no option", {"--tit", "x"}, "usage: 未知的选项：--tit"},
            // As getopt takes it: -t with the rest of the word as its value.
            {"single-dash long", {"-title", "x"}, "x | --title=itle |"},
        };
        for (const Row &r : rows) QTest::newRow(r.name) << r.raw << QString::fromUtf8(r.parsed);
    }
    // Parses with --title and --field taking values and --json and --show-passwords as flags. It
    // writes positionals, name=value pairs and flags as three parts separated by " |", and an
    // empty part leaves nothing between the bars. So {"f.qlt", "3"} gives "f.qlt 3 | |" and
    // {"-jt", "x", "f"} gives "f | --title=x | --json".
    void forms() {
        QFETCH(QStringList, raw);
        QFETCH(QString, parsed);
        const std::set<QString> values{QStringLiteral("--title"), QStringLiteral("--field")};
        const std::set<QString> flags{QStringLiteral("--json"), QStringLiteral("--show-passwords")};
        QString got;
        try {
            const Args a = Args::parse(raw, values, flags);
            QStringList valueTexts, flagTexts;
            for (const auto &[name, value] : a.values) valueTexts << name + u'=' + value;
            for (const QString &flag : a.flags) flagTexts << flag;
            got = a.positional.join(u' ') + QStringLiteral(" |");
            if (!valueTexts.isEmpty()) got += u' ' + valueTexts.join(u' ');
            got += QStringLiteral(" |");
            if (!flagTexts.isEmpty()) got += u' ' + flagTexts.join(u' ');
        } catch (const UsageError &e) {
            got = QStringLiteral("usage: ") + e.message;
        } catch (const HelpAsked &) {
            got = QStringLiteral("help");
        }
        QCOMPARE(got, parsed);
    }

    // A letter stands for the option of its command; one the command lacks is unknown.
    void shortFormsFollowTheCommand() {
        // Takes a letter, the command's value options and its flags, and returns the long option
        // the letter stands for in that command, or an empty string.
        QCOMPARE(vc::cli::ShortOptionFor(u'f', {}, {QStringLiteral("--force")}), QStringLiteral("--force"));
        QCOMPARE(vc::cli::ShortOptionFor(u'f', {QStringLiteral("--from")}, {}), QStringLiteral("--from"));
        QCOMPARE(vc::cli::ShortOptionFor(u's', {QStringLiteral("--seconds")}, {}),
                 QStringLiteral("--seconds"));
        QCOMPARE(vc::cli::ShortOptionFor(u's', {}, {QStringLiteral("--show-password")}),
                 QStringLiteral("--show-password"));
        // A long option starting with the letter is not enough: p with --print gives nothing.
        QCOMPARE(vc::cli::ShortOptionFor(u'p', {}, {QStringLiteral("--print")}), QString());
        // The short form need not be the lowercase first letter: --type takes -T.
        QCOMPARE(vc::cli::ShortFormOf(QStringLiteral("--type")), QStringLiteral("-T"));
    }

    // A non-empty LANGUAGE decides by its first colon-separated entry alone; otherwise the first
    // non-empty of LC_ALL, LC_MESSAGES and LANG decides. English means en alone or en followed by
    // _, . or @, so eng is not English, and C, POSIX or nothing set give the non-English messages.
    void language_data() {
        QTest::addColumn<QStringList>("environment");  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG; "-" unset
        QTest::addColumn<bool>("english");
        QTest::newRow("nothing set") << QStringList{"-", "-", "-", "-"} << false;
        QTest::newRow("C") << QStringList{"-", "-", "-", "C"} << false;
        QTest::newRow("POSIX") << QStringList{"-", "POSIX", "-", "en_US.UTF-8"} << false;
        QTest::newRow("LANG English") << QStringList{"-", "-", "-", "en_US.UTF-8"} << true;
        QTest::newRow("LANG bare en") << QStringList{"-", "-", "-", "en"} << true;
        QTest::newRow("LANG en@modifier") << QStringList{"-", "-", "-", "en@quot"} << true;
        QTest::newRow("not en") << QStringList{"-", "-", "-", "eng"} << false;
        QTest::newRow("LC_MESSAGES over LANG") << QStringList{"-", "-", "en_GB.UTF-8", "zh_CN.UTF-8"} << true;
        QTest::newRow("LC_ALL over LC_MESSAGES")
            << QStringList{"-", "zh_CN.UTF-8", "en_GB.UTF-8", "-"} << false;
        QTest::newRow("empty LC_ALL passed over") << QStringList{"-", "", "en_GB.UTF-8", "-"} << true;
        QTest::newRow("LANGUAGE first") << QStringList{"en_US:zh_CN", "zh_CN.UTF-8", "-", "-"} << true;
        QTest::newRow("LANGUAGE first entry only")
            << QStringList{"zh_CN:en", "-", "-", "en_US.UTF-8"} << false;
        QTest::newRow("empty LANGUAGE passed over") << QStringList{"", "-", "-", "en_US.UTF-8"} << true;
    }
    // Each "-" becomes a null pointer meaning unset, while "" points to an empty string, so the
    // set-but-empty rows differ from unset ones; values owns the bytes until after the call.
    void language() {
        QFETCH(QStringList, environment);
        QFETCH(bool, english);
        QByteArray values[4];
        const char *pointers[4];
        for (int i = 0; i < 4; ++i) {
            values[i] = environment[i].toUtf8();
            pointers[i] = environment[i] == u"-" ? nullptr : values[i].constData();
        }
        QCOMPARE(vc::cli::EnglishAsked(pointers[0], pointers[1], pointers[2], pointers[3]), english);
    }
};

QTEST_APPLESS_MAIN(TestCliArgs)
#include "tst_cliargs.moc"
