#pragma once

#include "store/Date.h"
#include "store/Records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace folvia {

// Where a playlist came from; stored as its word in playlists.origin.
enum class PlaylistOrigin : int { computer,
                                  musicApp,
                                  phone,
                                  file };

const std::vector<PlaylistOrigin>& allPlaylistOrigins();
std::string playlistOriginWord(PlaylistOrigin origin);
// Any word that is not one of the four reads as `mac`, so an unknown row still lists.
PlaylistOrigin playlistOriginFromWord(const std::string& word);

// One line of the playlist list.
struct PlaylistSummary {
    int64_t id = 0;
    std::string uuid;
    std::string name;
    int trackCount = 0;
    int missingCount = 0;
    double duration = 0;
    Date modified{};
    PlaylistOrigin origin = PlaylistOrigin::computer;
    // The cover: the first song of the playlist that is in the library.
    std::optional<std::string> artPath;
    std::string artArtist;
    std::string artAlbum;

    bool operator==(const PlaylistSummary&) const = default;
};

// One playlist item joined with its song. `title`, `artist`, `duration` and `path` are
// always what the item remembers; the two digests are the song's own when it is matched,
// so an export carries the song's present identity rather than a stale one.
struct PlaylistEntry {
    int64_t id = 0;
    std::optional<Track> track;
    std::string title;
    std::string artist;
    double duration = 0;
    std::string path;
    std::optional<std::string> fileMD5;
    std::optional<std::string> audioID;

    // The song's title; else the remembered title; else the remembered path's file name.
    std::string displayTitle() const;

    bool operator==(const PlaylistEntry&) const = default;
};

}

template <>
struct std::hash<folvia::PlaylistSummary> {
    size_t operator()(const folvia::PlaylistSummary& s) const noexcept;
};
template <>
struct std::hash<folvia::PlaylistEntry> {
    size_t operator()(const folvia::PlaylistEntry& e) const noexcept;
};
