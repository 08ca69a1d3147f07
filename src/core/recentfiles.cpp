/*
 * Keeps the shared RecentFiles array ordered oldest to newest, with RecentFileCount counting the
 * slots in use. Lookups go through SameKeyFilePath, so a re-added file is found and moved rather
 * than listed twice.
 */
#include "core/recentfiles.h"

#include "core/paths.h"
#include "core/settings.h"

#include <algorithm>

namespace vc {

int FindRecentFile(const QString &path) {
    for (int i = 0; i < RecentFileCount; ++i)
        if (SameKeyFilePath(RecentFiles[static_cast<std::size_t>(i)], path)) return i;
    return -1;
}

void AddRecentFile(const QString &path) {
    const int i = FindRecentFile(path);
    if (i == -1) {
        if (RecentFileCount > 3) {
            // When all four slots are full, rotating left by one drops slot 0, the oldest entry,
            // and frees slot 3 for the new path.
            std::rotate(RecentFiles.begin(), RecentFiles.begin() + 1, RecentFiles.end());
            RecentFiles[3] = path;
        } else {
            RecentFiles[static_cast<std::size_t>(RecentFileCount++)] = path;
        }
    } else if (i != RecentFileCount - 1) {
        // Shifts the later entries down one and stores the path as it was just passed in.
        for (int k = i; k < RecentFileCount - 1; ++k)
            RecentFiles[static_cast<std::size_t>(k)] = RecentFiles[static_cast<std::size_t>(k + 1)];
        RecentFiles[static_cast<std::size_t>(RecentFileCount - 1)] = path;
    }
}

}  // namespace vc
