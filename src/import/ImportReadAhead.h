#pragma once

#include "import/ImportPlan.h"
#include "import/ImportReading.h"
#include "store/LibraryStore.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace folvia {

// The files of a run, read in plan order a little ahead of the run on a few threads, so that
// hashing, tag reading and stream probing overlap with the filing and recording of earlier
// files. The run takes the readings in plan order; one it reaches before any thread has begun
// it is not read ahead at all.
//
// A file that will most likely be a new song is copied into the staging folder there too, so
// that the run, which takes one file at a time, only decides and records: one whose audio on its
// album is neither in the library as it was when the run began, nor claimed by a file copied
// ahead before it. The guess leaves out the saved fixes and the songs others add meanwhile; the
// run decides afresh, and a file that turns out to be here already drops its copy. Only the
// library's songs of the file's family are looked at, as they were before the run and once a
// run: those the run adds are known here by the files copied ahead.
class ImportReadAhead {
public:
    ImportReadAhead(const std::vector<ImportCandidate>& candidates, std::function<void(const std::filesystem::path&)> observer,
                    LibraryStore& store, std::filesystem::path staging);
    ~ImportReadAhead();

    ImportReadAhead(const ImportReadAhead&) = delete;
    ImportReadAhead& operator=(const ImportReadAhead&) = delete;

    // The reading of the file at `index`, waited for; none when it failed or wasn't begun.
    // Asked for in plan order.
    std::optional<ImportReading> take(size_t index);

private:
    // Files read ahead at most: their readings are small, but a stopped run wastes them.
    static constexpr size_t window = 32;

    enum class State { waiting,
                       reading,
                       done };
    struct Slot {
        State state = State::waiting;
        std::optional<ImportReading> reading;
    };

    void work();

    // Copies the file into the staging folder when it looks new (see the class); a file that
    // can't be copied now is copied in its turn, which then says why it can't.
    void copyIfNew(const ImportCandidate& candidate, ImportReading& reading);

    // What the library held of an audio family when the run began: the album keys of its songs,
    // and whether a decision or deleted audio speaks for it on every album.
    struct HeldFamily {
        std::unordered_set<std::string> albums;
        bool anyAlbum = false;
    };

    // Read once a run (`guessMutex_` is held): the files of one recording on many albums come
    // in many times, and each lookup would wait for the store behind the run's commits. None
    // when it can't be read.
    const HeldFamily* heldFamily(const std::string& family);

    const std::vector<ImportCandidate>& candidates_;
    const std::function<void(const std::filesystem::path&)> observer_;
    LibraryStore& store_;
    const std::filesystem::path staging_;
    // The library's newest song when the run began, what it held then of the families looked up,
    // and the audio of the files copied ahead with their album keys, as "<family>\n<key>".
    int64_t lastSong_ = 0;
    std::mutex guessMutex_;
    std::unordered_map<std::string, std::optional<HeldFamily>> held_;
    std::unordered_set<std::string> claimed_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    size_t next_ = 0;   // the next file to hand to a thread
    size_t taken_ = 0;  // the file the run takes now; those before it are done with
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}
