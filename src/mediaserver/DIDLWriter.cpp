#include "mediaserver/DIDLWriter.h"

#include "mediaserver/ContentDirectory.h"
#include "mediaserver/DLNAArt.h"
#include "mediaserver/DLNAEntry.h"

#include <cmath>
#include <cstdio>

namespace folvia {

namespace {

// The length of the well-formed UTF-8 sequence at `i`, or 0 when the bytes there are not one.
size_t sequenceLength(std::string_view text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

void appendDecimal(std::string& out, int64_t value)
{
    out += std::to_string(value);
}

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

std::string XML::escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        const size_t length = sequenceLength(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // a damaged byte as U+FFFD, so the document stays well-formed
            ++i;
            continue;
        }
        if (length == 1) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\t':
            case '\n':
            case '\r': out += c; break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20)
                    out += c;
            }
        } else if (!(length == 3 && text.substr(i, 2) == "\xEF\xBF"
                     && (text[i + 2] == '\xBE' || text[i + 2] == '\xBF'))) {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

std::string XML::element(std::string_view name, const std::optional<std::string>& value, std::string_view attributes)
{
    if (!value || value->empty())
        return {};
    std::string out;
    out.reserve(name.size() * 2 + attributes.size() + value->size() + 8);
    out += '<';
    out += name;
    out += attributes;
    out += '>';
    out += escape(*value);
    out += "</";
    out += name;
    out += '>';
    return out;
}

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
    // Beyond a million hours no song is real; the bound keeps the millisecond count in range.
    constexpr double longest = 3.6e9;
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > longest)
        return 0;
    return seconds;
}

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

std::string DIDLWriter::artPath(const std::string& artist, const std::string& album)
{
    return "/art/" + ContentDirectory::encode(artist) + "/" + ContentDirectory::encode(album) + ".jpg";
}

std::string DIDLWriter::art(std::string_view path, std::string_view base)
{
    std::string out;
    for (const DLNAArt::Size size : {DLNAArt::Size::large, DLNAArt::Size::thumbnail}) {
        out += "<upnp:albumArtURI dlna:profileID=\"";
        out += DLNAArt::profile(size);
        out += "\">";
        std::string url(base);
        url += path;
        url += "?size=";
        url += DLNAArt::rawValue(size);
        out += XML::escape(url);
        out += "</upnp:albumArtURI>";
    }
    return out;
}

std::string DIDLWriter::container(const DLNAContainer& c, std::string_view base, bool art)
{
    std::string out;
    out.reserve(256);
    out += "<container id=\"" + XML::escape(c.id) + "\" parentID=\"" + XML::escape(c.parentID)
           + "\" restricted=\"1\" searchable=\"1\" childCount=\"";
    appendDecimal(out, c.childCount);
    out += "\">";
    out += "<dc:title>" + (c.title.empty() ? std::string(" ") : XML::escape(c.title)) + "</dc:title>";
    if (c.artist && !c.artist->empty()) {
        out += XML::element("upnp:artist", c.artist);
        out += XML::element("dc:creator", c.artist);
    }
    out += XML::element("upnp:genre", c.genre);
    if (c.year)
        out += XML::element("dc:date", yearDate(*c.year));
    if (art && c.album)
        out += DIDLWriter::art(artPath(c.album->artist, c.album->title), base);
    out += XML::element("upnp:class", c.upnpClass);
    out += "</container>";
    return out;
}

std::string DIDLWriter::mediaExtension(std::string_view storePath)
{
    const std::string_view ext = extensionOf(storePath);
    return ext.empty() ? std::string("bin") : lower(ext);
}

std::string DIDLWriter::mediaURL(const MacTrack& track, std::string_view base)
{
    std::string url(base);
    url += "/media/";
    url += std::to_string(track.id);
    url += '.';
    url += mediaExtension(track.storePath);
    return url;
}

std::string DIDLWriter::item(const MacTrack& t, std::string_view id, std::string_view parentID, std::string_view base, bool art)
{
    const DLNAMedia::Kind kind = DLNAMedia::kind(extensionOf(t.storePath), t.format, t.bitrate);
    std::string out;
    out.reserve(1024);
    out += "<item id=\"" + XML::escape(id) + "\" parentID=\"" + XML::escape(parentID) + "\" restricted=\"1\">";
    out += XML::element("dc:title", t.title.empty() ? std::string(lastComponent(t.storePath)) : t.title);
    const std::string& creator = t.artist.empty() ? t.groupArtist : t.artist;
    out += XML::element("dc:creator", creator);
    out += XML::element("upnp:artist", creator);
    out += XML::element("upnp:artist", t.groupArtist, " role=\"AlbumArtist\"");
    out += XML::element("upnp:album", t.album);
    out += XML::element("upnp:genre", t.genre);
    if (t.trackNumber && *t.trackNumber > 0)
        out += XML::element("upnp:originalTrackNumber", std::to_string(*t.trackNumber));
    if (t.discNumber && *t.discNumber > 0)
        out += XML::element("upnp:originalDiscNumber", std::to_string(*t.discNumber));
    if (t.year && *t.year > 0)
        out += XML::element("dc:date", yearDate(*t.year));
    if (art)
        out += DIDLWriter::art(artPath(t.groupArtist, t.album), base);
    out += "<upnp:class>object.item.audioItem.musicTrack</upnp:class>";
    out += "<res protocolInfo=\"" + XML::escape("http-get:*:" + kind.mime + ":" + DLNAMedia::features(kind))
           + "\" size=\"";
    appendDecimal(out, t.size);
    out += '"';
    if (DLNAMedia::saneSeconds(t.duration) > 0)
        out += " duration=\"" + DLNAMedia::duration(t.duration) + "\"";
    if (t.bitrate > 0) {
        out += " bitrate=\"";
        appendDecimal(out, int64_t(t.bitrate) * 125);
        out += '"';
    }
    if (t.sampleRate > 0) {
        out += " sampleFrequency=\"";
        appendDecimal(out, t.sampleRate);
        out += '"';
    }
    out += '>';
    out += XML::escape(mediaURL(t, base));
    out += "</res></item>";
    return out;
}

}
