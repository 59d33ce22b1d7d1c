/*
 * Sets a track's file MD5 and deletes quarantine rows by ID, holding the store's lock throughout
 * either call.
 */
#include "store/MacLibraryStore.h"

namespace folvia {

void MacLibraryStore::setFileMD5(const std::string& fileMD5, int64_t trackID)
{
    auto guard = lock();
    db.run("UPDATE tracks SET file_md5=? WHERE id=?", {fileMD5, trackID});
}

void MacLibraryStore::removeQuarantined(const std::set<int64_t>& ids)
{
    auto guard = lock();
    for (int64_t id : ids)
        db.run("DELETE FROM quarantine WHERE id=?", {id});
}

}
