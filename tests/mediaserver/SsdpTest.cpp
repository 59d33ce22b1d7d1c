/*
 * Checks the network discovery rules through functions that need no socket: which local address
 * answers a requester, which interfaces are served and in what order, which search targets match,
 * how request headers are read and how long a reply may wait. Addresses are handled as 32-bit
 * values in network byte order, as inet_addr returns them, next to their text form.
 */
#include "mediaserver/SsdpServer.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <gtest/gtest.h>

using namespace folvia;

namespace {

uint32_t ip(const char* text)
{
    return inet_addr(text);
}

// Fills the fields by position, with the address given twice: as a number for subnet arithmetic
// and as the text that addressFor returns.
DLNAInterface interface(const char* name, const char* address, const char* mask)
{
    return {name, ip(address), ip(mask), address};
}

}

TEST(Ssdp, RequestersAreAnsweredOnlyFromTheirOwnSubnet)
{
    const std::vector<DLNAInterface> interfaces = {interface("enp3s0", "192.168.1.5", "255.255.255.0"),
                                                   interface("wlp2s0", "10.0.0.7", "255.0.0.0")};
    struct Case {
        const char* requester;
        std::optional<QString> answer;
    };
    const Case cases[] = {{"10.1.2.3", "10.0.0.7"},
                          {"192.168.1.77", "192.168.1.5"},
                          {"127.0.0.1", "127.0.0.1"},
                          {"127.8.8.8", "127.0.0.1"},
                          {"172.16.0.9", std::nullopt},
                          {"8.8.8.8", std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(DLNAInterface::addressFor(ip(c.requester), interfaces), c.answer) << c.requester;
    EXPECT_EQ(DLNAInterface::addressFor(ip("10.1.2.3"), {}), std::nullopt);
}

TEST(Ssdp, VirtualLoopbackAndLinkLocalInterfacesAreNotServed)
{
    // An interface needs all three flags; the last two cases below each leave one out and are
    // refused.
    const unsigned up = IFF_UP | IFF_RUNNING | IFF_MULTICAST;
    struct Case {
        const char* name;
        unsigned flags;
        const char* address;
        bool served;
    };
    // The refusals come from different causes: the loopback flag, the name's prefix, a 169.254
    // address on an otherwise good interface, or a missing flag.
    const Case cases[] = {
        {"enp3s0", up, "192.168.1.5", true},
        {"eth0", up, "198.18.0.1", true},
        {"wlp2s0", up, "10.0.0.7", true},
        {"lo", up | IFF_LOOPBACK, "127.0.0.1", false},
        {"docker0", up, "172.17.0.1", false},
        {"br-1a2b", up, "172.18.0.1", false},
        {"virbr0", up, "192.168.122.1", false},
        {"veth12", up, "10.1.1.1", false},
        {"tun0", up, "10.8.0.2", false},
        {"tap0", up, "10.9.0.2", false},
        {"wg0", up, "10.10.0.2", false},
        {"enp3s0", up, "169.254.3.4", false},
        {"enp3s0", IFF_UP | IFF_RUNNING, "192.168.1.5", false},
        {"enp3s0", IFF_UP | IFF_MULTICAST, "192.168.1.5", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DLNAInterface::serves(c.name, c.flags, ip(c.address)), c.served) << c.name << " " << c.address;

    std::vector<DLNAInterface> interfaces = {interface("ppp0", "1.1.1.1", "255.255.255.255"),
                                             interface("wlp2s0", "10.0.0.7", "255.0.0.0"),
                                             interface("en1", "10.0.0.8", "255.0.0.0"),
                                             interface("en0", "10.0.0.9", "255.0.0.0")};
    DLNAInterface::sort(interfaces);
    std::vector<QString> names;
    for (const DLNAInterface& each : interfaces)
        names.push_back(each.name);
    // Plain alphabetical order would put ppp0 before wlp2s0, but it has to come last.
    EXPECT_EQ(names, (std::vector<QString>{"en0", "en1", "wlp2s0", "ppp0"}));
}

TEST(Ssdp, SearchTargetsAndHeaders)
{
    SsdpServer server({.uuid = "abc", .httpPort = 5000, .server = "S"});
    EXPECT_EQ(server.matches("ssdp:all").size(), 6u);
    ASSERT_EQ(server.matches("upnp:rootdevice").size(), 1u);
    EXPECT_EQ(server.matches("upnp:rootdevice")[0].second, "uuid:abc::upnp:rootdevice");
    EXPECT_EQ(server.matches("uuid:abc").size(), 1u);
    // Neither a higher device version nor, on the next line, a different case of the prefix
    // matches.
    EXPECT_EQ(server.matches("urn:schemas-upnp-org:device:MediaServer:2").size(), 0u);
    EXPECT_EQ(server.matches("URN:schemas-upnp-org:device:MediaServer:1").size(), 0u);
    // Names are trimmed and put in upper case, so "St " is found as ST. The request line and the
    // lone x give no entry, which leaves two.
    const auto headers = SsdpServer::headers("M-SEARCH * HTTP/1.1\r\nman: \"ssdp:discover\"\r\nSt : ssdp:all\r\nx\r\n\r\n");
    EXPECT_EQ(headers.at("MAN"), "\"ssdp:discover\"");
    EXPECT_EQ(headers.at("ST"), "ssdp:all");
    EXPECT_EQ(headers.size(), 2u);
}

TEST(Ssdp, RepliesWaitAtMostTheSearchersMxAndNeverMoreThanFiveSeconds)
{
    struct Case {
        std::optional<QString> mx;
        double bound;
    };
    // A readable number is held between 1 and 5, so 120 gives 5 and -2 gives 1. Missing or
    // unreadable text gives 1.
    const Case cases[] = {{"1", 1}, {"3", 3}, {" 5 ", 5}, {"120", 5}, {"0", 1}, {"-2", 1}, {"soon", 1}, {"", 1}, {std::nullopt, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(SsdpServer::replyDelayBound(c.mx), c.bound) << c.mx.value_or("(none)").toStdString();
}
