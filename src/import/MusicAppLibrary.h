#pragma once

#include "art/AlbumArtStore.h"
#include "import/ImportPlan.h"
#include "playlists/PlaylistImport.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace folvia {

// The Music app's library as an import source, read from the property-list file the Music app
// writes ("Library.xml", the same format iTunes wrote as "iTunes Music Library.xml").
// Stateless; reading is slow for a large library, so call it off the GUI thread.
namespace MusicAppLibrary {

// The library file could not be found, read or understood.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One media item as the library file describes it.
struct Item {
    uint64_t persistentID = 0;
    bool isSong = true;  // not a film, music video, TV show, podcast, audiobook or voice memo
    bool isProtected = false;
    std::string title;
    std::string artist;
    std::string albumArtist;
    std::string album;
    std::string genre;
    int trackNumber = 0;
    int discNumber = 0;
    int year = 0;
    int64_t totalTime = 0;     // milliseconds
    bool isLocalFile = false;  // "Track Type" File (not in the cloud, not a stream)
    std::optional<std::filesystem::path> location;
    bool compilation = false;
    int playCount = 0;
    std::optional<Date> dateAdded;

    bool operator==(const Item&) const = default;
};

struct Playlist {
    enum class Kind { regular,
                      smart,
                      folder };
    uint64_t persistentID = 0;
    std::string name;
    bool distinguished = false;  // one of the Music app's own lists (Music, Films, Podcasts …)
    bool primary = false;        // the whole library
    bool visible = true;
    Kind kind = Kind::regular;
    std::vector<size_t> items;  // indices into Library::items, in the playlist's order

    bool operator==(const Playlist&) const = default;
};

struct Library {
    std::vector<Item> items;  // in the file's order
    std::vector<Playlist> playlists;
};

// What an import takes from the library.
struct Listing {
    std::vector<ImportCandidate> candidates;  // songs whose file is here in a format we play
    int protectedCount = 0;
    int notDownloaded = 0;                  // no file here: in the cloud, no location, or missing
    std::vector<PlaylistImport> playlists;  // regular playlists holding a song of `candidates`
    int smartPlaylists = 0;
    int playlistsWithNothingHere = 0;
    std::vector<ImportSkip> skipped;
};

// "~/Music/Music/Library.xml" (where the Music app's "Export Library…" is pointed), else the
// older "~/Music/iTunes/iTunes Music Library.xml" when only that exists.
std::filesystem::path defaultLocation();

// Reads a library file. Throws Error when it can't be opened or isn't a Music library.
Library read(const std::filesystem::path& file);

// The listing of a library read earlier. Checks every song's file on this machine. With an
// Artwork folder, an album without a saved picture gets the one embedded in its first song's
// file (the library file itself carries no pictures); each album is tried once per listing.
Listing list(const Library& library, const AlbumArtStore* art = nullptr);

// read() and list() of the file.
Listing list(const std::filesystem::path& file = defaultLocation(), const AlbumArtStore* art = nullptr);

// A persistent ID as the library stores it in sources and playlists: decimal.
std::string externalID(uint64_t persistentID);

}

}
