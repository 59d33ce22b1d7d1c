/*
 * Creates the library's phone sync on first request, once a link exists.
 */
#include "app/LibraryModel.h"
#include "link/LinkServer.h"
#include "sync/PhoneSync.h"

namespace folvia {

PhoneSync* LibraryModel::phoneSync()
{
    if (!phoneSync_ && link_)
        phoneSync_ = new PhoneSync(link_, this);
    return phoneSync_;
}

}
