#include "sync/SyncRecords.h"

#include "store/MacLibraryStore.h"

namespace folvia {

std::string linkAudioID(const std::string& audioID)
{
    return MacLibraryStore::audioFamily(audioID);
}

}
