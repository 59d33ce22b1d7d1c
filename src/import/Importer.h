#pragma once

#include "audiofiles/AudioID.h"
#include "import/ImportPlan.h"
#include "store/LibraryStore.h"
#include "store/MusicStore.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace folvia {

// Fills `into` from `from`: non-empty texts and present numbers win; the duration only when
// `into` has none.
void merge(AudioTags& into, const AudioTags& from);

// Brings songs into the music folder and the library: plans an import, then takes the
// planned files one at a time, logging what became of each as an import event.
//
// One call at a time (a mutex), from any thread: a plan or run asked for while a run goes on
// waits for it to end. Nothing survives from one call to the next except what is in the store
// and the music folder. Each run carries its own history run id, staging folder and stop
// token in its arguments, so a stopped run winding down can't touch the next run's history or
// staged copies.
class Importer {
public:
    // Called before each file, after each file and once at the end, on the calling thread
    // and with the importer's mutex held: it must return quickly and must not call the importer.
    using ProgressCallback = std::function<void(const ImportProgress&)>;

    // A failed step of a take: "<step>: <cause>".
    class StepError : public std::runtime_error {
    public:
        StepError(std::string step, std::exception_ptr underlying);
        const std::string& step() const { return step_; }
        std::exception_ptr underlying() const { return underlying_; }

    private:
        std::string step_;
        std::exception_ptr underlying_;
    };

    Importer(std::shared_ptr<LibraryStore> store, MusicStore music);
    Importer(const Importer&) = delete;
    Importer& operator=(const Importer&) = delete;

    LibraryStore& store() const { return *store_; }
    const MusicStore& music() const { return music_; }

    // Creates the music folder, reads its volume, drops what the library knows and sums the
    // bytes. Candidates whose file can't be examined drop out without trace. Throws
    // std::filesystem::filesystem_error (the music folder) or SQLiteError; never a partial plan.
    ImportPlan plan(const std::vector<ImportCandidate>& candidates);

    // Takes the plan's candidates in order, logging one event per file into `history` when
    // given, and returns the final counters. Copies are flushed to disk and recorded in groups
    // (a song's row is committed only once its file is on disk), a group flushed while the next
    // is taken; progress is reported per file as it is taken, and a stop requested ends the run
    // after the groups under way. Never throws.
    ImportProgress run(const ImportPlan& plan, std::optional<int64_t> history, const ProgressCallback& progress,
                       std::stop_token stop = {});

    // Removes what killed imports left in the music folder: the staging folders no live run
    // holds (each run locks its own, in whichever process it runs), the copies their journals list that no song names (moved
    // into place before the commit that would have recorded them), and the clone probe's
    // files. Nothing else in the music folder is touched. Runs at start-up and before every
    // import; never throws.
    static void sweepLeftovers(LibraryStore& store, const MusicStore& music);

    // The Filed Under artist: the album artist, else "Various Artists" for a compilation, else
    // the artist, else "Unknown Artist".
    static std::string groupArtist(const AudioTags& tags, bool compilation);

    // The display title of a candidate: its source's title when it has metadata (even empty),
    // else the file name without its extension.
    static std::string title(const ImportCandidate& candidate);

    // The text logged as a failed file's detail.
    static std::string describe(const std::exception_ptr& error);

    // Called on a reading thread each time a run has read a file ahead of its turn (tests change
    // a file after that). Set before a run starts.
    void setReadAheadObserver(std::function<void(const std::filesystem::path&)> observer);

private:
    std::shared_ptr<LibraryStore> store_;
    MusicStore music_;
    std::mutex mutex_;
    std::function<void(const std::filesystem::path&)> readAheadObserver_;
};

}
