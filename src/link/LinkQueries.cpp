/*
 * Looks up one song's stored path by audio ID, querying the tracks table while it holds the
 * store's lock.
 */
#include "link/LinkQueries.h"
#include "store/LibraryStore.h"

namespace folvia::LinkQueries {

std::optional<std::string> storePathForAudioID(LibraryStore& store, const std::string& audioID)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    const std::string family = LibraryStore::audioFamily(audioID);
    // The comparison yields 1 for an exact match, so DESC puts it first; the lowest id settles
    // ties.
    auto paths = db.query("SELECT store_path FROM tracks WHERE " + LibraryStore::familyCondition("audio_id")
                              + " ORDER BY audio_id = ?1 DESC, id LIMIT 1",
                          {family}, [](const SQLiteDatabase::Row& row) { return row.text(0); });
    if (paths.empty())
        return std::nullopt;
    return paths.front();
}

}
