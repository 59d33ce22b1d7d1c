/*
 * Gives the link's form of an audio ID: its audio family.
 */
#include "sync/SyncRecords.h"

#include "store/LibraryStore.h"

namespace folvia {

std::string linkAudioID(const std::string& audioID)
{
    return LibraryStore::audioFamily(audioID);
}

}
