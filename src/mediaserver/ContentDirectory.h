#pragma once

#include "art/AlbumArtStore.h"
#include "mediaserver/DLNAEntry.h"
#include "mediaserver/SearchCriteria.h"
#include "playlists/PlaylistEntry.h"
#include "store/MusicStore.h"
#include "store/Records.h"

#include <any>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folvia {

class LibraryStore;

// The library seen as a UPnP ContentDirectory tree: object IDs, the containers and songs they
// name, Browse and Search answered as DIDL-Lite pages. One object per start of serving; it only
// reads the library. Thread-safe: request threads call it at once. Everything it computes from
// the library is kept for one version (the system update ID the caller passes) and computed
// again by the first call carrying another version.
class ContentDirectory {
public:
    // ---- Object IDs ----------------------------------------------------------------------
    // Container IDs spell out which list they are and carry the names it depends on (names as
    // base64url without padding, "~" for the empty name), so an ID outlives restarts and
    // library changes. A song's ID is its container's, "*", its row id (".position" inside a
    // playlist).

    // The seven lists under the root, in the root's order.
    enum class Top { artists,
                     albums,
                     songs,
                     genres,
                     playlists,
                     recent,
                     years };
    static const std::array<Top, 7>& tops();
    static std::string_view rawValue(Top top);
    // Exactly one of the seven raw values, case-sensitive.
    static std::optional<Top> top(std::string_view rawValue);

    // What an ID names. Unused fields keep their defaults, so equal nodes compare equal.
    struct Node {
        enum class Kind { top,
                          artist,
                          artistSongs,
                          album,
                          genre,
                          playlist,
                          year,
                          root };
        Kind kind = Kind::root;
        Top list = Top::artists;  // top: which list
        std::optional<Top> via;   // album: the list it was reached through; absent through an artist
        std::string artist;       // artist, artistSongs, album: the Filed Under artist
        std::string title;        // album: its title
        std::string genre;        // genre: its name
        int64_t number = 0;       // playlist: its row id; year: the year

        static Node root() { return {}; }
        static Node topList(Top top);
        static Node artistNode(std::string artist);
        static Node artistSongs(std::string artist);
        static Node album(std::optional<Top> via, std::string artist, std::string title);
        static Node genreNode(std::string genre);
        static Node playlist(int64_t id);
        static Node year(int64_t year);

        bool operator==(const Node&) const = default;
    };

    // A container ID read back: the node and the place text (an album's genre, or its year as
    // written in the ID; absent for every other node).
    struct Parsed {
        Node node;
        std::optional<std::string> place;
        bool operator==(const Parsed&) const = default;
    };

    // The content directory's one failure: the ID names nothing (or is over maxIDLength).
    // The control action answers it with fault 701 (Browse) or 710 (Search).
    class Failure : public std::runtime_error {
    public:
        Failure() : std::runtime_error("No such object") {}
    };

    // Longer IDs are refused without being read: no ID the tree makes comes near it.
    static constexpr size_t maxIDLength = 1024;

    static std::string encode(std::string_view name);
    // Strict base64url (padding optional); invalid UTF-8 becomes U+FFFD. None when not base64url.
    static std::optional<std::string> decode(std::string_view part);
    static std::string id(const Node& node, const std::optional<std::string>& place = std::nullopt);
    // Container IDs only; none for any other text.
    static std::optional<Parsed> parse(std::string_view id);
    // The parent container's ID; "0" for a text that is no container ID, "-1" for the root.
    static std::string parent(std::string_view id);
    // The one ID of what `id` names: names re-encoded, a year's place in decimal. Players get
    // only these from the tree, so two spellings of one container share its cached lists.
    static std::optional<std::string> canonical(std::string_view id);

    // ---- Browse and Search ---------------------------------------------------------------

    struct Page {
        std::string result;  // the DIDL-Lite document
        int64_t numberReturned = 0;
        int64_t totalMatches = 0;
    };

    // The largest page: a RequestedCount of 0 or beyond it asks for this many.
    static constexpr int64_t pageLimit = 5000;
    // Sorted child lists kept per version; older ones make room for newer ones.
    static constexpr size_t maxSortedLists = 32;

    // `music` and `albumArt` are used only for the set of albums that have a cover.
    ContentDirectory(LibraryStore& store, std::optional<AlbumArtStore> albumArt, std::optional<MusicStore> music);
    ContentDirectory(const ContentDirectory&) = delete;
    ContentDirectory& operator=(const ContentDirectory&) = delete;

    LibraryStore& store() const { return store_; }

    // Each throws Failure, or the store's SQLiteError. `base` is "http://" + the request's host.
    Page browseMetadata(std::string_view id, std::string_view base, int64_t version);
    // A song's page as browseMetadata gives it, when the song list and everything its entry needs
    // for `version` are made already, read without the store and without waiting for a list
    // another request is making; none otherwise (also for containers and IDs it would refuse).
    std::optional<Page> madeSongMetadata(std::string_view id, std::string_view base, int64_t version);
    Page browseChildren(std::string_view id, int64_t start, int64_t count, const SortCriteria& sort,
                        std::string_view base, int64_t version);
    Page search(std::string_view id, const SearchCriteria& criteria, int64_t start, int64_t count,
                const SortCriteria& sort, std::string_view base, int64_t version);

    // The keys (artist, U+001F, title) of the albums that have a cover.
    std::shared_ptr<const std::set<std::string>> withArt(int64_t version);
    // How many sorted child lists are kept.
    size_t sortedListCount();
    // Lets every kept list go, for a server no player has used for a while: the next request
    // makes the lists it needs again. Lists being made go on being shared by their waiters.
    void release();
    // How many requests wait for a list another request is making (for tests).
    size_t waitingForLists() const;

    // The container record and the children of a node (the content tree), for tests and tools.
    DLNAContainer container(const Node& node, const std::optional<std::string>& place, int64_t version);
    std::vector<DLNAEntry> children(const Node& node, std::string_view id, int64_t version);

    // ---- Library lists (one computation per version) -------------------------------------

    struct Genre {
        std::string name;
        int64_t albums = 0;
        bool operator==(const Genre&) const = default;
    };
    struct Year {
        int64_t year = 0;
        std::vector<AlbumSummary> albums;
        bool operator==(const Year&) const = default;
    };
    using AlbumMap = std::map<std::string, std::vector<AlbumSummary>, std::less<>>;

    std::shared_ptr<const std::vector<ArtistSummary>> artists(int64_t version);
    std::shared_ptr<const AlbumMap> albumsByArtist(int64_t version);
    std::shared_ptr<const std::vector<AlbumSummary>> allAlbums(int64_t version);
    std::shared_ptr<const std::vector<Genre>> genres(int64_t version);
    std::shared_ptr<const std::vector<PlaylistSummary>> playlists(int64_t version);
    std::shared_ptr<const std::vector<AlbumSummary>> recentAlbums(int64_t version);
    std::shared_ptr<const std::vector<Year>> years(int64_t version);
    std::shared_ptr<const std::vector<Track>> allTracks(int64_t version);
    // An artist's albums; empty for a name that is no Filed Under artist.
    std::vector<AlbumSummary> albums(std::string_view artist, int64_t version);

    // The artist key: lower case, a leading "the " dropped.
    static QString artistKey(const std::string& artist);
    static bool artistOrder(const AlbumSummary& a, const AlbumSummary& b);
    // The songs in the order of the albums' titles; songs of other albums after, in their order.
    static std::vector<Track> byAlbum(std::vector<Track> tracks, const std::vector<AlbumSummary>& albums);

private:
    class Entries;

    // The value under `key` for `version`, computed (outside the lock) when missing and stored
    // while the cache still holds `version`; a request that misses a value another request of the
    // same version is computing waits for that one instead.
    template <typename T>
    std::shared_ptr<const T> cached(const std::string& key, int64_t version, const std::function<T()>& compute);

    Entries childEntries(const Parsed& parsed, std::string_view id, int64_t version);
    // The value under `key` for `version` when it is made; none otherwise.
    template <typename T>
    std::shared_ptr<const T> made(std::string_view key, int64_t version);
    // The song with this row id from the version's song list when that list is already made
    // (none when it is not, or holds no such song). The index by row id is made when missing,
    // unless `madeIndexOnly`.
    std::optional<Track> madeSong(int64_t rowID, int64_t version, bool madeIndexOnly = false);
    // A song's ID split into its container ID and row id; none for an ID without "*". Throws
    // Failure for a song ID that can't be read.
    struct SongID {
        std::string_view parentID;
        int64_t rowID = 0;
    };
    static std::optional<SongID> songID(std::string_view id);
    static Page songPage(Track song, std::string_view id, std::string_view parentID, std::string_view base,
                         const std::set<std::string>& withArt);
    Entries searchSpace(const Parsed& parsed, std::string_view id, int64_t version);
    Page page(const Entries& entries, const std::vector<size_t>* order, int64_t start, int64_t count,
              std::string_view base, int64_t version);
    DLNAContainer albumContainer(const AlbumSummary& album, std::optional<Top> via,
                                 const std::optional<std::string>& place, std::string_view parentID) const;

    LibraryStore& store_;
    std::optional<AlbumArtStore> albumArt_;
    std::optional<MusicStore> music_;

    std::mutex lock_;
    int64_t cacheVersion_ = -1;
    std::map<std::string, std::any, std::less<>> cache_;
    std::deque<std::string> sortedKeys_;  // the sorted lists' keys, oldest first
    // The lists of `cacheVersion_` being made, which other requests for them wait on.
    std::map<std::string, std::shared_future<std::any>, std::less<>> computing_;
    std::atomic<size_t> waiting_ = 0;
};

}
