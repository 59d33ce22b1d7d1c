#pragma once

#include "sharing/SonosPlayer.h"
#include "store/Records.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace folvia {

// Which library songs a Sonos player reads properly from the shared music folder: every song
// is found, missing, missing but shown beside another copy of the same song, or listed without
// its album tag; `stale` counts the player's entries in the share that match no song.
struct SonosLibraryCheck {
    int64_t found = 0;
    std::vector<Track> missing;
    std::vector<Track> duplicates;
    std::vector<Track> untagged;
    int64_t stale = 0;
    int64_t changedSinceIndex = 0;  // filled in by the service from the files' dates
    QDateTime checked;

    // The store path a track URI names inside the share `shareName` ("x-file-cifs://host/
    // share/path", share in any case, host ignored); none for another share or scheme. The
    // private-use stand-ins Samba's catia module gives characters SMB names can't hold map back.
    static std::optional<QString> storePath(const QString& uri, const QString& shareName);

    // The comparison itself: songs in library order, the player's tracks, the share's name.
    // True when some share Sonos reads names one of this computer's addresses ("//" or "/",
    // the address, "/"): any of them will do, not only the first.
    static bool sharesNameThisComputer(const std::vector<QString>& shares, const std::vector<std::string>& addresses);

    static SonosLibraryCheck compare(const std::vector<Track>& songs, const std::vector<SonosTrack>& tracks,
                                     const QString& shareName, QDateTime now = QDateTime::currentDateTimeUtc());
};

}
