#pragma once

#include "store/Date.h"

#include <QJsonObject>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace folvia {

// One favorite mark and when it last changed (`changed` in seconds since 1970).
// One row of the library's `favorites` table is one LinkFavorite.
struct LinkFavorite {
    std::string audioID;
    bool favorite = false;
    double changed = 0;
    bool operator==(const LinkFavorite&) const = default;
};

// A phone's state as it reports it over the phone link. The library keeps each phone's
// last report in this JSON form so that a phone that is away still shows.
struct PhoneReport {
    struct Song {
        std::optional<std::string> audioID;
        std::string md5;  // of the whole file
        int64_t size = 0;
        std::string title;
        std::string artist;
        std::string album;
        double duration = 0;
        std::string source;
        std::optional<std::string> ext;
        bool operator==(const Song&) const = default;
    };
    struct NowPlaying {
        std::string title;
        std::string artist;
        bool isPlaying = false;
        bool operator==(const NowPlaying&) const = default;
    };

    // More songs than any phone holds: a report listing more is refused whole.
    static constexpr int64_t maxSongs = 1'000'000;

    std::string modelIdentifier;
    std::string systemVersion;
    std::string appVersion;
    int64_t capacityBytes = 0;
    int64_t freeBytes = 0;
    std::map<std::string, int64_t> folviaBytes;
    std::vector<Song> songs;
    int64_t audioIDsPending = 0;
    std::optional<NowPlaying> nowPlaying;
    Date date{};
    std::optional<std::vector<LinkFavorite>> favorites;

    bool operator==(const PhoneReport&) const = default;

    // Compact JSON with the declared keys, dates as seconds since 2001-01-01 UTC,
    // absent optionals left out.
    std::string toJSON() const;
    // None when the text is not a report: a missing required member or one of the wrong type.
    static std::optional<PhoneReport> fromJSON(const std::string& json);
    // The same from a JSON object already read; throws json::Malformed instead of logging.
    // Songs past maxSongs make it malformed too.
    static PhoneReport fromObject(const QJsonObject& o);
};

}
