/*
 * Registers the key file type for the current user under the XDG folders: a shared-mime-info
 * package, a desktop entry, a scalable icon and a default-application line in mimeapps.list. It
 * then runs the desktop's cache tools so the change is seen. Paths come from XDG_DATA_HOME and
 * XDG_CONFIG_HOME, or from their usual folders under home when these are unset or empty. Every
 * file goes through writeFile, which ignores failures, so registration reports no error.
 */
#include "shell/association.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include "programicon.h"
#include "shell/inifile.h"

namespace vc {
namespace {

// An unset variable and an empty one both give the fallback, taken relative to the home folder.
QString xdgHome(const char *variable, const QString &fallback) {
    const QString value = QString::fromLocal8Bit(qgetenv(variable));
    return value.isEmpty() ? QDir::home().filePath(fallback) : value;
}

// Writes a file whole, making its folder first. Failures are silent.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so an
    // interrupted write leaves the old file in place.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(bytes);
    f.commit();
}

QString xmlEscaped(const QString &text) { return text.toHtmlEscaped(); }

}  // namespace

QString GetProgramPath() { return QCoreApplication::applicationFilePath(); }

// Example: /opt/a$b becomes /opt/a\$b inside the quotes, then /opt/a\\$b once backslashes are
// doubled, giving "/opt/a\\$b" %f.
QString DesktopExecLine(const QString &programPath) {
    // Inside double quotes, the characters ", `, $ and \ are escaped with a
    // backslash; the desktop entry format then escapes every backslash again.
    QString quoted;
    for (QChar ch : programPath) {
        if (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\') quoted += u'\\';
        quoted += ch;
    }
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    // A literal % is doubled because % starts field codes such as the %f added below, which stands
    // for one file path.
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return u'"' + quoted + QStringLiteral("\" %f");
}

void RegisterFileType() {
    const QString program = GetProgramPath();
    const QString data = xdgHome("XDG_DATA_HOME", QStringLiteral(".local/share"));
    const QString config = xdgHome("XDG_CONFIG_HOME", QStringLiteral(".config"));

    // 1. The file type: *.qlt with its description and icon.
    writeFile(QDir(data).filePath(QStringLiteral("mime/packages/vellumcask.xml")),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                             "  <mime-type type=\"%1\">\n"
                             "    <comment>%2</comment>\n"
                             "    <icon name=\"vellumcask\"/>\n"
                             "    <glob pattern=\"*.qlt\"/>\n"
                             "  </mime-type>\n"
                             "</mime-info>\n")
                  .arg(KeyFileMimeType, xmlEscaped(KeyFileDescription))
                  .toUtf8());

    // 2. The open command: the program with the file's path.
    writeFile(QDir(data).filePath(QStringLiteral("applications/vellumcask.desktop")),
              QStringLiteral("[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=青枢宝匣\n"
                             "GenericName=Password keeper\n"
                             "Comment=%1\n"
                             "Exec=%2\n"
                             "TryExec=%3\n"
                             "Icon=vellumcask\n"
                             "MimeType=%4;\n"
                             "Categories=Utility;Security;Qt;\n"
                             "Terminal=false\n")
                  .arg(KeyFileDescription, DesktopExecLine(program), program, KeyFileMimeType)
                  .toUtf8());

    // 3. The icon.
    writeFile(QDir(data).filePath(QStringLiteral("icons/hicolor/scalable/apps/vellumcask.svg")),
              ProgramIconSvg());

    // 4. The program as the type's default application.
    QDir().mkpath(config);
    // IniFile keeps the other lines of mimeapps.list, so other programs' defaults survive; only
    // this type's entry in the section is set.
    IniFile apps(QDir(config).filePath(QStringLiteral("mimeapps.list")));
    apps.writeString(QStringLiteral("Default Applications"), KeyFileMimeType,
                     QStringLiteral("vellumcask.desktop"));
    apps.save();

    // Runs after every file above is written, so the rebuilt caches see them.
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
    // A tool that is not on the PATH is skipped. Each run's output is discarded, and the run is
    // waited on for at most ten seconds without its result being checked.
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
