#include "core/association.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include "programicon.h"

namespace vc {
namespace {

QString xdgHome(const char *variable, const QString &fallback) {
    const QString value = QString::fromLocal8Bit(qgetenv(variable));
    return value.isEmpty() ? QDir::home().filePath(fallback) : value;
}

// Writes a file whole, making its folder first. Failures are silent.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(bytes);
    f.commit();
}

QString xmlEscaped(const QString &text) { return text.toHtmlEscaped(); }

// A group header line ("[Name]") of a freedesktop key file, and its name.
bool isGroupHeader(const QByteArray &line, QByteArray *name = nullptr) {
    const QByteArray t = line.trimmed();
    if (!t.startsWith('[') || !t.endsWith(']')) return false;
    if (name) *name = t.mid(1, t.size() - 2);
    return true;
}

// The key of a "key=value" line; empty for comments, blank and other lines.
QByteArray keyOf(const QByteArray &line) {
    const QByteArray t = line.trimmed();
    const qsizetype eq = t.indexOf('=');
    if (t.startsWith('#') || eq <= 0) return {};
    return t.left(eq).trimmed();
}

// Writes the user's file back only when it changed: a new file in its place
// (through a link to the real file), with its permissions. Failures are silent.
void setDefaultApplication(const QString &path, const QString &mimeType, const QString &desktopId) {
    QFile current(path);
    const QByteArray before = current.open(QIODevice::ReadOnly) ? current.readAll() : QByteArray();
    current.close();
    const QByteArray after = WithDefaultApplication(before, mimeType, desktopId);
    if (after != before || !current.exists()) writeFile(path, after);
}

}  // namespace

QByteArray WithDefaultApplication(const QByteArray &list, const QString &mimeType, const QString &desktopId) {
    static const QByteArray group = QByteArrayLiteral("Default Applications");
    QList<QByteArray> lines = list.split('\n');
    bool endsWithNewline = list.isEmpty() || list.endsWith('\n');
    if (endsWithNewline) lines.removeLast();  // the empty text after the last newline
    // New lines end as the line before them does (CR LF or LF).
    const auto ending = [&](qsizetype before) -> QByteArray {
        return before >= 0 && before < lines.size() && lines[before].endsWith('\r') ? "\r" : "";
    };
    const QByteArray entry = mimeType.toUtf8() + '=' + desktopId.toUtf8();

    qsizetype header = -1;
    for (qsizetype i = 0; i < lines.size() && header < 0; ++i) {
        QByteArray name;
        if (isGroupHeader(lines[i], &name) && name == group) header = i;
    }
    if (header < 0) {
        const QByteArray end = ending(lines.size() - 1);
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << end;  // a blank line between groups
        lines << '[' + group + ']' + end << entry + end;
        endsWithNewline = true;
    } else {
        qsizetype at = header + 1;  // after the group's last entry, before blank lines that end it
        qsizetype found = -1;
        for (qsizetype i = header + 1; i < lines.size() && !isGroupHeader(lines[i]) && found < 0; ++i) {
            if (keyOf(lines[i]) == mimeType.toUtf8()) found = i;
            if (!lines[i].trimmed().isEmpty()) at = i + 1;
        }
        if (found >= 0) {
            lines[found] = entry + ending(found);
        } else {
            lines.insert(at, entry + ending(at - 1));
            if (at == lines.size() - 1) endsWithNewline = true;
        }
    }
    QByteArray out = lines.join('\n');
    if (endsWithNewline) out += '\n';
    return out;
}

QString GetProgramPath() { return QCoreApplication::applicationFilePath(); }

QString DesktopExecLine(const QString &programPath) {
    // Inside double quotes, the characters ", `, $ and \ are escaped with a
    // backslash; the desktop entry format then escapes every backslash again.
    QString quoted;
    for (QChar ch : programPath) {
        if (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\') quoted += u'\\';
        quoted += ch;
    }
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return u'"' + quoted + QStringLiteral("\" %f");
}

bool SystemAssociationInstalled() {
    QString dirs = QString::fromLocal8Bit(qgetenv("XDG_DATA_DIRS"));
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share/:/usr/share/");
    for (const QString &folder : dirs.split(u':', Qt::SkipEmptyParts)) {
        const QDir d(folder);
        if (QFile::exists(d.filePath(QStringLiteral("applications/vellumcask.desktop"))) &&
            QFile::exists(d.filePath(QStringLiteral("mime/packages/vellumcask.xml"))))
            return true;
    }
    return false;
}

bool RemoveStaleUserEntry() {
    const QString data = xdgHome("XDG_DATA_HOME", QStringLiteral(".local/share"));
    const QString entry = QDir(data).filePath(QStringLiteral("applications/vellumcask.desktop"));
    QFile file(entry);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QString program;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("TryExec=")) program = QString::fromUtf8(line.mid(8).trimmed());
    file.close();
    // Only an entry of ours (it names the program it opens) whose program is gone.
    if (program.isEmpty() || !QDir::isAbsolutePath(program) || QFileInfo::exists(program)) return false;
    return QFile::remove(entry);
}

void RegisterFileTypeOnFirstRun() {
    if (SystemAssociationInstalled()) {
        // The package ties key files to the installed program for every user:
        // an entry of the user's own would only shadow it.
        if (RemoveStaleUserEntry()) NotifyAssocChanged();
        return;
    }
    RegisterFileType();
}

void RegisterFileType() {
    const QString program = GetProgramPath();
    const QString data = xdgHome("XDG_DATA_HOME", QStringLiteral(".local/share"));
    const QString config = xdgHome("XDG_CONFIG_HOME", QStringLiteral(".config"));

    if (SystemAssociationInstalled()) {
        // The installed entry and types serve: only the user's defaults are ours to set.
        RemoveStaleUserEntry();
        for (const QString &type : {KeyFileMimeType, SealedKeyFileMimeType})
            setDefaultApplication(QDir(config).filePath(QStringLiteral("mimeapps.list")), type,
                                  QStringLiteral("vellumcask.desktop"));
        NotifyAssocChanged();
        return;
    }

    // 1. The file types: *.qlt and *.qlts, each with its description and the icon.
    writeFile(QDir(data).filePath(QStringLiteral("mime/packages/vellumcask.xml")),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                             "  <mime-type type=\"%1\">\n"
                             "    <comment>%2</comment>\n"
                             "    <icon name=\"vellumcask\"/>\n"
                             "    <glob pattern=\"*.qlt\"/>\n"
                             "    <magic priority=\"50\">\n"
                             "      <match type=\"string\" value=\"QLT\\0\" offset=\"0\"/>\n"
                             "    </magic>\n"
                             "  </mime-type>\n"
                             "  <mime-type type=\"%3\">\n"
                             "    <comment>%4</comment>\n"
                             "    <icon name=\"vellumcask\"/>\n"
                             "    <glob pattern=\"*.qlts\"/>\n"
                             "    <magic priority=\"50\">\n"
                             "      <match type=\"string\" value=\"QLTSEAL\\0\" offset=\"0\"/>\n"
                             "    </magic>\n"
                             "  </mime-type>\n"
                             "</mime-info>\n")
                  .arg(KeyFileMimeType, xmlEscaped(KeyFileDescription), SealedKeyFileMimeType,
                       xmlEscaped(SealedKeyFileDescription))
                  .toUtf8());

    // 2. The open command: the program with the file's path.
    writeFile(QDir(data).filePath(QStringLiteral("applications/vellumcask.desktop")),
              QStringLiteral("[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Vellumcask\n"
                             "Name[zh_CN]=青枢宝匣\n"
                             "GenericName=Password Keeper\n"
                             "GenericName[zh_CN]=密码管理器\n"
                             "Comment=Keep password records in key files\n"
                             "Comment[zh_CN]=%1\n"
                             "Keywords=password;account;key file;\n"
                             "Keywords[zh_CN]=密码;账号;钥匙文件;\n"
                             "Exec=%2\n"
                             "TryExec=%3\n"
                             "Icon=vellumcask\n"
                             "MimeType=%4;\n"
                             "Categories=Utility;Security;Qt;\n"
                             "Terminal=false\n")
                  .arg(QStringLiteral("在钥匙文件中保存密码记录"), DesktopExecLine(program), program,
                       KeyFileMimeType + u';' + SealedKeyFileMimeType)
                  .toUtf8());

    // 3. The icon.
    writeFile(QDir(data).filePath(QStringLiteral("icons/hicolor/scalable/apps/vellumcask.svg")),
              ProgramIconSvg());

    // 4. The program as the type's default application.
    for (const QString &type : {KeyFileMimeType, SealedKeyFileMimeType})
        setDefaultApplication(QDir(config).filePath(QStringLiteral("mimeapps.list")), type,
                              QStringLiteral("vellumcask.desktop"));

    NotifyAssocChanged();
}

void NotifyAssocChanged() {
    const QString data = xdgHome("XDG_DATA_HOME", QStringLiteral(".local/share"));
    const struct {
        const char *tool;
        QString folder;
    } refreshes[] = {
        {"update-mime-database", QDir(data).filePath(QStringLiteral("mime"))},
        {"update-desktop-database", QDir(data).filePath(QStringLiteral("applications"))},
    };
    for (const auto &r : refreshes) {
        const QString tool = QStandardPaths::findExecutable(QString::fromLatin1(r.tool));
        if (tool.isEmpty()) continue;
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(tool, {r.folder});
        p.waitForFinished(10000);
    }
}

QByteArray ProgramIconSvg() {
    // A key over a shield, the program's mark (resources/vellumcask.svg).
    return QByteArray(buildinfo::ProgramIconSvgText);
}

}  // namespace vc
