#include "audiofiles/AudioInfo.h"
#include "store/MacLibraryStore.h"

namespace folvia {

void MacLibraryStore::setFile(int64_t trackID, const std::string& storePath, const AudioInfo& info, double duration)
{
    auto guard = lock();
    db.run("UPDATE tracks SET store_path=?, format=?, bitrate=?, sample_rate=?, "
           "duration = CASE WHEN ? > 0 THEN ? ELSE duration END WHERE id=?",
           {storePath, info.format, info.bitrate, info.sampleRate, duration, duration, trackID});
}

void MacLibraryStore::recheckBareSongs()
{
    auto guard = lock();
    db.execute("UPDATE tracks SET has_art=NULL WHERE has_art=0");
}

}
