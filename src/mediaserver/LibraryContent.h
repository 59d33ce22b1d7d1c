/*
 * Declares the ContentSource that answers from the local library, joining a store shared with its
 * owner, a directory tree built over that store and an optional cover maker. The methods take the
 * request's text as views and return owned pages, tracks and covers.
 */
#pragma once

#include "art/AlbumArtStore.h"
#include "mediaserver/ContentDirectory.h"
#include "mediaserver/ContentSource.h"
#include "store/MusicStore.h"

#include <memory>
#include <optional>

namespace folvia {

// Declared but not defined here, so the destructor has to stay in the .cpp, where DLNAArt is
// complete and unique_ptr can delete it.
class DLNAArt;
class LibraryStore;

// What the server serves of the library: the content directory's tree, the store's songs and
// the served covers (none without an album-art folder).
class LibraryContent : public ContentSource {
public:
    LibraryContent(std::shared_ptr<LibraryStore> store, MusicStore music, std::optional<AlbumArtStore> albumArt);
    ~LibraryContent() override;

    Page browseMetadata(std::string_view id, std::string_view base, int64_t version) override;
    std::optional<Page> madeMetadata(std::string_view id, std::string_view base, int64_t version) override;
    Page browseChildren(std::string_view id, int64_t start, int64_t count, std::string_view sort, std::string_view base,
                        int64_t version) override;
    Page search(std::string_view id, std::string_view criteria, int64_t start, int64_t count, std::string_view sort,
                std::string_view base, int64_t version) override;
    std::optional<Track> song(int64_t id) override;
    MediaType mediaType(const Track& track) override;
    std::string sourceProtocols() override;
    std::optional<Cover> cover(std::string_view path, std::string_view size, int64_t version) override;
    void rest() override;

private:
    // Must stay first: `directory_` and `art_` are built from `*store_`, and members are
    // initialised in declaration order.
    std::shared_ptr<LibraryStore> store_;
    ContentDirectory directory_;
    std::unique_ptr<DLNAArt> art_;
};

}
