/*
 * Finds duplicate songs in the library and merges one copy into another. duplicateGroups reads the
 * tracks, buckets them by artist and title key, and splits each bucket by album. Copies on one
 * album form groups of their own, and the best song of each set goes on to a second comparison
 * between albums, by length. Dismissed groups are left out and the rest sorted for display.
 * foldDuplicate then moves what belongs to a removed song over to the keeper before it deletes the
 * row. Both hold the store's lock while they work.
 */
#include "cleanup/CleanupQueries.h"

#include "cleanup/ClearWinnerRules.h"
#include "store/Collation.h"

#include <QDir>

#include <algorithm>
#include <set>
#include <thread>
#include <unordered_map>

namespace folvia {

namespace {

// Undoes the joining in DuplicateGroup::id. The result has at least one part: a key without a
// separator comes back whole.
std::vector<std::string> splitKey(const std::string& key)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = key.find('\x1F', start);
        parts.push_back(key.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

std::string replacedAll(std::string text, const std::string& what, const std::string& with)
{
    // find matches an empty text at every position, so the loop below would not end.
    if (what.empty())
        return text;
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // isn't replaced again.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// What a group's copies show besides the song: playlists, first source, places.
DuplicateGroup group(SQLiteDatabase& db, const std::vector<Track>& songs, const std::vector<std::string>& folders)
{
    const std::string home = QDir::homePath().toStdString();
    DuplicateGroup group;
    for (const Track& song : songs) {
        DuplicateGroup::Copy copy;
        copy.track = song;
        copy.albumMatchKey = DuplicateGroup::albumKey(song);
        // DISTINCT lists a playlist name once even when the playlist holds the song more than
        // once.
        copy.playlists = db.query(
            "SELECT DISTINCT p.name FROM playlist_items i JOIN playlists p ON p.id = i.playlist_id\n"
            "WHERE i.track_id=? ORDER BY p.name",
            {song.id}, [](const SQLiteDatabase::Row& r) { return r.text(0); });

        // The dash stays when the song has no source row.
        copy.source = "\u2014";
        db.stepAll("SELECT kind, path FROM sources WHERE track_id=? ORDER BY seen LIMIT 1", {song.id},
                   [&](const SQLiteDatabase::Row& r) {
                       if (r.text(0) == "musicApp") {
                           copy.source = "Music app";
                       } else {
                           const std::string path = r.text(1);
                           const size_t slash = path.rfind('/');
                           const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
                           // With a home of "/" each slash would turn into "~", so such a path is
                           // shown as it is. With "/home/me", "/home/me/Music/a.mp3" shows as
                           // "~/Music".
                           copy.source = home.size() > 1 ? replacedAll(folder, home, "~") : folder;
                       }
                   });

        // The set drops repeated keys and leaves the rest sorted, the order Copy::places promises.
        std::set<std::string> places;
        db.stepAll("SELECT kind, path FROM sources WHERE track_id=?", {song.id}, [&](const SQLiteDatabase::Row& r) {
            places.insert(ClearWinnerRules::place(sourceKindFromWord(r.text(0)), r.text(1), folders));
        });
        copy.places.assign(places.begin(), places.end());
        group.copies.push_back(std::move(copy));
    }
    return group;
}

}

std::vector<DuplicateGroup> duplicateGroups(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    std::vector<Track> songs = db.query(LibraryStore::trackSelection, {}, LibraryStore::track);

    const std::set<std::string> dismissedKeys = dismissed(store, "duplicate");
    std::vector<std::set<std::string>> dismissedSets;
    for (const std::string& key : dismissedKeys) {
        const auto parts = splitKey(key);
        // Kept as sets beside the joined keys because groups across albums are tested for being
        // part of a dismissed set, not for an equal key.
        dismissedSets.emplace_back(parts.begin(), parts.end());
    }
    std::vector<std::string> folders;
    db.stepAll("SELECT path FROM folders", {}, [&](const SQLiteDatabase::Row& r) { folders.push_back(r.text(0)); });

    // Song keys: artist (or Filed Under artist) and title. Artists repeat, so their keys are
    // worked out once each; titles hardly repeat, and folding each is the finder's main cost, so
    // they are folded on several threads (the key is pure).
    std::vector<std::string> titleKeys(songs.size());
    {
        // hardware_concurrency may return 0 when the count is unknown; the clamp makes that one
        // worker and also guards the division below.
        const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
        // Rounded up so that no song is left over: 5 songs on 4 workers give chunks of 2, starting
        // at 0, 2 and 4. The loop condition then starts no fourth thread, and none for an empty
        // library.
        const size_t chunk = (songs.size() + workers - 1) / workers;
        std::vector<std::thread> threads;
        for (size_t w = 0; w < workers && w * chunk < songs.size(); ++w) {
            // begin is captured by value because w changes while the threads run. Each thread
            // writes only its own slots of a vector that is already full size, so no lock is
            // needed.
            threads.emplace_back([&, begin = w * chunk] {
                for (size_t i = begin; i < std::min(songs.size(), begin + chunk); ++i)
                    titleKeys[i] = DuplicateGroup::matchKey(songs[i].title);
            });
        }
        // The keys are read right after this block, and destroying a thread that is still joinable
        // would end the program.
        for (std::thread& thread : threads)
            thread.join();
    }
    std::unordered_map<std::string, std::string> artistKeys;
    std::unordered_map<std::string, std::vector<size_t>> bySongKey;
    // An unordered_map has no dependable order, so the keys are also listed as first met. The
    // stable sort at the end relies on that for groups that tie.
    std::vector<std::string> songKeyOrder;
    for (size_t i = 0; i < songs.size(); ++i) {
        const std::string& artist = songs[i].artist.empty() ? songs[i].groupArtist : songs[i].artist;
        auto known = artistKeys.find(artist);
        if (known == artistKeys.end())
            known = artistKeys.emplace(artist, DuplicateGroup::matchKey(artist)).first;
        auto [at, added] = bySongKey.try_emplace(known->second + "|" + titleKeys[i]);
        if (added)
            songKeyOrder.push_back(at->first);
        at->second.push_back(i);
    }

    std::vector<DuplicateGroup> results;
    for (const std::string& songKey : songKeyOrder) {
        const std::vector<size_t>& members = bySongKey[songKey];
        if (members.size() < 2)
            continue;

        std::vector<std::string> albumOrder;
        std::unordered_map<std::string, std::vector<Track>> byAlbum;
        for (size_t i : members) {
            auto [at, added] = byAlbum.try_emplace(DuplicateGroup::albumKey(songs[i]));
            if (added)
                albumOrder.push_back(at->first);
            at->second.push_back(songs[i]);
        }

        std::vector<Track> acrossAlbums;
        for (const std::string& albumKey : albumOrder) {
            for (const std::vector<Track>& copies : DuplicateGroup::copiesOnOneAlbum(byAlbum[albumKey])) {
                // Only an exact key hides a group on one album: if a further copy turns up, its id
                // changes and the group shows again.
                if (copies.size() >= 2) {
                    DuplicateGroup found = group(db, copies, folders);
                    if (!dismissedKeys.count(found.id()))
                        results.push_back(std::move(found));
                }
                std::vector<const Track*> pointers;
                for (const Track& copy : copies)
                    pointers.push_back(&copy);
                // Runs for single songs and dismissed groups too, so one song stands for each set
                // of copies. A song with two copies on one album and one on another can thus
                // appear in two groups.
                acrossAlbums.push_back(copies[DuplicateGroup::keeperIndex(pointers)]);
            }
        }

        std::stable_sort(acrossAlbums.begin(), acrossAlbums.end(),
                         [](const Track& a, const Track& b) { return a.duration < b.duration; });
        std::vector<Track> run;
        std::set<std::string> runAlbums;
        auto closeRun = [&] {
            if (run.size() >= 2) {
                std::set<std::string> ids;
                for (const Track& song : run)
                    ids.insert(song.audioID);
                const bool isDismissed = std::any_of(dismissedSets.begin(), dismissedSets.end(), [&](const auto& set) {
                    // std::includes needs both ranges sorted, which std::set provides. After {a,
                    // b, c} is dismissed, a run of {a, b} stays hidden, but {a, b, d} is shown.
                    return std::includes(set.begin(), set.end(), ids.begin(), ids.end());
                });
                if (!isDismissed)
                    results.push_back(group(db, run, folders));
            }
            // Both are emptied even when the run was too short or dismissed, or its albums would
            // end the next run early.
            run.clear();
            runAlbums.clear();
        };
        // One copy per album: two songs of one album that reach here were told apart on that
        // album (two numbered tracks), so the second starts a run of its own.
        for (const Track& song : acrossAlbums) {
            const std::string albumKey = DuplicateGroup::albumKey(song);
            // The length is compared with the last song, not the first, so runs can chain: 200,
            // 202 and 204 s on three albums make one run, while 207 s starts another. This needs
            // the songs sorted by length.
            if (!run.empty() && (song.duration > run.back().duration + 2 || runAlbums.count(albumKey)))
                closeRun();
            run.push_back(song);
            runAlbums.insert(albumKey);
        }
        // The loop closes a run only when a later song breaks it, so the last one is closed here.
        closeRun();
    }

    const QCollator collator = standardCollator();
    std::vector<std::pair<bool, QString>> keys;
    // Worked out once for each group, as the comparison below would otherwise repeat the keeper
    // search and text conversion many times.
    for (const DuplicateGroup& g : results)
        keys.emplace_back(g.hasRemovable(), qstringFromUtf8(g.artist()));
    std::vector<size_t> order(results.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Groups with a removable copy come first, then artists in collation order. A run across
    // albums holds one song per album, so it has no removable copy and sorts after the groups on
    // one album.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (keys[a].first != keys[b].first)
            return keys[a].first;
        return collator.compare(keys[a].second, keys[b].second) < 0;
    });
    std::vector<DuplicateGroup> sorted;
    sorted.reserve(results.size());
    for (size_t i : order)
        sorted.push_back(std::move(results[i]));
    return sorted;
}

// Returns false, with nothing changed, when the removed song no longer has a row. keeperID must be
// a different song, since the last step deletes removed.id. The savepoint groups the steps into
// one unit.
bool foldDuplicate(LibraryStore& store, const Track& removed, int64_t keeperID)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    return db.savepoint("fold", [&] {
        // The row as it is now: a list read before another fix may name a song already folded.
        const auto rows = db.query("SELECT play_count, audio_id FROM tracks WHERE id=?", {removed.id},
                                   [](const SQLiteDatabase::Row& r) { return std::make_pair(r.int64(0), r.text(1)); });
        if (rows.empty())
            return false;
        const int64_t plays = rows.front().first;
        // The audio ID and play count come from the row, not from the caller's Track, which may be
        // out of date.
        const std::string audioID = rows.front().second;
        db.run("UPDATE playlist_items SET track_id=? WHERE track_id=?", {keeperID, removed.id});
        db.run("UPDATE sources SET track_id=? WHERE track_id=?", {keeperID, removed.id});
        // MAX over the two rows skips a missing last play, so two songs never played leave the
        // keeper's last play empty.
        db.run("UPDATE tracks SET play_count = play_count + ?3,\n"
               "    last_played = (SELECT MAX(last_played) FROM tracks WHERE id IN (?1, ?2))\n"
               "WHERE id=?1",
               {keeperID, removed.id, plays});
        // Favorites are kept by audio ID: the keeper takes the removed copy's heart.
        db.run("INSERT OR REPLACE INTO favorites (audio_id, favorite, changed)\n"
               "SELECT k.audio_id, 1, ? FROM tracks k WHERE k.id=?\n"
               "AND EXISTS (SELECT 1 FROM favorites WHERE audio_id=? AND favorite=1)\n"
               "AND NOT EXISTS (SELECT 1 FROM favorites f WHERE f.audio_id=k.audio_id AND f.favorite=1)",
               {store.nowSeconds(), keeperID, audioID});
        db.run("INSERT OR REPLACE INTO dup_decisions (audio_id, keeper_id, decided) VALUES (?, ?, ?)",
               {audioID, keeperID, store.nowSeconds()});
        // Earlier decisions follow the keeper. If A was folded into B and B is now folded into C,
        // the row for A points to C instead of the deleted B.
        db.run("UPDATE dup_decisions SET keeper_id=? WHERE keeper_id=?", {keeperID, removed.id});
        db.run("DELETE FROM tracks WHERE id=?", {removed.id});
        return true;
    });
}

}
