#pragma once

#include "store/Records.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace folvia {

// What the request handler reads of the library: pages of the content tree, songs and their
// media types, and covers. The server's own implementation reads the store through the content
// directory; tests give a small one.
class ContentSource {
public:
    struct Page {
        std::string result;  // the DIDL-Lite document
        int64_t numberReturned = 0;
        int64_t totalMatches = 0;
    };
    struct MediaType {
        std::string mime;
        std::string features;  // the fourth field of a protocolInfo
    };

    // The ID names no object (no container, for a search).
    class NoSuchObject : public std::runtime_error {
    public:
        NoSuchObject() : std::runtime_error("No such object") {}
    };
    // The search criteria cannot be read or are over their limits.
    class InvalidCriteria : public std::runtime_error {
    public:
        InvalidCriteria() : std::runtime_error("Unsupported or invalid search criteria") {}
    };

    virtual ~ContentSource() = default;

    // Each throws NoSuchObject, InvalidCriteria (search) or any other error (a store failure).
    virtual Page browseMetadata(std::string_view id, std::string_view base, int64_t version) = 0;
    // The page browseMetadata gives, when it can be made at once from what is at hand: without
    // reading the store and without waiting for anything another thread may hold for long. None
    // otherwise, and for anything browseMetadata would refuse. Never throws.
    virtual std::optional<Page> madeMetadata(std::string_view, std::string_view, int64_t) { return std::nullopt; }
    virtual Page browseChildren(std::string_view id, int64_t start, int64_t count, std::string_view sort,
                                std::string_view base, int64_t version) = 0;
    virtual Page search(std::string_view id, std::string_view criteria, int64_t start, int64_t count,
                        std::string_view sort, std::string_view base, int64_t version) = 0;

    // The library's song with this row id, or none.
    virtual std::optional<Track> song(int64_t id) = 0;
    virtual MediaType mediaType(const Track& track) = 0;
    // The ConnectionManager's source protocols.
    virtual std::string sourceProtocols() = 0;
    // The cover that an "/art/…" path names at a size ("tn", "sm" or "lg") as JPEG with its DLNA
    // image profile, or none (no such album, no art, or no served art at all).
    struct Cover {
        QByteArray jpeg;
        std::string profile;
    };
    virtual std::optional<Cover> cover(std::string_view path, std::string_view size, int64_t version) = 0;
    // No player has used the server for a while: what is kept only to answer faster may go.
    virtual void rest() {}
};

}
