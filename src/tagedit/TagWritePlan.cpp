#include "tagedit/TagWritePlan.h"

#include "audiofiles/AudioID.h"
#include "audiofiles/TagReader.h"
#include "audiofiles/TagWriter.h"
#include "platform/FileCopy.h"
#include "platform/Log.h"
#include "tagedit/TagEdit.h"
#include "tagedit/TagEditQueries.h"

#include <QUuid>

#include <algorithm>
#include <cctype>

namespace fs = std::filesystem;

namespace folvia {

namespace {

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool isM4A(const std::string& path) { return lowered(path).ends_with(".m4a"); }

}

TagWritePlan TagWritePlan::make(std::string scope)
{
    TagWritePlan plan;
    plan.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    plan.scope = std::move(scope);
    return plan;
}

void TagWritePlan::add(const MacTrack& track, const FileTags& file)
{
    switch (file.kind) {
    case FileTags::Kind::needs:
        writes.push_back({track, file.changes});
        if (track.cloned && isM4A(track.storePath))
            rewrittenBytes += track.size;
        break;
    case FileTags::Kind::agrees:
        break;
    case FileTags::Kind::unwritable:
        ++unwritable;
        break;
    case FileTags::Kind::missing:
        ++missing;
        break;
    }
}

int64_t TagWritePlan::writtenBytes() const
{
    int64_t total = 0;
    for (const Write& write : writes)
        total += write.track.size;
    return total;
}

bool TagWritePlan::hasRoom() const
{
    if (rewrittenBytes == 0 || !freeBytes)
        return true;
    return rewrittenBytes + 1'000'000'000 < *freeBytes;
}

namespace TagFiles {

FileTags check(const MusicStore& music, const MacTrack& track)
{
    const fs::path file = music.url(track.storePath);
    std::error_code error;
    if (!fs::exists(file, error))
        return {FileTags::Kind::missing, {}};
    const std::string ext = lowered(file.extension().string());
    if (ext != ".mp3" && ext != ".flac" && ext != ".m4a")
        return {FileTags::Kind::unwritable, {}};
    TagChanges changes = TagChanges::needed(tagsOf(track), TagReader::read(file, ""));
    if (changes.isEmpty())
        return {FileTags::Kind::agrees, {}};
    return {FileTags::Kind::needs, std::move(changes)};
}

std::optional<std::string> write(MacLibraryStore& store, const MusicStore& music, const TagChanges& changes,
                                 const MacTrack& track)
{
    const fs::path file = music.url(track.storePath);
    // The file as it was, kept beside it until its new state is recorded (a clone where the
    // file system shares blocks). It needn't reach the disk: after a crash the song's file is
    // whole either way, and the start-up sweep removes what is left of the copy.
    const fs::path kept = TagWriter::temporary(file);
    try {
        platform::FileCopy::PendingFlush unflushed;
        platform::FileCopy::copy(file, kept, &unflushed);
    } catch (const std::exception& error) {
        return error.what();
    }
    auto dropKept = [&] {
        std::error_code ignored;
        fs::remove(kept, ignored);
    };
    auto putBack = [&](const std::string& why) {
        try {
            TagWriter::replace(file, kept);
        } catch (const std::exception&) {
            logFailure(lcTagEdit(), "Couldn't put " + file.string() + " back as it was before its tags were written");
            dropKept();
        }
        return why;
    };

    try {
        TagWriter::write(changes, file);
    } catch (const std::exception& error) {
        dropKept();
        return error.what();
    }
    AudioIdentity identity;
    try {
        identity = AudioID::identify(file);
    } catch (const std::exception& error) {
        return putBack(error.what());
    }
    std::error_code sizeError;
    const auto size = fs::file_size(file, sizeError);
    // An M4A is always rewritten whole; another file still shares its blocks with its source
    // only when its tag was written in place.
    const bool stillCloned = !isM4A(track.storePath) && !sizeError && int64_t(size) == track.size;
    try {
        recordWrittenFile(store, track.id, identity.fileMD5, sizeError ? 0 : int64_t(size), stillCloned);
    } catch (const std::exception& error) {
        return putBack(error.what());
    }
    dropKept();
    return std::nullopt;
}

Outcome writePlanned(MacLibraryStore& store, const MusicStore& music, const TagWritePlan::Write& planned)
{
    std::optional<MacTrack> track;
    try {
        track = currentTrack(store, planned.track.id);
    } catch (const std::exception& error) {
        return {Outcome::Kind::failed, error.what()};
    }
    if (!track || track->storePath != planned.track.storePath)
        return {Outcome::Kind::moved, {}};
    const FileTags file = check(music, *track);
    switch (file.kind) {
    case FileTags::Kind::agrees:
        return {Outcome::Kind::agreed, {}};
    case FileTags::Kind::missing:
        return {Outcome::Kind::failed, "The file is missing"};
    case FileTags::Kind::unwritable:
        return {Outcome::Kind::failed, "The file can't hold tags"};
    case FileTags::Kind::needs:
        break;
    }
    if (auto why = write(store, music, file.changes, *track))
        return {Outcome::Kind::failed, *why};
    return {Outcome::Kind::written, {}};
}

}

}
