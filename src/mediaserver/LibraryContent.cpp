/*
 * Adapts the content directory, the store and the cover maker to the ContentSource interface.
 * Browsing and searching go to `directory_`, whose pages are repacked into the interface's own
 * type and whose Failure becomes NoSuchObject, so callers need to know just this interface's
 * errors. Songs come straight from `store_`, media types from DLNAMedia and covers from `art_`,
 * which exists only when an album-art store was given.
 */
#include "mediaserver/LibraryContent.h"

#include "mediaserver/DIDLWriter.h"
#include "mediaserver/DLNAArt.h"
#include "store/LibraryStore.h"

namespace folvia {

namespace {

ContentSource::Page converted(ContentDirectory::Page page)
{
    return {std::move(page.result), page.numberReturned, page.totalMatches};
}

}

LibraryContent::LibraryContent(std::shared_ptr<LibraryStore> store, MusicStore music, std::optional<AlbumArtStore> albumArt)
    : store_(std::move(store)), directory_(*store_, albumArt, music)
{
    if (albumArt)
        art_ = std::make_unique<DLNAArt>(*store_, music, *albumArt);
}

LibraryContent::~LibraryContent() = default;

ContentSource::Page LibraryContent::browseMetadata(std::string_view id, std::string_view base, int64_t version)
{
    try {
        return converted(directory_.browseMetadata(id, base, version));
    } catch (const ContentDirectory::Failure&) {
        throw NoSuchObject();
    }
}

std::optional<ContentSource::Page> LibraryContent::madeMetadata(std::string_view id, std::string_view base, int64_t version)
{
    // No page here is an ordinary answer, passed on as nullopt, unlike browseMetadata, where a
    // failure is thrown.
    auto page = directory_.madeSongMetadata(id, base, version);
    if (!page)
        return std::nullopt;
    return converted(std::move(*page));
}

ContentSource::Page LibraryContent::browseChildren(std::string_view id, int64_t start, int64_t count, std::string_view sort,
                                                   std::string_view base, int64_t version)
{
    try {
        return converted(directory_.browseChildren(id, start, count, SortCriteria(sort), base, version));
    } catch (const ContentDirectory::Failure&) {
        throw NoSuchObject();
    }
}

ContentSource::Page LibraryContent::search(std::string_view id, std::string_view criteria, int64_t start, int64_t count,
                                           std::string_view sort, std::string_view base, int64_t version)
{
    // Parsed in a try block of its own, before the directory is asked, so that malformed criteria
    // and an unknown container reach the caller as different errors.
    std::optional<SearchCriteria> parsed;
    try {
        parsed = SearchCriteria::parse(criteria);
    } catch (const SearchCriteria::Invalid&) {
        throw InvalidCriteria();
    }
    try {
        return converted(directory_.search(id, *parsed, start, count, SortCriteria(sort), base, version));
    } catch (const ContentDirectory::Failure&) {
        throw NoSuchObject();
    }
}

std::optional<Track> LibraryContent::song(int64_t id)
{
    // The store looks songs up by list, so one ID goes in as a list of one; an empty result means
    // there is no such song.
    std::vector<Track> found = store_->tracks(std::vector<int64_t>{id});
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

ContentSource::MediaType LibraryContent::mediaType(const Track& track)
{
    const std::string ext = std::filesystem::path(track.storePath).extension().string();
    // `extension()` keeps its dot, so "a/b.flac" gives ".flac" and then "flac". The empty case is
    // tested first because substr(1) throws on an empty string.
    const DLNAMedia::Kind kind = DLNAMedia::kind(ext.empty() ? ext : ext.substr(1), track.format, track.bitrate);
    return {kind.mime, DLNAMedia::features(kind)};
}

std::string LibraryContent::sourceProtocols()
{
    return DLNAMedia::sourceProtocols();
}

std::optional<ContentSource::Cover> LibraryContent::cover(std::string_view path, std::string_view size, int64_t version)
{
    if (!art_)
        return std::nullopt;
    // A path or size that doesn't parse ends as no cover, just as a missing JPEG does below; the
    // caller can't tell them apart.
    const auto album = DLNAArt::album(path);
    const auto wanted = DLNAArt::size(size);
    if (!album || !wanted)
        return std::nullopt;
    auto jpeg = art_->jpeg(album->first, album->second, *wanted, version);
    if (!jpeg)
        return std::nullopt;
    return Cover{std::move(*jpeg), std::string(DLNAArt::profile(*wanted))};
}

void LibraryContent::rest()
{
    // MediaServer hangs this on HttpServer's setOnRest, so it runs on that server's thread.
    directory_.release();
    store_->releaseMemory();
}

}
