/*
 * Turns what a song file says about itself into AudioTags. The media layer's metadata comes first,
 * with several identifiers tried per field in order of preference; then, for files named .flac or
 * .mp3, the file's own Vorbis comments or ID3v2.2 frames fill the fields still missing. Both byte
 * parsers stop at the first piece that doesn't fit and keep what they have read so far. Texts are
 * trimmed at the very end, whichever source they came from.
 */
#include "audiofiles/TagReader.h"

#include "audiofiles/AudioFile.h"
#include "bytes/ReadFile.h"
#include "platform/Log.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/TextDecoding.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace folvia {

using namespace bytes;
using platform::MetadataItem;
namespace ids = platform::MetadataIdentifier;

// The position of a name is its ID3v1 genre number, so the order must not change: 0 is "Blues" and
// 17 is "Rock". The 0 to 79 checks in id3Genre and id3v1Name depend on there being 80 entries.
const std::array<std::string_view, 80> TagReader::id3v1Genres = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "Alternative Rock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychedelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
};

namespace {

using Items = std::vector<MetadataItem>;

// Returns a view into the caller's text, which has to outlive it.
std::string_view trimSpacesTabs(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The pieces of a text split at "/", empty pieces dropped.
std::vector<std::string_view> slashPieces(std::string_view s)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t slash = s.find('/', start);
        std::size_t end = slash == std::string_view::npos ? s.size() : slash;
        if (end > start)
            pieces.push_back(s.substr(start, end - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return pieces;
}

// Reads "5/12", a number with its total, as 5. parseInteger accepts no blanks, so "5 /12" gives a
// number only with `trimPiece`.
std::optional<int> firstPieceNumber(std::string_view s, bool trimPiece)
{
    auto pieces = slashPieces(s);
    if (pieces.empty())
        return std::nullopt;
    return TagReader::parseInteger(trimPiece ? trimSpacesTabs(pieces.front()) : pieces.front());
}

// The first four characters (code points) of a UTF-8 text.
std::string_view firstFourCharacters(std::string_view s)
{
    std::size_t i = 0;
    for (int n = 0; n < 4 && i < s.size(); ++n) {
        ++i;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut never falls inside
        // one.
        while (i < s.size() && (std::uint8_t(s[i]) & 0xC0) == 0x80)
            ++i;
    }
    return s.substr(0, i);
}

// Works for dates that begin with the year: "2004-05-01" is cut to "2004" and gives 2004, while
// "May 2004" is cut to "May " and gives nothing.
std::optional<int> yearOf(std::string_view s) { return TagReader::parseInteger(firstFourCharacters(s)); }

std::optional<int> toInt(std::int64_t v)
{
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(v);
}

// The order of the identifiers decides: every item of the first is tried before any item of the
// second. Empty texts are passed over, and a numeric value is turned into text, so a year stored
// as a number still reaches yearOf.
std::optional<std::string> firstString(const Items& items, std::initializer_list<std::string_view> identifiers)
{
    for (auto id : identifiers) {
        for (const MetadataItem* item : platform::itemsWithIdentifier(items, id)) {
            if (item->stringValue && !item->stringValue->empty())
                return *item->stringValue;
            if (item->numberValue)
                return std::to_string(*item->numberValue);
        }
    }
    return std::nullopt;
}

// Takes the first usable value in identifier order, from a number, a text such as "5/12" or raw
// bytes. A value that can't be used doesn't end the search.
std::optional<int> firstNumber(const Items& items, std::initializer_list<std::string_view> identifiers)
{
    for (auto id : identifiers) {
        for (const MetadataItem* item : platform::itemsWithIdentifier(items, id)) {
            if (item->numberValue) {
                if (auto n = toInt(*item->numberValue))
                    return n;
                // A number too large for int rules out this item only; the next one is tried.
                continue;
            }
            if (item->stringValue) {
                if (auto n = firstPieceNumber(*item->stringValue, false))
                    return n;
            }
            // Binary values hold the number as 16 big-endian bits after two leading bytes: 00 00
            // 00 05 00 0C gives 5. The size check guarantees the four bytes that be16 needs here.
            if (item->dataValue && item->dataValue->size() > 3)
                return int(*be16(*item->dataValue, 2));
        }
    }
    return std::nullopt;
}

// The pointer leads into the map and is valid only as long as the map keeps that entry.
const std::string* value(const std::map<std::string, std::string>& map, const std::string& key)
{
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// A title read from the file's own frames, taken only when the media layer gave none: a text
// that is empty once trimmed is no title, so the fallback stands.
void fillTitle(AudioTags& tags, bool titled, const std::string* title)
{
    if (!titled && title && !platform::trimmedWhitespace(*title).empty())
        tags.title = *title;
}

// Fills gaps only: a field the media layer already supplied stays as it is. A failure to read the
// comments is logged and leaves the tags as they were.
void fillFromVorbisComments(AudioTags& tags, const ReadFile& file, const std::filesystem::path& path, bool titled)
{
    std::map<std::string, std::string> comments;
    try {
        comments = TagReader::vorbisComments(file);
    } catch (...) {
        logQuietFailure(lcAudioFiles(), "Couldn't read the Vorbis comments of " + path.string());
        return;
    }
    // Keys are looked up in uppercase because parseVorbisComments stores them that way.
    auto number = [&](const char* key) -> std::optional<int> {
        const std::string* v = value(comments, key);
        return v ? firstPieceNumber(*v, false) : std::nullopt;
    };
    if (!tags.trackNumber)
        tags.trackNumber = number("TRACKNUMBER");
    if (!tags.discNumber)
        tags.discNumber = number("DISCNUMBER");
    if (!tags.year) {
        if (const std::string* date = value(comments, "DATE"))
            tags.year = yearOf(*date);
    }
    // Keys are tried in order, so "ALBUMARTIST" is preferred to the spelling with a space.
    auto fill = [&](std::string& field, std::initializer_list<const char*> keys) {
        if (!field.empty())
            return;
        for (const char* key : keys)
            if (const std::string* v = value(comments, key)) {
                field = *v;
                return;
            }
    };
    fillTitle(tags, titled, value(comments, "TITLE"));
    fill(tags.albumArtist, {"ALBUMARTIST", "ALBUM ARTIST"});
    fill(tags.artist, {"ARTIST"});
    fill(tags.album, {"ALBUM"});
    fill(tags.genre, {"GENRE"});
}

// The ID3v2.2 counterpart of fillFromVorbisComments, with the same rule that only missing fields
// are filled. The identifiers have three letters in this version, unlike the four of later ones.
void fillFromID3v22(AudioTags& tags, const ReadFile& file, const std::filesystem::path& path, bool titled)
{
    std::map<std::string, std::string> frames;
    try {
        frames = TagReader::id3v22Frames(file);
    } catch (...) {
        logQuietFailure(lcAudioFiles(), "Couldn't read the ID3v2.2 frames of " + path.string());
        return;
    }
    if (frames.empty())
        return;
    // Pieces are trimmed here, so "5 /12" still gives 5.
    auto number = [&](const char* id) -> std::optional<int> {
        const std::string* v = value(frames, id);
        return v ? firstPieceNumber(*v, true) : std::nullopt;
    };
    if (!tags.trackNumber)
        tags.trackNumber = number("TRK");
    if (!tags.discNumber)
        tags.discNumber = number("TPA");
    if (!tags.year) {
        if (const std::string* v = value(frames, "TYE"))
            tags.year = yearOf(*v);
    }
    if (tags.genre.empty()) {
        // The genre may be a number in brackets, so "(17)" has to become "Rock" before it is
        // stored.
        if (const std::string* v = value(frames, "TCO"))
            tags.genre = TagReader::id3Genre(*v);
    }
    auto fill = [&](std::string& field, const char* id) {
        if (field.empty())
            if (const std::string* v = value(frames, id))
                field = *v;
    };
    fillTitle(tags, titled, value(frames, "TT2"));
    fill(tags.albumArtist, "TP2");
    fill(tags.artist, "TP1");
    fill(tags.album, "TAL");
}

}

// Accepts an optional sign followed by digits and nothing else: "+7" gives 7, while "", " 7" and
// "7a" give nothing. Values outside the range of int give nothing either.
std::optional<int> TagReader::parseInteger(std::string_view text)
{
    bool negative = false;
    // The sign is taken off by hand because from_chars doesn't accept a plus.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars does accept a minus, so without this check "+-5" would be read as -5.
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    // Held in 64 bits so that -2147483648, whose magnitude doesn't fit an int, still gets through.
    std::int64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return toInt(negative ? -magnitude : magnitude);
}

AudioTags TagReader::read(const std::filesystem::path& path, const std::string& fallbackTitle)
{
    platform::MediaAsset asset(path);
    return read(asset, path, fallbackTitle);
}

AudioTags TagReader::read(platform::MediaAsset& asset, const std::filesystem::path& path,
                          const std::string& fallbackTitle)
{
    AudioTags tags;
    tags.title = fallbackTitle;
    // A missing, infinite or NaN duration leaves the field at its default.
    if (auto seconds = asset.duration(); seconds && std::isfinite(*seconds))
        tags.duration = *seconds;
    // The result isn't needed: without metadata the tags still carry the fallback title and the
    // duration.
    fillTags(tags, asset, path);
    return tags;
}

// Unlike read, this sets neither a fallback title nor a duration. A file that can't be opened
// gives default tags, not an exception.
AudioTags TagReader::readTags(const std::filesystem::path& path)
{
    const std::optional<ReadFile> file = ReadFile::tryOpen(path);
    if (!file)
        return {};
    AudioTags tags;
    // Content whose first bytes tell its kind is read by that kind's demuxer, as the importer
    // reads it: FFmpeg's guess tries every demuxer it has on the file's head. Should the named
    // demuxer turn the file down, the guess decides, so a damaged file reads as it always has.
    const std::string demuxer = AudioFile::demuxerFor(AudioFile::sniffedExtension(*file, path));
    if (!demuxer.empty()) {
        platform::MediaAsset named(path, *file, demuxer);
        // fillTags returns false before it changes a field, so the second attempt below starts
        // from untouched tags.
        if (fillTags(tags, named, path))
            return tags;
    }
    platform::MediaAsset guessed(path, *file);
    fillTags(tags, guessed, path);
    return tags;
}

// Returns false, with the tags unchanged, when the asset has no metadata to give. Otherwise the
// text fields other than the title are overwritten, with "" where nothing is found, while the
// title keeps the caller's value until a real one turns up.
bool TagReader::fillTags(AudioTags& tags, platform::MediaAsset& asset, const std::filesystem::path& path)
{
    auto items = asset.metadata();
    if (!items)
        return false;

    // The title may already hold the fallback, so its being non-empty doesn't show that the file
    // supplied one; this flag does.
    bool titled = false;
    if (auto title = firstString(*items, {ids::commonTitle}); title && !title->empty()) {
        tags.title = *title;
        titled = true;
    }
    tags.artist = firstString(*items, {ids::commonArtist, ids::iTunesArtist, ids::id3LeadPerformer}).value_or("");
    tags.albumArtist = firstString(*items, {ids::iTunesAlbumArtist, ids::id3Band}).value_or("");
    tags.album = firstString(*items, {ids::commonAlbumName, ids::iTunesAlbum, ids::id3AlbumTitle}).value_or("");
    tags.genre = firstString(*items, {ids::iTunesUserGenre, ids::id3ContentType, ids::quickTimeGenre}).value_or("");
    tags.trackNumber = firstNumber(*items, {ids::iTunesTrackNumber, ids::id3TrackNumber});
    tags.discNumber = firstNumber(*items, {ids::iTunesDiscNumber, ids::id3PartOfASet});
    if (auto year = firstString(*items, {ids::commonCreationDate, ids::id3RecordingTime, ids::id3Year,
                                         ids::iTunesReleaseDate}))
        tags.year = yearOf(*year);

    // The asset could give its metadata: its file is open.
    const ReadFile& file = *asset.file();
    std::string ext = AudioFile::lowerExtension(path);
    // The extension decides, not the content; both readers check the leading bytes themselves and
    // give an empty map for another format.
    if (ext == "flac")
        fillFromVorbisComments(tags, file, path, titled);
    else if (ext == "mp3")
        fillFromID3v22(tags, file, path, titled);

    for (std::string* field : {&tags.title, &tags.artist, &tags.albumArtist, &tags.album, &tags.genre})
        *field = platform::trimmedWhitespace(*field);
    return true;
}

std::map<std::string, std::string> TagReader::vorbisComments(const std::filesystem::path& path)
{
    return vorbisComments(ReadFile::open(path));
}

// Walks the metadata blocks after the "fLaC" marker until it meets the comment block, type 4. Each
// block starts with four bytes: a flag for the last block in the top bit, the type in the other
// seven, and a 24-bit big-endian length. The header 84 00 01 00 is thus a last block of type 4
// with 256 bytes.
std::map<std::string, std::string> TagReader::vorbisComments(const ReadFile& file)
{
    if (!hasAt(file.read(0, 4), 0, "fLaC"))
        return {};
    std::uint64_t at = 4;
    for (;;) {
        Bytes header = file.read(at, 4);
        // A short read means the file ended before a last block was marked; this also ends the
        // loop for a damaged length that leads past the end.
        if (header.size() < 4)
            return {};
        std::uint32_t length = *be24(header, 1);
        int type = header[0] & 0x7F;
        // Tested before the last-block flag, since the comment block may itself be the last.
        if (type == 4)
            return parseVorbisComments(file.read(at + 4, length));
        if (header[0] & 0x80)
            return {};
        // The length leaves out the four header bytes, so both are added to reach the next block.
        at += 4 + std::uint64_t(length);
    }
}

// Lengths here are little-endian, unlike those of the FLAC blocks around them. A body cut short
// gives the comments read up to that point.
std::map<std::string, std::string> TagReader::parseVorbisComments(ByteSpan body)
{
    std::map<std::string, std::string> map;
    ByteCursor c(body);
    auto vendor = c.le32();
    if (!vendor || !c.skip(*vendor))
        return map;
    auto count = c.le32();
    if (!count)
        return map;
    // The count is only an upper limit: if it claims more than the body holds, the first failed
    // read ends the loop.
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto length = c.le32();
        if (!length)
            break;
        auto comment = c.take(*length);
        if (!comment)
            break;
        std::string text = platform::fromUtf8(*comment);
        std::size_t equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        // Split at the first "=", so "comment=a=b" is stored as "COMMENT" with "a=b". emplace
        // keeps the entry already there, so the first of several equal keys wins.
        map.emplace(platform::upperCased(text.substr(0, equals)), text.substr(equals + 1));
    }
    return map;
}

std::map<std::string, std::string> TagReader::id3v22Frames(const std::filesystem::path& path)
{
    return id3v22Frames(ReadFile::open(path));
}

std::map<std::string, std::string> TagReader::id3v22Frames(const ReadFile& file)
{
    Bytes header = file.read(0, 10);
    // Byte 3 is the major version, and only 2 is handled here. A flags byte above 0x3F has one of
    // its top two bits set, for unsynchronisation or compression, and such frames can't be read as
    // plain bytes.
    if (header.size() < 10 || !hasAt(header, 0, "ID3") || header[3] != 2 || header[5] > 0x3F)
        return {};
    // The size has seven useful bits per byte: 00 00 02 01 means 2 * 128 + 1 = 257. It doesn't
    // count the ten header bytes.
    return parseID3v22Frames(file.read(10, *syncsafe32Masked(header, 6)));
}

// A frame is a three-byte identifier, a 24-bit big-endian size and then its data. "TT2" with size
// 5 and the data 00 "Song" gives the title "Song", and the next frame starts 11 bytes further on.
std::map<std::string, std::string> TagReader::parseID3v22Frames(ByteSpan body)
{
    std::map<std::string, std::string> map;
    std::size_t pos = 0;
    while (fits(body.size(), pos, 6)) {
        // No identifier starts with a zero byte, so this is the padding after the last frame.
        if (body[pos] == 0)
            break;
        std::string id = platform::fromUtf8(body.subspan(pos, 3));
        std::uint32_t size = *be24(body, pos + 3);
        if (!fits(body.size(), pos + 6, size))
            break;
        ByteSpan data = body.subspan(pos + 6, size);
        // Only text frames are kept. Size 2 is the least that holds the encoding byte and some
        // text, and TXX is left out because it carries a description along with its value. The
        // first frame of each identifier wins.
        if (!id.empty() && id[0] == 'T' && id != "TXX" && size >= 2 && !map.count(id))
            map.emplace(id, decodeText(data.subspan(1), data[0]));
        pos += 6 + size;
    }
    return map;
}

// Encoding 1 is UTF-16; every other value is read as Latin-1. Malformed UTF-16 gives an empty
// text.
std::string TagReader::decodeText(ByteSpan bytes, std::uint8_t encoding)
{
    std::string text = encoding == 1 ? platform::fromUtf16Strict(bytes, true).value_or("") : platform::fromLatin1(bytes);
    // The length is passed explicitly because the set starts with a NUL, which would otherwise end
    // it at once. Trimming NULs removes the terminators that often follow the text.
    std::size_t first = text.find_first_not_of(std::string_view("\0 \t", 3));
    if (first == std::string::npos)
        return "";
    std::size_t last = text.find_last_not_of(std::string_view("\0 \t", 3));
    return text.substr(first, last - first + 1);
}

// Resolves the bracketed form of a genre. "(17)Rock" gives the text after the bracket, "(17)"
// gives the name of number 17, which is "Rock", and "(99)" or a text without brackets comes back
// unchanged.
std::string TagReader::id3Genre(const std::string& genre)
{
    if (genre.empty() || genre.front() != '(')
        return genre;
    std::size_t close = genre.find(')');
    if (close == std::string::npos)
        return genre;
    std::string_view rest = trimSpacesTabs(std::string_view(genre).substr(close + 1));
    if (!rest.empty())
        return std::string(rest);
    auto n = parseInteger(std::string_view(genre).substr(1, close - 1));
    if (n && *n >= 0 && *n <= 79)
        return std::string(id3v1Genres[std::size_t(*n)]);
    return genre;
}

// Names a genre only if the text is nothing but its number, bare or in brackets: "17" and "(17)"
// both give "Rock". A text like "Rock" or a number outside the table gives nothing, unlike
// id3Genre, which hands the text back.
std::optional<std::string> TagReader::id3v1Name(const std::string& genre)
{
    std::string_view s = trimSpacesTabs(genre);
    // Needs at least two characters, so that a lone bracket isn't counted as both ends.
    if (s.size() >= 2 && s.front() == '(' && s.back() == ')')
        s = s.substr(1, s.size() - 2);
    for (char c : s)
        if (std::uint8_t(c) >= 0x80)
            return std::nullopt;
    auto n = parseInteger(s);
    if (!n || *n < 0 || *n > 79)
        return std::nullopt;
    return std::string(id3v1Genres[std::size_t(*n)]);
}

}
