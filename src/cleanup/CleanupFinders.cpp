/*
 * Looks through the library for names and playlists that seem to belong together, and merges
 * playlists. Each finder reads rows while holding the store's lock, groups them by a normalized
 * key, leaves out what `dismissed` returns for its kind, and gives back a sorted list without
 * writing anything. Artist and album spellings share one path, through `Counted` and
 * `NameMatching::clusters`; split albums and playlist twins do their own grouping. Only
 * `mergePlaylists` changes the store, inside one transaction.
 */
#include "cleanup/CleanupFinders.h"

#include "cleanup/CleanupQueries.h"
#include "cleanup/NameMatching.h"
#include "playlists/PlaylistQueries.h"
#include "store/Collation.h"
#include "store/LibraryStore.h"
#include "store/NameKey.h"

#include <QString>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace folvia {

namespace {

// Canonical composition makes an "é" stored as one code point and an "e" followed by a combining
// accent give the same key.
std::string composed(const std::string& text)
{
    return qstringFromUtf8(text).normalized(QString::NormalizationForm_C).toStdString();
}

// Names with their song counts; names that are the same text in another normalization are one.
struct Counted {
    std::map<std::string, std::pair<std::string, int>> byComposed;  // composed → (name as stored, count)

    // The first spelling added stays as the stored name; later ones that compose to the same key
    // only raise its count. Two normalizations with 3 and 5 songs end as one entry with 8.
    void add(const std::string& name, int count)
    {
        auto at = byComposed.try_emplace(composed(name), name, 0).first;
        at->second.second += count;
    }
    // The name is composed before the lookup, so either normalization finds the entry; an unknown
    // name counts 0.
    int count(const std::string& name) const
    {
        auto at = byComposed.find(composed(name));
        return at == byComposed.end() ? 0 : at->second.second;
    }
    // In the library's sorted order, so the same library always gives the same clusters.
    std::vector<std::string> sortedNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : byComposed)
            names.push_back(entry.second.first);
        const QCollator collator = standardCollator();
        // Names the collator holds equal are ordered by their bytes, so ties don't depend on how
        // the rows came in.
        std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
            const int order = collator.compare(qstringFromUtf8(a), qstringFromUtf8(b));
            return order != 0 ? order < 0 : a < b;
        });
        return names;
    }
};

// The sort is stable: spellings with equal counts keep the collated order they arrive in.
void sortByCount(std::vector<NameCluster::Spelling>& spellings)
{
    std::stable_sort(spellings.begin(), spellings.end(),
                     [](const auto& a, const auto& b) { return a.trackCount > b.trackCount; });
}

void sortBySongs(std::vector<NameCluster>& clusters)
{
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const NameCluster& a, const NameCluster& b) { return a.trackCount() > b.trackCount(); });
}

QCollator standardOrder() { return standardCollator(); }

}

std::vector<NameCluster> artistClusters(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    Counted counted;
    // UNION drops repeated (id, name) pairs, so a song whose artist and album artist are the same
    // counts once for that name, while a song with two different names counts once for each.
    db.stepAll("SELECT name, COUNT(*) FROM (\n"
               "    SELECT id, artist AS name FROM tracks WHERE artist <> ''\n"
               "    UNION SELECT id, album_artist FROM tracks WHERE album_artist <> '')\n"
               "GROUP BY name",
               {}, [&](const SQLiteDatabase::Row& row) { counted.add(row.text(0), int(row.int64(1))); });
    const std::set<std::string> dismissedPairs = dismissed(store, "artist");

    const std::vector<std::vector<std::string>> found =
        NameMatching::clusters(counted.sortedNames(), dismissedPairs, false);
    // The first four albums (in byte order, as the column sorts) of every clustered spelling, from
    // one pass over the songs: the artist columns have no index, so a query per spelling would
    // read the whole table each time.
    std::map<std::string, std::set<std::string>> albumsOf;
    // Gives every clustered name an empty set first, so that `note` can tell by a plain lookup
    // which names matter and pass over the rest.
    for (const std::vector<std::string>& names : found) {
        for (const std::string& name : names)
            albumsOf[name];
    }
    if (!albumsOf.empty()) {
        auto note = [&](const std::string& name, const std::string& album) {
            auto at = albumsOf.find(name);
            if (at == albumsOf.end())
                return;
            at->second.insert(album);
            // The set is sorted, so dropping its last element after each insert leaves the four
            // smallest. With A, B, D and E held, adding C makes five and E goes, leaving A, B, C
            // and D.
            if (at->second.size() > 4)
                at->second.erase(std::prev(at->second.end()));
        };
        db.stepAll("SELECT artist, album_artist, album FROM tracks WHERE album <> ''", {},
                   [&](const SQLiteDatabase::Row& row) {
                       const std::string album = row.text(2);
                       note(row.text(0), album);
                       note(row.text(1), album);
                   });
    }

    std::vector<NameCluster> clusters;
    for (const std::vector<std::string>& names : found) {
        NameCluster cluster;
        for (const std::string& name : names) {
            const std::set<std::string>& albums = albumsOf[name];
            cluster.spellings.push_back({name, counted.count(name), {albums.begin(), albums.end()}});
        }
        sortByCount(cluster.spellings);
        clusters.push_back(std::move(cluster));
    }
    sortBySongs(clusters);
    return clusters;
}

std::vector<NameCluster> albumClusters(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // Albums are counted apart for each Filed Under artist, so equal or similar titles of
    // different artists never meet in one cluster.
    std::map<std::string, Counted> byArtist;
    db.stepAll("SELECT group_artist, album, COUNT(*) FROM tracks WHERE album <> '' GROUP BY group_artist, album", {},
               [&](const SQLiteDatabase::Row& row) { byArtist[row.text(0)].add(row.text(1), int(row.int64(2))); });
    const std::set<std::string> dismissedKeys = dismissed(store, "album");

    std::vector<NameCluster> clusters;
    for (const auto& entry : byArtist) {
        const std::string& artist = entry.first;
        const Counted& albums = entry.second;
        if (albums.byComposed.size() < 2)
            continue;
        // Dismissed album keys begin with the artist and a separator. Matching the separator too
        // keeps an artist "Abba" from picking up the keys of "Abba Gold"; cutting the prefix off
        // leaves the pair in the form passed to `NameMatching::clusters`.
        const std::string prefix = artist + "\x1E";
        std::set<std::string> pairs;
        for (const std::string& key : dismissedKeys) {
            if (key.compare(0, prefix.size(), prefix) == 0)
                pairs.insert(key.substr(prefix.size()));
        }
        for (const std::vector<std::string>& names : NameMatching::clusters(albums.sortedNames(), pairs, true)) {
            NameCluster cluster;
            cluster.artist = artist;
            for (const std::string& name : names)
                cluster.spellings.push_back({name, albums.count(name), {}});
            sortByCount(cluster.spellings);
            clusters.push_back(std::move(cluster));
        }
    }
    sortBySongs(clusters);
    return clusters;
}

namespace {

// One album name under one Filed Under artist.
struct Row {
    std::string album;
    std::string artist;
    int count = 0;
    // Songs with an empty album artist, a part of `count`. These are the songs that
    // `Cleaner::join` selects.
    int loose = 0;
    // Parent folders of the source paths of the loose songs only; empty when none of them has a
    // path with a folder.
    std::set<std::string> folders;
};

// Most songs first, ties by artist, so the front row is the largest and the order is repeatable.
bool byCount(const Row& a, const Row& b) { return a.count != b.count ? a.count > b.count : a.artist < b.artist; }

std::string lowered(const std::string& text) { return qstringFromUtf8(text).toLower().toStdString(); }

std::string trimmed(const std::string& text) { return qstringFromUtf8(text).trimmed().toStdString(); }

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The row of the main artist the other rows credit with a guest ("Artist feat. Guest").
const Row* credited(const std::vector<Row>& rows)
{
    // Markers are compared with the start of the lower-cased rest of a name. The blank after "with
    // ", "and " and "x " asks for a whole word, so "without" is not taken as a credit.
    static const char* const markers[] = {"(", "[", "feat", "ft.", "ft ", "featuring", "with ", "&", ",", "and ", "vs", "x "};
    for (const Row& candidate : rows) {
        const std::string c = lowered(candidate.artist);
        // Measured in UTF-16 units of the lower-cased name, because `mid` below cuts the
        // lower-cased other name in those units.
        const qsizetype length = qstringFromUtf8(c).size();
        const bool creditsAll = std::all_of(rows.begin(), rows.end(), [&](const Row& other) {
            if (other.artist == candidate.artist)
                return true;
            const std::string o = lowered(other.artist);
            // A blank or comma must follow the name, so "princess" doesn't count as crediting
            // "prince". For "drake feat. rihanna" and "drake", the cut at 5 and the trim leave
            // "feat. rihanna", which starts with a marker.
            if (!startsWith(o, c + " ") && !startsWith(o, c + ","))
                return false;
            const std::string rest = trimmed(qstringFromUtf8(o).mid(length).toStdString());
            return std::any_of(std::begin(markers), std::end(markers),
                               [&](const char* marker) { return startsWith(rest, marker); });
        });
        // The first row that all others credit wins. The pointer leads into `rows`, so it holds
        // only while that vector is left unchanged.
        if (creditsAll)
            return &candidate;
    }
    return nullptr;
}

// Can be less than the number of rows, since one artist may have a row for each spelling of the
// album.
size_t distinctArtists(const std::vector<Row>& rows)
{
    std::set<std::string> artists;
    for (const Row& row : rows)
        artists.insert(row.artist);
    return artists.size();
}

// Needs at least one row, sorted by count: the front row's spelling names the whole finding. Each
// artist also carries its own spelling, which `Cleaner::join` needs to select that artist's songs
// exactly.
SplitAlbum finding(const std::vector<Row>& rows, bool looseCounts)
{
    SplitAlbum split;
    split.album = rows.front().album;
    for (const Row& row : rows)
        split.artists.push_back({row.artist, looseCounts ? row.loose : row.count, row.album});
    return split;
}

}

std::vector<SplitAlbum> splitAlbums(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    struct Group {
        // Sets of ids rather than counters: the join below gives one row per source, so a song
        // with two sources arrives twice but must count once.
        std::set<int64_t> songs;
        std::set<int64_t> looseSongs;
        std::set<std::string> folders;
    };
    std::map<std::pair<std::string, std::string>, Group> groups;
    // The LEFT JOIN keeps songs without a source, with an empty path. Songs already marked as a
    // compilation are left out.
    db.stepAll("SELECT t.id, t.album, t.group_artist, COALESCE(s.path, ''), t.album_artist = ''\n"
               "FROM tracks t LEFT JOIN sources s ON s.track_id = t.id\n"
               "WHERE t.album <> '' AND t.compilation = 0",
               {}, [&](const SQLiteDatabase::Row& row) {
                   Group& group = groups[{row.text(1), row.text(2)}];
                   const int64_t id = row.int64(0);
                   group.songs.insert(id);
                   if (row.int64(4) != 0) {
                       group.looseSongs.insert(id);
                       const std::string path = row.text(3);
                       const std::string folder = std::filesystem::path(path).parent_path().string();
                       if (!path.empty() && !folder.empty())
                           group.folders.insert(folder);
                   }
               });
    const std::set<std::string> dismissedKeys = dismissed(store, "split");

    // Spellings of one album that differ only in case, accents or punctuation are one album. A
    // name with an empty key matches nothing: such an album is one only with its exact name.
    std::map<std::string, std::vector<Row>> albums;
    for (const auto& entry : groups) {
        const Group& group = entry.second;
        Row row{entry.first.first, entry.first.second, int(group.songs.size()), int(group.looseSongs.size()),
                group.folders};
        const std::string key = nameKey(row.album);
        // The "\x1F" in front marks a key made from the raw name, to keep it apart from keys made
        // by `nameKey`.
        albums[key.empty() ? "\x1F" + row.album : key].push_back(std::move(row));
    }

    std::vector<SplitAlbum> found;
    auto add = [&](SplitAlbum split) {
        if (!dismissedKeys.count(split.id()))
            found.push_back(std::move(split));
    };
    for (auto& entry : albums) {
        std::vector<Row>& rows = entry.second;
        // Several spellings under a single artist are not a split; `albumClusters` handles those.
        if (distinctArtists(rows) < 2)
            continue;
        std::sort(rows.begin(), rows.end(), byCount);
        if (const Row* main = credited(rows)) {
            const std::string mainArtist = main->artist;
            // Joining changes only songs with an empty album artist, so this case needs every song
            // of the other artists to be loose. With "Drake" and a fully loose "Drake feat.
            // Rihanna", "Drake" is suggested; one guest song with an album artist sends the group
            // on to the loose-only search below.
            const bool othersLoose = std::all_of(rows.begin(), rows.end(), [&](const Row& row) {
                return row.artist == mainArtist || row.loose == row.count;
            });
            if (othersLoose) {
                SplitAlbum split = finding(rows, false);
                split.suggested = mainArtist;
                add(std::move(split));
                continue;
            }
        }
        std::vector<Row> loose;
        for (const Row& row : rows) {
            if (row.loose > 0) {
                Row counted = row;
                // From here on a row stands for its loose songs alone: 12 songs with 3 loose ones
                // rank as 3.
                counted.count = row.loose;
                loose.push_back(std::move(counted));
            }
        }
        // The counts have changed, so the rows need sorting again; the front row then gives the
        // title and the folders the others are compared with.
        std::sort(loose.begin(), loose.end(), byCount);
        if (distinctArtists(loose) < 2)
            continue;
        SplitAlbum split = finding(loose, true);
        if (const Row* main = credited(loose)) {
            split.suggested = main->artist;
        } else {
            const std::set<std::string>& first = loose.front().folders;
            // Without a main artist, a shared folder is the sign of one album, which keeps
            // unrelated albums of the same title apart. Each row needs a folder in common with the
            // front row: against {a, b}, a row with {b} passes, while one with {c} or no folder
            // drops the finding.
            const bool onePlace = std::all_of(loose.begin(), loose.end(), [&](const Row& row) {
                return !row.folders.empty() && std::any_of(row.folders.begin(), row.folders.end(), [&](const std::string& f) { return first.count(f) > 0; });
            });
            if (!onePlace)
                continue;
            split.suggested = "Various Artists";
            split.isCompilation = true;
        }
        add(std::move(split));
    }
    const QCollator collator = standardOrder();
    std::stable_sort(found.begin(), found.end(), [&](const SplitAlbum& a, const SplitAlbum& b) {
        return collator.compare(qstringFromUtf8(a.album), qstringFromUtf8(b.album)) < 0;
    });
    return found;
}

namespace {

// Blanks at both ends (space separators and the tab, not line breaks) removed, then lower-cased.
std::string twinKey(const std::string& name)
{
    // UTF-32 gives each code point one element, so the category test never sees half of a
    // surrogate pair. A name of blanks alone ends as an empty key.
    const std::u32string text = qstringFromUtf8(name).toStdU32String();
    auto blank = [](char32_t c) { return c == U'\t' || QChar::category(c) == QChar::Separator_Space; };
    size_t start = 0, end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return QString::fromStdU32String(text.substr(start, end - start)).toLower().toStdString();
}

}

std::string PlaylistTwins::id() const
{
    std::vector<std::string> uuids;
    for (const PlaylistSummary& playlist : playlists)
        uuids.push_back(playlist.uuid);
    // Sorted so that the id depends on which playlists are in the group and not on their order,
    // which follows the modification time. A further twin changes the id, so an earlier dismissal
    // no longer matches.
    std::sort(uuids.begin(), uuids.end());
    std::string key;
    for (size_t i = 0; i < uuids.size(); ++i)
        key += (i == 0 ? "" : "\x1F") + uuids[i];
    return key;
}

std::vector<PlaylistTwins> playlistTwins(LibraryStore& store)
{
    auto locked = store.locked();
    const std::vector<PlaylistSummary> all = playlists(store);
    const std::set<std::string> dismissedKeys = dismissed(store, "playlist");
    // Remembers the keys as first met, since the map would hand the groups back in key order.
    std::vector<std::string> order;
    std::map<std::string, std::vector<PlaylistSummary>> groups;
    for (const PlaylistSummary& playlist : all) {
        const std::string key = twinKey(playlist.name);
        auto& group = groups[key];
        if (group.empty())
            order.push_back(key);
        group.push_back(playlist);
    }
    std::vector<PlaylistTwins> found;
    for (const std::string& key : order) {
        std::vector<PlaylistSummary>& group = groups[key];
        if (group.size() < 2)
            continue;
        std::set<std::string> sequences;
        for (const PlaylistSummary& playlist : group) {
            std::string sequence;
            for (const PlaylistEntry& entry : playlistEntries(store, playlist.id))
                sequence += std::to_string(entry.track ? entry.track->id : -entry.id) + ",";
            sequences.insert(sequence);
        }
        PlaylistTwins twins;
        // Taken before the sort below, so the name comes from the first playlist in the order of
        // `playlists(store)`, not from the latest modified one.
        twins.name = group.front().name;
        twins.sameSongs = sequences.size() == 1;
        std::stable_sort(group.begin(), group.end(),
                         [](const PlaylistSummary& a, const PlaylistSummary& b) { return a.modified > b.modified; });
        twins.playlists = group;
        if (!dismissedKeys.count(twins.id()))
            found.push_back(std::move(twins));
    }
    const QCollator collator = standardOrder();
    std::stable_sort(found.begin(), found.end(), [&](const PlaylistTwins& a, const PlaylistTwins& b) {
        return collator.compare(qstringFromUtf8(a.name), qstringFromUtf8(b.name)) < 0;
    });
    return found;
}

void mergePlaylists(LibraryStore& store, const std::vector<int64_t>& ids)
{
    if (ids.empty())
        return;
    // The first id survives and the others are merged into it in the given order. The ids must be
    // distinct, since every later one is deleted after its entries are taken over.
    const int64_t kept = ids.front();
    // One transaction: a failure leaves every playlist as it was.
    store.transaction([&] {
        auto locked = store.locked();
        SQLiteDatabase& db = locked.db;
        for (size_t i = 1; i < ids.size(); ++i) {
            const int64_t other = ids[i];
            std::vector<int64_t> songs;
            for (const PlaylistEntry& entry : playlistEntries(store, other)) {
                if (entry.track)
                    songs.push_back(entry.track->id);
            }
            addTracks(store, songs, kept, std::nullopt);
            // Entries without a track can't go through `addTracks`, so their stored details are
            // copied row by row. The offset turns position 3 into 1000003, past the positions of a
            // list of ordinary length, while keeping these entries in order among themselves.
            db.run("INSERT INTO playlist_items (playlist_id, position, track_id, title, artist, duration, path,\n"
                   "    file_md5, audio_id, music_app_id)\n"
                   "SELECT ?, 1000000 + position, NULL, title, artist, duration, path, file_md5, audio_id, music_app_id\n"
                   "FROM playlist_items WHERE playlist_id=? AND track_id IS NULL",
                   {kept, other});
            // Comes after both copies, which still read the other playlist's entries.
            deletePlaylist(store, other);
        }
        // Reads the merged list back and passes all its entry ids to `setOrder`, including the
        // entries inserted at offset positions.
        std::vector<int64_t> order;
        for (const PlaylistEntry& entry : playlistEntries(store, kept))
            order.push_back(entry.id);
        setOrder(store, order, kept);
    });
}

}
