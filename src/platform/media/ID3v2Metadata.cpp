/*
 * Turns the ID3v2 tag at the front of a file into metadata items, and separately counts the frames
 * of all leading tags so a caller can refuse an oversized one. The item path loads the tag into
 * memory, walks its frames, strips what the frame flags added, and converts each remaining body by
 * its id. The counting path shares only the unsynchronisation step: it builds no items, also
 * accepts version 2.2, and goes on from one tag to the next. Spans here point into local buffers,
 * so those buffers must outlive them.
 */
#include "platform/media/ID3v2Metadata.h"

#include "platform/media/TextDecoding.h"

#include <algorithm>
#include <map>

namespace folvia::platform {

using namespace bytes;

namespace {

// Reverses unsynchronisation: every 0xFF 0x00 pair loses its 0x00.
Bytes resynchronise(ByteSpan in)
{
    Bytes out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        out.push_back(in[i]);
        // Only one zero is dropped per 0xFF: FF 00 00 becomes FF 00. A 0xFF in last place is kept.
        if (in[i] == 0xFF && i + 1 < in.size() && in[i + 1] == 0x00)
            ++i;
    }
    return out;
}

// An encoding byte other than 1, 2 or 3 is read as Latin-1, so an unknown value still gives text.
std::string decode(ByteSpan bytes, std::uint8_t encoding)
{
    switch (encoding) {
    case 1: return fromUtf16(bytes);
    case 2: return fromUtf16(bytes, true);
    case 3: return fromUtf8(bytes);
    default: return fromLatin1(bytes);
    }
}

// Where the first string of a frame ends: a NUL (two aligned NULs for UTF-16) or the end.
std::size_t stringEnd(ByteSpan bytes, std::uint8_t encoding, std::size_t from = 0)
{
    if (encoding == 1 || encoding == 2) {
        // Steps by whole UTF-16 units from `from`. In 41 00 00 42 the two zeros belong to
        // different characters and must not end the string.
        for (std::size_t i = from; i + 1 < bytes.size(); i += 2)
            if (bytes[i] == 0 && bytes[i + 1] == 0)
                return i;
        return bytes.size();
    }
    for (std::size_t i = from; i < bytes.size(); ++i)
        if (bytes[i] == 0)
            return i;
    return bytes.size();
}

std::size_t terminatorLength(std::uint8_t encoding) { return encoding == 1 || encoding == 2 ? 2 : 1; }

// Both year frames share one common identifier, so a tag holding both yields two such items. Ids
// missing here still give items, without a common identifier.
const std::map<std::string, std::string_view>& commonKeys()
{
    static const std::map<std::string, std::string_view> keys = {
        {"TIT2", MetadataIdentifier::commonTitle},
        {"TPE1", MetadataIdentifier::commonArtist},
        {"TALB", MetadataIdentifier::commonAlbumName},
        {"TDRC", MetadataIdentifier::commonCreationDate},
        {"TYER", MetadataIdentifier::commonCreationDate},
        {"APIC", MetadataIdentifier::commonArtwork},
    };
    return keys;
}

bool validFrameId(ByteSpan id)
{
    return std::all_of(id.begin(), id.end(), [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

std::optional<MetadataItem> frameItem(const std::string& id, ByteSpan body)
{
    MetadataItem item;
    item.identifier = "id3/" + id;
    if (auto common = commonKeys().find(id); common != commonKeys().end())
        item.commonIdentifier = std::string(common->second);
    if (body.empty())
        return std::nullopt;
    std::uint8_t encoding = body[0];
    ByteSpan rest = body.subspan(1);
    if (id[0] == 'T' && id != "TXXX") {
        item.stringValue = decode(rest.first(stringEnd(rest, encoding)), encoding);
        item.dataType = "UTF-8";
        return item;
    }
    if (id == "APIC") {
        // encoding, MIME type (Latin-1, NUL-ended), picture type, description (NUL-ended), data
        std::size_t mimeEnd = stringEnd(rest, 0);
        // The MIME type is Latin-1 whatever the frame's encoding. For "image/png" the NUL is at 9
        // and the description starts at 11. With no NUL, this lands past the end and the frame is
        // dropped.
        std::size_t at = mimeEnd + 1 + 1;  // past the NUL and the picture type
        if (at > rest.size())
            return std::nullopt;
        std::size_t descEnd = stringEnd(rest, encoding, at);
        // An unterminated description ends at the end of the body; the clamp then leaves empty
        // picture data instead of a range past the end.
        at = std::min(rest.size(), descEnd + terminatorLength(encoding));
        std::string mime = fromLatin1(rest.first(mimeEnd));
        item.dataValue = Bytes(rest.begin() + std::ptrdiff_t(at), rest.end());
        item.dataType = mime.find("png") != std::string::npos ? "PNG" : "JPEG";
        return item;
    }
    return std::nullopt;
}

}

std::vector<MetadataItem> parseID3v2Tag(ByteSpan tag)
{
    std::vector<MetadataItem> items;
    if (tag.size() < 10 || !hasAt(tag, 0, "ID3"))
        return items;
    const int version = tag[3];
    const std::uint8_t flags = tag[5];
    // Each byte carries seven bits: 00 00 02 01 is 2 * 128 + 1 = 257. The ten header bytes are not
    // included.
    auto size = syncsafe32(tag, 6);
    if ((version != 3 && version != 4) || !size)
        return items;
    ByteSpan raw = tag.subspan(10, std::min<std::size_t>(*size, tag.size() - 10));
    Bytes unsynced;
    ByteSpan body = raw;
    // Version 2.3 sizes count bytes after this reversal, so it must precede the walk. Version 2.4
    // sizes count stored bytes, so there it waits until each frame is cut out.
    if (version == 3 && (flags & 0x80)) {
        unsynced = resynchronise(raw);
        body = unsynced;
    }
    std::size_t pos = 0;
    if (flags & 0x40) {
        if (version == 3) {
            auto extSize = be32(body, 0);
            if (!extSize)
                return items;
            // The 2.3 size leaves out its own four bytes and the 2.4 size includes them: a 2.3
            // value of 6 puts the first frame at 10.
            pos = 4 + std::size_t(*extSize);
        } else {
            auto extSize = syncsafe32(body, 0);
            if (!extSize)
                return items;
            pos = *extSize;
        }
    }
    const bool wholeTagUnsynced = version == 4 && (flags & 0x80);
    while (fits(body.size(), pos, 10)) {
        ByteSpan id = body.subspan(pos, 4);
        // A zero byte is padding. Any other invalid id also ends the walk, as there is no known
        // boundary to continue from.
        if (id[0] == 0 || !validFrameId(id))
            break;
        std::optional<std::uint32_t> frameSize = version == 4 ? syncsafe32(body, pos + 4) : be32(body, pos + 4);
        // Reached when a size byte has its top bit set, as in a plain 200 (00 00 00 C8). The ten
        // header bytes are known to fit, so this read has its four.
        if (!frameSize)
            frameSize = be32(body, pos + 4);  // some writers put plain sizes in ID3v2.4 tags
        const std::uint8_t format = body[pos + 9];
        pos += 10;
        if (!fits(body.size(), pos, *frameSize))
            break;
        ByteSpan data = body.subspan(pos, *frameSize);
        // Moves on before the flags are looked at, so a skipped frame still leads to the next one.
        pos += *frameSize;

        bool skip = false;
        bool unsync = false;
        if (version == 3) {
            skip = format & 0xC0;  // compressed or encrypted
            if (format & 0x20)
                data = data.subspan(std::min<std::size_t>(1, data.size()));
        } else {
            skip = format & 0x0C;
            unsync = (format & 0x02) || wholeTagUnsynced;
            // The group byte and then the four-byte data length precede the content, so they come
            // off before it is resynchronised.
            if (format & 0x40)
                data = data.subspan(std::min<std::size_t>(1, data.size()));
            if (format & 0x01)
                data = data.subspan(std::min<std::size_t>(4, data.size()));
        }
        if (skip)
            continue;
        // Declared outside the branch because `data` may point into it until the item has copied
        // what it needs.
        Bytes resynced;
        if (unsync) {
            resynced = resynchronise(data);
            data = resynced;
        }
        if (auto item = frameItem(std::string(asText(id)), data))
            items.push_back(std::move(*item));
    }
    return items;
}

std::vector<MetadataItem> readID3v2Metadata(const ReadFile& file)
{
    Bytes header = file.read(0, 10);
    if (header.size() < 10 || !hasAt(header, 0, "ID3"))
        return {};
    auto size = syncsafe32(header, 6);
    if (!size || (header[3] != 3 && header[3] != 4))
        return {};
    Bytes tag = file.read(0, 10 + std::size_t(*size));
    return parseID3v2Tag(tag);
}

std::size_t countLeadingID3v2Frames(const ReadFile& file, std::size_t limit)
{
    std::size_t frames = 0;
    // Stops at limit + 1, enough for the caller to tell "more than the limit" from "exactly the
    // limit".
    for (std::uint64_t at = 0; frames <= limit;) {
        const Bytes header = file.read(at, 10);
        if (header.size() < 10 || !hasAt(header, 0, "ID3"))
            break;
        const int version = header[3];
        const std::uint8_t flags = header[5];
        const std::uint32_t size = *syncsafe32Masked(header, 6);
        const Bytes raw = file.read(at + 10, size);
        // Bit 0x10 marks a ten-byte footer in 2.4: size 100 puts the next tag 120 bytes on.
        // Advancing here lets every `continue` below reach the next tag.
        at += 10 + std::uint64_t(size) + (version == 4 && (flags & 0x10) ? 10 : 0);
        if (version < 2 || version > 4)
            continue;
        const Bytes body = version == 3 && (flags & 0x80) ? resynchronise(raw) : raw;
        std::size_t pos = 0;
        if (version >= 3 && (flags & 0x40)) {
            const auto extended = version == 3 ? be32(body, 0) : syncsafe32Masked(body, 0);
            if (!extended)
                continue;
            pos = (version == 3 ? 4 : 0) + std::size_t(*extended);
        }
        const std::size_t headerSize = version == 2 ? 6 : 10;
        while (frames <= limit && fits(body.size(), pos, headerSize) && body[pos] != 0) {
            const auto frameSize = version == 2 ? be24(body, pos + 3) : version == 3 ? be32(body, pos + 4)
                                                                                     : syncsafe32Masked(body, pos + 4);
            // Counted from its header alone, even when the body runs past the tag. The header size
            // is added too, so empty frames still move the walk forward.
            ++frames;
            pos += headerSize + std::size_t(*frameSize);
        }
    }
    return frames;
}

}
