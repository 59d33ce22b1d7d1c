#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace folvia {

// Advertises the link's listeners through the Avahi daemon: "_folvia-pair._tcp" while the
// pairing listener runs, "_folvia._tcp" while the paired one does, both named after the
// computer with the TXT entry "id". Without a daemon nothing is advertised and running() is
// false; the link works all the same (a phone can be given the address by hand). Avahi's
// client runs on a thread of its own.
class LinkDiscovery {
public:
    // `problem` gets why phones can't find this computer (Avahi's daemon isn't running, the
    // client or the advertisement failed), and none once they can; from Avahi's thread.
    using Problem = std::function<void(std::optional<std::string>)>;
    LinkDiscovery(std::string name, std::string computerID, Problem problem = {});
    ~LinkDiscovery();
    LinkDiscovery(const LinkDiscovery&) = delete;
    LinkDiscovery& operator=(const LinkDiscovery&) = delete;

    // The ports to advertise; 0 leaves a service out.
    void advertise(uint16_t pairingPort, uint16_t pairedPort);
    bool running() const;

    struct Avahi;

private:
    std::unique_ptr<Avahi> avahi_;
};

}
