#include "MediaServerFuzzTargets.h"

#include "FuzzFiles.h"

#include "mediaserver/ContentDirectory.h"
#include "mediaserver/DLNAArt.h"
#include "mediaserver/DLNAEntry.h"
#include "mediaserver/SearchCriteria.h"

#include <string_view>

namespace folvia::fuzz {

int searchCriteria(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    MacTrack track;
    track.id = 1;
    track.title = "Title";
    track.groupArtist = "Artist";
    track.year = 1999;
    track.storePath = "Artist/Album/01 Title.mp3";
    const DLNAEntry song(track, "songs*1", "songs");
    DLNAContainer album;
    album.id = "al/QQ/Qg";
    album.parentID = "albums";
    album.title = "Album";
    album.upnpClass = "object.container.album.musicAlbum";
    const DLNAEntry container(album);

    try {
        const SearchCriteria criteria = SearchCriteria::parse(text);
        require(size <= SearchCriteria::maxLength, "longer criteria are refused");
        criteria.matches(song);
        criteria.matches(container);
    } catch (const SearchCriteria::Invalid&) {
        // Refusing bad criteria is the parser's answer (fault 708 on the wire); the target looks
        // only for crashes and broken bounds, so a refusal is a pass with nothing to log.
    }

    const SortCriteria sort(text);
    require(sort.canonical().keys.size() <= SortCriteria::maxKeys, "a sort keeps at most four keys");
    sort.sorted({song, container});

    if (const auto parsed = ContentDirectory::parse(text)) {
        const std::string again = ContentDirectory::id(parsed->node, parsed->place);
        require(ContentDirectory::parse(again) == parsed, "an ID rebuilt from its node reads back the same");
        const auto canonical = ContentDirectory::canonical(text);
        require(canonical && ContentDirectory::canonical(*canonical) == canonical, "the canonical ID is stable");
    }
    ContentDirectory::parent(text);
    if (const auto art = DLNAArt::album(text))
        require(DLNAArt::album("/art/" + ContentDirectory::encode(art->first) + "/"
                               + ContentDirectory::encode(art->second) + ".jpg")
                    == art,
                "an art path rebuilt from its names reads back the same");
    return 0;
}

}
