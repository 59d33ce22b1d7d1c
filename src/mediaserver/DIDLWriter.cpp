/*
 * Builds the DIDL-Lite XML that describes containers and songs to players, with the MIME types,
 * DLNA profiles and durations that go into it. Each container or song becomes one piece of text,
 * and document sets the pieces inside the root element; a caller can also write opening, the
 * entries and closing itself. Library texts are escaped while an element is built, so finished
 * entries must not be escaped again. The source protocol list is built once and then shared.
 */
#include "mediaserver/DIDLWriter.h"

#include "mediaserver/ContentDirectory.h"
#include "mediaserver/DLNAArt.h"
#include "mediaserver/DLNAEntry.h"

#include <cmath>
#include <cstdio>

namespace folvia {

namespace {

void appendDecimal(std::string& out, int64_t value)
{
    out += std::to_string(value);
}

// Only the year is known, so the date is always January 1, and the year is padded to four digits:
// 987 gives "0987-01-01". A 64-bit year takes at most 20 characters, so the buffer cannot be too
// short.
std::string yearDate(int64_t year)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04lld-01-01", static_cast<long long>(year));
    return buffer;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

std::string_view lastComponent(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The extension of the store path's file name as written, or "" when it has none.
std::string_view extensionOf(std::string_view storePath)
{
    // Looking only at the last component keeps a dot in a folder's name from counting: "a.b/song"
    // has no extension.
    const std::string_view name = lastComponent(storePath);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    return name.substr(dot + 1);
}

constexpr std::string_view openingTag = "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                                        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                                        "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
                                        "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">";
constexpr std::string_view closingTag = "</DIDL-Lite>";

}

// Only the MPEG-4 extensions look at the format and bitrate. AAC up to 320 kbit/s, which includes
// a bitrate of 0, gets "AAC_ISO_320" and a higher one "AAC_ISO"; another format, such as ALAC,
// gets the MIME type without a profile.
DLNAMedia::Kind DLNAMedia::kind(std::string_view ext, std::string_view format, int bitrate)
{
    const std::string e = lower(ext);
    if (e == "mp3")
        return {"audio/mpeg", "MP3"};
    if (e == "m4a" || e == "mp4" || e == "m4b") {
        if (format == "AAC")
            return {"audio/mp4", bitrate <= 320 ? "AAC_ISO_320" : "AAC_ISO"};
        return {"audio/mp4", std::nullopt};
    }
    if (e == "aac")
        return {"audio/aac", "AAC_ADTS_320"};
    if (e == "flac")
        return {"audio/flac", std::nullopt};
    if (e == "wav")
        return {"audio/wav", std::nullopt};
    if (e == "aif" || e == "aiff" || e == "aifc")
        return {"audio/aiff", std::nullopt};
    if (e == "ogg" || e == "oga")
        return {"audio/ogg", std::nullopt};
    return {"application/octet-stream", std::nullopt};
}

std::string DLNAMedia::features(const Kind& kind)
{
    std::string out;
    if (kind.profile)
        out += "DLNA.ORG_PN=" + *kind.profile + ";";
    out += "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000";
    return out;
}

double DLNAMedia::saneSeconds(double seconds)
{
    // No real song lasts 115 days; the bound also keeps the millisecond count in range.
    constexpr double longest = 1e7;
    // Not-a-number would pass both comparisons, so the finite check is needed as well.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > longest)
        return 0;
    return seconds;
}

int DLNAMedia::saneBitrate(int kbps)
{
    return kbps > 0 && kbps <= 100'000 ? kbps : 0;
}

int DLNAMedia::saneSampleRate(int hz)
{
    return hz > 0 && hz <= 10'000'000 ? hz : 0;
}

// Rounding comes before the split, so a carry reaches the minutes: 59.9996 gives "0:01:00.000".
// 3725.5 seconds are 3,725,500 ms: 1 hour, 62 - 60 = 2 minutes and 3725 - 3720 = 5 seconds,
// written "1:02:05.500".
std::string DLNAMedia::duration(double seconds)
{
    const auto ms = static_cast<long long>(std::llround(saneSeconds(seconds) * 1000));
    const long long hours = ms / 3'600'000;
    const long long minutes = ms / 60'000 - hours * 60;
    const long long secs = ms / 1000 - (ms / 60'000) * 60;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld.%03lld", hours, minutes, secs, ms % 1000);
    return buffer;
}

const std::string& DLNAMedia::sourceProtocols()
{
    static const std::string list = [] {
        // The AAC bitrates 256 and 512 stand on either side of the limit in kind, so both MPEG-4
        // AAC profiles are listed. "audio/x-flac", another name in use for FLAC, is written out
        // because kind does not give it.
        const Kind kinds[] = {
            kind("mp3", "MP3", 0),
            kind("m4a", "AAC", 256),
            kind("m4a", "AAC", 512),
            kind("m4a", "ALAC", 0),
            kind("aac", "AAC", 0),
            kind("flac", "FLAC", 0),
            Kind{"audio/x-flac", {}},
            kind("wav", "WAV", 0),
            kind("aiff", "AIFF", 0),
        };
        std::string out;
        for (const Kind& k : kinds) {
            if (!out.empty())
                out += ',';
            out += "http-get:*:" + k.mime + ":" + features(k);
        }
        return out;
    }();
    return list;
}

std::string_view DIDLWriter::opening()
{
    return openingTag;
}

std::string_view DIDLWriter::closing()
{
    return closingTag;
}

// The entries go in unchanged, so they must be finished XML. Their sizes are added up first so
// that the text is allocated once.
std::string DIDLWriter::document(const std::vector<std::string>& entries)
{
    size_t size = openingTag.size() + closingTag.size();
    for (const auto& e : entries)
        size += e.size();
    std::string out;
    out.reserve(size);
    out += openingTag;
    for (const auto& e : entries)
        out += e;
    out += closingTag;
    return out;
}

// DLNAArt::album reads this path back, so the two must change together. Encoded names consist of
// letters, digits, '-', '_' and '~' and need no URL escaping.
std::string DIDLWriter::artPath(const std::string& artist, const std::string& album)
{
    return "/art/" + ContentDirectory::encode(artist) + "/" + ContentDirectory::encode(album) + ".jpg";
}

// The query carries the raw value that DLNAArt::size understands, so a player that takes either
// element asks for a known size.
std::string DIDLWriter::art(std::string_view path, std::string_view base)
{
    std::string out;
    out.reserve(2 * (base.size() + path.size()) + 160);
    for (const DLNAArt::Size size : {DLNAArt::Size::large, DLNAArt::Size::thumbnail}) {
        out += "<upnp:albumArtURI dlna:profileID=\"";
        out += DLNAArt::profile(size);
        out += "\">";
        XML::escapeInto(out, base);
        XML::escapeInto(out, path);
        out += "?size=";
        out += DLNAArt::rawValue(size);
        out += "</upnp:albumArtURI>";
    }
    return out;
}

std::string DIDLWriter::container(const DLNAContainer& c, std::string_view base, bool art)
{
    std::string out;
    out.reserve(512);
    out += "<container id=\"";
    XML::escapeInto(out, c.id);
    out += "\" parentID=\"";
    XML::escapeInto(out, c.parentID);
    out += "\" restricted=\"1\" searchable=\"1\" childCount=\"";
    appendDecimal(out, c.childCount);
    out += "\"><dc:title>";
    // An empty title is written as one space, so that dc:title has some content.
    XML::escapeInto(out, c.title.empty() ? std::string_view(" ") : std::string_view(c.title));
    out += "</dc:title>";
    if (c.artist) {
        XML::appendElement(out, "upnp:artist", *c.artist);
        XML::appendElement(out, "dc:creator", *c.artist);
    }
    if (c.genre)
        XML::appendElement(out, "upnp:genre", *c.genre);
    if (c.year)
        XML::appendElement(out, "dc:date", yearDate(*c.year));
    // The function is named in full because the parameter art hides it.
    if (art && c.album)
        out += DIDLWriter::art(artPath(c.album->artist, c.album->title), base);
    XML::appendElement(out, "upnp:class", c.upnpClass);
    out += "</container>";
    return out;
}

std::string DIDLWriter::mediaExtension(std::string_view storePath)
{
    const std::string_view ext = extensionOf(storePath);
    return ext.empty() ? std::string("bin") : lower(ext);
}

// Gives the plain URL, not escaped for XML. appendItem writes the same form itself with escapes,
// so a change here must be made there too.
std::string DIDLWriter::mediaURL(const Track& track, std::string_view base)
{
    std::string url(base);
    url += "/media/";
    url += std::to_string(track.id);
    url += '.';
    url += mediaExtension(track.storePath);
    return url;
}

std::string DIDLWriter::item(const Track& t, std::string_view id, std::string_view parentID, std::string_view base, bool art)
{
    std::string out;
    out.reserve(1024);
    appendItem(out, t, id, parentID, base, art);
    return out;
}

// Leaves out what is not known: track numbers, disc numbers and years that are not positive, and
// lengths, bitrates and sample rates that the sane functions turn into 0. The MIME type and the
// end of the URL both come from the store path's extension.
void DIDLWriter::appendItem(std::string& out, const Track& t, std::string_view id, std::string_view parentID,
                            std::string_view base, bool art)
{
    const DLNAMedia::Kind kind = DLNAMedia::kind(extensionOf(t.storePath), t.format, t.bitrate);
    out += "<item id=\"";
    XML::escapeInto(out, id);
    out += "\" parentID=\"";
    XML::escapeInto(out, parentID);
    out += "\" restricted=\"1\">";
    // A song without a title shows its file name, extension included.
    XML::appendElement(out, "dc:title", t.title.empty() ? lastComponent(t.storePath) : std::string_view(t.title));
    // A song without an artist of its own is credited to its group artist, which is also written
    // separately with the AlbumArtist role.
    const std::string& creator = t.artist.empty() ? t.groupArtist : t.artist;
    XML::appendElement(out, "dc:creator", creator);
    XML::appendElement(out, "upnp:artist", creator);
    XML::appendElement(out, "upnp:artist", t.groupArtist, " role=\"AlbumArtist\"");
    XML::appendElement(out, "upnp:album", t.album);
    XML::appendElement(out, "upnp:genre", t.genre);
    if (t.trackNumber && *t.trackNumber > 0)
        XML::appendElement(out, "upnp:originalTrackNumber", std::to_string(*t.trackNumber));
    if (t.discNumber && *t.discNumber > 0)
        XML::appendElement(out, "upnp:originalDiscNumber", std::to_string(*t.discNumber));
    if (t.year && *t.year > 0)
        XML::appendElement(out, "dc:date", yearDate(*t.year));
    // The path is made from the group artist, not the song's artist, so the songs of a compilation
    // share one cover.
    if (art)
        out += DIDLWriter::art(artPath(t.groupArtist, t.album), base);
    out += "<upnp:class>object.item.audioItem.musicTrack</upnp:class><res protocolInfo=\"http-get:*:";
    XML::escapeInto(out, kind.mime);
    out += ':';
    XML::escapeInto(out, DLNAMedia::features(kind));
    out += "\" size=\"";
    appendDecimal(out, t.size);
    out += '"';
    if (DLNAMedia::saneSeconds(t.duration) > 0) {
        out += " duration=\"";
        out += DLNAMedia::duration(t.duration);
        out += '"';
    }
    if (const int kbps = DLNAMedia::saneBitrate(t.bitrate)) {
        out += " bitrate=\"";
        // The bitrate attribute counts bytes per second, and 1000 / 8 = 125: 320 kbit/s is written
        // as 40000.
        appendDecimal(out, int64_t(kbps) * 125);
        out += '"';
    }
    if (const int hz = DLNAMedia::saneSampleRate(t.sampleRate)) {
        out += " sampleFrequency=\"";
        appendDecimal(out, hz);
        out += '"';
    }
    out += '>';
    XML::escapeInto(out, base);
    out += "/media/";
    appendDecimal(out, t.id);
    out += '.';
    XML::escapeInto(out, mediaExtension(t.storePath));
    out += "</res></item>";
}

}
