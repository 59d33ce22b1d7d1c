#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace folvia {

// One Sonos player as discovery finds it.
struct SonosPlayer {
    QString id;    // the device's UDN without "uuid:", or its service name before "@"
    QString room;  // the room name
    QString host;  // the address its description came from
    uint16_t port = 1400;
    QString household;  // empty when not given
    bool operator==(const SonosPlayer&) const = default;
};

// One entry of a player's index listing.
struct SonosTrack {
    QString title;
    std::optional<QString> album;
    QString uri;  // percent-decoded
    bool operator==(const SonosTrack&) const = default;
};

// A player's music index as it reports it.
struct SonosStatus {
    bool indexing = false;
    std::optional<QDateTime> lastChange;  // UTC
    int64_t tracks = 0;
    int64_t albums = 0;
    int64_t artists = 0;
    std::vector<QString> shares;  // the shared folders it reads, as it names them
    bool operator==(const SonosStatus&) const = default;
};

}
