/*
 * Feeds one input to several readers of the media server and checks that what they accept stays in
 * bounds and survives being written back. searchCriteria tries the same text in each role in turn,
 * and a refusal in one doesn't stop the next. httpRequests instead consumes a byte stream: each
 * parsed request leaves the buffer, and its range and SOAP call are tested before the next one is
 * framed.
 */
#include "MediaServerFuzzTargets.h"

#include "FuzzFiles.h"

#include "mediaserver/ContentDirectory.h"
#include "mediaserver/DLNAArt.h"
#include "mediaserver/DLNAEntry.h"
#include "mediaserver/DLNAService.h"
#include "mediaserver/HttpFraming.h"
#include "mediaserver/SearchCriteria.h"
#include "mediaserver/Soap.h"

#include <QXmlStreamReader>

#include <limits>
#include <string_view>

namespace folvia::fuzz {

int searchCriteria(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The entries are fixed, so a result depends on the input alone and a crash can be replayed.
    Track track;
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
        // Reached only when parse didn't throw, so an over-long text that parses aborts the run.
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

    // The rebuilt ID is compared by what it parses to, not by its text, so the input may spell the
    // same ID differently.
    if (const auto parsed = ContentDirectory::parse(text)) {
        const std::string again = ContentDirectory::id(parsed->node, parsed->place);
        require(ContentDirectory::parse(again) == parsed, "an ID rebuilt from its node reads back the same");
        // Making an ID canonical twice must change nothing more, and an ID that parses must have a
        // canonical form.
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

int httpRequests(const std::uint8_t* data, std::size_t size)
{
    QByteArray buffer(reinterpret_cast<const char*>(data), qsizetype(size));
    // A connection gives up long before this many requests in one buffer.
    for (int step = 0; step < 256; ++step) {
        // Taken before next, which removes a request from the buffer. A parsed request that
        // removed nothing would be read again on the following turn.
        const qsizetype before = buffer.size();
        HttpFraming::Step next = HttpFraming::next(buffer);
        if (const auto* refused = std::get_if<HttpFraming::Refused>(&next)) {
            require(refused->status >= 400 && refused->status < 600, "a refusal is an error status");
            break;
        }
        // Any other step carries no request, and since no more bytes arrive here, the loop ends
        // instead of asking again.
        const auto* parsed = std::get_if<HttpFraming::Parsed>(&next);
        if (!parsed)
            break;
        require(buffer.size() < before, "a request is taken from the buffer");
        const HttpRequest& request = parsed->request;
        require(request.body.size() <= HttpFraming::maxBody, "a body is never larger than the cap");

        if (const auto header = request.header(QStringLiteral("range"))) {
            // The smallest file that can hold a range, a middling one, and the largest number,
            // where adding one would wrap to zero. For size 1 only the range 0 to 0 passes.
            for (const quint64 fileSize : {quint64(1), quint64(1000), std::numeric_limits<quint64>::max()}) {
                if (const auto range = DLNAService::range(*header, fileSize))
                    require(range->first <= range->second && range->second < fileSize, "a range lies inside the file");
            }
        }

        if (const auto call = Soap::read(request)) {
            Soap::Values values;
            // The sent names are replaced by a fixed one, so the check below rests on how response
            // writes the values.
            for (const auto& [name, value] : call->arguments)
                values.emplace_back(QStringLiteral("v"), value);
            const HttpResponse answer = Soap::response(QStringLiteral("urn:x"), QStringLiteral("Act"), values);
            QXmlStreamReader reader(answer.data);
            // The reader reports an error only once it gets there, so the whole answer is read
            // before hasError is asked. atEnd is also true after an error, which ends the loop.
            while (!reader.atEnd())
                reader.readNext();
            require(!reader.hasError(), "an answer carrying what a peer sent is well-formed XML");
        }
    }
    return 0;
}

}
