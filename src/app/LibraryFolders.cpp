/*
 * Takes the standard support and music folders from the platform's paths.
 */
#include "app/LibraryFolders.h"

#include "platform/Paths.h"

namespace folvia {

LibraryFolders LibraryFolders::standard()
{
    return {platform::Paths::supportFolder(), platform::Paths::musicFolder()};
}

}
