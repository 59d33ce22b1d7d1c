/*
 * Gathers what an import needs to know of one file, stopping early when the file can't be used,
 * and builds the record under which the library looks up its source. The checks run from the
 * cheapest fact to the full media reading.
 */
#include "import/ImportReading.h"

#include "audiofiles/AudioFile.h"
#include "audiofiles/EmbeddedArt.h"
#include "audiofiles/TagReader.h"
#include "bytes/ReadFile.h"
#include "platform/media/MediaAsset.h"

#include <QString>

namespace folvia {

namespace {

std::string nfc(const std::string& text)
{
    // An "e" followed by a combining accent becomes the single "é", so both spellings of a path
    // find the same record.
    return QString::fromUtf8(text.data(), qsizetype(text.size())).normalized(QString::NormalizationForm_C).toStdString();
}

}

std::optional<ImportReading> readFile(const std::filesystem::path& url)
{
    // Only what a take would read: opening a pipe or device could wait forever.
    const auto facts = platform::FileFacts::read(url);
    if (!facts || !facts->regular)
        return std::nullopt;
    // One opening of the file serves every reading of it.
    const auto file = bytes::ReadFile::tryOpen(url);
    if (!file)
        return std::nullopt;
    ImportReading reading;
    // These facts predate the reading of the content, so a file changed meanwhile no longer
    // matches them.
    reading.size = facts->size;
    reading.modified = facts->modified;
    if (AudioFile::isProtected(*file, url)) {
        reading.protectedAudio = true;
        return reading;
    }
    const auto sniffed = AudioFile::sniffedExtension(*file, url);
    if (!sniffed)
        return std::nullopt;
    reading.identity = AudioID::identify(*file, url);
    // A misnamed file keeps its identity but gets no tags, which also keeps it from being copied
    // ahead.
    if (!AudioFile::misnamed(url, sniffed)) {
        // The tags, the duration and the stream facts.
        platform::MediaAsset asset(url, *file, AudioFile::demuxerFor(sniffed));
        reading.tags = TagReader::read(asset, url, url.stem().string());
        reading.info = AudioInfo::read(asset, AudioFile::lowerExtension(url), reading.tags->duration, reading.size);
        reading.hasArt = EmbeddedArt::hasArt(asset, url);
        reading.refusal = asset.refusal();
    }
    return reading;
}

LibraryStore::SourceRecord sourceRecord(const ImportCandidate& candidate,
                                        const std::optional<platform::FileFacts>& facts)
{
    LibraryStore::SourceRecord record;
    record.kind = candidate.kind;
    record.path = nfc(candidate.url.string());
    // Without facts the record still carries kind and path, with size 0 and a default date.
    record.size = facts ? facts->size : 0;
    record.modified = facts ? facts->modified : Date{};
    record.externalID = candidate.externalID;
    return record;
}

}
