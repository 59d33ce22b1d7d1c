/*
 * Applies tag edits to a FLAC by taking its metadata apart and putting it together again. write()
 * reads the blocks ahead of the audio into memory, has parse() turn the first Vorbis comment into
 * fields, edits those and rebuilds the block list without the old padding. encode() turns the list
 * into bytes, which go over the old metadata when they can be made exactly as long, and into a
 * rewritten file otherwise. The refusals raised here come before TagWriter is called, so they
 * leave the song as it was.
 */
#include "audiofiles/FLACWriter.h"

#include "audiofiles/SongFile.h"
#include "audiofiles/TagWriter.h"
#include "bytes/Bytes.h"

#include <algorithm>
#include <cctype>

namespace folvia::FLACTags {

namespace {

enum : uint8_t { padding = 1,
                 vorbisComment = 4,
                 pictureBlock = 6 };
// The most a block header's 24-bit length can state.
constexpr uint32_t largestBlock = 16777215;
// Spare room left by a full rewrite, so that a later edit that grows the tags a little can be done
// in place.
constexpr size_t rewritePadding = 4096;

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

// An absent value leaves the fields alone, and an empty one removes them. Otherwise the fields
// under any of the names give way to one new field under the first name: with DATE and YEAR and
// the value 1999, "Year=1998" goes and "DATE=1999" is added at the end.
void replaceField(std::vector<std::string>& fields, const std::vector<std::string>& names,
                  const std::optional<std::string>& value)
{
    if (!value)
        return;
    std::erase_if(fields, [&](const std::string& field) {
        std::string u = upper(field);
        // The "=" is part of the comparison, so ALBUM does not also match "ALBUMARTIST=...".
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& name) { return u.compare(0, name.size() + 1, name + "=") == 0; });
    });
    if (!value->empty())
        fields.push_back(names.front() + "=" + *value);
}

// Numbers below 1 become an empty text, which replaceField() takes as a removal.
std::optional<std::string> numberText(std::optional<int> number)
{
    if (!number)
        return std::nullopt;
    return *number < 1 ? std::string() : std::to_string(*number);
}

}

std::optional<Comment> parse(const std::string& body)
{
    bytes::ByteCursor cursor(bytes::asBytes(body));
    auto text = [&]() -> std::optional<std::string> {
        auto length = cursor.le32();
        auto chars = length ? cursor.take(*length) : std::nullopt;
        if (!chars)
            return std::nullopt;
        return std::string(bytes::asText(*chars));
    };
    Comment comment;
    auto vendor = text();
    auto count = vendor ? cursor.le32() : std::nullopt;
    if (!count)
        return std::nullopt;
    comment.vendor = *vendor;
    // The count is not used to reserve memory: a count that is far too high ends at the first
    // field that isn't there.
    for (uint32_t i = 0; i < *count; ++i) {
        auto field = text();
        if (!field)
            return std::nullopt;
        comment.fields.push_back(std::move(*field));
    }
    return comment;
}

std::string serialize(const Comment& comment)
{
    std::string out;
    bytes::appendLE32(out, uint32_t(comment.vendor.size()));
    out += comment.vendor;
    bytes::appendLE32(out, uint32_t(comment.fields.size()));
    for (const std::string& field : comment.fields) {
        bytes::appendLE32(out, uint32_t(field.size()));
        out += field;
    }
    return out;
}

// Builds the body of a front cover picture (type 3). The MIME type comes from the image bytes,
// with JPEG assumed for whatever isn't PNG.
std::string picture(const std::string& bytes)
{
    std::string mime = isPNG(bytes) ? "image/png" : "image/jpeg";
    std::string out;
    bytes::appendBE32(out, 3);
    bytes::appendBE32(out, uint32_t(mime.size()));
    out += mime;
    for (int i = 0; i < 5; ++i)
        bytes::appendBE32(out, 0);  // description length, width, height, depth, colours
    bytes::appendBE32(out, uint32_t(bytes.size()));
    out += bytes;
    return out;
}

std::string encode(const std::vector<Block>& blocks)
{
    std::string out;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].data.size() > largestBlock)
            throw TagWriterError::unsupported("a metadata block larger than FLAC allows");
        // The top bit marks the final block. It is set from the position in the list, so blocks
        // can be added or dropped without keeping track of it.
        out += char(blocks[i].type | (i + 1 == blocks.size() ? 0x80 : 0));
        bytes::appendBE24(out, uint32_t(blocks[i].data.size()));
        out += blocks[i].data;
    }
    return out;
}

void write(const TagChanges& changes, const std::filesystem::path& song)
{
    std::vector<Block> blocks;
    // Counts the marker and the blocks read so far; after the loop it is where the audio begins.
    uint64_t audioStart = 4;
    {
        SongFile file(song, SongFile::Mode::read);
        if (file.read(4) != "fLaC")
            throw TagWriterError::unsupported("a FLAC file that doesn't start with its own header");
        uint64_t left = file.length() - 4;
        for (bool last = false; !last;) {
            std::string header = file.read(4);
            if (header.size() < 4)
                throw TagWriterError::malformed("the metadata ends early");
            last = uint8_t(header[0]) & 0x80;
            uint32_t length = *bytes::be24(bytes::asBytes(header), 1);
            left -= 4;
            // Bounded by what the file holds, so a damaged length never drives a huge allocation.
            if (length > left)
                throw TagWriterError::malformed("a metadata block runs past the end");
            blocks.push_back({uint8_t(header[0] & 0x7F), file.read(length)});
            if (blocks.back().data.size() < length)
                throw TagWriterError::malformed("a metadata block runs past the end");
            left -= length;
            audioStart += 4 + length;
        }
    }

    // The vendor text for a file that has no Vorbis comment yet; an existing comment keeps its
    // own.
    Comment comment{"Folvia", {}};
    auto commentBlock = std::find_if(blocks.begin(), blocks.end(), [](const Block& b) { return b.type == vorbisComment; });
    if (commentBlock != blocks.end()) {
        std::optional<Comment> old = parse(commentBlock->data);
        if (!old)
            throw TagWriterError::malformed("a Vorbis comment that can't be read");
        comment = *old;
    }

    std::optional<std::string> year = numberText(changes.year);
    std::optional<std::string> track = numberText(changes.trackNumber);
    std::optional<std::string> disc = numberText(changes.discNumber);
    replaceField(comment.fields, {"TITLE"}, changes.title);
    replaceField(comment.fields, {"ARTIST"}, changes.artist);
    replaceField(comment.fields, {"ALBUMARTIST", "ALBUM ARTIST"}, changes.albumArtist);
    replaceField(comment.fields, {"ALBUM"}, changes.album);
    replaceField(comment.fields, {"GENRE"}, changes.genre);
    replaceField(comment.fields, {"DATE", "YEAR"}, year);
    replaceField(comment.fields, {"TRACKNUMBER"}, track);
    replaceField(comment.fields, {"DISCNUMBER"}, disc);

    // The fields have been copied out by now, so the blocks can be moved from. Old padding is
    // dropped because its space is worked out anew below, and old pictures go only when the
    // artwork changes.
    std::vector<Block> list;
    for (Block& b : blocks) {
        if (b.type == padding || (changes.artwork && b.type == pictureBlock))
            continue;
        list.push_back(std::move(b));
    }
    if (changes.artwork && !changes.artwork->empty())
        list.push_back({pictureBlock, picture(*changes.artwork)});
    auto listComment = std::find_if(list.begin(), list.end(), [](const Block& b) { return b.type == vorbisComment; });
    // A new comment goes second, since FLAC requires the stream information block to stay first.
    if (listComment != list.end())
        listComment->data = serialize(comment);
    else
        list.insert(list.begin() + (list.empty() ? 0 : 1), Block{vorbisComment, serialize(comment)});

    uint64_t oldSize = audioStart - 4;
    uint64_t newSize = 0;
    for (const Block& b : list)
        newSize += 4 + b.data.size();
    // Both sizes count the block headers but not the 4-byte marker, which is why the in-place
    // writes start at offset 4.
    if (oldSize == newSize) {
        TagWriter::overwrite(song, encode(list), 4);
    } else if (oldSize >= newSize + 4 && oldSize - newSize - 4 <= largestBlock) {
        // Padding needs 4 bytes for its own header, so a gap of 1 to 3 bytes can't be filled and
        // leads to a rewrite. With 1000 old bytes and 900 new ones, the padding holds 96 bytes and
        // its header takes the other 4.
        list.push_back({padding, std::string(size_t(oldSize - newSize - 4), '\0')});
        TagWriter::overwrite(song, encode(list), 4);
    } else {
        // Also when the freed space is more than one padding block can hold.
        list.push_back({padding, std::string(rewritePadding, '\0')});
        TagWriter::rewrite(song, "fLaC" + encode(list), audioStart);
    }
}

}
