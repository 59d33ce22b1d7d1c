#include "link/LinkQueries.h"
#include "store/MacLibraryStore.h"

namespace folvia::LinkQueries {

std::optional<std::string> storePathForAudioID(MacLibraryStore& store, const std::string& audioID)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    const std::string family = MacLibraryStore::audioFamily(audioID);
    auto paths = db.query("SELECT store_path FROM tracks WHERE " + MacLibraryStore::familyCondition("audio_id")
                              + " ORDER BY audio_id = ?1 DESC, id LIMIT 1",
                          {family}, [](const SQLiteDatabase::Row& row) { return row.text(0); });
    if (paths.empty())
        return std::nullopt;
    return paths.front();
}

}
