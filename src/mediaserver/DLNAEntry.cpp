/*
 * Looks up a served object's properties by name for search and sort, and passes the object to
 * DIDLWriter when its DIDL-Lite element is wanted. values() brings the name to lower case once,
 * then asks the container or the song chain of comparisons, depending on what the entry holds. The
 * answer is a list because a song can have two artists; an unknown name gives an empty list.
 * Nothing is cached: each call works from the fields as they are.
 */
#include "mediaserver/DLNAEntry.h"

#include "mediaserver/DIDLWriter.h"

#include <cstdio>

namespace folvia {

namespace {

// Changes A to Z only, whatever the locale, and leaves other bytes alone; that is enough for the
// ASCII property names compared below.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// Pads the year to four digits so that dates sort as text: 987 becomes "0987-01-01". The longest
// int64_t takes 20 characters, so 32 bytes always hold the result.
std::string yearDate(int64_t year)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04lld-01-01", static_cast<long long>(year));
    return buffer;
}

std::string_view fileName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The dot is sought in the file name only, so "A.B/song" has no extension, while "A.B/song.flac"
// gives "flac". The view points into storePath and must not outlive it.
std::string_view extensionOf(std::string_view storePath)
{
    const std::string_view name = fileName(storePath);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

std::vector<std::string> one(std::string value)
{
    return {std::move(value)};
}

std::vector<std::string> unlessEmpty(const std::string& value)
{
    if (value.empty())
        return {};
    return {value};
}

// Expects p in lower case, as values() passes it. An optional field that is unset gives an empty
// list.
std::vector<std::string> containerValues(const DLNAContainer& c, const std::string& p)
{
    if (p == "dc:title")
        return one(c.title);
    if (p == "dc:creator" || p == "upnp:artist" || p == "upnp:albumartist" || p == "upnp:artist[@role=\"albumartist\"]")
        return c.artist ? one(*c.artist) : std::vector<std::string>{};
    if (p == "upnp:genre")
        return c.genre ? one(*c.genre) : std::vector<std::string>{};
    if (p == "dc:date")
        return c.year ? one(yearDate(*c.year)) : std::vector<std::string>{};
    if (p == "upnp:class")
        return one(c.upnpClass);
    if (p == "@id")
        return one(c.id);
    if (p == "@parentid")
        return one(c.parentID);
    if (p == "@childcount")
        return one(std::to_string(c.childCount));
    if (p == "@searchable" || p == "@restricted")
        return one("1");
    return {};
}

std::vector<std::string> itemValues(const DLNAEntry::Item& item, const std::string& p)
{
    const Track& t = item.track;
    if (p == "dc:title")
        return one(t.title.empty() ? std::string(fileName(t.storePath)) : t.title);
    if (p == "dc:creator" || p == "upnp:artist") {
        // A song without an artist of its own goes by its group artist. When both are set and
        // differ, both are returned, own artist first, so "X" filed under "Y" can be found by
        // either.
        const std::string& first = t.artist.empty() ? t.groupArtist : t.artist;
        std::vector<std::string> values = unlessEmpty(first);
        if (!t.groupArtist.empty() && t.groupArtist != first)
            values.push_back(t.groupArtist);
        return values;
    }
    if (p == "upnp:albumartist" || p == "upnp:artist[@role=\"albumartist\"]")
        return unlessEmpty(t.groupArtist);
    if (p == "upnp:album")
        return unlessEmpty(t.album);
    if (p == "upnp:genre")
        return unlessEmpty(t.genre);
    if (p == "dc:date")
        return t.year && *t.year >= 1 ? one(yearDate(*t.year)) : std::vector<std::string>{};
    if (p == "upnp:originaltracknumber")
        return t.trackNumber && *t.trackNumber >= 1 ? one(std::to_string(*t.trackNumber)) : std::vector<std::string>{};
    if (p == "upnp:originaldiscnumber")
        return t.discNumber && *t.discNumber >= 1 ? one(std::to_string(*t.discNumber)) : std::vector<std::string>{};
    if (p == "upnp:class")
        return one("object.item.audioItem.musicTrack");
    if (p == "@id")
        return one(item.id);
    if (p == "@parentid")
        return one(item.parentID);
    if (p == "@restricted")
        return one("1");
    if (p == "res")
        return one("/media/" + std::to_string(t.id));
    if (p == "res@size")
        return one(std::to_string(t.size));
    if (p == "res@duration")
        return DLNAMedia::saneSeconds(t.duration) > 0 ? one(DLNAMedia::duration(t.duration)) : std::vector<std::string>{};
    // DIDL-Lite states the bit rate in bytes per second: 320 kbit/s times 125 is 40000. Widening
    // first makes it a 64-bit multiplication.
    if (p == "res@bitrate")
        return DLNAMedia::saneBitrate(t.bitrate) ? one(std::to_string(int64_t(t.bitrate) * 125)) : std::vector<std::string>{};
    if (p == "res@samplefrequency")
        return DLNAMedia::saneSampleRate(t.sampleRate) ? one(std::to_string(t.sampleRate)) : std::vector<std::string>{};
    if (p == "res@protocolinfo") {
        const DLNAMedia::Kind kind = DLNAMedia::kind(extensionOf(t.storePath), t.format, t.bitrate);
        return one("http-get:*:" + kind.mime + ":" + DLNAMedia::features(kind));
    }
    return {};
}

}

const std::string& DLNAEntry::id() const
{
    // The variant holds one of two types, so item() is not null once container() is.
    if (const auto* c = container())
        return c->id;
    return item()->id;
}

std::vector<std::string> DLNAEntry::values(std::string_view property) const
{
    const std::string p = lower(property);
    if (const auto* c = container())
        return containerValues(*c, p);
    return itemValues(*item(), p);
}

std::string DLNAEntry::didl(std::string_view base, const std::set<std::string>& withArt) const
{
    if (const auto* c = container()) {
        const bool art = c->album && withArt.count(albumKey(c->album->artist, c->album->title)) > 0;
        return DIDLWriter::container(*c, base, art);
    }
    const Item& i = *item();
    // Looks the song up by its group artist, not its own, because album keys are built from the
    // Filed Under artist; songs by guests on one album share its cover.
    const bool art = withArt.count(albumKey(i.track.groupArtist, i.track.album)) > 0;
    return DIDLWriter::item(i.track, i.id, i.parentID, base, art);
}

}
