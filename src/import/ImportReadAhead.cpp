/*
 * Worker threads claim files in plan order, read them without holding the lock, and may stage a
 * copy before the run asks for it. The slots, the two positions and the stop flag are shared under
 * `mutex_`, and one condition variable wakes both workers and the run. The guesses about what is
 * new have a mutex of their own, so a slow library lookup doesn't hold up the handing out of
 * readings. Failures in here are logged and leave the work to the file's own turn.
 */
#include "import/ImportReadAhead.h"

#include "import/AlbumKey.h"
#include "import/ImportQueries.h"
#include "import/ImportStaging.h"
#include "platform/Log.h"

#include <algorithm>
#include <system_error>

namespace folvia {

// Only a reference to the candidates is kept, so the list must outlive this object and stay
// unchanged. The newest song is read before any worker starts, because the workers use it without
// a lock.
ImportReadAhead::ImportReadAhead(const std::vector<ImportCandidate>& candidates, std::function<void(const std::filesystem::path&)> observer,
                                 LibraryStore& store, std::filesystem::path staging)
    : candidates_(candidates), observer_(std::move(observer)), store_(store), staging_(std::move(staging)),
      slots_(candidates.size())
{
    try {
        lastSong_ = lastSongID(store);
    } catch (...) {
        // Every file then looks new: a song here already only costs its copy.
        logQuietFailure(lcImport(), "Couldn't read the library's newest song");
    }
    // Reading is most of an import's work: all cores but the two of the run and its placing.
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 3, 8) - 2;
    // Eight or more cores give six threads; two cores, or a count of 0 for unknown, give one.
    try {
        for (size_t i = 0; i < threads && i < candidates.size(); ++i)
            workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Without threads every file is read when it is taken.
        logQuietFailure(lcImport(), "Couldn't start the threads that read files ahead");
    }
}

ImportReadAhead::~ImportReadAhead()
{
    {
        // Set under the mutex, so a worker between its check and its wait can't miss the wake-up.
        // A worker busy with a file finishes it before the join returns.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

std::optional<ImportReading> ImportReadAhead::take(size_t index)
{
    std::unique_lock lock(mutex_);
    // Moving this forward opens the window for the workers, so they are woken before any waiting
    // here.
    taken_ = index;
    changed_.notify_all();
    Slot& slot = slots_[index];
    if (slot.state == State::waiting) {
        // No thread has begun it: every file before it was handed out, so it is the next.
        slot.state = State::done;
        next_ = std::max(next_, index + 1);
        return std::nullopt;
    }
    changed_.wait(lock, [&] { return slot.state == State::done; });
    // The reading is moved out, with its staged copy and flush, so an index is to be taken once.
    return std::move(slot.reading);
}

void ImportReadAhead::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // While the run takes file 10, files up to index 41 may be begun.
        changed_.wait(lock, [&] { return stopping_ || (next_ < slots_.size() && next_ < taken_ + window); });
        if (stopping_)
            return;
        // Claiming and marking happen under one hold of the lock, so no two threads get the same
        // file and take() knows to wait for it.
        const size_t index = next_++;
        slots_[index].state = State::reading;
        lock.unlock();
        const std::filesystem::path& url = candidates_[index].url;
        std::optional<ImportReading> reading;
        try {
            reading = readFile(url);
        } catch (...) {
            logQuietFailure(lcImport(), "The reading ahead of " + url.string() + " failed; it is read again when taken");
        }
        if (reading)
            copyIfNew(candidates_[index], *reading);
        lock.lock();
        slots_[index].reading = std::move(reading);
        slots_[index].state = State::done;
        changed_.notify_all();
        if (observer_) {
            // Called without the lock and on a worker's thread, so the observer may run on several
            // threads at once, and after the run has received the reading.
            lock.unlock();
            observer_(url);
            lock.lock();
        }
    }
}

void ImportReadAhead::copyIfNew(const ImportCandidate& candidate, ImportReading& reading)
{
    // Only a file whose name fits its content, which is copied under its own extension.
    if (!reading.tags || reading.refusal)
        return;
    const std::string& family = reading.identity.audioID;
    const std::string album = albumKey(candidate.metadata && !candidate.metadata->album.empty()
                                           ? candidate.metadata->album
                                           : reading.tags->album);
    {
        // Looking up and claiming are one step under this mutex, so of two files with the same
        // audio and album only one is copied ahead.
        std::lock_guard guard(guessMutex_);
        if (lastSong_ > 0) {
            // A family that couldn't be looked up is copied in its files' turns.
            const HeldFamily* held = heldFamily(family);
            if (!held || held->anyAlbum || held->albums.contains(album))
                return;
        }
        // The claim stays even if the copy below fails; a later file with the same key then waits
        // for its turn.
        if (!claimed_.insert(family + '\n' + album).second)
            return;
    }
    std::string ext = candidate.url.extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    const auto path = stagedPath(staging_, ext);
    auto flush = std::make_shared<platform::FileCopy::PendingFlush>();
    try {
        reading.cloned = stageCopy(candidate.url, path, *flush);
    } catch (...) {
        logQuietFailure(lcImport(), "Couldn't copy " + candidate.url.string() + " ahead of its turn");
        return;
    }
    // Set only once the copy has succeeded, so a staged path comes with its flush.
    reading.staged = path;
    reading.flush = std::move(flush);
}

const ImportReadAhead::HeldFamily* ImportReadAhead::heldFamily(const std::string& family)
{
    auto known = held_.find(family);
    if (known == held_.end()) {
        std::optional<HeldFamily> read;
        try {
            FamilyAlbums stored = familyAlbums(store_, family, lastSong_);
            read.emplace();
            read->anyAlbum = stored.anyAlbum;
            for (const std::string& album : stored.albums)
                read->albums.insert(albumKey(album));
        } catch (...) {
            logQuietFailure(lcImport(), "Couldn't read what the library holds of an audio family");
        }
        // A failed lookup is kept as well, so it isn't tried again this run. The pointer returned
        // stays valid as the map grows, since rehashing doesn't move its elements.
        known = held_.emplace(family, std::move(read)).first;
    }
    return known->second ? &*known->second : nullptr;
}

}
