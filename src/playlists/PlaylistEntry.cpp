/*
 * Turns playlist origins into their stored words and back, picks the text under which a playlist
 * item is shown, and hashes the two list records. The list of origins drives the reverse lookup,
 * so a new origin needs an entry there as well as a case in the word switch.
 */
#include "playlists/PlaylistEntry.h"

#include <string_view>

namespace folvia {

const std::vector<PlaylistOrigin>& allPlaylistOrigins()
{
    static const std::vector<PlaylistOrigin> origins = {PlaylistOrigin::computer, PlaylistOrigin::musicApp,
                                                        PlaylistOrigin::phone, PlaylistOrigin::file};
    return origins;
}

// The words are stored data: if one is changed here, rows that already hold the old word read back
// as computer.
std::string playlistOriginWord(PlaylistOrigin origin)
{
    switch (origin) {
    case PlaylistOrigin::computer:
        return "mac";
    case PlaylistOrigin::musicApp:
        return "musicApp";
    case PlaylistOrigin::phone:
        return "phone";
    case PlaylistOrigin::file:
        return "file";
    }
    // Reached when the value is none of the enumerators, which a cast can produce.
    return "mac";
}

PlaylistOrigin playlistOriginFromWord(const std::string& word)
{
    for (auto origin : allPlaylistOrigins())
        if (playlistOriginWord(origin) == word)
            return origin;
    return PlaylistOrigin::computer;
}

std::string PlaylistEntry::displayTitle() const
{
    // A matched song's title is returned even when it is empty; the fallbacks serve items without
    // a song.
    if (track)
        return track->title;
    if (!title.empty())
        return title;
    // The last component, as a file name: "/Music/x/Song.mp3" gives "Song.mp3", "a/b/" gives "b".
    std::string_view rest = path;
    // Stops at one character, so a path of nothing but slashes shows as "/"; an empty path gives
    // an empty title.
    while (rest.size() > 1 && rest.back() == '/')
        rest.remove_suffix(1);
    size_t slash = rest.find_last_of('/');
    return std::string(slash == std::string_view::npos || rest.size() == 1 ? rest : rest.substr(slash + 1));
}

}

// Mixes in the fields that the defaulted equality compares, so equal summaries hash alike. A field
// taken out of the equality has to leave here too.
size_t std::hash<folvia::PlaylistSummary>::operator()(const folvia::PlaylistSummary& s) const noexcept
{
    size_t seed = 0;
    folvia::hashCombine(seed, s.id);
    folvia::hashCombine(seed, s.uuid);
    folvia::hashCombine(seed, s.name);
    folvia::hashCombine(seed, s.trackCount);
    folvia::hashCombine(seed, s.missingCount);
    folvia::hashCombine(seed, s.duration);
    folvia::hashCombine(seed, s.modified.time_since_epoch().count());
    folvia::hashCombine(seed, static_cast<int>(s.origin));
    folvia::hashCombine(seed, s.artPath);
    folvia::hashCombine(seed, s.artArtist);
    folvia::hashCombine(seed, s.artAlbum);
    return seed;
}

size_t std::hash<folvia::PlaylistEntry>::operator()(const folvia::PlaylistEntry& e) const noexcept
{
    size_t seed = 0;
    folvia::hashCombine(seed, e.id);
    folvia::hashCombine(seed, e.track);
    folvia::hashCombine(seed, e.title);
    folvia::hashCombine(seed, e.artist);
    folvia::hashCombine(seed, e.duration);
    folvia::hashCombine(seed, e.path);
    folvia::hashCombine(seed, e.fileMD5);
    folvia::hashCombine(seed, e.audioID);
    return seed;
}
