#include "tagedit/TagWritePlan.h"

#include "audiofiles/AudioID.h"
#include "audiofiles/TagReader.h"
#include "audiofiles/TagWriter.h"
#include "platform/AtomicFile.h"
#include "platform/Descriptors.h"
#include "platform/Helpers.h"
#include "platform/Log.h"
#include "store/SQLiteDatabase.h"
#include "tagedit/TagEdit.h"
#include "tagedit/TagEditQueries.h"

#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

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

void TagWritePlan::add(const Track& track, const FileTags& file)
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

FileTags check(const MusicStore& music, const Track& track)
{
    // A path leading out of the music folder names no file of it: nothing there is opened.
    const std::optional<fs::path> joined = music.file(track.storePath);
    std::error_code error;
    if (!joined || !fs::exists(*joined, error))
        return {FileTags::Kind::missing, {}};
    const fs::path& file = *joined;
    const std::string ext = lowered(file.extension().string());
    if (ext != ".mp3" && ext != ".flac" && ext != ".m4a")
        return {FileTags::Kind::unwritable, {}};
    TagChanges changes = TagChanges::needed(tagsOf(track), TagReader::readTags(file));
    if (changes.isEmpty())
        return {FileTags::Kind::agrees, {}};
    return {FileTags::Kind::needs, std::move(changes)};
}

namespace {

// One entry of a batch, from its check to its record.
struct Entry {
    Outcome outcome;
    Track track;           // as the library has it now
    bool pending = false;  // its file's write is in the batch and not yet recorded
    std::optional<std::string> md5;
    int64_t size = 0;
    bool stillCloned = false;
};

constexpr size_t threadCount = 8;

// Looks at the entry's file as the library has the song now and, where it differs, stages the
// write of the changes into it in the batch. Returns the bytes staged beside the song.
uint64_t stageEntry(TagWriteBatch& batch, size_t slot, const MusicStore& music, const std::optional<Track>& track,
                    const TagWritePlan::Write& planned, Entry& entry)
{
    if (!track || track->storePath != planned.track.storePath) {
        entry.outcome = {Outcome::Kind::moved, {}};
        return 0;
    }
    const FileTags file = check(music, *track);
    switch (file.kind) {
    case FileTags::Kind::agrees:
        entry.outcome = {Outcome::Kind::agreed, {}};
        return 0;
    case FileTags::Kind::missing:
        entry.outcome = {Outcome::Kind::failed, "The file is missing"};
        return 0;
    case FileTags::Kind::unwritable:
        entry.outcome = {Outcome::Kind::failed, "The file can't hold tags"};
        return 0;
    case FileTags::Kind::needs:
        break;
    }
    uint64_t staged = 0;
    try {
        staged = batch.stage(slot, file.changes, music.url(track->storePath));
    } catch (const std::exception& error) {
        entry.outcome = {Outcome::Kind::failed, error.what()};
        return 0;
    }
    entry.track = *track;
    entry.outcome = {Outcome::Kind::written, {}};
    entry.pending = true;
    return staged;
}

// Puts the entry's file back as it was, for a record that can't be made; its outcome fails
// with `why`.
void putBack(TagWriteBatch& batch, size_t slot, const MusicStore& music, Entry& entry, const std::string& why)
{
    try {
        batch.putBack(slot);
    } catch (const std::exception& error) {
        logFailure(lcTagEdit(), "Couldn't put " + (music.root / entry.track.storePath).string()
                                    + " back as it was before its tags were written: " + error.what());
    }
    entry.outcome = {Outcome::Kind::failed, why};
    entry.pending = false;
}

// Reads a written file's new digest and size, and whether it still shares its blocks with its
// source: an M4A is always rewritten whole, another file only when its tag went in place.
void measure(const MusicStore& music, Entry& entry)
{
    const fs::path file = music.url(entry.track.storePath);
    entry.md5 = AudioID::fileMD5(file);
    std::error_code sizeError;
    const auto size = fs::file_size(file, sizeError);
    entry.size = sizeError ? 0 : int64_t(size);
    entry.stillCloned = !isM4A(entry.track.storePath) && !sizeError && int64_t(size) == entry.track.size;
}

// Lands the batch's staged writes, reads each written file's digest, and records them in one
// transaction, each in a savepoint of its own so that one that fails puts back only its own
// file. A file whose record isn't in by the commit is put back, so row and file keep agreeing.
void landAndRecord(LibraryStore& store, const MusicStore& music, TagWriteBatch& batch, std::vector<Entry>& entries)
{
    const std::vector<std::optional<std::string>> landed = batch.land();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].pending && landed[i]) {
            entries[i].outcome = {Outcome::Kind::failed, *landed[i]};
            entries[i].pending = false;
        }
    }
    std::atomic<size_t> next = 0;
    platform::onThreads(std::min(threadCount, entries.size()), [&] {
        for (size_t i = next++; i < entries.size(); i = next++) {
            if (!entries[i].pending)
                continue;
            try {
                measure(music, entries[i]);
            } catch (const std::exception& error) {
                putBack(batch, i, music, entries[i], error.what());
            }
        }
    });

    try {
        auto locked = store.locked();
        SQLiteDatabase& db = locked.db;
        db.transaction([&] {
            for (size_t i = 0; i < entries.size(); ++i) {
                Entry& entry = entries[i];
                if (!entry.pending)
                    continue;
                try {
                    db.transaction([&] { recordWrittenFile(store, entry.track.id, entry.md5, entry.size, entry.stillCloned); });
                } catch (const std::exception& error) {
                    putBack(batch, i, music, entry, error.what());
                }
            }
        });
    } catch (const std::exception& error) {
        // The batch's commit failed: none of its records is in, so none of its files may
        // keep the new tags.
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].pending)
                putBack(batch, i, music, entries[i], error.what());
        }
    }
    batch.finish();
}

}

Batches Batches::standard()
{
    return {std::clamp<size_t>(platform::descriptorLimit() / 8, 128, 1024), uint64_t(256) << 20};
}

std::optional<std::string> write(LibraryStore& store, const MusicStore& music, const TagChanges& changes,
                                 const Track& track)
{
    TagWriteBatch batch(1);
    std::vector<Entry> entries(1);
    entries[0].track = track;
    try {
        batch.stage(0, changes, music.url(track.storePath));
    } catch (const std::exception& error) {
        return error.what();
    }
    entries[0].pending = true;
    landAndRecord(store, music, batch, entries);
    if (entries[0].outcome.kind == Outcome::Kind::failed)
        return entries[0].outcome.why;
    return std::nullopt;
}

Outcome writePlanned(LibraryStore& store, const MusicStore& music, const TagWritePlan::Write& planned)
{
    std::vector<Outcome> outcomes = writePlan(store, music, {planned});
    return outcomes.front();
}

std::vector<Outcome> writePlan(LibraryStore& store, const MusicStore& music,
                               const std::vector<TagWritePlan::Write>& writes,
                               const std::function<bool(int64_t done)>& carryOn, const Batches& batches)
{
    std::vector<Outcome> outcomes;
    outcomes.reserve(writes.size());
    std::atomic<int64_t> done = 0;
    bool stopped = false;
    while (!stopped && outcomes.size() < writes.size()) {
        const size_t first = outcomes.size();
        const size_t count = std::min(std::max<size_t>(batches.songs, 1), writes.size() - first);

        // The songs as the library has them now, read before any of their files is touched.
        std::vector<std::optional<Track>> current(count);
        std::vector<Entry> entries(count);
        std::vector<char> unread(count, 0);
        for (size_t i = 0; i < count; ++i) {
            try {
                current[i] = currentTrack(store, writes[first + i].track.id);
            } catch (const std::exception& error) {
                entries[i].outcome = {Outcome::Kind::failed, error.what()};
                unread[i] = 1;
            }
        }

        // The files are staged side by side on several threads. Stop is asked before each
        // file, under one lock, so the files started are always the first ones of the batch:
        // after a stop no new file starts, and those already written land together.
        TagWriteBatch batch(count);
        std::mutex starting;
        size_t started = 0;
        std::atomic<uint64_t> staged = 0;
        auto take = [&]() -> std::optional<size_t> {
            std::lock_guard guard(starting);
            if (stopped || started == count || staged >= batches.bytes)
                return std::nullopt;
            if (carryOn && !carryOn(done.load())) {
                stopped = true;
                return std::nullopt;
            }
            return started++;
        };
        platform::onThreads(std::min(threadCount, count), [&] {
            while (const std::optional<size_t> i = take()) {
                if (!unread[*i])
                    staged += stageEntry(batch, *i, music, current[*i], writes[first + *i], entries[*i]);
                ++done;
            }
        });
        entries.resize(started);
        landAndRecord(store, music, batch, entries);
        for (Entry& entry : entries)
            outcomes.push_back(std::move(entry.outcome));
    }
    return outcomes;
}

}

}
