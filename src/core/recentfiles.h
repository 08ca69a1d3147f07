#pragma once
// The order of the recent key files (RecentFiles, RecentFileCount): the newest
// is the last entry in use, at most four are kept. The menu is the window's.

#include <QString>

namespace vc {

// Index of the entry that names the same file as path (SameKeyFilePath: exact
// canonical paths); -1 when there is none.
int FindRecentFile(const QString &path);
// Makes the path the newest entry: a file already listed moves up and takes the
// path just used, unless it is the newest already; a new one is added, pushing
// the oldest out when all four are in use.
void AddRecentFile(const QString &path);

}  // namespace vc
