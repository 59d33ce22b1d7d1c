/*
 * Finds cover pictures inside song files. The extension chooses the route: FLAC files have their
 * metadata blocks walked directly, while other files go through the artwork items of a media
 * asset. Walks and item reads log their exceptions and carry on with what was found. A caller's
 * `usable` test decides which picture is returned, and data() accepts any that is not empty.
 */
#include "audiofiles/EmbeddedArt.h"

#include "audiofiles/AudioFile.h"
#include "bytes/ReadFile.h"
#include "platform/Log.h"
#include "platform/media/MediaAsset.h"

namespace folvia {

using namespace bytes;
namespace ids = platform::MetadataIdentifier;

namespace {

constexpr int pictureBlock = 6;

// Visits the metadata block headers of a FLAC file from offset 4; `visit` gets the block type
// and body range and answers false to stop. Ends at the last block or a header that cannot be read.
template <typename Visit>
void walkFlacBlocks(const ReadFile& file, Visit visit)
{
    // The first block header follows the 4-byte "fLaC" marker, so callers check the marker before
    // starting the walk.
    std::uint64_t at = 4;
    for (;;) {
        Bytes header = file.read(at, 4);
        if (header.size() < 4)
            return;
        std::uint32_t length = *be24(header, 1);
        // The top bit of the first byte marks the last block and is masked off the type: 0x86 is a
        // picture block that ends the list. The visit comes before the test of that bit, so the
        // last block is visited as well.
        if (!visit(header[0] & 0x7F, at + 4, length))
            return;
        if (header[0] & 0x80)
            return;
        // The 4 header bytes are added even for an empty block, so the walk moves forward until a
        // read comes up short.
        at += 4 + std::uint64_t(length);
    }
}

std::optional<ReadFile> openFlac(const std::filesystem::path& path)
{
    auto file = ReadFile::tryOpen(path);
    if (!file || !hasAt(file->read(0, 4), 0, "fLaC"))
        return std::nullopt;
    return file;
}

bool flacHasPicture(const ReadFile* file, const std::filesystem::path& path)
{
    try {
        // The asset may have no open file, which counts as having no picture.
        if (!file || !hasAt(file->read(0, 4), 0, "fLaC"))
            return false;
        bool found = false;
        walkFlacBlocks(*file, [&](int type, std::uint64_t, std::uint32_t) {
            found = type == pictureBlock;
            return !found;
        });
        return found;
    } catch (...) {
        logQuietFailure(lcAudioFiles(), "Couldn't look for a picture in " + path.string());
        return false;
    }
}

std::optional<EmbeddedArt::Picture> readPicture(const ReadFile& file, std::uint64_t body, std::uint32_t length)
{
    Bytes bytes = file.read(body, length);
    // A body cut off by the end of the file is dropped before any of its fields are parsed.
    if (bytes.size() < length)
        return std::nullopt;
    return EmbeddedArt::pictureBody(bytes);
}

// Front covers are read and tried as the walk meets them; the other pictures are only noted,
// by the type at the start of their body, and read after it, so that each picture is read at
// most once and only one is held at a time.
std::optional<Bytes> flacPicture(const std::filesystem::path& path, const EmbeddedArt::Usable& usable)
{
    // Declared outside the try block because the second pass below still reads from it after the
    // walk has failed.
    std::optional<ReadFile> file;
    std::optional<Bytes> found;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> others;
    try {
        file = openFlac(path);
        if (!file)
            return std::nullopt;
        walkFlacBlocks(*file, [&](int type, std::uint64_t body, std::uint32_t length) {
            if (type != pictureBlock)
                return true;
            // Type 3 is the front cover. With fewer than 4 bytes left the value is absent and so
            // unequal to 3; the block joins the others, and readPicture() later turns it down for
            // its length.
            if (be32(file->read(body, 4), 0) != 3u) {
                others.emplace_back(body, length);
                return true;
            }
            auto picture = readPicture(*file, body, length);
            if (picture && usable(picture->image))
                found = std::move(picture->image);
            // The first usable front cover ends the walk. A front cover that is not usable does
            // not, and it is not tried again afterwards.
            return !found;
        });
    } catch (...) {
        // the pictures met before the failure are still tried
        logQuietFailure(lcAudioFiles(), "Couldn't read every picture of " + path.string() + "; the ones found count");
    }
    // Reached with entries only if the file was opened, so dereferencing `file` is valid. Each
    // picture has its own try block, so one failed read does not keep the next from being tried.
    for (const auto& [body, length] : others) {
        if (found)
            break;
        try {
            auto picture = readPicture(*file, body, length);
            if (picture && usable(picture->image))
                found = std::move(picture->image);
        } catch (...) {
            logQuietFailure(lcAudioFiles(), "Couldn't read a picture of " + path.string());
        }
    }
    return found;
}

std::vector<platform::MetadataItem> artworkItems(platform::MediaAsset& asset, const std::filesystem::path& path)
{
    try {
        auto items = asset.metadata();
        if (!items)
            return {};
        std::vector<platform::MetadataItem> art;
        // The matches are pointers to the asset's items, and copying them lets the result outlive
        // the local `items`.
        for (const auto* item : platform::itemsWithIdentifier(*items, ids::commonArtwork))
            art.push_back(*item);
        return art;
    } catch (...) {
        logQuietFailure(lcAudioFiles(), "Couldn't read the art of " + path.string());
        return {};
    }
}

}

std::optional<EmbeddedArt::Picture> EmbeddedArt::pictureBody(ByteSpan body)
{
    ByteCursor c(body);
    auto type = c.be32();
    if (!type)
        return std::nullopt;
    auto mimeLength = c.be32();
    if (!mimeLength || !c.skip(*mimeLength))
        return std::nullopt;
    auto descriptionLength = c.be32();
    // The 16 bytes are width, height, depth and colour count, which are not used. With a 10-byte
    // MIME type and no description, the image starts at 4 + 4 + 10 + 4 + 16 + 4 = 42.
    if (!descriptionLength || !c.skip(*descriptionLength) || !c.skip(16))
        return std::nullopt;
    auto dataLength = c.be32();
    // A picture of length 0 counts as none, so a returned image has at least one byte.
    if (!dataLength || *dataLength == 0)
        return std::nullopt;
    auto data = c.take(*dataLength);
    if (!data)
        return std::nullopt;
    return Picture{*type, Bytes(data->begin(), data->end())};
}

bool EmbeddedArt::hasArt(const std::filesystem::path& path)
{
    platform::MediaAsset asset(path);
    return hasArt(asset, path);
}

bool EmbeddedArt::hasArt(platform::MediaAsset& asset, const std::filesystem::path& path)
{
    // For FLAC the presence of a picture block is enough and its body is not parsed, so true here
    // does not promise that data() returns an image.
    if (AudioFile::lowerExtension(path) == "flac")
        return flacHasPicture(asset.file(), path);
    return !artworkItems(asset, path).empty();
}

std::optional<Bytes> EmbeddedArt::data(const std::filesystem::path& path)
{
    return firstPicture(path, [](ByteSpan) { return true; });
}

std::optional<Bytes> EmbeddedArt::firstPicture(const std::filesystem::path& path, const Usable& usable)
{
    if (AudioFile::lowerExtension(path) == "flac")
        return flacPicture(path, usable);
    platform::MediaAsset asset(path);
    // The items belong to this loop's own list, so the chosen image is moved out instead of
    // copied. Missing and empty values are passed over before `usable` sees them.
    for (auto& item : artworkItems(asset, path))
        if (item.dataValue && !item.dataValue->empty() && usable(*item.dataValue))
            return std::move(item.dataValue);
    return std::nullopt;
}

}
