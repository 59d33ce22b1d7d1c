/*
 * Stores favorites as a log of dated choices and merges it with a log from elsewhere, the later
 * choice winning for each audio ID. Taking a favorite away writes a row with favorite=0 rather
 * than deleting it, so the removal has a time and can win a merge. mergeFavorites reads the log,
 * lets mergedFavorites decide and writes back what differs, all under one lock.
 */
#include "store/Favorites.h"
#include "store/LibraryStore.h"

#include <algorithm>
#include <unordered_map>

namespace folvia {

// Times ahead of `now` are cut to `now`, so a fast clock can't win over choices made later. With
// now 100, a stored entry from 90 loses to an incoming one dated 150, which is kept as 100. On
// equal times the entry met first stays, so `first` wins ties.
std::vector<LinkFavorite> mergedFavorites(const std::vector<LinkFavorite>& first,
                                          const std::vector<LinkFavorite>& second, double now)
{
    std::unordered_map<std::string, size_t> index;
    std::vector<LinkFavorite> merged;
    auto take = [&](LinkFavorite entry) {
        entry.changed = std::min(entry.changed, now);
        // merged.size() is the place the entry gets if it is new, which holds because it is pushed
        // straight away.
        auto [place, added] = index.try_emplace(entry.audioID, merged.size());
        if (added)
            merged.push_back(std::move(entry));
        else if (entry.changed > merged[place->second].changed)
            merged[place->second] = std::move(entry);
    };
    for (const auto& entry : first)
        take(entry);
    for (const auto& entry : second)
        take(entry);
    return merged;
}

std::set<std::string> LibraryStore::favoriteAudioIDs()
{
    auto guard = lock();
    auto ids = db.query("SELECT audio_id FROM favorites WHERE favorite=1", {},
                        [](const SQLiteDatabase::Row& row) { return row.text(0); });
    return std::set<std::string>(ids.begin(), ids.end());
}

void LibraryStore::setFavorite(const std::vector<std::string>& audioIDs, bool favorite, Date at)
{
    auto guard = lock();
    db.transaction([&] {
        for (const auto& audioID : audioIDs)
            db.run("INSERT OR REPLACE INTO favorites (audio_id, favorite, changed) VALUES (?, ?, ?)",
                   {audioID, favorite, secondsSince1970(at)});
    });
}

std::vector<LinkFavorite> LibraryStore::favoriteLog()
{
    auto guard = lock();
    return db.query("SELECT audio_id, favorite, changed FROM favorites", {}, [](const SQLiteDatabase::Row& row) {
        return LinkFavorite{row.text(0), row.int64(1) != 0, row.real(2)};
    });
}

int LibraryStore::mergeFavorites(const std::vector<LinkFavorite>& incoming, Date now)
{
    auto guard = lock();
    // favoriteLog takes the lock again on this thread, so the lock has to be re-entrant.
    std::vector<LinkFavorite> stored = favoriteLog();
    std::unordered_map<std::string, LinkFavorite> byID;
    for (const auto& entry : stored)
        byID.emplace(entry.audioID, entry);
    return db.transaction([&] {
        int changed = 0;
        for (const auto& entry : mergedFavorites(stored, incoming, secondsSince1970(now))) {
            auto old = byID.find(entry.audioID);
            if (old != byID.end() && old->second == entry)
                continue;
            db.run("INSERT OR REPLACE INTO favorites (audio_id, favorite, changed) VALUES (?, ?, ?)",
                   {entry.audioID, entry.favorite, entry.changed});
            // Counts just the songs whose favorite state turns over. A new entry that is not a
            // favorite, or a newer time for the same state, is written but not counted.
            if (old == byID.end() ? entry.favorite : old->second.favorite != entry.favorite)
                ++changed;
        }
        return changed;
    });
}

}
