#pragma once

#include "store/JsonValues.h"
#include "store/PhoneReport.h"

#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace folvia {

// A song file named in a request or transfer: by audio ID, by the whole file's MD5, or both.
// Equal when both fields are equal, an absent field equal only to an absent one.
struct FileRef {
    std::optional<std::string> audioID;
    std::optional<std::string> md5;
    bool operator==(const FileRef&) const = default;
};

// A playlist as the link carries it.
struct LinkPlaylist {
    struct Entry {
        std::optional<std::string> audioID;
        std::optional<std::string> md5;
        std::string title;
        std::string artist;
        double duration = 0;
        bool operator==(const Entry&) const = default;
    };
    std::string uuid;
    std::string name;
    std::vector<Entry> entries;
    bool operator==(const LinkPlaylist&) const = default;
};

// What a phone is to hold after a sync.
struct SyncPlan {
    struct File {
        std::string audioID;
        int64_t size = 0;
        std::string path;  // relative to the music folder, "/" between components
        std::string title;
        std::string artist;
        bool operator==(const File&) const = default;
    };
    struct Names {
        std::string audioID;
        std::string title;
        std::string artist;
        std::string albumArtist;
        std::string album;
        std::string genre;
        std::optional<int64_t> trackNumber;
        std::optional<int64_t> discNumber;
        std::optional<int64_t> year;
        bool operator==(const Names&) const = default;
    };
    std::string id;  // a UUID, upper case
    std::string computerName;
    std::string manifestName;
    std::vector<std::string> songs;
    std::vector<File> add;
    std::vector<LinkPlaylist> playlists;
    std::optional<std::vector<Names>> names;
    std::optional<std::vector<LinkFavorite>> favorites;
    bool operator==(const SyncPlan&) const = default;
};

// A phone's progress through one plan.
struct LinkSyncProgress {
    std::string planID;  // a UUID, upper case
    int64_t removed = 0;
    std::optional<int64_t> toRemove;
    int64_t added = 0;
    int64_t toAdd = 0;
    std::string current;
    std::optional<std::string> failure;
    bool operator==(const LinkSyncProgress&) const = default;
};

// The display name of a phone model: a fixed table, else "iPad" for identifiers beginning with
// "iPad" and "iPhone" for every other.
std::string friendlyModel(const std::string& identifier);
// The bytes the phone app uses, over all its categories; the largest count when the sum
// does not fit.
int64_t totalFolviaBytes(const PhoneReport& report);

// The JSON forms of the records. Reading throws LinkJson::Malformed on a missing required member
// or a member of the wrong type; writing throws it for a real that is not finite.
namespace LinkJson {
using namespace json;

QJsonObject write(const FileRef& ref);
QJsonObject write(const LinkPlaylist& playlist);
QJsonObject write(const SyncPlan& plan);
QJsonObject write(const LinkSyncProgress& progress);
QJsonObject write(const PhoneReport& report);
QJsonObject write(const LinkFavorite& favorite);

FileRef readFileRef(const QJsonObject& o);
LinkPlaylist readPlaylist(const QJsonObject& o);
SyncPlan readPlan(const QJsonObject& o);
LinkSyncProgress readProgress(const QJsonObject& o);
PhoneReport readReport(const QJsonObject& o);
LinkFavorite readFavorite(const QJsonObject& o);

// Value readers and writers shared with the messages.
QByteArray readBytes(const QJsonValue& v);
// A UUID in either case, given back in upper case.
std::string readUUID(const QJsonValue& v);
QJsonValue text(const std::string& s);
QJsonValue bytes(const QByteArray& b);
QJsonValue real(double d);
}

}

template <>
struct std::hash<folvia::FileRef> {
    size_t operator()(const folvia::FileRef& ref) const noexcept
    {
        const size_t a = ref.audioID ? std::hash<std::string>{}(*ref.audioID) : 0x9e37;
        const size_t b = ref.md5 ? std::hash<std::string>{}(*ref.md5) : 0x79b9;
        return a ^ (b * 31 + 0x7f4a7c15);
    }
};
