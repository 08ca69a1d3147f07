#pragma once
// Text helpers that count in code page 936 bytes, and the shortening of paths and
// file names for captions, labels and menus.

#include <QString>
#include <QStringList>

namespace vc {

int AnsiLen(const QString &text);
QString CutAtNull(const QString &text);

// Byte-based routines: positions are 1-based bytes of the code page 936 form;
// results are cut at their first NUL.
int AnsiInStr(const QString &text, const QString &find, int start = 1);
int AnsiInStrRev(const QString &text, const QString &find);
QString AnsiLeft(const QString &text, int n);
QString AnsiRight(const QString &text, int n);
QString AnsiMid(const QString &text, int start, int n = -1);

// The last component of a path ("\" or "/" separated).
QString GetFileNamePart(const QString &path);
// A path shortened to at most width bytes: the root, "...", and as many trailing
// folders and the name as fit. Drive paths (C:\...) and POSIX paths (/...) alike.
QString CompactPath(const QString &path, int width);
// A file name shortened to width bytes: its start, "...", its last two bytes and
// its extension when that fits.
QString CompactFileName(const QString &name, int width);

// Appends one line of a text table (the list as copied): each field padded
// with spaces to width bytes of code page 936, or followed by two spaces when
// it is that long or longer; then CR LF. A record's line has the spaces at
// its end cut (cutEnd); the header line keeps them.
void AppendTableLine(QString &out, const QStringList &fields, int width, bool cutEnd);

}  // namespace vc
