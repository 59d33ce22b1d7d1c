#pragma once

#include "audiofiles/AudioID.h"
#include "audiofiles/AudioInfo.h"
#include "audiofiles/AudioTags.h"
#include "import/ImportPlan.h"
#include "import/ImportQueries.h"
#include "import/ImportReading.h"
#include "import/Importer.h"
#include "platform/FileCopy.h"
#include "platform/FileFacts.h"
#include "platform/FileLock.h"
#include "store/LibraryStore.h"
#include "store/MusicStore.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace folvia {

// One run of a plan: its staging folder, the group of files taken since the last flush,
// and its counters.
class ImportRunner {
public:
    ImportRunner(LibraryStore& store, const MusicStore& music, const ImportPlan& plan, std::optional<int64_t> history,
                 const Importer::ProgressCallback& progress, std::function<void(const std::filesystem::path&)> readAheadObserver);
    ~ImportRunner();
    ImportRunner(const ImportRunner&) = delete;
    ImportRunner& operator=(const ImportRunner&) = delete;

    ImportProgress takeAll(const std::stop_token& stop);

private:
    enum class Kind { added,
                      alreadyHad,
                      deletedHere,
                      protectedFile,
                      failed };

    // One taken file, waiting in the group for the group's flush and commit.
    struct Entry {
        size_t index = 0;  // in the plan
        Kind kind = Kind::failed;
        Kind counted = Kind::failed;            // the kind the progress counts it as
        LibraryStore::ImportEventRecord event;  // as logged, but for what the commit settles
        LibraryStore::SourceRecord source;
        // alreadyHad: the song, stored or added earlier in this group or the one before it (its
        // index in the plan then)
        int64_t trackID = 0;
        std::optional<size_t> sameAs;
        // added
        std::optional<std::filesystem::path> staged;
        bool cloned = false;
        LibraryStore::NewTrack track;
        std::string note;
        bool placed = false;
    };

    // A file examined before it is filed.
    struct Examined {
        platform::FileFacts facts;
        AudioIdentity identity;
        // Read ahead, for a file whose name fits its content: its own tags and stream facts.
        std::optional<AudioTags> tags;
        std::optional<AudioInfo> info;
        std::optional<bool> hasArt;
    };

    // A song of an audio family: stored, or added by a file not yet recorded (its index in the plan).
    struct Member {
        const FamilySong* song;
        std::optional<size_t> pending;
    };
    // An audio family as the library holds it: its songs, and what else has a say in filing a
    // file of its audio, each read when first asked for.
    struct KnownFamily {
        std::vector<FamilySong> songs;
        std::optional<std::optional<int64_t>> keeper;
        std::optional<std::vector<DeletedAudio>> deleted;
        std::optional<std::set<std::string>> idsBesideSongs;
    };
    // An audio family's songs in audio ID order, as the library lists them, with those added by
    // the files not yet recorded. Valid until the next file's family is read.
    struct Family {
        std::string audioID;
        KnownFamily* known = nullptr;
        std::vector<FamilySong> pendingSongs;
        std::vector<Member> members;
    };

    void report();
    void count(const Entry& entry, int sign);

    Entry take(size_t index, std::optional<ImportReading> ahead);
    std::optional<Examined> examine(Entry& entry, std::optional<ImportReading> ahead);
    AudioTags readTags(Entry& entry, const Examined& examined, std::string& ext);
    void forgetIfChanged();
    const std::vector<SavedFix>& fixes();
    Family family(const std::string& audioID);
    void rememberAdded(const std::vector<Entry>& group);
    bool alreadyHere(Entry& entry, const Family& found, const AudioTags& tags);
    void stage(Entry& entry, const std::string& ext);
    void prepareSong(Entry& entry, const Examined& examined, const AudioTags& tags, const Family& found,
                     const std::string& ext);
    void dropStaged(Entry& entry);

    void handOver();
    void settle();
    void placeGroup(std::vector<Entry>& group, platform::FileCopy::PendingFlush& flush);
    void recordGroup(std::vector<Entry>& group);
    void insertSongs(std::vector<Entry>& group);
    void recordEntry(std::vector<Entry>& group, Entry& entry);
    const Entry& earlier(const std::vector<Entry>& group, size_t index) const;
    void fail(Entry& entry, const std::string& detail);
    LibraryStore::ImportEventRecord eventOf(const Entry& entry) const;
    void releaseReservations(const std::vector<Entry>& group);
    void releaseReservations();

    LibraryStore& store_;
    const MusicStore& music_;
    const ImportPlan& plan_;
    std::optional<int64_t> history_;
    const Importer::ProgressCallback& progress_;
    std::function<void(const std::filesystem::path&)> readAheadObserver_;
    std::filesystem::path staging_;
    std::optional<platform::FileLock> stagingLock_;
    std::exception_ptr cannotStage_;
    ImportProgress state_;
    std::map<size_t, std::filesystem::path> failedFiles_;

    // The group being taken, and its copies.
    std::vector<Entry> group_;
    int64_t groupBytes_ = 0;
    std::chrono::steady_clock::time_point groupStart_;
    std::unique_ptr<platform::FileCopy::PendingFlush> flush_ = std::make_unique<platform::FileCopy::PendingFlush>();
    // The group before it: flushed and placed on a thread of its own while this one is taken,
    // then recorded here. Its songs as handed over (positions in it) are read here meanwhile,
    // only for what that thread never changes.
    std::vector<Entry> placing_;
    std::unique_ptr<platform::FileCopy::PendingFlush> placingFlush_;
    std::vector<size_t> placingAdded_;
    std::thread placer_;
    std::atomic<bool> placed_ = true;  // the group handed over is placed (or there is none)
    // The group recorded last, for the songs of the next group that are the same as one of its.
    std::vector<Entry> recorded_;
    // The audio families and the saved fixes read from the library in this run, and the
    // library's count of changes they hold for.
    std::map<std::string, KnownFamily> families_;
    std::optional<std::vector<SavedFix>> fixes_;
    std::optional<int64_t> familiesAt_;
    std::set<std::string> myPaths_;
    std::set<std::string> myAudioIDs_;
};

}
