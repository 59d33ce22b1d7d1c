#include "WriterFuzzTargets.h"

#include "FuzzFiles.h"

#include "audiofiles/FLACWriter.h"
#include "audiofiles/FastStart.h"
#include "audiofiles/ID3Writer.h"
#include "audiofiles/MP4Writer.h"
#include "audiofiles/TagWriter.h"
#include "bytes/Bytes.h"
#include "bytes/ReadFile.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace folvia::fuzz {

namespace {

// Changes chosen by the input's first byte: short or long texts (which fit the old space or
// not), a number, a picture or its removal.
TagChanges changesFor(std::string_view input)
{
    std::uint8_t pick = input.empty() ? 0 : std::uint8_t(input[0]);
    TagChanges changes;
    changes.title = std::string(1 + (pick & 0x3F), 'T');
    if (pick & 0x40)
        changes.artwork = (pick & 0x80) ? std::string() : std::string("\x89PNG fuzz picture");
    if (pick & 0x80)
        changes.trackNumber = pick & 0x0F;
    return changes;
}

std::string text(const std::uint8_t* data, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Writes the changes into the file, accepting the writers' refusals; answers whether it wrote.
bool writeAccepting(const TagChanges& changes, const std::filesystem::path& file)
{
    try {
        TagWriter::write(changes, file);
        return true;
    } catch (const TagWriterError&) {
        // Refusing malformed input is the answer wanted; any other failure reaches the fuzzer.
    } catch (const std::filesystem::filesystem_error&) {
        // Refusing malformed input is the answer wanted; any other failure reaches the fuzzer.
    }
    return false;
}

std::filesystem::path journalOf(const std::filesystem::path& file)
{
    return TagJournal::pathFor(file);
}

}

int id3Writer(const std::uint8_t* data, std::size_t size)
{
    std::string input = text(data, size);
    for (int major : {3, 4}) {
        try {
            auto frames = ID3::parseFrames(input, major);
            for (const auto& f : frames) {
                require(f.id.size() == 4 && f.flags.size() == 2, "a frame has a name and flags");
                ID3::frameText(f.data);
            }
        } catch (const TagWriterError&) {
            // Refusing malformed input is the answer wanted; any other failure reaches the fuzzer.
        }
    }
    try {
        auto frames = ID3::upgrade(ID3::parseFrames22(input));
        for (const auto& f : frames)
            require(f.id.size() == 4, "upgraded frames have 2.4 names");
    } catch (const TagWriterError&) {
        // Refusing malformed input is the answer wanted; any other failure reaches the fuzzer.
    }
    ID3::updatedID3v1(changesFor(input), input.substr(0, std::min<std::size_t>(128, input.size())));

    auto file = asFile(data, size, "mp3");
    TagChanges changes = changesFor(input);
    if (writeAccepting(changes, file)) {
        auto head = bytes::ReadFile::open(file).read(0, 10);
        require(bytes::hasAt(head, 0, "ID3"), "a written MP3 starts with its tag");
        require(!std::filesystem::exists(journalOf(file)), "no journal is left after a write");
    }
    return 0;
}

int flacWriter(const std::uint8_t* data, std::size_t size)
{
    std::string input = text(data, size);
    if (auto comment = FLACTags::parse(input)) {
        auto again = FLACTags::parse(FLACTags::serialize(*comment));
        require(again && again->vendor == comment->vendor && again->fields == comment->fields,
                "a comment survives its own serialisation");
    }
    std::string file = input.compare(0, 4, "fLaC") == 0 ? input : "fLaC" + input;
    auto path = asFile(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), "flac");
    if (writeAccepting(changesFor(input), path)) {
        auto head = bytes::ReadFile::open(path).read(0, 4);
        require(bytes::hasAt(head, 0, "fLaC"), "a written FLAC keeps its marker");
        require(!std::filesystem::exists(journalOf(path)), "no journal is left after a write");
    }
    return 0;
}

int mp4Index(const std::uint8_t* data, std::size_t size)
{
    std::string index = text(data, size);
    try {
        MP4Tags::items(index);
        std::string edited = MP4Tags::editedIndex(index, changesFor(index));
        auto items = MP4Tags::items(edited);
        bool titled = std::any_of(items.begin(), items.end(),
                                  [](const MP4Tags::Item& i) { return i.identifier == "itsk/\xA9nam"; });
        require(titled, "the edited index holds the new title");
    } catch (const TagWriterError&) {
        // Refusing malformed input is the answer wanted; any other failure reaches the fuzzer.
    }
    return 0;
}

int fastStart(const std::uint8_t* data, std::size_t size)
{
    auto path = asFile(data, size, "m4a");
    FastStart::moovIsLast(path);
    FastStart::hasWideMdat(path);
    auto moved = path.parent_path() / "moved.m4a";
    std::error_code ignored;
    std::filesystem::remove(moved, ignored);
    try {
        FastStart::rewrite(path, moved);
        require(FastStart::moovIsLast(moved) == false, "the index comes first after fast start");
    } catch (const FastStart::Failure&) {
        // Refusing malformed input is the answer wanted; any other failure reaches the fuzzer.
    } catch (const std::filesystem::filesystem_error&) {
        // Refusing malformed input is the answer wanted; any other failure reaches the fuzzer.
    }
    writeAccepting(changesFor(text(data, size)), path);
    return 0;
}

}
