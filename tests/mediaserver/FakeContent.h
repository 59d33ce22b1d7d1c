/*
 * Stands in for the content library in tests, with no database or files behind it. Object "0" is
 * the one that exists; other ids throw NoSuchObject, and a few magic arguments bring out the
 * failure paths. Answers repeat their arguments as text, so a test can tell from the response what
 * reached the source. The tests set up songs and the ready-made answer through the public fields.
 */
#pragma once

#include "mediaserver/ContentSource.h"
#include "mediaserver/DLNAArt.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace folvia::test {

// A library of the songs a test lists and one album cover; browse and search answer with texts
// that show what they were asked.
class FakeContent : public ContentSource {
public:
    Page browseMetadata(std::string_view id, std::string_view base, int64_t version) override
    {
        if (id != "0")
            throw NoSuchObject();
        // The version is part of the text, so a test can see which one was passed on.
        return {std::string(base) + " meta " + std::to_string(version), 1, 1};
    }
    // Object "0" is answered at once when `made`.
    std::optional<Page> madeMetadata(std::string_view id, std::string_view base, int64_t version) override
    {
        // An unknown id gives nullopt here rather than an exception; NoSuchObject is left to
        // browseMetadata().
        if (!made || id != "0")
            return std::nullopt;
        return browseMetadata(id, base, version);
    }
    Page browseChildren(std::string_view id, int64_t start, int64_t count, std::string_view sort, std::string_view,
                        int64_t) override
    {
        // Raises an error that is neither of the source's own exception types, as an unexpected
        // failure would.
        if (id == "boom")
            throw std::runtime_error("disk on fire");
        if (id != "0")
            throw NoSuchObject();
        // Start 0, count 5 and sort "x" give "children 0 5 x".
        return {"children " + std::to_string(start) + " " + std::to_string(count) + " " + std::string(sort), 2, 7};
    }
    Page search(std::string_view id, std::string_view criteria, int64_t, int64_t, std::string_view, std::string_view,
                int64_t) override
    {
        // Checked before the id, so "bad" is reported as invalid criteria even for an unknown
        // object.
        if (criteria == "bad")
            throw InvalidCriteria();
        if (id != "0")
            throw NoSuchObject();
        return {"found " + std::string(criteria), 0, 0};
    }
    std::optional<Track> song(int64_t id) override
    {
        // The first track with the id wins, and the caller gets a copy.
        for (const Track& track : tracks)
            if (track.id == id)
                return track;
        return std::nullopt;
    }
    MediaType mediaType(const Track&) override { return {"audio/mpeg", "DLNA.ORG_PN=MP3;DLNA.ORG_OP=01"}; }
    std::string sourceProtocols() override { return "http-get:*:audio/mpeg:*"; }
    std::optional<Cover> cover(std::string_view path, std::string_view size, int64_t) override
    {
        // Like the library, only an album it has, at one of the three sizes.
        if (path != "/art/QQ/Rg.jpg" || !DLNAArt::size(size))
            return std::nullopt;
        // The bytes name the size: "lg" gives "jpeg-lg" with the profile JPEG_LRG.
        return Cover{QByteArray("jpeg-") + QByteArray(size.data(), qsizetype(size.size())),
                     size == "lg" ? "JPEG_LRG" : size == "sm" ? "JPEG_SM"
                                                              : "JPEG_TN"};
    }

    std::vector<Track> tracks;
    bool made = false;
};

}
