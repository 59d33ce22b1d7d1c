#pragma once

#include "link/LinkRecords.h"
#include "store/Date.h"
#include "store/PhoneReport.h"
#include "store/Records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace folvia {

// One listed manifest, with what its rules choose now.
struct ManifestSummary {
    int64_t id = 0;
    std::string uuid;
    std::string name;
    int songCount = 0;
    int64_t bytes = 0;
    Date modified{};
    bool operator==(const ManifestSummary&) const = default;
};

// A manifest resolved to its chosen library songs and its ticked playlists.
struct ResolvedManifest {
    std::vector<Track> tracks;
    std::vector<LinkPlaylist> playlists;
    bool operator==(const ResolvedManifest&) const = default;
};

// What this computer last synced to a phone.
struct LastSync {
    std::string manifest;
    Date date{};
    int songs = 0;
    bool operator==(const LastSync&) const = default;
};

// What a sync would do to a phone, worked out from its last report.
struct SyncPreview {
    ResolvedManifest manifest;
    std::vector<Track> add;
    std::vector<Track> update;
    std::vector<PhoneReport::Song> remove;
    int keep = 0;
    std::vector<PhoneReport::Song> salvage;
    bool operator==(const SyncPreview&) const = default;
};

// The audio ID as the phone link writes it: 32 hexadecimal characters. A library song of an
// audio family carries a "#n" suffix the phone never sees; the link speaks of the family.
std::string linkAudioID(const std::string& audioID);

}
