/*
 * Counts, searches and cuts text by its code page 936 bytes, with 1-based positions, and turns the
 * cut bytes back into text through fromBytes. CompactPath fits a path into a byte width by
 * dropping leading folders, and hands the name to CompactFileName when no folder fits.
 * AppendTableLine pads table fields by the same byte count.
 */
#include "core/text.h"

#include "platform/codepage.h"

#include <algorithm>

namespace vc {
namespace {

QString fromBytes(const QByteArray &bytes) { return CutAtNull(FromAnsi(bytes)); }

// The root of a path and its separator: "C:\" for drive paths, "/" otherwise.
struct PathForm {
    int rootBytes;
    QString separator;
};

// Any backslash, or a colon as the second character, makes a drive path with a three-byte root;
// anything else gets the one-byte "/" root.
PathForm formOf(const QString &path) {
    const bool drive = path.contains(u'\\') || (path.size() >= 2 && path[1] == u':');
    return drive ? PathForm{3, QStringLiteral("\\")} : PathForm{1, QStringLiteral("/")};
}

}  // namespace

int AnsiLen(const QString &text) { return AnsiLength(text); }

QString CutAtNull(const QString &text) {
    const qsizetype at = text.indexOf(QChar(u'\0'));
    return at < 0 ? text : text.left(at);
}

int AnsiInStr(const QString &text, const QString &find, int start) {
    const QByteArray hay = ToAnsi(text);
    if (start < 1) start = 1;
    if (start > hay.size() + 1) return 0;
    const qsizetype at = hay.indexOf(ToAnsi(find), start - 1);
    return at < 0 ? 0 : static_cast<int>(at) + 1;
}

int AnsiInStrRev(const QString &text, const QString &find) {
    const QByteArray hay = ToAnsi(text);
    const qsizetype at = hay.lastIndexOf(ToAnsi(find));
    return at < 0 ? 0 : static_cast<int>(at) + 1;
}

QString AnsiLeft(const QString &text, int n) { return fromBytes(ToAnsi(text).left(std::max(n, 0))); }

QString AnsiRight(const QString &text, int n) { return fromBytes(ToAnsi(text).right(std::max(n, 0))); }

QString AnsiMid(const QString &text, int start, int n) {
    const QByteArray bytes = ToAnsi(text);
    if (start < 1) start = 1;
    if (start > bytes.size()) return {};
    return fromBytes(n < 0 ? bytes.mid(start - 1) : bytes.mid(start - 1, n));
}

QString GetFileNamePart(const QString &path) {
    if (path.isEmpty()) return {};
    QString rest = path;
    if (rest.endsWith(u'\\') || rest.endsWith(u'/')) rest.chop(1);
    const qsizetype at = std::max(rest.lastIndexOf(u'\\'), rest.lastIndexOf(u'/'));
    return at < 0 ? rest : rest.mid(at + 1);
}

QString CompactPath(const QString &path, int width) {
    if (width <= 17) return AnsiLeft(path, width);
    if (AnsiLen(path) <= width) return path;

    const PathForm form = formOf(path);
    const int root = form.rootBytes;
    const QString &sep = form.separator;
    // Drop leading folders until the rest, starting with a separator, fits beside
    // the root and "...", or only the file name is left.
    QString rest = AnsiMid(path, root);
    // Example: "C:\folder\sub\file.txt" at width 18 leaves 12 bytes for rest, which drops to
    // "\sub\file.txt" (13 bytes), then to "\file.txt", giving "C:\...\file.txt".
    int b = 0;
    do {
        rest = AnsiMid(rest, 2);
        b = AnsiInStr(rest, sep, 1);
        if (b == 0) break;
        rest = AnsiMid(rest, b);
    } while (AnsiLen(rest) > width - (root + 3));

    if (!AnsiMid(path, root + 1).contains(sep))  // the file lies in the root folder
        return AnsiLeft(path, root) + CompactFileName(rest, width - root);
    // Only the name is left and it alone is too long: a separator and a name of width - root - 4
    // bytes, after the root and "...", fill width exactly.
    if (b == 0) rest = sep + CompactFileName(rest, width - root - 4);
    return AnsiLeft(path, root) + QStringLiteral("...") + rest;
}

QString CompactFileName(const QString &name, int width) {
    if (width <= 14) return AnsiLeft(name, width);
    const int length = AnsiLen(name);
    if (length <= width) return name;

    const int c = AnsiInStrRev(name, QStringLiteral("."));
    if (c == 0) {
        // No extension: keep the start and the last two bytes.
        return AnsiLeft(name, width - 5) + QStringLiteral("...") + AnsiRight(name, 2);
    }
    // A dot within the first eight bytes keeps the stem whole and shortens what follows the dot:
    // "ab.verylongextension" at width 15 gives "ab.verylon...on".
    if (c < 9) {
        const QString e = AnsiMid(name, c + 1);
        return AnsiLeft(name, c) + AnsiLeft(e, width - c - 5) + QStringLiteral("...") + AnsiRight(e, 2);
    }
    QString shortened = name;
    const int x = length - c;
    if (width < x + 8) {
        // The extension is too long to keep whole: shorten it the same way.
        QString e = AnsiRight(name, x);
        e = AnsiLeft(e, width - 13) + QStringLiteral("...") + AnsiRight(e, 2);
        shortened = AnsiLeft(name, c) + e;
    }
    // An extension that was too long has been cut to width - 8 bytes, which leaves the stem two
    // bytes on each side of "...": "document1.abcdefghijklmnop" at width 20 gives
    // "do...t1.abcdefg...op". Either way the result is exactly width bytes.
    const QString stem = AnsiLeft(shortened, c - 1);
    return AnsiLeft(stem, width + c - AnsiLen(shortened) - 6) + QStringLiteral("...") + AnsiRight(stem, 2) +
           AnsiMid(shortened, c);
}

void AppendTableLine(QString &out, const QStringList &fields, int width, bool cutEnd) {
    const qsizetype lineStart = out.size();
    for (const QString &text : fields) {
        out += text;
        const int bytes = AnsiLen(text);
        // Counted in bytes: at width 10, "abc" gets seven spaces, and a field of 10 bytes or more
        // gets two.
        out.resize(out.size() + (bytes >= width ? 2 : width - bytes), u' ');
    }
    qsizetype end = out.size();
    while (cutEnd && end > lineStart && out[end - 1] == u' ') --end;
    out.truncate(end);
    out += QStringLiteral("\r\n");
}

}  // namespace vc
