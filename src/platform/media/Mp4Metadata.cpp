/*
 * Turns the metadata atoms of an MP4 file into a flat list of items. The file reader finds the
 * movie atom, loads each meta atom under it or under its user data whole into memory, and hands
 * the bytes to the in-memory parser. That parser settles an identifier for each list entry, from
 * the key table if there is one and from the entry's own type otherwise, then decodes the entry's
 * data atoms by their type code. Values that don't decode are dropped without ending the walk.
 */
#include "platform/media/Mp4Metadata.h"

#include "bytes/Mp4Atoms.h"
#include "platform/media/TextDecoding.h"

#include <cstring>
#include <map>

namespace folvia::platform {

using namespace bytes;

namespace {

// Compared with the size a meta atom states, before memory is taken for its body: 67,108,863
// bytes.
constexpr std::uint64_t maxMetaSize = 0x3FFFFFF;

// Empty when the identifier has no common counterpart. The views returned point at string
// constants, so they outlast the call.
std::string_view commonFor(const std::string& identifier)
{
    static const std::map<std::string, std::string_view, std::less<>> keys = {
        {std::string(MetadataIdentifier::iTunesSongName), MetadataIdentifier::commonTitle},
        {std::string(MetadataIdentifier::iTunesArtist), MetadataIdentifier::commonArtist},
        {std::string(MetadataIdentifier::iTunesAlbum), MetadataIdentifier::commonAlbumName},
        {std::string(MetadataIdentifier::iTunesReleaseDate), MetadataIdentifier::commonCreationDate},
        {std::string(MetadataIdentifier::iTunesCoverArt), MetadataIdentifier::commonArtwork},
        {std::string(MetadataIdentifier::quickTimeTitle), MetadataIdentifier::commonTitle},
        {std::string(MetadataIdentifier::quickTimeArtist), MetadataIdentifier::commonArtist},
        {std::string(MetadataIdentifier::quickTimeAlbum), MetadataIdentifier::commonAlbumName},
        {std::string(MetadataIdentifier::quickTimeCreationDate), MetadataIdentifier::commonCreationDate},
        {std::string(MetadataIdentifier::quickTimeArtwork), MetadataIdentifier::commonArtwork},
    };
    auto it = keys.find(identifier);
    return it == keys.end() ? std::string_view{} : it->second;
}

// Big-endian, 1 to 8 bytes; other lengths give nothing.
std::optional<std::int64_t> integer(ByteSpan v, bool isSigned)
{
    if (v.empty() || v.size() > 8)
        return std::nullopt;
    std::uint64_t u = 0;
    for (std::uint8_t b : v)
        u = (u << 8) | b;
    // Fills the bytes above a short negative value with ones: signed FF FE is 0xFFFE before this
    // and -2 after. Eight bytes need no filling, and a shift by 64 would be undefined.
    if (isSigned && v.size() < 8 && (v[0] & 0x80))
        u |= ~std::uint64_t(0) << (8 * v.size());
    return std::int64_t(u);
}

// Takes a 4- or 8-byte big-endian IEEE value and cuts its fraction off, so 1.5 becomes 1.
std::optional<std::int64_t> floating(ByteSpan v)
{
    double d;
    if (v.size() == 4) {
        std::uint32_t u = *be32(v, 0);
        float f;
        std::memcpy(&f, &u, 4);
        d = f;
    } else if (v.size() == 8) {
        std::uint64_t u = *be64(v, 0);
        std::memcpy(&d, &u, 8);
    } else {
        return std::nullopt;
    }
    // Written as a negated range test so that NaN, which fails both comparisons, is turned down
    // too. Converting a value outside the 64-bit range to an integer would be undefined.
    if (!(d > -9.2e18 && d < 9.2e18))
        return std::nullopt;
    return std::int64_t(d);
}

// One "data" atom's body: type set byte and 24-bit type, 4 bytes of locale, the value.
std::optional<MetadataItem> dataItem(const std::string& identifier, ByteSpan data)
{
    auto type = be24(data, 1);
    if (!type || data.size() < 8)
        return std::nullopt;
    ByteSpan value = data.subspan(8);
    MetadataItem item;
    item.identifier = identifier;
    item.commonIdentifier = std::string(commonFor(identifier));
    switch (*type) {
    case 1:
    case 4:
        item.stringValue = fromUtf8(value);
        item.dataType = "UTF-8";
        break;
    case 2:
    case 5:
        item.stringValue = fromUtf16(value, true);
        item.dataType = "UTF-8";
        break;
    case 21:
    case 22:
    case 65:
    case 66:
    case 67:
    case 74:
    case 75:
    case 76:
    case 77:
    case 78:
        // Types 21 and 65 to 74 are signed, 22 and 75 to 78 unsigned: the single byte FF is -1 as
        // type 21 and 255 as type 22.
        item.numberValue = integer(value, *type == 21 || (*type >= 65 && *type <= 74));
        if (!item.numberValue)
            return std::nullopt;
        item.stringValue = std::to_string(*item.numberValue);
        item.dataType = "integer";
        break;
    case 23:
    case 24:
        item.numberValue = floating(value);
        if (!item.numberValue)
            return std::nullopt;
        item.stringValue = std::to_string(*item.numberValue);
        item.dataType = "float";
        break;
    case 13:
    case 14:
    case 27:
        // Copied, because `value` only views the meta atom's buffer, which `readMp4Metadata` frees
        // once that atom is parsed.
        item.dataValue = Bytes(value.begin(), value.end());
        item.dataType = *type == 13 ? "JPEG" : *type == 14 ? "PNG"
                                                           : "BMP";
        break;
    default:
        item.dataValue = Bytes(value.begin(), value.end());
        item.dataType = "raw";
        break;
    }
    return item;
}

// QuickTime metadata keys, 1-based: version and flags, count, then (size, namespace, key).
std::vector<std::string> parseKeys(ByteSpan keys)
{
    std::vector<std::string> out;
    ByteCursor c(keys);
    // The count is read only to step past it; the entries end where the bytes do.
    if (!c.skip(4) || !c.be32())
        return out;
    while (auto size = c.be32()) {
        // The size counts its own 4 bytes and the 4 of the namespace, so 8 means an empty key. A
        // smaller one would break the subtraction or the split below. Stopping here, rather than
        // skipping the entry, keeps the earlier keys at their right indexes.
        if (*size < 8)
            break;
        auto entry = c.take(*size - 4);
        if (!entry)
            break;
        std::string space = encodeKey(entry->first(4));
        out.push_back(space + "/" + std::string(asText(entry->subspan(4))));
    }
    return out;
}

}

std::vector<MetadataItem> parseMp4Meta(ByteSpan meta, bool fullAtom)
{
    std::vector<MetadataItem> items;
    const std::uint64_t lo = fullAtom ? 4 : 0;
    if (meta.size() < lo)
        return items;
    std::vector<std::string> keys;
    // The keys come before any list because entries refer to them by position. The first table
    // that yields a key is used.
    for (const Mp4Atom& k : findMp4Atoms(meta, lo, meta.size(), "keys"))
        if (keys.empty())
            keys = parseKeys(mp4Body(meta, k));
    for (const Mp4Atom& list : findMp4Atoms(meta, lo, meta.size(), "ilst")) {
        walkMp4Atoms(meta, list.bodyStart(), list.end(), [&](const Mp4Atom& entry) {
            if (!entry.fitsIn(list.end()))
                return false;
            // The four type bytes, after the 32-bit size. They are taken raw since with a key
            // table they hold a number, not text: 00 00 00 02 picks `keys[1]`.
            ByteSpan entryKey = meta.subspan(entry.offset + 4, 4);
            std::string identifier;
            if (!keys.empty()) {
                std::uint32_t index = *be32(entryKey, 0);
                if (index == 0 || index > keys.size())
                    return true;
                identifier = keys[index - 1];
            } else if (entry.type == "----") {
                // A free-form entry is named by its child atoms, giving identifiers such as
                // "itlk/com.apple.iTunes.iTunSMPB", which the gapless reader looks up. Each
                // child's text follows 4 bytes of version and flags; the `min` keeps the cut
                // within a shorter body.
                std::string mean, name;
                for (const Mp4Atom& m : findMp4Atoms(meta, entry.bodyStart(), entry.end(), "mean"))
                    mean = std::string(asText(mp4Body(meta, m).subspan(std::min<std::size_t>(4, mp4Body(meta, m).size()))));
                for (const Mp4Atom& n : findMp4Atoms(meta, entry.bodyStart(), entry.end(), "name"))
                    name = std::string(asText(mp4Body(meta, n).subspan(std::min<std::size_t>(4, mp4Body(meta, n).size()))));
                identifier = "itlk/" + mean + "." + name;
            } else {
                identifier = "itsk/" + encodeKey(entryKey);
            }
            // An entry with several values, such as several pictures, gives several items under
            // one identifier.
            for (const Mp4Atom& data : findMp4Atoms(meta, entry.bodyStart(), entry.end(), "data"))
                if (auto item = dataItem(identifier, mp4Body(meta, data)))
                    items.push_back(std::move(*item));
            return true;
        });
    }
    return items;
}

std::vector<MetadataItem> readMp4Metadata(const ReadFile& file)
{
    std::vector<MetadataItem> items;
    std::optional<Mp4Atom> moov;
    walkMp4Atoms(file, 0, file.length(), [&](const Mp4Atom& a) {
        if (a.type == "moov")
            moov = a;
        // Stops the walk at the first movie atom.
        return !moov;
    });
    if (!moov)
        return items;

    auto readMeta = [&](const Mp4Atom& meta, std::uint64_t parentEnd) {
        std::uint64_t end = meta.endWithin(parentEnd);
        if (meta.size > maxMetaSize || end <= meta.bodyStart())
            return;
        Bytes bytes = file.read(meta.bodyStart(), std::size_t(end - meta.bodyStart()));
        // The iTunes meta atom is a full atom (version and flags first); QuickTime's is not.
        bool fullAtom = !hasAt(bytes, 4, "hdlr");
        // Without version and flags the first child starts at once, so its type stands at byte 4,
        // behind its size; with them it stands at byte 8.
        auto found = parseMp4Meta(bytes, fullAtom);
        items.insert(items.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    };
    const std::uint64_t moovEnd = moov->endWithin(file.length());
    walkMp4Atoms(file, moov->bodyStart(), moovEnd, [&](const Mp4Atom& child) {
        const std::uint64_t childEnd = child.endWithin(moovEnd);
        if (child.type == "meta") {
            readMeta(child, moovEnd);
        } else if (child.type == "udta") {
            walkMp4Atoms(file, child.bodyStart(), childEnd, [&](const Mp4Atom& inner) {
                // Bounded by the user data atom, not the movie atom, so a meta atom stating too
                // large a size can't take in its parent's neighbours.
                if (inner.type == "meta")
                    readMeta(inner, childEnd);
                return true;
            });
        }
        return true;
    });
    return items;
}

}
