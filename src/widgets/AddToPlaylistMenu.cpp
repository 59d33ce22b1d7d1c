/*
 * Fills a submenu with a fixed entry for a new playlist and then the existing ones in natural name
 * order.
 */
#include "widgets/AddToPlaylistMenu.h"

#include "store/Collation.h"

#include <algorithm>

namespace folvia {

AddToPlaylistMenu::AddToPlaylistMenu(std::vector<PlaylistSummary> playlists, std::function<void()> newPlaylist,
                                     std::function<void(int64_t playlist)> addTo, QWidget* parent)
    : QMenu(QStringLiteral("Add to Playlist"), parent)
{
    addAction(QStringLiteral("New Playlist"), this, std::move(newPlaylist));
    if (playlists.empty())
        return;
    addSeparator();
    // Numbers inside names count by value: "Mix 9" comes before "Mix 10".
    const QCollator collator = standardCollator();
    // Sorts the menu's own copy; names that compare as equal keep their incoming order.
    std::stable_sort(playlists.begin(), playlists.end(), [&](const PlaylistSummary& a, const PlaylistSummary& b) {
        return collator.compare(qstringFromUtf8(a.name), qstringFromUtf8(b.name)) < 0;
    });
    for (const PlaylistSummary& playlist : playlists) {
        // The name verbatim: "&" is no mnemonic here.
        QString title = qstringFromUtf8(playlist.name);
        // "R&B" becomes "R&&B", which the menu displays as "R&B".
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // Callback and id are captured by value, because `playlists` is gone by the time an entry
        // is chosen.
        addAction(title, this, [addTo, id = playlist.id] { addTo(id); });
    }
}

}
