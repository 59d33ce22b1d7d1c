#pragma once

#include "playlists/PlaylistEntry.h"
#include "store/Records.h"

#include <QString>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// What the playlist views show, worked out apart from the widgets so that each rule is
// tested on its own.
namespace folvia::PlaylistTexts {

// The order of the Playlists page's list. The raw values double as the labels shown.
enum class PlaylistSort { changed,
                          name,
                          songs };
const std::vector<PlaylistSort>& allSorts();
QString rawValue(PlaylistSort sort);
// A stored text that names no order reads as "Recently Changed".
PlaylistSort sortFromRaw(const QString& raw);

// The playlists whose name holds the filter (case and diacritics ignored), all of them for
// an empty filter, in the chosen order; every order keeps the model's order among equals.
std::vector<PlaylistSummary> shown(const std::vector<PlaylistSummary>& playlists, const QString& filter,
                                   PlaylistSort sort);

// "12 songs · from the Music app", "1 song · from iPhone", "3 songs".
QString subtitle(const PlaylistSummary& playlist);
// The save panel's proposed name: the playlist's name with "/" made "-", then ".m3u8".
QString exportFileName(const std::string& name);

// An entry's artist: a matched song's own, or its Filed Under artist when that is empty; the
// remembered one otherwise.
std::string artist(const PlaylistEntry& entry);
// A matched song's present length, else the remembered one.
double length(const PlaylistEntry& entry);
// "12 songs · 48 min · 2 not in the library · from the Music app".
QString summary(const std::vector<PlaylistEntry>& entries, PlaylistOrigin origin);
// Whether the search text is in the entry's title, its artist or its song's album.
bool matches(const PlaylistEntry& entry, const QString& search);
// The entries the search keeps, in order; all of them for an empty search.
std::vector<PlaylistEntry> filtered(const std::vector<PlaylistEntry>& entries, const QString& search);

// The list after moving the items at `offsets` to the insertion index `destination` (counted in
// the list before the move): they keep their order and land before the item that stood there.
template <typename T>
std::vector<T> moved(const std::vector<T>& list, const std::set<int>& offsets, int destination)
{
    std::vector<T> taken, kept;
    int before = 0;
    for (int i = 0; i < int(list.size()); ++i) {
        if (offsets.contains(i)) {
            taken.push_back(list[size_t(i)]);
            if (i < destination)
                ++before;
        } else {
            kept.push_back(list[size_t(i)]);
        }
    }
    kept.insert(kept.begin() + (destination - before), taken.begin(), taken.end());
    return kept;
}

// The Add Songs pane's results by album: a group per Filed Under artist and album, in the order
// their first songs come, each with its songs in result order.
std::vector<std::vector<Track>> albumGroups(const std::vector<Track>& songs);
// The songs of a group the playlist does not hold yet, in group order.
std::vector<int64_t> songsToAdd(const std::vector<Track>& group, const std::set<int64_t>& inPlaylist);

}
