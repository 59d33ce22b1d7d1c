/*
 * Finds the albums that have a song without a genre or whose songs carry different ones, and lists
 * the distinct genres in use. `genreAlbums` reads the whole tracks table once; artists and albums
 * are then lists of indexes into that one row vector, so its order must not change while they are
 * in use. An album passes the genre tests, then the dismissal test, and only then gets the
 * costlier tally of its artists' other genres. Ordering for display comes last, on the finished
 * albums.
 */
#include "cleanup/CleanupQueries.h"

#include "store/Collation.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace folvia {

namespace {

struct Row {
    GenreAlbum::Song song;
    std::string groupArtist;
    std::string album;
    bool compilation = false;

    // The separator keeps "AB" + "C" apart from "A" + "BC". Must build the same text as
    // GenreAlbum::id().
    std::string albumKey() const { return groupArtist + "\x1F" + album; }
};

// Whether an artist's name says something about the artist's other albums.
bool counts(const std::string& name)
{
    // Either name would tie unrelated albums together. The comparison is exact, so "various
    // artists" passes as an ordinary name.
    return !name.empty() && name != "Various Artists";
}

// The genres of the artists' other albums, most songs first, then by name.
std::vector<GenreAlbum::GenreCount> otherGenres(const std::vector<Row>& rows, const std::vector<size_t>& album,
                                                const std::unordered_map<std::string, std::vector<size_t>>& byArtist,
                                                std::unordered_map<std::string, std::string>& names)
{
    // All members share one key, so the first stands for the album; `album` must not be empty.
    const std::string ownKey = rows[album.front()].albumKey();
    std::set<std::string> artists;
    if (counts(rows[album.front()].groupArtist))
        artists.insert(rows[album.front()].groupArtist);
    for (size_t i : album) {
        if (counts(rows[i].song.artist))
            artists.insert(rows[i].song.artist);
    }

    // A song by B filed under A is in both artists' lists; when this album has both, the song must
    // still be counted once.
    std::unordered_set<size_t> visited;
    std::map<std::string, std::pair<int, std::set<std::string>>> tally;
    for (const std::string& artist : artists) {
        const auto found = byArtist.find(artist);
        // An artist whose songs all lack a genre has no entry.
        if (found == byArtist.end())
            continue;
        for (size_t i : found->second) {
            if (!visited.insert(i).second)
                continue;
            const std::string key = rows[i].albumKey();
            if (key == ownKey)
                continue;
            // `names` is shared by all albums of a run, so each distinct genre text is translated
            // once.
            auto name = names.find(rows[i].song.genre);
            if (name == names.end())
                name = names.emplace(rows[i].song.genre, GenreAlbum::genreName(rows[i].song.genre)).first;
            // Tallied by translated name, so songs stored as "17" and "(17)" meet in one entry.
            // Three songs from two albums give songs 3, albums 2.
            auto& entry = tally[name->second];
            ++entry.first;
            entry.second.insert(key);
        }
    }
    std::vector<GenreAlbum::GenreCount> list;
    for (const auto& [name, entry] : tally)
        list.push_back(GenreAlbum::GenreCount{name, entry.first, int(entry.second.size())});
    // The map yields names in byte order; the stable sort keeps that order among equal song
    // counts.
    std::stable_sort(list.begin(), list.end(),
                     [](const GenreAlbum::GenreCount& a, const GenreAlbum::GenreCount& b) { return a.songs > b.songs; });
    return list;
}

}

std::vector<GenreAlbum> genreAlbums(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    const std::vector<Row> rows =
        db.query("SELECT id, title, artist, disc_number, track_number, genre, group_artist, album, compilation FROM tracks",
                 {}, [](const SQLiteDatabase::Row& r) {
                     Row row;
                     row.song.id = r.int64(0);
                     row.song.title = r.text(1);
                     row.song.artist = r.text(2);
                     if (auto disc = r.optionalInt(3))
                         row.song.disc = int(*disc);
                     if (auto track = r.optionalInt(4))
                         row.song.track = int(*track);
                     row.song.genre = r.text(5);
                     row.groupArtist = r.text(6);
                     row.album = r.text(7);
                     row.compilation = r.int64(8) != 0;
                     return row;
                 });

    std::unordered_map<std::string, std::vector<size_t>> byArtist;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Songs without a genre would add nothing to a tally, so the index leaves them out.
        if (rows[i].song.genre.empty())
            continue;
        if (counts(rows[i].groupArtist))
            byArtist[rows[i].groupArtist].push_back(i);
        // Skipped when both names are equal, or the row would stand twice in one list.
        if (rows[i].song.artist != rows[i].groupArtist && counts(rows[i].song.artist))
            byArtist[rows[i].song.artist].push_back(i);
    }
    const std::set<std::string> dismissedKeys = dismissed(store, "genre");

    std::unordered_map<std::string, std::vector<size_t>> albums;
    std::vector<std::string> albumOrder;
    for (size_t i = 0; i < rows.size(); ++i) {
        // The hash map has no useful order, so `albumOrder` notes each key when it first appears.
        auto [at, added] = albums.try_emplace(rows[i].albumKey());
        if (added)
            albumOrder.push_back(at->first);
        at->second.push_back(i);
    }

    std::unordered_map<std::string, std::string> genreNames;
    std::unordered_map<std::string, std::string> artistKeys;
    // The returned reference stays valid as the cache grows: rehashing an unordered_map doesn't
    // move its elements.
    auto artistKey = [&](const std::string& artist) -> const std::string& {
        auto found = artistKeys.find(artist);
        if (found == artistKeys.end())
            found = artistKeys.emplace(artist, DuplicateGroup::matchKey(artist)).first;
        return found->second;
    };

    std::vector<GenreAlbum> found;
    for (const std::string& key : albumOrder) {
        const std::vector<size_t>& members = albums[key];
        std::set<std::string> genres;
        bool anyCompilation = false;
        std::set<std::string> keys;
        for (size_t i : members) {
            genres.insert(rows[i].song.genre);
            anyCompilation = anyCompilation || rows[i].compilation;
        }
        // One song without a genre is enough, even when the others have one.
        const bool bare = genres.count("") > 0;
        bool isCompilation = false;
        // One flagged song makes the whole album a compilation. Differing genres alone don't list
        // it; a missing genre does.
        if (anyCompilation) {
            if (!bare)
                continue;
            isCompilation = true;
        } else {
            // Several artists only matter for a bare album or one whose genres differ.
            if (!bare && genres.size() < 2)
                continue;
            // Artists are compared by match key, so spellings that share a key count as one. With
            // two keys, an album of "Rock" and "Pop" is skipped, while one of "Rock" and "" is
            // listed as a compilation.
            for (size_t i : members)
                keys.insert(artistKey(rows[i].song.artist));
            if (bare)
                isCompilation = keys.size() > 1;
            else if (keys.size() != 1)
                continue;
        }

        GenreAlbum album;
        album.groupArtist = rows[members.front()].groupArtist;
        album.album = rows[members.front()].album;
        album.isCompilation = isCompilation;
        for (size_t i : members)
            album.songs.push_back(rows[i].song);
        std::sort(album.songs.begin(), album.songs.end(), [](const GenreAlbum::Song& a, const GenreAlbum::Song& b) {
            // A missing disc counts as disc 1 and a missing track as 0, so a song without a track
            // number comes first on its disc.
            const int da = a.disc.value_or(1), db = b.disc.value_or(1);
            if (da != db)
                return da < db;
            const int ta = a.track.value_or(0), tb = b.track.value_or(0);
            if (ta != tb)
                return ta < tb;
            return a.title < b.title;
        });
        // Needs the names and songs filled in above, since the key is built from them. An album
        // with a genreless song is listed whether dismissed or not.
        if (!bare && dismissedKeys.count(album.dismissKey()))
            continue;
        album.artistGenres = otherGenres(rows, members, byArtist, genreNames);
        found.push_back(std::move(album));
    }

    const QCollator collator = standardCollator();
    std::vector<std::pair<QString, QString>> names;
    std::vector<size_t> order(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        order[i] = i;
        names.emplace_back(qstringFromUtf8(found[i].groupArtist), qstringFromUtf8(found[i].album));
    }
    // Indexes are sorted instead of albums, so `names[a]` still belongs to `found[a]`; the names
    // are converted once, not at each comparison.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (int c = collator.compare(names[a].first, names[b].first); c != 0)
            return c < 0;
        return collator.compare(names[a].second, names[b].second) < 0;
    });
    std::vector<GenreAlbum> sorted;
    sorted.reserve(found.size());
    // Each index occurs once in `order`, so no album is moved from twice.
    for (size_t i : order)
        sorted.push_back(std::move(found[i]));
    return sorted;
}

// Returns the texts as stored, so "17" and "(17)" stay two entries. A NULL genre is left out too,
// as `<>` is not true for it.
std::vector<std::string> allGenres(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    std::vector<std::string> genres = db.query("SELECT DISTINCT genre FROM tracks WHERE genre <> ''", {},
                                               [](const SQLiteDatabase::Row& r) { return r.text(0); });
    const QCollator collator = standardCollator();
    std::sort(genres.begin(), genres.end(), [&](const std::string& a, const std::string& b) {
        return collator.compare(qstringFromUtf8(a), qstringFromUtf8(b)) < 0;
    });
    return genres;
}

}
