#pragma once

#include "store/Records.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace folvia {

// One container of the served tree as players see it.
struct DLNAContainer {
    // The album a container stands for, naming its art: the stored Filed Under artist and title.
    struct AlbumRef {
        std::string artist;
        std::string title;
        bool operator==(const AlbumRef&) const = default;
    };

    std::string id;
    std::string parentID;
    std::string title;
    int64_t childCount = 0;
    std::string upnpClass;
    std::optional<std::string> artist;
    std::optional<std::string> genre;
    std::optional<int64_t> year;
    std::optional<AlbumRef> album;

    bool operator==(const DLNAContainer&) const = default;
};

// One object of a ContentDirectory answer: a container, or a song with the object ID it is served
// under and its parent's.
class DLNAEntry {
public:
    struct Item {
        Track track;
        std::string id;
        std::string parentID;
        bool operator==(const Item&) const = default;
    };

    DLNAEntry(DLNAContainer container) : value_(std::move(container)) {}
    DLNAEntry(Track track, std::string id, std::string parentID)
        : value_(Item{std::move(track), std::move(id), std::move(parentID)})
    {
    }

    bool isContainer() const { return std::holds_alternative<DLNAContainer>(value_); }
    const DLNAContainer* container() const { return std::get_if<DLNAContainer>(&value_); }
    const Item* item() const { return std::get_if<Item>(&value_); }
    const std::string& id() const;

    // The UPnP property values by property name (any case), for search and sort; empty when the
    // object has no such property.
    std::vector<std::string> values(std::string_view property) const;
    // The object's DIDL-Lite element; `withArt` holds the album keys (artist, U+001F, title)
    // of the albums that have a cover.
    std::string didl(std::string_view base, const std::set<std::string>& withArt) const;

    bool operator==(const DLNAEntry&) const = default;

private:
    std::variant<DLNAContainer, Item> value_;
};

// An album's key: its Filed Under artist, U+001F, its title.
inline std::string albumKey(std::string_view artist, std::string_view title)
{
    std::string key;
    key.reserve(artist.size() + title.size() + 1);
    key += artist;
    key += '\x1F';
    key += title;
    return key;
}

}
