/*
 * Changes songs in the library and writes the library's names into their files. A file write takes
 * two steps: writeTags() compares the files and leaves a plan, and confirmTagWrite() carries out a
 * plan inside the song-file gate. Both run as a TagWriteJob, whose flag stopTagWrite() raises and
 * whose progress returns through a relay to tagWriting(). Their closing callbacks end the job and
 * publish a plan or a notice. The lookups for the editor return futures and take no job.
 */
#include "app/tagedit/TagEditController.h"

#include "app/LatestRelay.h"
#include "app/library/LibraryController.h"
#include "app/SongChanges.h"
#include "app/NoticeBoard.h"
#include "app/cleanup/CleanupController.h"
#include "audiofiles/SongFileWriteGate.h"
#include "audiofiles/TagReader.h"
#include "cleanup/Cleaner.h"
#include "cleanup/CleanupQueries.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "platform/Volume.h"
#include "playlists/PlaylistQueries.h"
#include "store/LibraryStore.h"
#include "tagedit/LibraryEdit.h"
#include "tagedit/TagEditQueries.h"
#include "tagedit/TagWriteTexts.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

namespace folvia {

// The running check or write: its stop flag, and its progress on its way to the controller.
// Once the run ends or the controller goes, nothing more reaches the controller.
struct TagEditController::TagWriteJob {
    // The relay's callback holds a plain pointer to the controller, so the job must be detached
    // before the controller goes.
    explicit TagWriteJob(TagEditController* controller)
        : relay_(std::make_shared<LatestRelay<TagWriting>>(
            controller, [controller](const TagWriting& progress) { controller->setTagWriting(progress); }))
    {
    }

    // Raised on the GUI thread and read by the running task, hence atomic. Nothing lowers it
    // again: each run gets a job of its own.
    std::atomic<bool> stop{false};

    // Any thread.
    void post(TagWriting progress) { relay_->post(progress); }

    // GUI thread.
    void detach() { relay_->detach(); }

private:
    std::shared_ptr<LatestRelay<TagWriting>> relay_;
};

TagEditController::TagEditController(LibraryController& library, NoticeBoard& notices, SongChanges& changes, CleanupController& cleanup) : library_(library), notices_(notices), changes_(changes), cleanup_(cleanup) {}

TagEditController::~TagEditController()
{
    // The task shares ownership of the job and can outlive the controller, so dropping this
    // pointer alone would leave the relay calling into a destroyed object.
    if (tagWriteJob_)
        tagWriteJob_->detach();
}

namespace {

// A failed song of a tag edit, as the alert names it.
class TagEditError : public std::runtime_error {
public:
    explicit TagEditError(const std::string& title) : std::runtime_error(TagWriteTexts::editFailure(title).toStdString()) {}
};

// The whole library in Filed Under artist, album, disc and track order (code points, not the
// locale's order): the order the plan lists the songs in.
void sortForWriting(std::vector<Track>& songs)
{
    // Packs disc and track into one number: disc 2, track 5 gives 2005, and a song with neither
    // gives 1000. Discs stay apart for track numbers up to 999.
    auto key = [](const Track& t) { return int64_t(t.discNumber.value_or(1)) * 1000 + t.trackNumber.value_or(0); };
    // Stable, so songs with the same artist, album, disc and track keep the order the store gave
    // them.
    std::stable_sort(songs.begin(), songs.end(), [&](const Track& a, const Track& b) {
        if (a.groupArtist != b.groupArtist)
            return a.groupArtist < b.groupArtist;
        if (a.album != b.album)
            return a.album < b.album;
        return key(a) < key(b);
    });
}

}

void TagEditController::setTagWriting(std::optional<TagWriting> value)
{
    // Signals on each call without comparing values, so every progress report that arrives also
    // refreshes the menus.
    tagWriting_ = std::move(value);
    emit tagWritingChanged();
}

void TagEditController::setTagWritePlan(std::optional<TagWritePlan> value)
{
    tagWritePlan_ = std::move(value);
    emit tagWritePlanChanged();
}

std::shared_ptr<TagEditController::TagWriteJob> TagEditController::startTagWriteJob(int64_t total, bool writing)
{
    // Progress of an earlier job must not overwrite the new job's count.
    if (tagWriteJob_)
        tagWriteJob_->detach();
    tagWriteJob_ = std::make_shared<TagWriteJob>(this);
    // Set before the task starts, so a check or write asked for right after this one already finds
    // tagWriting_ taken.
    setTagWriting(TagWriting{writing, 0, total});
    return tagWriteJob_;
}

void TagEditController::endTagWriteJob(const std::shared_ptr<TagWriteJob>& job)
{
    // Detached first: a report still on its way would otherwise set tagWriting_ again after it is
    // cleared below, and later checks and writes would be dropped.
    job->detach();
    if (tagWriteJob_ == job)
        tagWriteJob_.reset();
    setTagWriting(std::nullopt);
}

void TagEditController::stopTagWrite()
{
    // Only asks. The task looks at the flag between songs, so the song in hand is finished;
    // without a job nothing happens.
    if (tagWriteJob_)
        tagWriteJob_->stop = true;
}

void TagEditController::editTags(std::vector<Track> songs, TagEdit edit)
{
    if (library_.refuseChange())
        return;
    if (songs.empty() || edit.isEmpty() || !library_.cleaner() || changes_.cleanupWork())
        return;
    // An edit changes songs as a cleanup fix does, and ends as one: the notice or the alert,
    // the player's songs, the cover misses, the versions, the counts and the playlists.
    cleanup_.clean(TagWriteTexts::editProgress(songs), {}, [songs, edit](Cleaner& cleaner) {
        const Cleaner::Outcome outcome = editTracks(cleaner, songs, edit);
        // Thrown only after editTracks() has returned, so a failure here doesn't cut the other
        // songs short. With failures A and B, the error names A.
        if (!outcome.failures.empty())
            throw TagEditError(outcome.failures.front());
        return TagWriteTexts::editNotice(songs, outcome);
    });
}

void TagEditController::writeTags(std::vector<Track> songs, std::optional<QString> scope)
{
    if (library_.refuseChange())
        return;
    // tagWriting_ is set during a check as well as a write, so either one blocks a new check.
    // Other cleanup work doesn't: this step only compares, and confirmTagWrite() tests for such
    // work before writing.
    if (!library_.cleaner() || tagWriting_ || songs.empty())
        return;
    // The scope text and the total are taken before the songs are moved into the task.
    const std::string scopeText = (scope ? *scope : TagWriteTexts::scopeName(songs)).toStdString();
    auto job = startTagWriteJob(int64_t(songs.size()), false);
    struct Checked {
        TagWritePlan plan;
        bool stopped = false;
    };
    tasks::run(
        this,
        [job, music = library_.music(), songs = std::move(songs), scopeText]() {
            Checked checked{TagWritePlan::make(scopeText), false};
            const auto total = int64_t(songs.size());
            // Songs compared so far. With 45 songs the reports carry 0, 20 and 40, and the plan
            // ends with 45 checked.
            int64_t handled = 0;
            for (const Track& song : songs) {
                if (job->stop) {
                    checked.stopped = true;
                    break;
                }
                // Comparing a whole library touches every file: progress every 20th song.
                if (handled % 20 == 0)
                    job->post(TagWriting{false, handled, total});
                checked.plan.add(song, TagFiles::check(music, song));
                ++handled;
            }
            checked.plan.checked = handled;
            checked.plan.freeBytes = platform::Volume::availableBytes(music.root);
            return checked;
        },
        [this, job](Checked checked) {
            // Ended before the plan is published, because confirmTagWrite() drops a plan while
            // tagWriting_ is set.
            endTagWriteJob(job);
            // A Stop that came after the last song was checked, while the answer was on its
            // way, still means no plan.
            if (checked.stopped || job->stop)
                return;
            if (!checked.plan.writes.empty())
                setTagWritePlan(std::move(checked.plan));
            else
                notices_.setLastImportSummary(TagWriteTexts::checkNotice(checked.plan));
        });
}

void TagEditController::writeAllTags()
{
    auto store = library_.storeForChange();
    if (!store)
        return;
    tasks::run(
        this,
        [store]() {
            auto songs = attempt(lcApp(), "Couldn't read the library's songs to write their tags",
                                 [&] { return folvia::tracks(*store, "1", {}); });
            // A failed read leaves no value here; attempt() has turned it into an empty optional.
            if (songs)
                sortForWriting(*songs);
            return songs;
        },
        [this](std::optional<std::vector<Track>> songs) {
            // An empty library or a failed read ends here. writeTags() makes its own checks again,
            // since things may have changed while the songs were read.
            if (songs && !songs->empty())
                writeTags(std::move(*songs), QStringLiteral("the whole library"));
        });
}

void TagEditController::confirmTagWrite(TagWritePlan plan)
{
    if (library_.refuseChange())
        return;
    // A refused change returns above and keeps the waiting plan; from here it is gone, even if the
    // next test drops the write. The parameter is a separate copy, so clearing the member leaves
    // it whole.
    setTagWritePlan(std::nullopt);
    if (!library_.cleaner() || tagWriting_ || changes_.cleanupWork())
        return;
    // Claimed before the task starts and released in its closing callback, so edits and writes
    // asked for in between are dropped.
    changes_.setCleanupWork(QStringLiteral("Writing tags\u2026"));
    auto job = startTagWriteJob(int64_t(plan.writes.size()), true);
    // The gate is entered inside the task, so waiting for another writer doesn't hold up the GUI
    // thread.
    tasks::run(
        this,
        [job, gate = library_.songFileWrites(), store = library_.store(), music = library_.music(), plan = std::move(plan)]() {
            // One writer into song files at a time: an art write or a cleanup in progress ends
            // first, and none starts until the whole plan is written.
            const auto inside = gate->enter("a tag write");
            TagWriteTexts::WriteResult result;
            const auto total = int64_t(plan.writes.size());
            const std::vector<TagFiles::Outcome> outcomes =
                TagFiles::writePlan(*store, music, plan.writes, [&](int64_t done) {
                    // Returning false ends the writing early, and the outcomes then cover only the
                    // songs handled so far.
                    if (job->stop)
                        return false;
                    job->post(TagWriting{true, done, total});
                    return true;
                });
            // Judged by the outcomes, not the flag: 7 outcomes for 10 writes is a stopped run,
            // while 10 for 10 is a full one even if Stop was pressed by then.
            result.stopped = int64_t(outcomes.size()) < total;
            // Outcome i belongs to plan.writes[i]; the failure case relies on that shared order to
            // find the path and title.
            for (size_t i = 0; i < outcomes.size(); ++i) {
                switch (outcomes[i].kind) {
                case TagFiles::Outcome::Kind::written:
                    ++result.written;
                    break;
                // Adds to no count, so written, moved and failed songs can come to fewer than the
                // outcomes.
                case TagFiles::Outcome::Kind::agreed:
                    break;
                case TagFiles::Outcome::Kind::moved:
                    ++result.moved;
                    break;
                case TagFiles::Outcome::Kind::failed:
                    // The path and the reason go to the log only; the notice gets just the title.
                    qCWarning(lcApp).noquote() << "Couldn't write the tags of" << QString::fromStdString(plan.writes[i].track.storePath)
                                               << ":" << QString::fromStdString(outcomes[i].why);
                    result.failures.push_back(plan.writes[i].track.title);
                    break;
                }
            }
            return result;
        },
        [this, job](TagWriteTexts::WriteResult result) {
            notices_.setLastImportSummary(TagWriteTexts::writeNotice(result));
            endTagWriteJob(job);
            // Released before the version changes, so whoever reacts to the new version finds no
            // work under way. This also runs after a stopped write, as some files may have been
            // rewritten.
            changes_.setCleanupWork(std::nullopt);
            notices_.bumpLibraryVersion();
            library_.refreshStats();
        });
}

QFuture<TagCompletions> TagEditController::tagCompletions()
{
    // Rows cached at version 12 serve until libraryVersion() gives another number. The answer is
    // wrapped in a finished future, so callers handle both paths alike.
    if (completionCache_ && completionCache_->first == notices_.libraryVersion()) {
        QPromise<TagCompletions> ready;
        ready.start();
        ready.addResult(completionCache_->second);
        ready.finish();
        return ready.future();
    }
    return tasks::promised(
        this,
        [store = library_.store()]() {
            if (!store)
                return std::vector<TagCompletions::Row>{};
            return attempt(lcApp(), "Couldn't read the library's names to complete", [&] { return tagCompletionRows(*store); })
                .value_or(std::vector<TagCompletions::Row>{});
        },
        [this](std::vector<TagCompletions::Row> rows) {
            TagCompletions completions(std::move(rows));
            completionCache_ = std::pair(notices_.libraryVersion(), completions);
            return completions;
        });
}

QFuture<FileTags> TagEditController::checkFileTags(Track song)
{
    // Without a library there is nothing to compare with, so the answer is ready at once and no
    // task starts.
    if (!library_.cleaner()) {
        QPromise<FileTags> ready;
        ready.start();
        ready.addResult(FileTags{FileTags::Kind::missing, {}});
        ready.finish();
        return ready.future();
    }
    return tasks::promised(
        this, [music = library_.music(), song = std::move(song)] { return TagFiles::check(music, song); },
        [](FileTags tags) { return tags; });
}

QFuture<std::vector<bool>> TagEditController::compilationFlags(std::vector<int64_t> ids)
{
    return tasks::promised(
        this,
        [store = library_.store(), ids = std::move(ids)] {
            std::vector<bool> flags;
            // Adds one flag per id, repeated ids included, so flags[i] answers ids[i]. Each id is
            // read in its own attempt(): a failed read gives false for that song and the rest are
            // still read.
            for (int64_t id : ids) {
                bool flag = false;
                if (store)
                    flag = attempt(lcApp(), "Couldn't read whether a song is part of a compilation", [&] {
                               return compilation(*store, id);
                           }).value_or(false);
                flags.push_back(flag);
            }
            return flags;
        },
        [](std::vector<bool> flags) { return flags; });
}

}
