#include "app/UpkeepQueries.h"

#include "audiofiles/AudioInfo.h"

namespace folvia {

bool setFile(MacLibraryStore& store, int64_t trackID, const std::string& storePath, const AudioInfo& info,
             double duration)
{
    auto [guard, db] = store.locked();
    db.run("UPDATE tracks SET store_path=?, format=?, bitrate=?, sample_rate=?, "
           "duration = CASE WHEN ? > 0 THEN ? ELSE duration END WHERE id=?",
           {storePath, info.format, info.bitrate, info.sampleRate, duration, duration, trackID});
    return db.changes() > 0;
}

void recheckBareSongs(MacLibraryStore& store)
{
    auto [guard, db] = store.locked();
    db.execute("UPDATE tracks SET has_art=NULL WHERE has_art=0");
}

void setFileMD5(MacLibraryStore& store, const std::string& fileMD5, int64_t trackID)
{
    auto [guard, db] = store.locked();
    db.run("UPDATE tracks SET file_md5=? WHERE id=?", {fileMD5, trackID});
}

}
