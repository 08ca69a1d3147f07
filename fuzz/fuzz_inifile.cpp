// libFuzzer target for the Set.ini reader: any bytes as the file must read
// without a crash or undefined behaviour, whatever section and key is asked
// for, and writing a key back must keep the file readable.

#include "core/inifile.h"
#include "fuzzfolder.h"

#include <QFile>
#include <cstdint>
#include <cstdlib>

using namespace vc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString path = FuzzFolder() + QStringLiteral("/Set.ini");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    IniFile ini(path);
    static const char *const sections[] = {"Install", "Display", "Font Set", "Options",
                                           "Recent",  "display", ""};
    static const char *const keys[] = {"Installed", "Maximized", "Width",           "Left",
                                       "FontName",  "FontSize",  "FontBold",        "ColumnSort",
                                       "File1",     "File4",     "RecentFileCount", ""};
    qsizetype sum = 0;
    for (const char *section : sections) {
        for (const char *key : keys) {
            const QString s = QString::fromLatin1(section), k = QString::fromLatin1(key);
            sum += ini.readString(s, k, QStringLiteral("default")).size();
            sum += ini.readString(s, k, QString(), 8).size();
            sum += ini.readInt(s, k, -1);
            sum += ini.hasKey(s, k);
        }
    }
    // A section and key named by the input itself.
    const QString named = QString::fromUtf8(reinterpret_cast<const char *>(data),
                                            static_cast<qsizetype>(std::min<std::size_t>(size, 24)));
    sum += ini.readString(named, named, {}).size() + ini.readInt(named, named, 0);
    sum += IniFile::leadingInt(named);

    ini.writeString(QStringLiteral("Recent"), QStringLiteral("File1"), QStringLiteral("/home/用户/a.qlt"));
    ini.writeString(named.trimmed().isEmpty() ? QStringLiteral("X") : named, QStringLiteral("Key"), named);
    if (!ini.save()) return 0;
    IniFile again(path);
    if (!again.hasKey(QStringLiteral("Recent"), QStringLiteral("File1"))) std::abort();
    return sum == -1 ? 1 : 0;
}
