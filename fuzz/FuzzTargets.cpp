/*
 * Runs the tag, atom and payload readers over raw input and aborts when a result breaks a bound or
 * contradicts another. Parsers that work in memory get the bytes directly; readers that take a
 * path get a file from asFile, which overwrites the previous input of the same extension. Results
 * dropped without a check still serve, since a crash inside the call ends the run.
 */
#include "FuzzTargets.h"

#include "FuzzFiles.h"

#include "audiofiles/AudioFile.h"
#include "audiofiles/AudioID.h"
#include "audiofiles/EmbeddedArt.h"
#include "audiofiles/TagReader.h"
#include "bytes/Mp4Atoms.h"
#include "bytes/ReadFile.h"
#include "platform/media/ID3v2Metadata.h"
#include "platform/media/Mp4Metadata.h"

#include <filesystem>

namespace folvia::fuzz {

using namespace bytes;

int id3v2(const std::uint8_t* data, std::size_t size)
{
    ByteSpan bytes(data, size);
    for (const auto& item : platform::parseID3v2Tag(bytes)) {
        require(!item.identifier.empty(), "an item has an identifier");
        if (item.stringValue) {
            TagReader::id3Genre(*item.stringValue);
            TagReader::id3v1Name(*item.stringValue);
        }
    }
    auto frames = TagReader::parseID3v22Frames(bytes);
    for (const auto& [id, text] : frames) {
        require(!id.empty() && id[0] == 'T', "ID3v2.2 text frames only");
        TagReader::id3Genre(text);
    }
    // The first byte goes in as the second argument and the rest as the text, so an empty input
    // has nothing to pass. A single byte still decodes an empty text.
    if (size > 0)
        TagReader::decodeText(bytes.subspan(1), data[0]);
    auto path = asFile(data, size, "mp3");
    TagReader::id3v22Frames(path);
    return 0;
}

int flacMetadata(const std::uint8_t* data, std::size_t size)
{
    ByteSpan bytes(data, size);
    TagReader::parseVorbisComments(bytes);
    if (auto picture = EmbeddedArt::pictureBody(bytes))
        require(!picture->image.empty() && picture->image.size() <= size, "picture lies inside its body");
    // As a whole file, with and without the marker the walks look for.
    Bytes file(bytes.begin(), bytes.end());
    // The size test comes first so that a short input is not read past its end. An input that
    // already starts with the marker is written unchanged; another gets it prepended, so three
    // bytes become a seven-byte file.
    if (size < 4 || std::string_view(reinterpret_cast<const char*>(data), 4) != "fLaC")
        file.insert(file.begin(), {'f', 'L', 'a', 'C'});
    auto path = asFile(file.data(), file.size(), "flac");
    TagReader::vorbisComments(path);
    bool has = EmbeddedArt::hasArt(path);
    auto picture = EmbeddedArt::data(path);
    // Checked one way only: hasArt may be true while data finds nothing.
    require(!picture || has, "a picture found means the file has art");
    return 0;
}

int mp4Atoms(const std::uint8_t* data, std::size_t size)
{
    ByteSpan bytes(data, size);
    walkMp4Atoms(bytes, 0, size, [&](const Mp4Atom& a) {
        require(a.offset < size && a.header <= a.size, "atom header inside its range");
        // The check above bounds the atom's start and header but not its end, so the body is cut
        // out only once fitsIn has confirmed it.
        if (a.fitsIn(size) && a.type == "meta")
            platform::parseMp4Meta(mp4Body(bytes, a), true);
        return true;
    });
    platform::parseMp4Meta(bytes, false);
    platform::parseMp4Meta(bytes, true);
    auto path = asFile(data, size, "m4a");
    platform::readMp4Metadata(ReadFile::open(path));
    AudioFile::isProtected(path);
    return 0;
}

int payloadRanges(const std::uint8_t* data, std::size_t size)
{
    auto path = asFile(data, size, "mp3");
    auto ranges = AudioID::payloadRanges(ReadFile::open(path));
    // End of the previous range. Ranges may touch but not overlap: 0 to 10 then 10 to 20 passes, 0
    // to 10 then 8 to 20 aborts.
    std::uint64_t last = 0;
    for (const auto& r : ranges) {
        require(r.start <= r.end && r.end <= size, "range inside the file");
        require(r.start >= last, "ranges in file order without overlap");
        last = r.end;
    }
    AudioIdentity id = AudioID::identify(path);
    require(id.audioID.size() == 32 && id.fileMD5.size() == 32, "digests are 32 hex digits");
    AudioFile::sniffedExtension(path);
    AudioFile::misnamed(path);
    return 0;
}

}
