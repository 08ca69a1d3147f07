// What a screen reader finds in the real program: the accessibility tree as
// AT-SPI hands it out, on a real X server (Xvfb with a window manager) with a
// session bus and the accessibility bus of its own. The main window, the key
// password prompt, the record editor and the lock cover are walked; every
// control the focus can reach must have a name and a role, and the list must
// have the focus after the file opened and after it was unlocked. Skipped where
// Xvfb, xdotool, openbox, dbus-daemon or the accessibility bus launcher is
// missing, or the buses do not start (scripts/deps.sh installs them).

#include "files.h"
#include "guitest.h"
#include "keyfilefixture.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace vc;
using vc::test::FixtureRecord;
using vc::test::KillAll;
using vc::test::MakeKeyFile;
using vc::test::PrivateFolders;
using vc::test::Titled;
using vc::test::WaitUntil;

namespace {

// AT-SPI's numbers (atspi-constants.h) for what the test looks at.
enum AtspiState : uint { Checked = 4, Focusable = 11, Focused = 12, Selected = 23, Showing = 25 };
enum AtspiRelation : uint { LabelledBy = 2 };
constexpr uint InvalidRole = 0, PasswordTextRole = 40, TableCellRole = 56;

// One object of the tree, as the bus names it.
struct Node {
    QString service, path;
    QString role, name, description;
    QList<uint> states;
    QList<Node> children;

    bool has(AtspiState s) const {
        const int word = static_cast<int>(s) / 32;
        return word < states.size() && (states[word] >> (static_cast<int>(s) % 32) & 1u);
    }
    // The objects of this subtree (itself first) for which test holds.
    QList<const Node *> find(const std::function<bool(const Node &)> &test) const {
        QList<const Node *> out;
        if (test(*this)) out << this;
        for (const Node &c : children) out += c.find(test);
        return out;
    }
    QString who() const { return QStringLiteral("%1 \"%2\"").arg(role, name); }
};

}  // namespace

class TestAtspi : public QObject {
    Q_OBJECT
    PrivateFolders folders;
    QString server, xdotool, openbox, busDaemon, busLauncher;
    QProcess xvfb, wm, sessionBus, launcher;
    QString display, sessionAddress;
    QDBusConnection a11y{QStringLiteral("none")};
    QList<QProcess *> running;
    int connections = 0;
    QList<QPair<QString, QString>> focusEvents;  // bus name and path of each

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("LC_ALL", "C.UTF-8");
        env.remove("WAYLAND_DISPLAY");
        env.remove("AT_SPI_BUS_ADDRESS");  // the accessibility bus of this test's display
        if (!sessionAddress.isEmpty()) env.insert("DBUS_SESSION_BUS_ADDRESS", sessionAddress);
        // Qt's bridge talks to the bus whether or not a screen reader says it runs.
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        env.insert("LSAN_OPTIONS", env.value("LSAN_OPTIONS") + ":suppressions=" VC_LSAN_SUPPRESSIONS);
        return env;
    }
    bool startLine(QProcess &p, const QString &program, const QStringList &args, QByteArray &line) {
        p.setProcessEnvironment(environment());
        p.start(program, args);
        if (!WaitUntil([&] { return p.canReadLine() || p.state() == QProcess::NotRunning; }, 15000))
            return false;
        line = p.readLine().trimmed();
        return !line.isEmpty();
    }
    static void stop(QProcess &p) {
        if (p.state() == QProcess::NotRunning) return;
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
    QString xdo(const QStringList &args) const {
        QProcess x;
        x.setProcessEnvironment(environment());
        x.start(xdotool, args);
        if (!x.waitForFinished(10000)) return {};
        return QString::fromUtf8(x.readAllStandardOutput()).trimmed();
    }
    QString activeTitle() const { return xdo({"getactivewindow", "getwindowname"}); }
    // Waits until the window manager gave the named window the keyboard.
    bool active(const QString &title) const {
        return WaitUntil([&] { return activeTitle() == title; }, 20000);
    }
    // Keys to the window that has the keyboard (xdotool's names, or text to type).
    void keys(const QStringList &names) { xdo(QStringList{"key", "--clearmodifiers"} + names); }
    void type(const QString &text) { xdo({"type", "--delay", "30", text}); }

    // ---- the accessibility bus ----
    QDBusMessage call(const QString &service, const QString &path, const QString &interface,
                      const QString &method, const QVariantList &args = {}) const {
        QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
        m.setArguments(args);
        return a11y.call(m, QDBus::Block, 5000);
    }
    QVariant property(const QString &service, const QString &path, const QString &name) const {
        const QDBusMessage r =
            call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.a11y.atspi.Accessible"), name});
        return r.arguments().isEmpty() ? QVariant() : r.arguments().first().value<QDBusVariant>().variant();
    }
    static QList<QPair<QString, QString>> references(const QDBusMessage &reply) {
        QList<QPair<QString, QString>> out;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
            !reply.arguments().first().canConvert<QDBusArgument>())
            return out;
        return referencesIn(reply.arguments().first().value<QDBusArgument>());
    }
    // An array of object references (service, path), read from where a stands.
    static QList<QPair<QString, QString>> referencesIn(const QDBusArgument &a) {
        QList<QPair<QString, QString>> out;
        a.beginArray();
        while (!a.atEnd()) {
            QString service;
            QDBusObjectPath path;
            a.beginStructure();
            a >> service >> path;
            a.endStructure();
            out << qMakePair(service, path.path());
        }
        a.endArray();
        return out;
    }
    Node node(const QString &service, const QString &path, int depth = 0) const {
        Node n{service, path, {}, {}, {}, {}, {}};
        const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
        const QDBusMessage role = call(service, path, accessible, QStringLiteral("GetRoleName"));
        n.role = role.arguments().isEmpty() ? QString() : role.arguments().first().toString();
        // The role as a screen reader takes it: by its number (the bridge's
        // own names call a password field a text and a list's cell a tree item).
        const QDBusMessage number = call(service, path, accessible, QStringLiteral("GetRole"));
        if (!number.arguments().isEmpty()) {
            const uint r = number.arguments().first().toUInt();
            if (r == InvalidRole) n.role = QStringLiteral("invalid");
            if (r == PasswordTextRole) n.role = QStringLiteral("password text");
            if (r == TableCellRole) n.role = QStringLiteral("table cell");
        }
        n.name = property(service, path, QStringLiteral("Name")).toString();
        n.description = property(service, path, QStringLiteral("Description")).toString();
        const QDBusMessage state = call(service, path, accessible, QStringLiteral("GetState"));
        if (state.type() == QDBusMessage::ReplyMessage && !state.arguments().isEmpty() &&
            state.arguments().first().canConvert<QDBusArgument>())
            n.states = qdbus_cast<QList<uint>>(state.arguments().first().value<QDBusArgument>());
        // Menus are windows of their own that are not open; the list's rows
        // beyond the first few say nothing new.
        if (depth > 12 || n.role == QStringLiteral("menu bar")) return n;
        int shown = 0;
        for (const auto &[s, p] :
             references(call(service, path, accessible, QStringLiteral("GetChildren")))) {
            if (++shown > 80) break;
            n.children << node(s, p, depth + 1);
        }
        return n;
    }
    // The program's top-level windows, by the registry's list of applications.
    QList<Node> windows(const QProcess *program) const {
        const QDBusMessage apps =
            call(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root"),
                 QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        for (const auto &[service, path] : references(apps)) {
            const QDBusMessage pid = a11y.call(
                QDBusMessage::createMethodCall(
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"))
                << service);
            if (pid.arguments().isEmpty() || pid.arguments().first().toLongLong() != program->processId())
                continue;
            return node(service, path).children;
        }
        return {};
    }
    // The program's window with this title (a frame or a dialog), walked.
    std::optional<Node> window(const QProcess *program, const QString &title) const {
        std::optional<Node> found;
        WaitUntil(
            [&] {
                for (const Node &w : windows(program))
                    if (w.name == title && w.has(Showing)) found = w;
                return found.has_value();
            },
            20000);
        return found;
    }
    // Controls the focus can reach that a screen reader cannot tell: no name,
    // or no role. A label is read by its text and a list's cell by what it
    // shows: an empty one has nothing to say.
    static QStringList unnamed(const Node &w) {
        QStringList out;
        for (const Node *n : w.find([](const Node &n) { return n.has(Focusable) && n.has(Showing); })) {
            const bool mayBeEmpty =
                n->role == QStringLiteral("label") || n->role == QStringLiteral("table cell");
            if (n->role.isEmpty() || n->role == QStringLiteral("unknown") ||
                n->role == QStringLiteral("invalid"))
                out << n->who() + QStringLiteral(" has no role");
            else if (n->name.trimmed().isEmpty() && !mayBeEmpty)
                out << n->who() + QStringLiteral(" has no name");
        }
        return out;
    }
    // The tree as text, for a failure's message.
    static QString dump(const Node &n, int depth = 0) {
        QString out = QString(depth * 2, u' ') + n.who() + u'\n';
        for (const Node &c : n.children) out += dump(c, depth + 1);
        return out;
    }
    static QStringList focused(const Node &w) {
        QStringList out;
        for (const Node *n : w.find([](const Node &n) { return n.has(Focused); })) out << n->who();
        return out;
    }
    static const Node *first(const Node &w, const QString &role, const QString &name = QString()) {
        const auto all =
            w.find([&](const Node &n) { return n.role == role && (name.isNull() || n.name == name); });
        return all.isEmpty() ? nullptr : all.first();
    }
    // The objects the relation of this type ties the node to, by name.
    QStringList related(const Node &n, AtspiRelation type) const {
        QStringList out;
        const QDBusMessage r = call(n.service, n.path, QStringLiteral("org.a11y.atspi.Accessible"),
                                    QStringLiteral("GetRelationSet"));
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty() ||
            !r.arguments().first().canConvert<QDBusArgument>())
            return out;
        const QDBusArgument a = r.arguments().first().value<QDBusArgument>();
        a.beginArray();
        while (!a.atEnd()) {
            uint kind = 0;
            a.beginStructure();
            a >> kind;
            for (const auto &[service, path] : referencesIn(a))
                if (kind == type) out << property(service, path, QStringLiteral("Name")).toString();
            a.endStructure();
        }
        a.endArray();
        return out;
    }
    // The text a screen reader reads of a text box, or nothing without a text interface.
    std::optional<QString> textOf(const Node &n) const {
        const QDBusMessage interfaces = call(n.service, n.path, QStringLiteral("org.a11y.atspi.Accessible"),
                                             QStringLiteral("GetInterfaces"));
        if (interfaces.arguments().isEmpty() ||
            !interfaces.arguments().first().toStringList().contains(QStringLiteral("org.a11y.atspi.Text")))
            return std::nullopt;
        const QDBusMessage text = call(n.service, n.path, QStringLiteral("org.a11y.atspi.Text"),
                                       QStringLiteral("GetText"), {0, -1});
        return text.arguments().isEmpty() ? QString() : text.arguments().first().toString();
    }

    // The object the last focus event named, as role and name ("" before any).
    QString lastFocus() const {
        if (focusEvents.isEmpty()) return {};
        const auto &[service, path] = focusEvents.last();
        return node(service, path, 99).who();
    }
    // Waits until the last focus event names this object; the last one seen otherwise.
    bool focusLandsOn(const QString &who, QString &seen) {
        const bool landed = WaitUntil([&] { return (seen = lastFocus()) == who; }, 10000);
        return landed;
    }

public slots:
    // What a screen reader is told: an object took the focus.
    void stateChanged(const QDBusMessage &m) {
        const QVariantList a = m.arguments();
        if (a.size() >= 2 && a[0].toString() == QStringLiteral("focused") && a[1].toInt() == 1)
            focusEvents << qMakePair(m.service(), m.path());
    }

#define VERIFY_ALL_NAMED(window)                                        \
    do {                                                                \
        const QStringList problems = unnamed(window);                   \
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n'))); \
    } while (false)

private slots:
    void initTestCase() {
        server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        busDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        busLauncher = QStandardPaths::findExecutable(
            QStringLiteral("at-spi-bus-launcher"),
            {QStringLiteral("/usr/libexec"), QStringLiteral("/usr/lib/at-spi2-core"),
             QStringLiteral("/usr/libexec/at-spi2-core")});
        if (server.isEmpty() || xdotool.isEmpty() || openbox.isEmpty() || busDaemon.isEmpty() ||
            busLauncher.isEmpty())
            QSKIP(
                "Xvfb, xdotool, openbox, dbus-daemon or at-spi-bus-launcher is not installed "
                "(scripts/deps.sh installs them): the accessibility tree is not walked");
        QVERIFY(vc::test::WriteFile(folders.path("program/Set.ini"),
                                    "[Install]\r\nInstalled=1\r\n[Options]\r\nMultiInstance=1\r\n"));
    }

    // A display, a window manager, a session bus and an accessibility bus of
    // this test's own for each test.
    void init() {
        QByteArray line;
        if (!startLine(xvfb, server,
                       {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"},
                       line))
            QSKIP("Xvfb did not start");
        display = ":" + QString::fromLatin1(line);
        if (!startLine(sessionBus, busDaemon, {"--session", "--nofork", "--print-address=1"}, line))
            QSKIP("no session bus: dbus-daemon did not start");
        sessionAddress = QString::fromUtf8(line);
        wm.setProcessEnvironment(environment());
        wm.start(openbox, {});
        // The window manager is at work once it names its check window on the root.
        const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
        const bool managing = WaitUntil(
            [&] {
                if (wm.state() == QProcess::NotRunning) return false;
                if (xprop.isEmpty()) return true;
                QProcess x;
                x.setProcessEnvironment(environment());
                x.start(xprop, {"-root", "_NET_SUPPORTING_WM_CHECK"});
                return x.waitForFinished(5000) && x.readAllStandardOutput().contains("window id");
            },
            15000);
        if (!managing) QSKIP("the window manager did not start");
        launcher.setProcessEnvironment(environment());
        launcher.start(busLauncher, {"--launch-immediately"});

        // The accessibility bus's address, from the launcher on the session bus.
        QDBusConnection session =
            QDBusConnection::connectToBus(sessionAddress, QStringLiteral("session%1").arg(++connections));
        QString address;
        WaitUntil(
            [&] {
                const QDBusMessage r =
                    session.call(QDBusMessage::createMethodCall(
                                     QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                     QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
                                 QDBus::Block, 2000);
                if (r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty())
                    address = r.arguments().first().toString();
                return !address.isEmpty() || launcher.state() == QProcess::NotRunning;
            },
            15000);
        if (address.isEmpty()) QSKIP("the accessibility bus did not start");
        a11y = QDBusConnection::connectToBus(address, QStringLiteral("a11y%1").arg(connections));
        if (!a11y.isConnected()) QSKIP("the accessibility bus cannot be reached");
        // The registry comes with the first call.
        const bool registry = WaitUntil(
            [&] {
                return call(QStringLiteral("org.a11y.atspi.Registry"),
                            QStringLiteral("/org/a11y/atspi/accessible/root"),
                            QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"))
                           .type() == QDBusMessage::ReplyMessage;
            },
            15000);
        if (!registry) QSKIP("the accessibility registry did not start");
        // Focus events are sent to listeners the registry knows of.
        call(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
             QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"),
             {QStringLiteral("object:state-changed:focused"), QStringList(), QString()});
        focusEvents.clear();
        a11y.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                     QStringLiteral("StateChanged"), this, SLOT(stateChanged(QDBusMessage)));
    }
    void cleanup() {
        KillAll(running);
        QDBusConnection::disconnectFromBus(a11y.name());
        QDBusConnection::disconnectFromBus(QStringLiteral("session%1").arg(connections));
        for (QProcess *p : {&launcher, &wm, &sessionBus, &xvfb}) stop(*p);
        sessionAddress.clear();
    }

    // From the prompt to the open file, into the editor and back, locked and
    // unlocked, as a screen reader follows it.
    void promptEditorLockAndUnlock() {
        const QString password = QStringLiteral("kpw");
        const QString path = folders.path(QStringLiteral("tree.qlt"));
        QList<FixtureRecord> records = Titled({"alpha", "beta", "gamma"});
        records[1].password = QStringLiteral("pw-beta");
        QVERIFY(MakeKeyFile(path, records, password));
        auto *program = new QProcess(this);
        running << program;
        program->setProcessEnvironment(environment());
        program->start(QStringLiteral(VC_APP_PATH), {path});

        // The prompt: named controls, the focus in the password box.
        QVERIFY2(active(QStringLiteral("密码")), qPrintable(activeTitle()));
        std::optional<Node> prompt = window(program, QStringLiteral("密码"));
        QVERIFY(prompt);
        VERIFY_ALL_NAMED(*prompt);
        const Node *box = first(*prompt, QStringLiteral("password text"), QStringLiteral("密码"));
        QVERIFY2(box, qPrintable(dump(*prompt)));
        QVERIFY(box->has(Focused));
        type(password);
        keys({"Return"});

        // The open file: the list has the focus.
        const QString title = QStringLiteral("青枢宝匣 - tree.qlt");
        QVERIFY2(active(title), qPrintable(activeTitle()));
        std::optional<Node> main = window(program, title);
        QVERIFY(main);
        VERIFY_ALL_NAMED(*main);
        const Node *list = first(*main, QStringLiteral("tree"), QStringLiteral("记录列表"));
        QVERIFY(list);
        QVERIFY2(list->has(Focused), qPrintable(focused(*main).join(u'\n')));
        QString seen;
        QVERIFY2(focusLandsOn(list->who(), seen), qPrintable(seen));
        const Node *filter = first(*main, QStringLiteral("text"), QStringLiteral("筛选 (Ctrl+E)"));
        QVERIFY(filter);
        QCOMPARE(filter->description, QStringLiteral("只显示含有所输入的每个词的记录"));

        // The editor on the second row: its password box reads nothing while
        // masked, and its text once 显示密码 is ticked.
        keys({"Down", "Down", "Return"});
        QVERIFY2(active(QStringLiteral("编辑密码")), qPrintable(activeTitle()));
        std::optional<Node> editor = window(program, QStringLiteral("编辑密码"));
        QVERIFY(editor);
        VERIFY_ALL_NAMED(*editor);
        const Node *masked = first(*editor, QStringLiteral("password text"), QStringLiteral("密码"));
        QVERIFY(masked);
        QVERIFY(!textOf(*masked).value_or(QString()).contains(QStringLiteral("pw-beta")));
        QCOMPARE(masked->description, QStringLiteral("长度 7"));
        const Node *show = first(*editor, QStringLiteral("check box"), QStringLiteral("显示密码"));
        QVERIFY(show);
        QVERIFY(call(show->service, show->path, QStringLiteral("org.a11y.atspi.Action"),
                     QStringLiteral("DoAction"), {0})
                    .type() == QDBusMessage::ReplyMessage);
        std::optional<QString> shown;
        QVERIFY(WaitUntil([&] {
            const std::optional<Node> e = window(program, QStringLiteral("编辑密码"));
            const Node *clear = e ? first(*e, QStringLiteral("text"), QStringLiteral("密码")) : nullptr;
            if (clear) shown = textOf(*clear);
            return shown.has_value();
        }));
        QCOMPARE(*shown, QStringLiteral("pw-beta"));
        keys({"Escape"});

        // Back in the list, on the row the editor was opened on.
        QVERIFY2(active(title), qPrintable(activeTitle()));
        main = window(program, title);
        QVERIFY(main);
        const Node *beta = first(*main, QStringLiteral("table cell"), QStringLiteral("beta"));
        QVERIFY(beta);
        QVERIFY2(beta->has(Focused) && first(*main, QStringLiteral("tree"))->has(Focused),
                 qPrintable(focused(*main).join(u'\n')));
        QVERIFY2(focusLandsOn(beta->who(), seen), qPrintable(seen));

        // Locked: the title says so, the cover has a name, the file's name
        // labels 解锁, which has the focus.
        keys({"ctrl+l"});
        const QString locked = title + QStringLiteral(" [已锁定]");
        std::optional<Node> cover = window(program, locked);
        QVERIFY(cover);
        VERIFY_ALL_NAMED(*cover);
        QVERIFY(first(*cover, QStringLiteral("filler"), QStringLiteral("已锁定")) ||
                first(*cover, QStringLiteral("panel"), QStringLiteral("已锁定")));
        const Node *unlock = first(*cover, QStringLiteral("push button"), QStringLiteral("解锁"));
        QVERIFY(unlock);
        QVERIFY(unlock->has(Focused));
        QVERIFY2(focusLandsOn(unlock->who(), seen), qPrintable(seen));
        QCOMPARE(related(*unlock, LabelledBy), QStringList{QStringLiteral("tree.qlt")});

        // Unlocked: the list has the focus again, on the row that was current,
        // which is selected.
        keys({"Return"});
        QVERIFY2(active(QStringLiteral("密码")), qPrintable(activeTitle()));
        type(password);
        keys({"Return"});
        QVERIFY2(active(title), qPrintable(activeTitle()));
        main = window(program, title);
        QVERIFY(main);
        VERIFY_ALL_NAMED(*main);
        list = first(*main, QStringLiteral("tree"), QStringLiteral("记录列表"));
        beta = first(*main, QStringLiteral("table cell"), QStringLiteral("beta"));
        QVERIFY(list && beta);
        QVERIFY2(list->has(Focused) && beta->has(Focused) && beta->has(Selected),
                 qPrintable(focused(*main).join(u'\n')));
        QVERIFY2(focusLandsOn(beta->who(), seen), qPrintable(seen));
    }
};

QTEST_GUILESS_MAIN(TestAtspi)
#include "tst_atspi.moc"
