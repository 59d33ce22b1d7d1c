#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <map>
#include <optional>

// The SSDP search for Sonos players: an M-SEARCH for ZonePlayer devices and the answers that
// come back within a few seconds. Each player is then described from the address it answered
// from (SonosClient::describe).
namespace folvia::SonosDiscovery {

struct Answer {
    QUrl location;      // the player's device description
    QString household;  // "X-RINCON-HOUSEHOLD", empty when absent
    bool operator==(const Answer&) const = default;
};

// The search request: 126 bytes.
QByteArray searchRequest();

// One answer from `sender` (its IPv4 address as text): accepted when it has a LOCATION with a
// host and is a Sonos answer (SERVER holds "Sonos", or an X-RINCON-HOUSEHOLD header is there).
// A LOCATION naming another host than the sender is ignored, so nothing on the network can send
// the app to fetch from a third host.
std::optional<Answer> readAnswer(const QByteArray& datagram, const QString& sender);

// Sends the search twice to `address`:`port` (the SSDP group by default) and gathers the
// answers for `seconds`, one per sender. Blocks: never on the GUI thread. Nothing on failure.
std::map<QString, Answer> answers(double seconds, const QString& address = "239.255.255.250", uint16_t port = 1900);

}
