#include "app/LibraryModel.h"
#include "sharing/NetworkSharing.h"

#include <QtGlobal>

namespace folvia {

void LibraryModel::makeSharing()
{
    SharingSetup setup;
    // Where Sonos searches go: the SSDP group, unless FOLVIA_SSDP_ADDRESS names another address
    // (the test suite points it at loopback, so no test sends multicast on the real network).
    const QString address = qEnvironmentVariable("FOLVIA_SSDP_ADDRESS");
    if (!address.isEmpty())
        setup.ssdpAddress = address;
    sharing_ = new NetworkSharing(std::move(setup), this);
}

}
