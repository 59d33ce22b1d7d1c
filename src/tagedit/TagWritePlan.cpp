#include "tagedit/TagWritePlan.h"

#include "audiofiles/AudioID.h"
#include "audiofiles/TagReader.h"
#include "audiofiles/TagWriter.h"
#include "platform/AtomicFile.h"
#include "platform/FileCopy.h"
#include "platform/Log.h"
#include "store/SQLiteDatabase.h"
#include "tagedit/TagEdit.h"
#include "tagedit/TagEditQueries.h"

#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <thread>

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

namespace {

// A song's file with the changes written, not yet recorded: the file as it was stays beside it
// until the record is in, so a failed record can put it back.
class WrittenFile {
public:
    WrittenFile(const MusicStore& music, const MacTrack& track) : track_(track), file_(music.url(track.storePath)) {}
    WrittenFile(const WrittenFile&) = delete;
    WrittenFile& operator=(const WrittenFile&) = delete;
    ~WrittenFile() { dropKept(); }

    // Writes the changes and reads the file's new digest and size. Nothing on success, else
    // the reason, with the file as it was.
    std::optional<std::string> write(const TagChanges& changes)
    {
        // The file as it was (a clone where the file system shares blocks). It needn't reach
        // the disk: after a crash the song's file is whole either way, and the start-up sweep
        // removes what is left of the copy.
        kept_ = TagWriter::temporary(file_);
        try {
            platform::FileCopy::copyUnflushed(file_, kept_);
        } catch (const std::exception& error) {
            dropKept();
            return error.what();
        }
        try {
            TagWriter::write(changes, file_);
        } catch (const std::exception& error) {
            dropKept();
            return error.what();
        }
        try {
            md5_ = AudioID::identify(file_).fileMD5;
        } catch (const std::exception& error) {
            return putBack(error.what());
        }
        std::error_code sizeError;
        const auto size = fs::file_size(file_, sizeError);
        size_ = sizeError ? 0 : int64_t(size);
        // An M4A is always rewritten whole; another file still shares its blocks with its
        // source only when its tag was written in place.
        stillCloned_ = !isM4A(track_.storePath) && !sizeError && int64_t(size) == track_.size;
        return std::nullopt;
    }

    // Records the new digest, size and clone flag; within a caller's transaction, in a
    // savepoint of its own.
    void record(MacLibraryStore& store) const { recordWrittenFile(store, track_.id, md5_, size_, stillCloned_); }

    // The file as it was before the write, for a record that failed; returns `why`.
    std::string putBack(const std::string& why)
    {
        try {
            TagWriter::replace(file_, kept_);
            kept_.clear();
        } catch (const std::exception&) {
            logFailure(lcTagEdit(), "Couldn't put " + file_.string() + " back as it was before its tags were written");
            dropKept();
        }
        return why;
    }

private:
    void dropKept()
    {
        if (kept_.empty())
            return;
        std::error_code ignored;
        fs::remove(kept_, ignored);
        kept_.clear();
    }

    MacTrack track_;
    fs::path file_;
    fs::path kept_;
    std::optional<std::string> md5_;
    int64_t size_ = 0;
    bool stillCloned_ = false;
};

// One planned entry after its file was looked at and, where needed, written.
struct Prepared {
    Outcome outcome;
    std::unique_ptr<WrittenFile> written;  // for a written file, until it is recorded
};

Prepared prepare(const MusicStore& music, const std::optional<MacTrack>& track, const TagWritePlan::Write& planned)
{
    if (!track || track->storePath != planned.track.storePath)
        return {{Outcome::Kind::moved, {}}, nullptr};
    const FileTags file = check(music, *track);
    switch (file.kind) {
    case FileTags::Kind::agrees:
        return {{Outcome::Kind::agreed, {}}, nullptr};
    case FileTags::Kind::missing:
        return {{Outcome::Kind::failed, "The file is missing"}, nullptr};
    case FileTags::Kind::unwritable:
        return {{Outcome::Kind::failed, "The file can't hold tags"}, nullptr};
    case FileTags::Kind::needs:
        break;
    }
    auto written = std::make_unique<WrittenFile>(music, *track);
    if (auto why = written->write(file.changes))
        return {{Outcome::Kind::failed, *why}, nullptr};
    return {{Outcome::Kind::written, {}}, std::move(written)};
}

// Runs `work(i)` for every i below `count` on a few threads, the calling one among them.
void forEachOnThreads(size_t count, const std::function<void(size_t)>& work)
{
    const size_t threads = std::min<size_t>(count, 8);
    std::atomic<size_t> next = 0;
    auto drain = [&] {
        for (size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(drain);
    drain();
    for (std::thread& helper : helpers)
        helper.join();
}

// Entries written together: their files are written side by side, and their records go into
// the library in one transaction.
constexpr size_t batchSize = 64;

}

std::optional<std::string> write(MacLibraryStore& store, const MusicStore& music, const TagChanges& changes,
                                 const MacTrack& track)
{
    WrittenFile written(music, track);
    if (auto why = written.write(changes))
        return why;
    try {
        written.record(store);
    } catch (const std::exception& error) {
        return written.putBack(error.what());
    }
    return std::nullopt;
}

Outcome writePlanned(MacLibraryStore& store, const MusicStore& music, const TagWritePlan::Write& planned)
{
    std::vector<Outcome> outcomes = writePlan(store, music, {planned});
    return outcomes.front();
}

std::vector<Outcome> writePlan(MacLibraryStore& store, const MusicStore& music,
                               const std::vector<TagWritePlan::Write>& writes,
                               const std::function<bool(int64_t done)>& carryOn)
{
    std::vector<Outcome> outcomes;
    outcomes.reserve(writes.size());
    while (outcomes.size() < writes.size()) {
        if (carryOn && !carryOn(int64_t(outcomes.size())))
            break;
        const size_t first = outcomes.size();
        const size_t count = std::min(batchSize, writes.size() - first);

        // The songs as the library has them now, read before any of their files is touched.
        std::vector<std::optional<MacTrack>> current(count);
        std::vector<Prepared> prepared(count);
        std::vector<char> unread(count, 0);
        for (size_t i = 0; i < count; ++i) {
            try {
                current[i] = currentTrack(store, writes[first + i].track.id);
            } catch (const std::exception& error) {
                prepared[i].outcome = {Outcome::Kind::failed, error.what()};
                unread[i] = 1;
            }
        }

        // Each file is written and flushed by itself, on several threads, so the flushes of
        // a batch overlap; the folders the new files were swapped into are flushed once each.
        platform::FolderSyncBatch folderSyncs;
        forEachOnThreads(count, [&](size_t i) {
            const platform::FolderSyncBatch::OnThisThread deferred(folderSyncs);
            if (!unread[i])
                prepared[i] = prepare(music, current[i], writes[first + i]);
        });
        folderSyncs.flush();

        // Every written file is on disk by now; their records go in together, each in a
        // savepoint of its own so that one that fails puts back only its own file.
        try {
            auto locked = store.locked();
            SQLiteDatabase& db = locked.db;
            db.transaction([&] {
                for (Prepared& entry : prepared) {
                    if (!entry.written)
                        continue;
                    try {
                        db.transaction([&] { entry.written->record(store); });
                    } catch (const std::exception& error) {
                        entry.outcome = {Outcome::Kind::failed, entry.written->putBack(error.what())};
                        entry.written.reset();
                    }
                }
            });
        } catch (const std::exception& error) {
            // The batch's commit failed: none of its records is in, so none of its files may
            // keep the new tags.
            for (Prepared& entry : prepared) {
                if (!entry.written)
                    continue;
                entry.outcome = {Outcome::Kind::failed, entry.written->putBack(error.what())};
                entry.written.reset();
            }
        }
        for (Prepared& entry : prepared)
            outcomes.push_back(std::move(entry.outcome));
    }
    return outcomes;
}

}

}
