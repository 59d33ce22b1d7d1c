/*
 * Answers DLNA Browse and Search requests over the music library as a tree of containers and
 * songs. A request's ID text is parsed into a node, the node's children are gathered as Entries,
 * and page() writes the asked slice as one DIDL-Lite document. Lists that cost a query or a sort
 * go through cached(), which keeps them for one library version and drops them when a request
 * brings a different one. They build on each other: the year, recent and album lists all come from
 * albumsByArtist(). An ID that leads to nothing raises Failure, while the methods that read made
 * lists return nothing instead. One lock guards the cache and is not held while a list is
 * computed.
 */
#include "mediaserver/ContentDirectory.h"

#include "audiofiles/EmbeddedArt.h"
#include "mediaserver/DIDLWriter.h"
#include "mediaserver/MediaServerQueries.h"
#include "playlists/PlaylistQueries.h"
#include "store/Collation.h"
#include "store/LibraryStore.h"

#include <QCollator>
#include <QCollatorSortKey>

#include <algorithm>
#include <future>
#include <numeric>
#include <unordered_map>

namespace folvia {

namespace {

// Parts of a composed cache key are joined with this control character, which keeps such keys
// apart from the plain ones like "albums" or "tracks".
constexpr char unit = '\x1F';
// Shown in titles and artist fields only. Node IDs and AlbumRef keep the empty name, so lookups by
// ID still match what the store holds.
const std::string unknownArtist = "Unknown Artist";
const std::string unknownAlbum = "Unknown Album";

// The result refers either to the argument or to the constant above, so a caller that keeps the
// reference must keep `name` alive too.
const std::string& orUnknownArtist(const std::string& name)
{
    return name.empty() ? unknownArtist : name;
}

// Stable order of `items` by the localized standard comparison of `key(item)`, each key made once.
template <typename T, typename Key>
void sortByText(std::vector<T>& items, Key&& key)
{
    // Callers layer several sorts by calling this repeatedly with the least important key first.
    // That works because equal keys keep the order they came in.
    const QCollator collator = standardCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(items.size());
    // All the keys are made before any item is moved from, so `key` sees whole items.
    for (const T& item : items)
        keys.push_back(collator.sortKey(key(item)));
    // Positions are sorted instead of the items, which keeps keys and items matched by index. For
    // the texts c, a, b the order becomes 1, 2, 0, and the items are then moved out in that order.
    std::vector<size_t> order(items.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    // Each index occurs once in `order`, so no item is moved from twice.
    for (size_t i : order)
        sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

}

// A list of entries whose songs are made into items only when read: a page of 50 from a list of
// 20,000 songs builds 50 items.
class ContentDirectory::Entries {
public:
    using Ids = std::function<std::pair<std::string, std::string>(const Track&)>;

    // Both lists are null here and the size is 0.
    Entries() = default;
    // For lists whose entries are all finished, such as a genre's albums or a playlist's songs. No
    // song list and no ID maker are needed then.
    explicit Entries(std::vector<DLNAEntry> made)
        : made_(std::make_shared<const std::vector<DLNAEntry>>(std::move(made)))
    {
    }
    // Either list may be null and then counts as empty. `ids` is called for songs alone, so it may
    // be null when `songs` is.
    Entries(std::shared_ptr<const std::vector<DLNAEntry>> made, std::shared_ptr<const std::vector<Track>> songs, Ids ids)
        : made_(std::move(made)), songs_(std::move(songs)), ids_(std::move(ids))
    {
    }

    // Finished entries take the first positions and songs follow. With 4 made entries and 10 songs
    // the size is 14, and position 5 is the song at index 1.
    size_t size() const { return (made_ ? made_->size() : 0) + (songs_ ? songs_->size() : 0); }
    // `i` must be below size(). Past the made entries the song list is read without a null check
    // or a range check.
    DLNAEntry at(size_t i) const
    {
        const size_t made = made_ ? made_->size() : 0;
        if (i < made)
            return (*made_)[i];
        const Track& song = (*songs_)[i - made];
        // The ID maker gives the item's own ID first and its parent's second.
        auto [id, parent] = ids_(song);
        return DLNAEntry(song, std::move(id), std::move(parent));
    }
    // The entry's DIDL-Lite element appended to `out`, written from the song itself without an
    // entry made first.
    void didl(std::string& out, size_t i, std::string_view base, const std::set<std::string>& withArt) const
    {
        // The split between made entries and songs has to stay the same as in at(). Search and
        // sort choose positions through at(), and page() writes those same positions through here.
        const size_t made = made_ ? made_->size() : 0;
        if (i < made) {
            out += (*made_)[i].didl(base, withArt);
            return;
        }
        const Track& song = (*songs_)[i - made];
        const auto [id, parent] = ids_(song);
        // Art is looked up by album, with the key built from the group artist and not from the
        // song's artist. withArt() builds its keys with the same albumKey().
        DIDLWriter::appendItem(out, song, id, parent, base, withArt.count(albumKey(song.groupArtist, song.album)) > 0);
    }
    // Builds an entry for each song too, so it gives up the saving of at() and didl(). The callers
    // here use it on lists they need whole.
    std::vector<DLNAEntry> all() const
    {
        std::vector<DLNAEntry> out;
        out.reserve(size());
        for (size_t i = 0; i < size(); ++i)
            out.push_back(at(i));
        return out;
    }

private:
    // Shared and const, so a copy of Entries costs no list copy, and a list dropped from the cache
    // lives on while a request still reads it.
    std::shared_ptr<const std::vector<DLNAEntry>> made_;
    std::shared_ptr<const std::vector<Track>> songs_;
    // May outlive the call that made it when the entries are kept in a sorted list, so the lambdas
    // given here capture their strings by value.
    Ids ids_;
};

namespace {

// A sorted child list: the children and their order.
struct SortedList {
    std::shared_ptr<const void> entries;  // keeps the lists the order points into
    std::vector<size_t> order;
};

}

// Both art sources are optional. Without the music store, files cannot be opened to look for
// embedded art, and withArt() then presumes it.
ContentDirectory::ContentDirectory(LibraryStore& store, std::optional<AlbumArtStore> albumArt,
                                   std::optional<MusicStore> music)
    : store_(store), albumArt_(std::move(albumArt)), music_(std::move(music))
{
}

// Returns the list under `key` for `version`, made at most once while requests overlap. The first
// caller registers a future and computes, and later callers wait on it. `compute` may call
// cached() for other keys, as allAlbums() does for albumsByArtist(), but must not ask for its own
// key: it would wait for itself forever.
template <typename T>
std::shared_ptr<const T> ContentDirectory::cached(const std::string& key, int64_t version,
                                                  const std::function<T()>& compute)
{
    // The result travels to waiting requests as std::any, because one map holds futures for lists
    // of different types. An empty any stands for failure.
    std::promise<std::any> made;
    std::shared_future<std::any> pending;
    {
        // Lookup and registration happen under one hold of the lock. If it were released between
        // them, two requests could both find nothing and both compute.
        std::lock_guard guard(lock_);
        // Any difference counts, not just a higher number, so the cache holds lists of a single
        // version at a time.
        if (version != cacheVersion_) {
            cacheVersion_ = version;
            cache_.clear();
            sortedKeys_.clear();
            computing_.clear();  // their requests still get them; they are not stored
        }
        // The pointer form of any_cast gives null for a value of another type instead of throwing,
        // and the lookup then goes on as if the key were absent.
        if (auto it = cache_.find(key); it != cache_.end())
            if (const auto* value = std::any_cast<std::shared_ptr<const T>>(&it->second))
                return *value;
        if (auto it = computing_.find(key); it != computing_.end())
            pending = it->second;
        else
            computing_.emplace(key, made.get_future().share());
    }
    if (pending.valid()) {
        // Another request is making this list: wait for it rather than make it again, so a burst
        // of requests after a library change costs one query and one list, not one per request.
        ++waiting_;
        // Waits with the lock released, since the request that computes needs the lock to store
        // its result.
        const std::any result = pending.get();
        --waiting_;
        if (const auto* value = std::any_cast<std::shared_ptr<const T>>(&result))
            return *value;
        return std::make_shared<const T>(compute());  // it failed: this request tries on its own
    }
    // Declared with exactly the type the lookups cast to. An any holding shared_ptr<T> without the
    // const would not match their any_cast.
    std::shared_ptr<const T> value;
    try {
        value = std::make_shared<const T>(compute());
    } catch (...) {
        {
            // The entry is removed before the waiters are woken, so a request arriving later
            // starts afresh instead of picking up the failed future.
            std::lock_guard guard(lock_);
            // After a version change the entry under this key may belong to another request, so it
            // is left alone.
            if (cacheVersion_ == version)
                computing_.erase(key);
        }
        // Wakes the waiters with an empty value, and each then computes for itself. The exception
        // itself goes to this caller alone.
        made.set_value(std::any());
        throw;
    }
    {
        std::lock_guard guard(lock_);
        // A list finished after the version moved on still goes to this caller and its waiters,
        // but is not stored among the newer lists.
        if (cacheVersion_ == version) {
            // Storing the value and dropping the future happen under one lock, so a request sees
            // one or the other and does not compute again in between.
            cache_.insert_or_assign(key, value);
            computing_.erase(key);
        }
    }
    made.set_value(std::any(value));
    return value;
}

// Counts the requests blocked at this moment on a list that another request is computing.
size_t ContentDirectory::waitingForLists() const
{
    return waiting_;
}

// ---- Library lists ---------------------------------------------------------------------

QString ContentDirectory::artistKey(const std::string& artist)
{
    // Lowercasing comes first so that one prefix test covers each spelling. "The Owls" becomes
    // "owls", while "Theory" stays "theory" because the prefix includes the space.
    QString key = qstringFromUtf8(artist).toLower();
    if (key.startsWith(u"the "))
        key.remove(0, 4);
    return key;
}

// Orders by artist key, then year, then title. Names that differ only in case or a leading "the"
// count as one artist, so their albums are mixed by year. An album without a year counts as year 0
// and comes before dated ones.
bool ContentDirectory::artistOrder(const AlbumSummary& a, const AlbumSummary& b)
{
    const QString ka = artistKey(a.artist), kb = artistKey(b.artist);
    // Made once per thread and then reused, because a sort calls this for each comparison.
    static thread_local const QCollator collator = standardCollator();
    if (ka == kb) {
        if (a.year.value_or(0) != b.year.value_or(0))
            return a.year.value_or(0) < b.year.value_or(0);
        return collator.compare(qstringFromUtf8(a.title), qstringFromUtf8(b.title)) < 0;
    }
    return collator.compare(ka, kb) < 0;
}

// Groups songs by album in the order of `albums`. With albums B, A and songs A1, B1, X1, B2 the
// result is B1, B2, A1, X1. The sort is stable, so songs within an album keep the order they came
// in.
std::vector<Track> ContentDirectory::byAlbum(std::vector<Track> tracks, const std::vector<AlbumSummary>& albums)
{
    if (albums.empty())
        return tracks;
    std::unordered_map<std::string, size_t> number;
    for (size_t i = 0; i < albums.size(); ++i)
        number.emplace(albums[i].title, i);
    // Albums are matched by title alone, so the songs should belong to one artist. emplace keeps
    // the first position for a repeated title, and a song whose album is not listed ranks after
    // all that are.
    const auto rank = [&](const Track& t) {
        const auto it = number.find(t.album);
        return it == number.end() ? albums.size() : it->second;
    };
    std::stable_sort(tracks.begin(), tracks.end(), [&](const Track& a, const Track& b) { return rank(a) < rank(b); });
    return tracks;
}

std::shared_ptr<const std::vector<ArtistSummary>> ContentDirectory::artists(int64_t version)
{
    return cached<std::vector<ArtistSummary>>("artists", version, [&] { return store_.artists(""); });
}

// Feeds the other album lists. Splitting by artist comes after the sort, so each artist's list is
// already in order.
std::shared_ptr<const ContentDirectory::AlbumMap> ContentDirectory::albumsByArtist(int64_t version)
{
    return cached<AlbumMap>("albumsByArtist", version, [&] {
        std::vector<AlbumSummary> all = store_.albums(AlbumFilter::all(), "");
        // Titled albums first, then by year, then by title.
        sortByText(all, [](const AlbumSummary& a) { return qstringFromUtf8(a.title); });
        // A missing year counts as 0, so undated albums lead among the titled ones. Albums of the
        // same year keep the title order from the sort before.
        std::stable_sort(all.begin(), all.end(), [](const AlbumSummary& a, const AlbumSummary& b) {
            if (a.title.empty() != b.title.empty())
                return !a.title.empty();
            return a.year.value_or(0) < b.year.value_or(0);
        });
        AlbumMap map;
        for (AlbumSummary& album : all)
            map[album.artist].push_back(std::move(album));
        return map;
    });
}

// Returns a copy, empty when the artist has no albums. An empty artist name is an ordinary key
// here, that of the unknown artist. Most callers take an empty result as an unknown ID and raise
// Failure.
std::vector<AlbumSummary> ContentDirectory::albums(std::string_view artist, int64_t version)
{
    const auto map = albumsByArtist(version);
    const auto it = map->find(artist);
    return it == map->end() ? std::vector<AlbumSummary>{} : it->second;
}

std::shared_ptr<const std::vector<AlbumSummary>> ContentDirectory::allAlbums(int64_t version)
{
    // The sorts below decide the final order, so it does not matter that the map hands the albums
    // over grouped by artist.
    return cached<std::vector<AlbumSummary>>("albums", version, [&] {
        const auto map = albumsByArtist(version);
        std::vector<AlbumSummary> all;
        for (const auto& [artist, list] : *map)
            all.insert(all.end(), list.begin(), list.end());
        // Untitled albums first, then by title, then by the artist key.
        sortByText(all, [](const AlbumSummary& a) { return artistKey(a.artist); });
        sortByText(all, [](const AlbumSummary& a) { return qstringFromUtf8(a.title); });
        // The partition is stable, so the untitled albums moved to the front are still in artist
        // order among themselves.
        std::stable_partition(all.begin(), all.end(), [](const AlbumSummary& a) { return a.title.empty(); });
        return all;
    });
}

std::shared_ptr<const std::vector<ContentDirectory::Genre>> ContentDirectory::genres(int64_t version)
{
    return cached<std::vector<Genre>>("genres", version, [&] {
        std::vector<Genre> list;
        for (auto& [name, count] : dlnaGenres(store_))
            list.push_back({std::move(name), count});
        sortByText(list, [](const Genre& g) { return qstringFromUtf8(g.name); });
        return list;
    });
}

std::shared_ptr<const std::vector<PlaylistSummary>> ContentDirectory::playlists(int64_t version)
{
    return cached<std::vector<PlaylistSummary>>("playlists", version, [&] {
        std::vector<PlaylistSummary> list = folvia::playlists(store_);
        // Drops playlists with nothing to play: one with 3 of 3 songs missing, and also an empty
        // one, since 0 >= 0.
        std::erase_if(list, [](const PlaylistSummary& p) { return p.missingCount >= p.trackCount; });
        sortByText(list, [](const PlaylistSummary& p) { return qstringFromUtf8(p.name); });
        return list;
    });
}

std::shared_ptr<const std::vector<AlbumSummary>> ContentDirectory::recentAlbums(int64_t version)
{
    return cached<std::vector<AlbumSummary>>("recent", version, [&] {
        // Works on a copy, because the cached list is const and other requests may be reading it.
        std::vector<AlbumSummary> list = *allAlbums(version);
        std::erase_if(list, [](const AlbumSummary& a) { return a.title.empty(); });
        // Newest first. Albums added at the same time stay in title order, as they come from
        // allAlbums().
        std::stable_sort(list.begin(), list.end(),
                         [](const AlbumSummary& a, const AlbumSummary& b) { return a.dateAdded > b.dateAdded; });
        if (list.size() > 200)
            list.resize(200);
        return list;
    });
}

std::shared_ptr<const std::vector<ContentDirectory::Year>> ContentDirectory::years(int64_t version)
{
    return cached<std::vector<Year>>("years", version, [&] {
        // The descending key order puts the newest year first. An album with no year, or with a
        // year of 0 or less, appears in no year list.
        std::map<int64_t, std::vector<AlbumSummary>, std::greater<>> byYear;
        // Held for the loop: another version may empty the cache meanwhile, and a temporary in
        // a range-for would be gone before the loop began.
        const auto held = allAlbums(version);
        for (const AlbumSummary& a : *held)
            if (a.year && *a.year > 0)
                byYear[*a.year].push_back(a);
        std::vector<Year> list;
        for (auto& [year, albums] : byYear) {
            // All albums here share one year, so artistOrder comes down to artist and then title.
            std::stable_sort(albums.begin(), albums.end(), artistOrder);
            list.push_back({year, std::move(albums)});
        }
        return list;
    });
}

std::shared_ptr<const std::vector<Track>> ContentDirectory::allTracks(int64_t version)
{
    return cached<std::vector<Track>>("tracks", version, [&] { return dlnaSongs(store_); });
}

// ---- The content tree ------------------------------------------------------------------

DLNAContainer ContentDirectory::albumContainer(const AlbumSummary& a, std::optional<Top> via,
                                               const std::optional<std::string>& place, std::string_view parentID) const
{
    // The ID carries the list the album was reached through and its place, such as a genre or a
    // year. The same album therefore has a different ID in each list, and its parent stays the
    // list the player came from.
    DLNAContainer c;
    c.id = id(Node::album(via, a.artist, a.title), place);
    c.parentID = std::string(parentID);
    c.title = a.title.empty() ? unknownAlbum : a.title;
    c.childCount = a.trackCount;
    c.upnpClass = "object.container.album.musicAlbum";
    c.artist = orUnknownArtist(a.artist);
    if (a.year)
        c.year = *a.year;
    // Keeps the names as stored, even when empty, unlike the title and artist above, which may
    // hold the "Unknown" texts.
    c.album = DLNAContainer::AlbumRef{a.artist, a.title};
    return c;
}

// Describes one node for BrowseMetadata, and for the root's children. Titles and counts are worked
// out here separately from childEntries(), so a change to one usually needs the same change in the
// other. A node that names something not in the lists raises Failure.
DLNAContainer ContentDirectory::container(const Node& node, const std::optional<std::string>& place, int64_t version)
{
    DLNAContainer c;
    c.id = id(node, place);
    c.parentID = parent(c.id);
    c.upnpClass = "object.container";
    switch (node.kind) {
    case Node::Kind::root:
        c.title = "Folvia";
        // The seven top lists, one for each case of the inner switch below. A new list means
        // raising this number.
        c.childCount = 7;
        return c;
    case Node::Kind::top:
        switch (node.list) {
        case Top::artists:
            c.title = "Artists";
            c.childCount = int64_t(artists(version)->size());
            break;
        case Top::albums:
            c.title = "Albums";
            c.childCount = int64_t(allAlbums(version)->size());
            break;
        case Top::songs:
            c.title = "Songs";
            c.childCount = int64_t(allTracks(version)->size());
            break;
        case Top::genres:
            c.title = "Genres";
            c.childCount = int64_t(genres(version)->size());
            break;
        case Top::playlists:
            c.title = "Playlists";
            c.childCount = int64_t(playlists(version)->size());
            break;
        case Top::recent:
            c.title = "Recently Added";
            c.childCount = int64_t(recentAlbums(version)->size());
            break;
        case Top::years:
            c.title = "Years";
            c.childCount = int64_t(years(version)->size());
            break;
        }
        return c;
    case Node::Kind::artist:
    case Node::Kind::artistSongs: {
        // An artist exists here only through albums, so an empty list means the ID names nobody.
        const std::vector<AlbumSummary> list = albums(node.artist, version);
        if (list.empty())
            throw Failure();
        if (node.kind == Node::Kind::artist) {
            c.title = orUnknownArtist(node.artist);
            // One more than the albums, for the "All Songs" container that childEntries() puts
            // first. An artist with 3 albums has 4 children.
            c.childCount = int64_t(list.size()) + 1;
            c.upnpClass = "object.container.person.musicArtist";
        } else {
            c.title = "All Songs";
            // childCount starts from its default and adds up the albums' songs.
            for (const AlbumSummary& a : list)
                c.childCount += a.trackCount;
            c.artist = orUnknownArtist(node.artist);
        }
        return c;
    }
    case Node::Kind::album: {
        const std::vector<AlbumSummary> list = albums(node.artist, version);
        const auto found = std::find_if(list.begin(), list.end(), [&](const AlbumSummary& a) { return a.title == node.title; });
        if (found == list.end())
            throw Failure();
        c.title = node.title.empty() ? unknownAlbum : node.title;
        c.childCount = found->trackCount;
        c.upnpClass = "object.container.album.musicAlbum";
        c.artist = orUnknownArtist(node.artist);
        if (found->year)
            c.year = *found->year;
        c.album = DLNAContainer::AlbumRef{node.artist, node.title};
        return c;
    }
    case Node::Kind::genre: {
        const auto list = genres(version);
        const auto found = std::find_if(list->begin(), list->end(), [&](const Genre& g) { return g.name == node.genre; });
        if (found == list->end())
            throw Failure();
        c.title = node.genre;
        c.childCount = found->albums;
        c.upnpClass = "object.container.genre.musicGenre";
        return c;
    }
    case Node::Kind::playlist: {
        const auto list = playlists(version);
        const auto found = std::find_if(list->begin(), list->end(), [&](const PlaylistSummary& p) { return p.id == node.number; });
        if (found == list->end())
            throw Failure();
        c.title = found->name;
        // Missing songs are left out, as they are when the playlist is opened: 12 songs with 2
        // missing give 10.
        c.childCount = found->trackCount - found->missingCount;
        c.upnpClass = "object.container.playlistContainer";
        return c;
    }
    case Node::Kind::year: {
        const auto list = years(version);
        const auto found = std::find_if(list->begin(), list->end(), [&](const Year& y) { return y.year == node.number; });
        if (found == list->end())
            throw Failure();
        c.title = std::to_string(node.number);
        c.childCount = int64_t(found->albums.size());
        return c;
    }
    }
    throw Failure();
}

// Gathers the children of a node in their natural order. Containers come finished from cached
// lists where possible, while songs stay as tracks and become items when read. `idText` must be
// the node's own ID, because it becomes the children's parent ID and part of the cache key.
ContentDirectory::Entries ContentDirectory::childEntries(const Parsed& parsed, std::string_view idText, int64_t version)
{
    const Node& node = parsed.node;
    const std::string parentID(idText);
    const auto songItems = [&](std::shared_ptr<const std::vector<Track>> songs) {
        // Takes its own copy of the parent ID: the entries may be cached after this call has
        // returned and `idText` is gone.
        return Entries(nullptr, std::move(songs), [parentID](const Track& t) {
            return std::pair{parentID + "*" + std::to_string(t.id), parentID};
        });
    };
    // The children made only from cached lists are kept with them for the version.
    const auto fromLists = [&](const std::function<std::vector<DLNAEntry>()>& make) {
        // The key is built from the ID text, so one container written in two ways would be stored
        // twice. browseChildren() and search() make the ID canonical first.
        return Entries(cached<std::vector<DLNAEntry>>(std::string("children") + unit + parentID, version, make),
                       nullptr, nullptr);
    };

    switch (node.kind) {
    case Node::Kind::root:
        return fromLists([&] {
            std::vector<DLNAEntry> list;
            for (const Top t : tops())
                list.emplace_back(container(Node::topList(t), std::nullopt, version));
            return list;
        });
    case Node::Kind::top:
        switch (node.list) {
        case Top::songs:
            return songItems(allTracks(version));
        case Top::artists:
            return fromLists([&] {
                const auto map = albumsByArtist(version);
                std::vector<DLNAEntry> list;
                // The shared pointer is held in a variable for the loop, so the list stays alive
                // even if another request empties the cache meanwhile.
                const auto held = artists(version);
                for (const ArtistSummary& a : *held) {
                    DLNAContainer c;
                    c.id = id(Node::artistNode(a.name));
                    c.parentID = parentID;
                    c.title = orUnknownArtist(a.name);
                    const auto it = map->find(a.name);
                    // The added one is the "All Songs" container. An artist missing from the album
                    // map still counts 1.
                    c.childCount = int64_t(it == map->end() ? 0 : it->second.size()) + 1;
                    c.upnpClass = "object.container.person.musicArtist";
                    list.emplace_back(std::move(c));
                }
                return list;
            });
        case Top::albums:
        case Top::recent:
            return fromLists([&] {
                const bool recent = node.list == Top::recent;
                std::vector<DLNAEntry> list;
                const auto held = (recent ? recentAlbums(version) : allAlbums(version));
                for (const AlbumSummary& a : *held)
                    list.emplace_back(albumContainer(a, node.list, std::nullopt, parentID));
                return list;
            });
        case Top::genres:
            return fromLists([&] {
                std::vector<DLNAEntry> list;
                const auto held = genres(version);
                for (const Genre& g : *held) {
                    DLNAContainer c;
                    c.id = id(Node::genreNode(g.name));
                    c.parentID = parentID;
                    c.title = g.name;
                    c.childCount = g.albums;
                    c.upnpClass = "object.container.genre.musicGenre";
                    list.emplace_back(std::move(c));
                }
                return list;
            });
        case Top::playlists:
            return fromLists([&] {
                std::vector<DLNAEntry> list;
                const auto held = playlists(version);
                for (const PlaylistSummary& p : *held) {
                    DLNAContainer c;
                    c.id = id(Node::playlist(p.id));
                    c.parentID = parentID;
                    c.title = p.name;
                    c.childCount = p.trackCount - p.missingCount;
                    c.upnpClass = "object.container.playlistContainer";
                    list.emplace_back(std::move(c));
                }
                return list;
            });
        case Top::years:
            return fromLists([&] {
                std::vector<DLNAEntry> list;
                const auto held = years(version);
                for (const Year& y : *held) {
                    DLNAContainer c;
                    c.id = id(Node::year(y.year));
                    c.parentID = parentID;
                    c.title = std::to_string(y.year);
                    c.childCount = int64_t(y.albums.size());
                    c.upnpClass = "object.container";
                    list.emplace_back(std::move(c));
                }
                return list;
            });
        }
        break;
    case Node::Kind::artist: {
        // Checked before the list is made. Otherwise an unknown artist would yield a list holding
        // just "All Songs" with no songs, and that would be cached.
        if (albums(node.artist, version).empty())
            throw Failure();
        return fromLists([&] {
            const std::vector<AlbumSummary> list = albums(node.artist, version);
            std::vector<DLNAEntry> entries;
            DLNAContainer all;
            all.id = id(Node::artistSongs(node.artist));
            all.parentID = parentID;
            all.title = "All Songs";
            for (const AlbumSummary& a : list)
                all.childCount += a.trackCount;
            all.upnpClass = "object.container";
            all.artist = orUnknownArtist(node.artist);
            entries.emplace_back(std::move(all));
            for (const AlbumSummary& a : list)
                entries.emplace_back(albumContainer(a, std::nullopt, std::nullopt, parentID));
            return entries;
        });
    }
    case Node::Kind::artistSongs: {
        // Asked from the store on each browse and not kept. The same holds for one album's songs,
        // a genre's albums and a playlist's entries below.
        std::vector<Track> songs = store_.tracks(node.artist, std::nullopt, "");
        if (songs.empty())
            throw Failure();
        // Puts the songs in the order in which the artist's albums are listed, keeping the store's
        // order within each album.
        return songItems(std::make_shared<const std::vector<Track>>(byAlbum(std::move(songs), albums(node.artist, version))));
    }
    case Node::Kind::album: {
        std::vector<Track> songs = store_.tracks(node.artist, node.title, "");
        if (songs.empty())
            throw Failure();
        return songItems(std::make_shared<const std::vector<Track>>(std::move(songs)));
    }
    case Node::Kind::genre: {
        std::vector<AlbumSummary> list = store_.albums(AlbumFilter::genre(node.genre), "");
        if (list.empty())
            throw Failure();
        // The genre's albums come from many artists, so they are ordered by artist first, as in
        // the year lists.
        std::stable_sort(list.begin(), list.end(), artistOrder);
        std::vector<DLNAEntry> entries;
        for (const AlbumSummary& a : list)
            entries.emplace_back(albumContainer(a, Top::genres, node.genre, parentID));
        return Entries(std::move(entries));
    }
    case Node::Kind::playlist: {
        const auto list = playlists(version);
        // Looks in the filtered list, so a playlist without playable songs raises Failure here
        // even when the store has it.
        if (std::none_of(list->begin(), list->end(), [&](const PlaylistSummary& p) { return p.id == node.number; }))
            throw Failure();
        std::vector<DLNAEntry> entries;
        const std::vector<PlaylistEntry> items = playlistEntries(store_, node.number);
        // A song can occur twice in a playlist, so the position is added to keep the IDs apart. It
        // counts missing entries too: for song 7, a missing one and song 7 again, the IDs end in
        // *7.0 and *7.2.
        for (size_t position = 0; position < items.size(); ++position)
            if (items[position].track)
                entries.emplace_back(*items[position].track,
                                     parentID + "*" + std::to_string(items[position].track->id) + "." + std::to_string(position),
                                     parentID);
        return Entries(std::move(entries));
    }
    case Node::Kind::year: {
        // `found` points into this list, so `list` must stay alive until the lambda below has run.
        // fromLists() runs it before returning or not at all.
        const auto list = years(version);
        const auto found = std::find_if(list->begin(), list->end(), [&](const Year& y) { return y.year == node.number; });
        if (found == list->end())
            throw Failure();
        return fromLists([&] {
            std::vector<DLNAEntry> entries;
            for (const AlbumSummary& a : found->albums)
                entries.emplace_back(albumContainer(a, Top::years, std::to_string(node.number), parentID));
            return entries;
        });
    }
    }
    throw Failure();
}

// The node is passed without a place, which childEntries() does not read.
std::vector<DLNAEntry> ContentDirectory::children(const Node& node, std::string_view idText, int64_t version)
{
    return childEntries(Parsed{node, std::nullopt}, idText, version).all();
}

// ---- Browse and Search -----------------------------------------------------------------

std::shared_ptr<const std::set<std::string>> ContentDirectory::withArt(int64_t version)
{
    return cached<std::set<std::string>>("withArt", version, [&] {
        AlbumsWithArt found = dlnaAlbumsWithArt(store_);
        std::set<std::string> set = std::move(found.known);
        // Opening files costs: at most 300 per version; albums beyond them are presumed to have art.
        size_t position = 0;
        for (auto& [key, path] : found.unchecked) {
            // The order of the tests matters: without a music store, or once 300 files have been
            // tried, the key is added before any file is opened. With 350 unchecked albums, 300
            // are opened and the last 50 are presumed to have art.
            if (!music_ || position >= 300 || EmbeddedArt::hasArt(music_->url(path)))
                set.insert(key);
            ++position;
        }
        if (albumArt_) {
            std::error_code error;
            const auto held = allAlbums(version);
            // The error_code form does not throw. A path that cannot be examined counts as having
            // no art here, and one such path does not fail the whole list.
            for (const AlbumSummary& a : *held)
                if (std::filesystem::exists(albumArt_->url(a.artist, a.title), error))
                    set.insert(albumKey(a.artist, a.title));
        }
        return set;
    });
}

void ContentDirectory::release()
{
    // Declared before the guard and so destroyed after it. Freeing large lists then does not hold
    // up requests waiting for the lock. Lists that a request still holds survive through their
    // shared pointers.
    std::map<std::string, std::any, std::less<>> dropped;
    std::lock_guard guard(lock_);
    dropped.swap(cache_);  // freed after the lock is let go
    // Must be emptied together with the cache, since its names are those of cached lists and its
    // length is checked against the limit.
    sortedKeys_.clear();
}

size_t ContentDirectory::sortedListCount()
{
    std::lock_guard guard(lock_);
    return sortedKeys_.size();
}

// Writes one slice of `entries`. When `order` is given, it picks and arranges the positions, and
// its size is the total reported, which lets search() pass just its matches.
ContentDirectory::Page ContentDirectory::page(const Entries& entries, const std::vector<size_t>* order, int64_t start,
                                              int64_t count, std::string_view base, int64_t version)
{
    const size_t total = order ? order->size() : entries.size();
    // A negative start reads as 0.
    const size_t first = start > 0 ? size_t(start) : 0;
    // A count of 0 or less, or one at or above the limit, gives a page of the limit's size.
    const size_t wanted = count >= 1 && count < pageLimit ? size_t(count) : size_t(pageLimit);
    const auto art = withArt(version);
    // With 120 entries, start 100 and count 50, the slice is 100 to 120 and 20 are returned. A
    // start at or past the end gives an empty page that still reports the full total.
    const size_t last = first < total ? std::min(total, first + wanted) : first;
    // One document written in place: a page of thousands of entries is one buffer, not one
    // string per entry copied into it after.
    Page p;
    // The size per entry is an estimate to avoid regrowing the buffer. A longer entry still fits,
    // as the string grows when needed.
    p.result.reserve(DIDLWriter::opening().size() + DIDLWriter::closing().size() + (last - first) * 1536);
    p.result += DIDLWriter::opening();
    for (size_t i = first; i < last; ++i)
        entries.didl(p.result, order ? (*order)[i] : i, base, *art);
    p.result += DIDLWriter::closing();
    p.numberReturned = int64_t(last - first);
    p.totalMatches = int64_t(total);
    return p;
}

// Looks up a list without making it and without waiting for one in progress. It returns null when
// the version differs, the list is not stored or its type is another, and it leaves the cache as
// it was.
template <typename T>
std::shared_ptr<const T> ContentDirectory::made(std::string_view key, int64_t version)
{
    std::lock_guard guard(lock_);
    if (version != cacheVersion_)
        return nullptr;
    const auto it = cache_.find(key);
    if (it == cache_.end())
        return nullptr;
    const auto* held = std::any_cast<std::shared_ptr<const T>>(&it->second);
    return held ? *held : nullptr;
}

// Finds a song by row ID in the cached song list, or returns nothing when that list is not made.
// With `madeIndexOnly` the index must exist already too. Otherwise it is built from the list and
// cached.
std::optional<Track> ContentDirectory::madeSong(int64_t rowID, int64_t version, bool madeIndexOnly)
{
    const auto songs = made<std::vector<Track>>("tracks", version);
    if (!songs)
        return std::nullopt;
    using Index = std::unordered_map<int64_t, size_t>;
    // Maps a row ID to its position in the song list, so a lookup does not walk the whole list.
    const auto index = madeIndexOnly ? made<Index>("trackIndex", version) : cached<Index>("trackIndex", version, [&] {
        Index made;
        made.reserve(songs->size());
        for (size_t i = 0; i < songs->size(); ++i)
            made.emplace((*songs)[i].id, i);
        return made;
    });
    if (!index)
        return std::nullopt;
    const auto found = index->find(rowID);
    // The list and the index are fetched under separate holds of the lock and may come from
    // different makings of the list. Checking the range and the ID again keeps a stale position
    // from giving the wrong song.
    if (found == index->end() || found->second >= songs->size() || (*songs)[found->second].id != rowID)
        return std::nullopt;
    return (*songs)[found->second];
}

// Splits a song's ID. Text without a star is no song and gives nothing, while text with a star
// that cannot be read raises Failure, so callers can tell a container from a broken song ID.
std::optional<ContentDirectory::SongID> ContentDirectory::songID(std::string_view idText)
{
    const size_t star = idText.find('*');
    if (star == std::string_view::npos)
        return std::nullopt;
    // A song: "<container ID>*<row id>[.<position>]"; the container need not hold it.
    const std::string_view parentID = idText.substr(0, star);
    std::string_view rest = idText.substr(star + 1);
    // Dots before the number are skipped, and a later dot ends it: "*42", "*.42" and "*42.3" all
    // give row 42. The playlist position after the dot is not needed to find the song.
    while (!rest.empty() && rest.front() == '.')
        rest.remove_prefix(1);
    const std::string_view number = rest.substr(0, rest.find('.'));
    long long rowID = 0;
    // The container part must parse, even though the song is looked up by row ID alone.
    if (number.empty() || !readsAsInteger(number, rowID) || !parse(parentID))
        throw Failure();
    return SongID{parentID, rowID};
}

ContentDirectory::Page ContentDirectory::songPage(Track song, std::string_view idText, std::string_view parentID,
                                                  std::string_view base, const std::set<std::string>& withArt)
{
    Page p;
    // Returns the ID and parent as the player asked for them, so the answer matches the request
    // whichever container the song was reached through.
    p.result = DIDLWriter::document({DLNAEntry(std::move(song), std::string(idText), std::string(parentID)).didl(base, withArt)});
    p.numberReturned = 1;
    p.totalMatches = 1;
    return p;
}

// The quick way to answer for a song, from lists that are already made. It makes no list and asks
// the store nothing. Nothing is returned for a container, a bad ID or a list not yet made, and
// browseMetadata() is the method that handles those in full.
std::optional<ContentDirectory::Page> ContentDirectory::madeSongMetadata(std::string_view idText, std::string_view base,
                                                                         int64_t version)
{
    if (idText.size() > maxIDLength)
        return std::nullopt;
    std::optional<SongID> id;
    // A malformed ID is no error on this path, so the Failure is turned into an empty result.
    try {
        id = songID(idText);
    } catch (const Failure&) {
        return std::nullopt;
    }
    if (!id)
        return std::nullopt;
    // Read through made() and not withArt(), which could open hundreds of files to build the set.
    const auto art = made<std::set<std::string>>("withArt", version);
    std::optional<Track> song = art ? madeSong(id->rowID, version, true) : std::nullopt;
    if (!song)
        return std::nullopt;
    return songPage(std::move(*song), idText, id->parentID, base, *art);
}

// Answers for the object itself, not its children, so one entry is returned. Songs are told apart
// by the star in their ID and handled first, since parse() is used here for container IDs.
ContentDirectory::Page ContentDirectory::browseMetadata(std::string_view idText, std::string_view base, int64_t version)
{
    if (idText.size() > maxIDLength)
        throw Failure();
    if (const std::optional<SongID> id = songID(idText)) {
        // From the song list players have been browsing, when it is made: the store answers one
        // question at a time, and a player asking for many songs at once would queue on it.
        std::optional<Track> song = madeSong(id->rowID, version);
        if (!song) {
            // Reached when the song list is not made or does not hold the row. The store then has
            // the last word on whether the song exists.
            std::vector<Track> found = store_.tracks(std::vector<int64_t>{id->rowID});
            if (found.empty())
                throw Failure();
            song = std::move(found.front());
        }
        return songPage(std::move(*song), idText, id->parentID, base, *withArt(version));
    }
    const auto parsed = parse(idText);
    if (!parsed)
        throw Failure();
    const DLNAEntry entry(container(parsed->node, parsed->place, version));
    const auto art = withArt(version);
    Page p;
    p.result = DIDLWriter::document({entry.didl(base, *art)});
    p.numberReturned = 1;
    p.totalMatches = 1;
    return p;
}

// Without sort keys the children are paged in their natural order. With them, the sorted order is
// cached per container and sort, so a player reading page after page does not sort again for each
// one.
ContentDirectory::Page ContentDirectory::browseChildren(std::string_view idText, int64_t start, int64_t count,
                                                        const SortCriteria& sort, std::string_view base, int64_t version)
{
    if (idText.size() > maxIDLength)
        throw Failure();
    // Brings the ID to one fixed form, so that different spellings of one container share the
    // cached lists and the children's parent IDs agree.
    const auto canonicalID = canonical(idText);
    if (!canonicalID)
        throw Failure();
    const Parsed parsed = *parse(*canonicalID);
    // The sort is made canonical too, because its text is part of the key below.
    const SortCriteria keys = sort.canonical();
    if (keys.keys.empty())
        return page(childEntries(parsed, *canonicalID, version), nullptr, start, count, base, version);

    const std::string key = std::string("sorted") + unit + *canonicalID + unit + keys.text();
    // The order is a list of positions in exactly these entries, so the two are cached together.
    // Positions applied to a list made at another time could pick other children.
    struct Sorted {
        Entries entries;
        std::vector<size_t> order;
    };
    std::shared_ptr<const Sorted> sorted;
    {
        std::lock_guard guard(lock_);
        if (version != cacheVersion_) {
            cacheVersion_ = version;
            cache_.clear();
            sortedKeys_.clear();
        }
        if (auto it = cache_.find(key); it != cache_.end())
            sorted = std::any_cast<std::shared_ptr<const Sorted>>(it->second);
    }
    if (!sorted) {
        // Made with the lock released, because childEntries() takes it through cached(). Two
        // requests may therefore sort the same list at once, and each then answers from its own.
        Entries entries = childEntries(parsed, *canonicalID, version);
        std::vector<size_t> order = keys.order(entries.size(), [&](size_t i) { return entries.at(i); });
        sorted = std::make_shared<const Sorted>(Sorted{std::move(entries), std::move(order)});
        // A bounded number of sorted lists per version: the oldest makes room.
        std::lock_guard guard(lock_);
        // Stored if the version still stands and no other request was quicker. The second test
        // also keeps a key from standing twice in sortedKeys_.
        if (cacheVersion_ == version && !cache_.count(key)) {
            if (sortedKeys_.size() >= maxSortedLists) {
                // The one stored first goes, however recently it was used. A request still paging
                // through it keeps it alive by its shared pointer.
                cache_.erase(sortedKeys_.front());
                sortedKeys_.pop_front();
            }
            cache_.emplace(key, sorted);
            sortedKeys_.push_back(key);
        }
    }
    return page(sorted->entries, &sorted->order, start, count, base, version);
}

// Everything a search below a node can find: containers first, then songs. Each song's parent is
// its album, not the container searched, and the album ID is built with the same list and place as
// the album containers, so the two agree.
ContentDirectory::Entries ContentDirectory::searchSpace(const Parsed& parsed, std::string_view idText, int64_t version)
{
    const Node& node = parsed.node;
    switch (node.kind) {
    case Node::Kind::root:
    case Node::Kind::top: {
        // The root and each top list search the whole library, whichever was asked for. Recently
        // Added and Years are left out: their albums are already there under Albums and would
        // otherwise be found more than once.
        auto containers = cached<std::vector<DLNAEntry>>("everything", version, [&] {
            std::vector<DLNAEntry> list;
            for (const Top t : {Top::artists, Top::albums, Top::genres, Top::playlists}) {
                const std::string topID(rawValue(t));
                const auto part = childEntries(Parsed{Node::topList(t), std::nullopt}, topID, version).all();
                list.insert(list.end(), part.begin(), part.end());
            }
            return list;
        });
        return Entries(std::move(containers), allTracks(version), [](const Track& t) {
            std::string parentID = id(Node::album(Top::albums, t.groupArtist, t.album));
            return std::pair{parentID + "*" + std::to_string(t.id), parentID};
        });
    }
    case Node::Kind::artist: {
        const std::vector<AlbumSummary> list = albums(node.artist, version);
        if (list.empty())
            throw Failure();
        // Built here and not taken from childEntries(), whose first entry is the "All Songs"
        // container.
        std::vector<DLNAEntry> containers;
        for (const AlbumSummary& a : list)
            containers.emplace_back(albumContainer(a, std::nullopt, std::nullopt, idText));
        auto songs = std::make_shared<const std::vector<Track>>(store_.tracks(node.artist, std::nullopt, ""));
        return Entries(std::make_shared<const std::vector<DLNAEntry>>(std::move(containers)), std::move(songs),
                       [artist = node.artist](const Track& t) {
                           // Uses the artist of the node and not the song's group artist, so the
                           // parent is an album under the artist being searched.
                           std::string parentID = id(Node::album(std::nullopt, artist, t.album));
                           return std::pair{parentID + "*" + std::to_string(t.id), parentID};
                       });
    }
    case Node::Kind::genre: {
        // An unknown genre raises Failure inside this call, before the songs are read.
        auto containers = std::make_shared<const std::vector<DLNAEntry>>(childEntries(parsed, idText, version).all());
        const bool noGenre = node.genre == "No Genre";
        auto songs = std::make_shared<std::vector<Track>>();
        const auto held = allTracks(version);
        // Songs are matched by the exact genre text. "No Genre" stands for songs whose genre is
        // empty.
        for (const Track& t : *held)
            if (noGenre ? t.genre.empty() : t.genre == node.genre)
                songs->push_back(t);
        return Entries(std::move(containers), std::move(songs), [genre = node.genre](const Track& t) {
            std::string parentID = id(Node::album(Top::genres, t.groupArtist, t.album), genre);
            return std::pair{parentID + "*" + std::to_string(t.id), parentID};
        });
    }
    case Node::Kind::year: {
        auto containers = std::make_shared<const std::vector<DLNAEntry>>(childEntries(parsed, idText, version).all());
        // A song belongs to the year when its album is among the year's albums. Comparing whole
        // album IDs tests artist and title together, so a same-titled album by another artist does
        // not match.
        std::set<std::string> albumIDs;
        for (const DLNAEntry& e : *containers)
            albumIDs.insert(e.id());
        const std::string place = std::to_string(node.number);
        auto songs = std::make_shared<std::vector<Track>>();
        const auto held = allTracks(version);
        for (const Track& t : *held)
            if (albumIDs.count(id(Node::album(Top::years, t.groupArtist, t.album), place)))
                songs->push_back(t);
        return Entries(std::move(containers), std::move(songs), [place](const Track& t) {
            std::string parentID = id(Node::album(Top::years, t.groupArtist, t.album), place);
            return std::pair{parentID + "*" + std::to_string(t.id), parentID};
        });
    }
    // These hold songs and no containers, so their children are all there is to search.
    case Node::Kind::artistSongs:
    case Node::Kind::album:
    case Node::Kind::playlist:
        return childEntries(parsed, idText, version);
    }
    throw Failure();
}

// Filters the search space, sorts what is left and writes one page. Matches are not cached, so
// each page of a search goes through the whole space again.
ContentDirectory::Page ContentDirectory::search(std::string_view idText, const SearchCriteria& criteria, int64_t start,
                                                int64_t count, const SortCriteria& sort, std::string_view base,
                                                int64_t version)
{
    if (idText.size() > maxIDLength)
        throw Failure();
    const auto canonicalID = canonical(idText);
    if (!canonicalID)
        throw Failure();
    const Entries space = searchSpace(*parse(*canonicalID), *canonicalID, version);
    std::vector<size_t> kept;
    // Keeps positions, not entries. A search for everything skips at(), so no item is built just
    // to be accepted.
    for (size_t i = 0; i < space.size(); ++i)
        if (criteria.kind() == SearchCriteria::Kind::all || criteria.matches(space.at(i)))
            kept.push_back(i);
    // The sort numbers the matches from 0, so its positions refer to `kept` and must be turned
    // back into positions in the space. With kept 1, 3, 4 and order 2, 0, 1 the result is 4, 1, 3.
    const std::vector<size_t> order = sort.canonical().order(kept.size(), [&](size_t i) { return space.at(kept[i]); });
    std::vector<size_t> positions;
    positions.reserve(order.size());
    for (size_t i : order)
        positions.push_back(kept[i]);
    // The positions are passed even when no sort was asked for, because they also carry the filter
    // and the number of matches.
    return page(space, &positions, start, count, base, version);
}

}
