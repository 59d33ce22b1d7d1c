/*
 * Each function takes the store's lock and holds it through its single update of one track row.
 */
#include "sharing/SharingQueries.h"

namespace folvia {

void forgetFileDigest(LibraryStore& store, int64_t trackID)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    db.run("UPDATE tracks SET file_md5=NULL WHERE id=?", {trackID});
}

void recordRewrittenFile(LibraryStore& store, int64_t trackID, const std::string& fileMD5, int64_t size)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // Digest, size and clone flag change in one statement, so they can't part.
    db.run("UPDATE tracks SET file_md5=?, size=?, cloned=0 WHERE id=?", {fileMD5, size, trackID});
}

}
