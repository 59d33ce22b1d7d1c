/*
 * Finds albums without art, looks for pictures, and writes or clears them in song files, keeping
 * the lists, states and progress line the views follow. Slow work runs on a small pool or in the
 * finder and comes back to the GUI thread, where all of the controller's fields are changed.
 * Scans, lookups, cover plans and cover copying share one slot, artTask_, and compare themselves
 * with it before they end or show progress. Operations that write into song files first take the
 * song-file write gate, and those outside the slot can run beside an art task.
 */
#include "app/art/ArtController.h"

#include "app/NoticeBoard.h"
#include "app/Notices.h"
#include "app/Observed.h"
#include "app/library/LibraryController.h"
#include "art/ArtLookup.h"
#include "art/ArtQueries.h"
#include "art/ArtworkCache.h"
#include "audiofiles/SongFileWriteGate.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "store/LibraryStore.h"

#include <QSettings>
#include <QStringList>

#include <functional>
#include <mutex>
#include <set>

namespace folvia {

namespace {

using Status = AlbumArtState::Status;

QString title(const AlbumSummary& album)
{
    return album.title.empty() ? QStringLiteral("Unknown Album") : QString::fromStdString(album.title);
}

QString quoted(const QString& text) { return QStringLiteral("\u201C") + text + QStringLiteral("\u201D"); }

// "Looking for art: 2 of 9 — Blue": plain digits for the place in the walk.
QString walkLine(const QString& doing, size_t i, size_t n, const AlbumSummary& album)
{
    // The index counts from 0: i = 1 with n = 9 reads "2 of 9".
    return doing + QString::number(i + 1) + QStringLiteral(" of ") + QString::number(n) + QStringLiteral(" \u2014 ") + title(album);
}

// Enters the song-file write gate for an art write, or says why it can't now: art never
// writes into a file while a tag write or a cleanup changes song files.
std::optional<SongFileWriteGate::Hold> holdForArt(SongFileWriteGate& writes, NoticeBoard& notices)
{
    // The caller moves the hold into its pool work, so the gate stays taken while the files are
    // written and not just while the work is queued.
    if (auto hold = writes.tryEnter("an album art write"))
        return hold;
    // Asked only after the refusal, so the other writer may have finished by now; the alert then
    // falls back to "other songs".
    const auto busy = writes.busyWith();
    notices.setAlert(QStringLiteral("Album art can't be written now: Folvia is busy with ") + QString::fromStdString(busy.value_or("other songs")) + QStringLiteral(". Try again when it has finished."));
    return std::nullopt;
}

}

// The one art task under way: its stop flag. Each task is its own object, so a task that
// ends after it was stopped can tell that the slot now belongs to another.
struct ArtController::ArtTask {
    // Requested on the GUI thread by stopArt; the work holds tokens of it and sees the request at
    // its next check.
    std::stop_source stop;
};

// Hands what a pool thread reports to the controller on the GUI thread, one call per report,
// in order. The pool's work holds these, never the controller: once detached (the controller
// is going) nothing more is delivered, and posting under the lock keeps the controller there
// while the call is queued.
class ArtController::Reports : public std::enable_shared_from_this<Reports> {
public:
    using Report = std::function<void(ArtController&)>;

    // A plain pointer, good only until detach(); the controller's destructor has to call that.
    explicit Reports(ArtController* target) : target_(target) {}

    // Any thread.
    void post(Report report)
    {
        std::lock_guard guard(mutex_);
        if (!target_)
            return;
        // The queued call holds this object itself, so it outlives the controller if need be.
        QMetaObject::invokeMethod(
            target_, [self = shared_from_this(), report = std::move(report)] { self->deliver(report); },
            Qt::QueuedConnection);
    }

    // Any thread: the art task's progress line.
    void progress(std::weak_ptr<ArtTask> task, QString text)
    {
        // The task is held weakly, so a line still in the queue doesn't keep an ended task alive;
        // showProgress drops it then.
        post([task = std::move(task), text = std::move(text)](ArtController& art) { art.showProgress(task, text); });
    }

    // GUI thread.
    void detach()
    {
        // Waits for a post() in progress, so no thread is still using the pointer when this
        // returns.
        std::lock_guard guard(mutex_);
        target_ = nullptr;
    }

private:
    // GUI thread, like detach(): the target can't go between the check and the call.
    void deliver(const Report& report)
    {
        // The pointer is copied under the lock but the report runs outside it: the mutex isn't
        // recursive, and a report that posted again would block itself.
        ArtController* target = nullptr;
        {
            std::lock_guard guard(mutex_);
            target = target_;
        }
        if (target)
            report(*target);
    }

    // Guards target_, which pool threads read and the GUI thread clears.
    std::mutex mutex_;
    ArtController* target_;
};

ArtController::ArtController(LibraryController& library, NoticeBoard& notices) : library_(library), notices_(notices), reports_(std::make_shared<Reports>(this))
{
    // At most two pieces of this pool's work run at once, such as a scan and a picture being
    // applied; a third waits.
    artPool_.setMaxThreadCount(2);
    // Without a store the finder stays null, and the operations that need it return early.
    if (library.hasStore())
        artFinder_ = std::make_shared<ArtFinder>(library.store(), library.music(), AlbumArtStore{library.albumArtFolder()},
                                                 std::make_shared<ArtLookup>(ArtLookup::Services::from(QSettings())));
}

// Detaching comes before the members are destroyed, so work that is still finishing can't post to
// a controller half gone.
ArtController::~ArtController() { reports_->detach(); }

// --- Observed fields -----------------------------------------------------------------------

void ArtController::setMissingArt(std::optional<std::vector<AlbumSummary>> value)
{
    if (observed::assign(missingArt_, std::move(value)))
        emit missingArtChanged();
}

void ArtController::setArtStates(std::map<std::string, AlbumArtState> value)
{
    if (observed::assign(artStates_, std::move(value)))
        emit artStatesChanged();
}

void ArtController::setArtState(const AlbumSummary& album, AlbumArtState state)
{
    // Works on a copy, so that setArtStates can compare the old map with the new one and signal
    // only a real change.
    auto states = artStates_;
    states[album.id()] = std::move(state);
    setArtStates(std::move(states));
}

void ArtController::setArtCounts(std::map<std::string, ArtCount> value)
{
    // Signals without comparing, unlike the states above, so each call makes the views read the
    // counts again.
    artCounts_ = std::move(value);
    emit artCountsChanged();
}

void ArtController::setArtWork(std::optional<QString> value)
{
    if (observed::assign(artWork_, std::move(value)))
        emit artWorkChanged();
}

void ArtController::setAlbumArtPlans(std::optional<std::vector<AlbumArtPlan>> value)
{
    // An empty optional withdraws the plans; this too signals on each call.
    albumArtPlans_ = std::move(value);
    emit albumArtPlansChanged();
}

void ArtController::removeFromMissingArt(const AlbumSummary& album)
{
    // No list at all stays that way; turning it into an empty one would read as a finished scan
    // that found nothing missing.
    if (!missingArt_)
        return;
    auto list = *missingArt_;
    std::erase_if(list, [&](const AlbumSummary& a) { return a.id() == album.id(); });
    setMissingArt(std::move(list));
}

// --- The art task ----------------------------------------------------------------------------

std::shared_ptr<ArtController::ArtTask> ArtController::startArtTask()
{
    // Overwrites the slot without a look, so callers must have checked that artTask_ is empty.
    artTask_ = std::make_shared<ArtTask>();
    return artTask_;
}

void ArtController::endArtTask(const std::shared_ptr<ArtTask>& task)
{
    // A task that was stopped has already given up the slot; its late end leaves the newer
    // task's handle and progress line alone.
    if (!task || task != artTask_)
        return;
    setArtWork(std::nullopt);
    // The slot is freed before the waiting scan starts; with the slot still taken, scanMissingArt
    // would only note the wish again.
    artTask_.reset();
    if (artRescanPending_) {
        artRescanPending_ = false;
        scanMissingArt();
    }
}

void ArtController::showProgress(const std::weak_ptr<ArtTask>& task, QString text)
{
    // Both tests are needed: the task may be gone, or still alive but stopped and replaced by
    // another whose line this must not overwrite.
    if (auto current = task.lock(); current && current == artTask_)
        setArtWork(std::move(text));
}

void ArtController::artChanged(bool dropImages)
{
    // Where a picture was replaced or removed, cached images are stale and all of them go. Where
    // art was only added to bare songs, forgetting the failed lookups is enough.
    if (dropImages)
        ArtworkCache::shared().forgetAll();
    else
        ArtworkCache::shared().forgetMisses();
    bumpArtVersion();
    notices_.bumpLibraryVersion();
}

// --- Operations ------------------------------------------------------------------------------

void ArtController::scanMissingArt()
{
    if (!artFinder_)
        return;
    // Requests made during a task collapse into one flag: three calls lead to a single scan once
    // the task ends.
    if (artTask_) {
        artRescanPending_ = true;
        return;
    }
    setArtWork(QStringLiteral("Checking songs for art\u2026"));
    auto task = startArtTask();
    struct Scan {
        std::vector<AlbumSummary> albums;
        std::map<std::string, AlbumArtState> states;
        std::map<std::string, ArtCount> counts;
    };
    // The pool's work gets only this weak handle, for its progress lines; the closing step below
    // holds the task itself, to prove its claim to the slot.
    std::weak_ptr<ArtTask> weak = task;
    tasks::run(
        &artPool_, this,
        [reports = reports_, finder = artFinder_, store = library_.store(), weak] {
            Scan scan;
            scan.albums = finder->missing([reports, weak](int64_t done, int64_t total) {
                reports->progress(weak, QStringLiteral("Checking songs for art: ") + Notices::count(done) + QStringLiteral(" of ") + Notices::count(total));
            });
            if (store) {
                // A failed read gives an empty map, here and for the counts, so the list of albums
                // is still delivered.
                scan.states = attempt(lcArt(), "Reading the albums' art states", [&] { return folvia::artStates(*store); })
                                  .value_or(decltype(scan.states){});
                scan.counts = attempt(lcArt(), "Counting the albums' art", [&] { return folvia::artCounts(*store); })
                                  .value_or(decltype(scan.counts){});
            }
            return scan;
        },
        [this, task](Scan scan) {
            // States and counts go in before the list, so a view that reacts to the new list finds
            // them already matching it. The task ends last, because that may start the next scan.
            setArtStates(std::move(scan.states));
            setArtCounts(std::move(scan.counts));
            setMissingArt(std::move(scan.albums));
            endArtTask(task);
        });
}

std::vector<AlbumSummary> ArtController::artToLookFor() const
{
    // Orders the albums by how promising a look is: not yet tried first, then failed, then not
    // found. With A not found, B failed and C without a state, the answer is C, B, A.
    std::vector<std::pair<int, AlbumSummary>> ranked;
    for (const AlbumSummary& album : missingArt_.value_or(std::vector<AlbumSummary>{})) {
        int rank = 0;
        if (auto state = artStates_.find(album.id()); state != artStates_.end()) {
            const AlbumArtState& s = state->second;
            // A found picture is waiting to be accepted, and a rejected one was turned down by
            // choice; neither is looked for again unasked.
            if (s.status == Status::found || (s.status == Status::notFound && s.source == "rejected"))
                continue;
            rank = s.status == Status::failed ? 1 : s.status == Status::notFound ? 2
                                                                                 : 0;
        }
        ranked.push_back({rank, album});
    }
    // A stable sort keeps the order of the missing list among albums of equal rank.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<AlbumSummary> albums;
    for (auto& [rank, album] : ranked)
        albums.push_back(std::move(album));
    return albums;
}

void ArtController::lookForArt(std::optional<std::vector<AlbumSummary>> given)
{
    if (library_.refuseChange())
        return;
    if (!artFinder_ || artTask_)
        return;
    // A given list is taken as it is, without the ranking or its exclusions, so a rejected album
    // can be looked up again by naming it. The list is shared because the steps run long after
    // this call has returned.
    auto albums = std::make_shared<std::vector<AlbumSummary>>(given ? std::move(*given) : artToLookFor());
    if (albums->empty())
        return;
    auto task = startArtTask();
    auto next = std::make_shared<std::function<void(size_t)>>();
    // Each step holds the walk only until the next look answers, so a stopped walk is freed.
    *next = [this, task, albums, weakNext = std::weak_ptr(next)](size_t i) {
        // Whoever runs a step still holds the function, the local below for the first and the
        // answer's callback for later ones, so the lock succeeds.
        auto next = weakNext.lock();
        if (task->stop.stop_requested() || task != artTask_)
            return;
        // The step past the last album closes the walk and lets a waiting scan start.
        if (i >= albums->size()) {
            endArtTask(task);
            return;
        }
        const AlbumSummary& album = albums->at(i);
        setArtWork(walkLine(QStringLiteral("Looking for art: "), i, albums->size(), album));
        // Read at each step and not once at the start, so a rejection made during the walk still
        // counts for albums further on.
        const auto state = artStates_.find(album.id());
        const bool savedRejected = state != artStates_.end() && state->second.source == "rejected";
        // The next step starts only when this look has answered, so one walk has one look under
        // way at a time. The callback keeps its own copy of the album.
        tasks::whenFinished(artFinder_->look(album, savedRejected, task->stop.get_token()), this,
                            [this, task, album, next, i](std::optional<AlbumArtState> found) {
                                // An answer that comes after a stop is dropped, even a found
                                // picture, and the walk goes no further.
                                if (task->stop.stop_requested())
                                    return;
                                // An empty answer leaves the album's state as it was, and the walk
                                // goes on.
                                if (found)
                                    setArtState(album, *found);
                                (*next)(i + 1);
                            });
    };
    (*next)(0);
}

void ArtController::stopArt()
{
    // Only asks the work to stop; it may run a little longer. The slot is freed at once below, so
    // a new task needn't wait, and the late end of the old one is ignored.
    if (artTask_)
        artTask_->stop.request_stop();
    endArtTask(artTask_);
}

void ArtController::planAlbumArt(std::optional<std::vector<AlbumSummary>> given)
{
    if (!artFinder_ || artTask_)
        return;
    std::vector<AlbumSummary> albums;
    if (given) {
        albums = std::move(*given);
    } else {
        // Without a given list, only albums with art on at least one song are taken, since a cover
        // has to be there to be copied: have = 3 qualifies, have = 0 or no count does not.
        for (const AlbumSummary& album : missingArt_.value_or(std::vector<AlbumSummary>{}))
            if (auto count = artCounts_.find(album.id()); count != artCounts_.end() && count->second.have > 0)
                albums.push_back(album);
    }
    if (albums.empty())
        return;
    setArtWork(QStringLiteral("Reading the albums' covers\u2026"));
    auto task = startArtTask();
    std::weak_ptr<ArtTask> weak = task;
    // Taken now, because the list moves into the pool's work below.
    const bool one = albums.size() == 1;
    tasks::run(
        &artPool_, this,
        [reports = reports_, finder = artFinder_, albums = std::move(albums), weak,
         stop = task->stop.get_token()] {
            return finder->albumArtPlans(
                albums,
                [reports, weak](int64_t done, int64_t total) {
                    reports->progress(weak, QStringLiteral("Reading covers: ") + Notices::count(done) + QStringLiteral(" of ") + Notices::count(total) + Notices::plural(total, QStringLiteral(" album")));
                },
                stop);
        },
        [this, task, one](std::vector<AlbumArtPlan> plans) {
            // stopArt has already cleared the slot and the line, so plans from a stopped reading
            // are simply dropped.
            if (task->stop.stop_requested())
                return;
            // The slot is given up before the plans are shown, because useAlbumArtPlans copies
            // nothing while a task holds it.
            endArtTask(task);
            if (plans.empty())
                notices_.setAlert(one ? QStringLiteral("None of the album's songs has a cover to copy.")
                                      : QStringLiteral("None of these albums has a song with a cover to copy."));
            else
                setAlbumArtPlans(std::move(plans));
        });
}

void ArtController::useAlbumArtPlans(std::vector<AlbumArtPlan> plans)
{
    if (library_.refuseChange())
        return;
    // The shown plans are withdrawn before the remaining checks, so they are used up even when
    // nothing gets copied. The parameter is a copy of its own and isn't affected.
    setAlbumArtPlans(std::nullopt);
    if (!artFinder_ || artTask_ || plans.empty())
        return;
    // The gate is taken before the task starts, so a refusal leaves no task behind in the slot.
    auto hold = holdForArt(*library_.songFileWrites(), notices_);
    if (!hold)
        return;
    auto task = startArtTask();
    // A set, so that several plans for one album count as one album in the summary.
    std::set<std::string> albums;
    for (const AlbumArtPlan& plan : plans)
        albums.insert(plan.album.id());
    struct Copied {
        int added = 0;
        std::vector<ArtFinder::Failure> failed;
    };
    std::weak_ptr<ArtTask> weak = task;
    tasks::run(
        &artPool_, this,
        [reports = reports_, finder = artFinder_, plans = std::move(plans), weak, stop = task->stop.get_token(),
         hold = std::make_shared<SongFileWriteGate::Hold>(std::move(*hold))] {
            Copied copied;
            // A stop is noticed between plans: the one being filled is finished, and the rest are
            // left out.
            for (size_t i = 0; i < plans.size() && !stop.stop_requested(); ++i) {
                reports->progress(weak, walkLine(QStringLiteral("Copying covers: "), i, plans.size(), plans[i].album));
                ArtFinder::Applied applied = finder->fill(plans[i]);
                copied.added += applied.added;
                copied.failed.insert(copied.failed.end(), applied.failed.begin(), applied.failed.end());
            }
            return copied;
        },
        [this, task, albums = int64_t(albums.size())](Copied copied) {
            // Reported after a stop as well, since the covers copied until then are in the files.
            notices_.setLastImportSummary(artSummary(copied.added, copied.failed, albums));
            ArtworkCache::shared().forgetMisses();
            bumpArtVersion();
            notices_.bumpLibraryVersion();
            // A stopped task no longer owns the slot. Otherwise the flag is set first, so that
            // ending the task starts a fresh scan right away.
            if (!task->stop.stop_requested()) {
                artRescanPending_ = true;
                endArtTask(task);
            }
        });
}

// Takes no slot, so a picture can be accepted while a lookup walks on; only the gate can turn it
// away.
void ArtController::useArt(QByteArray image, const AlbumSummary& album, const std::string& source)
{
    if (library_.refuseChange())
        return;
    if (!artFinder_)
        return;
    auto hold = holdForArt(*library_.songFileWrites(), notices_);
    if (!hold)
        return;
    tasks::run(
        &artPool_, this,
        [finder = artFinder_, image = std::move(image), album, source,
         hold = std::make_shared<SongFileWriteGate::Hold>(std::move(*hold))] {
            return finder->apply(image, album, source);
        },
        [this, album, source](ArtFinder::Applied applied) {
            // Updates the album's state and the missing list directly, so it leaves the list
            // without a new scan.
            setArtState(album, {Status::applied, source});
            removeFromMissingArt(album);
            artChanged(true);
            // With no song written and none failed, the summary speaks of art saved for the album
            // and gives no count of 0 songs.
            if (applied.added != 0 || !applied.failed.empty())
                notices_.setLastImportSummary(artSummary(applied.added, applied.failed, 1));
            else
                notices_.setLastImportSummary(QStringLiteral("Saved art for ") + quoted(title(album)));
        });
}

// Touches one song only: the album's state and the missing list stay as they are until the next
// scan.
void ArtController::useArt(QByteArray image, const Track& song)
{
    if (library_.refuseChange())
        return;
    if (!artFinder_)
        return;
    auto hold = holdForArt(*library_.songFileWrites(), notices_);
    if (!hold)
        return;
    tasks::run(
        &artPool_, this,
        [finder = artFinder_, image = std::move(image), song,
         hold = std::make_shared<SongFileWriteGate::Hold>(std::move(*hold))] { return finder->apply(image, song); },
        [this, name = QString::fromStdString(song.title)](bool written) {
            if (!written) {
                notices_.setAlert(QStringLiteral("Couldn't add art to ") + quoted(name) + QStringLiteral("."));
                return;
            }
            artChanged(true);
            notices_.setLastImportSummary(QStringLiteral("Added art to ") + quoted(name));
        });
}

void ArtController::useAllFoundArt()
{
    if (library_.refuseChange())
        return;
    if (!artFinder_)
        return;
    // The found albums are gathered here on the GUI thread, because the pool's work must not read
    // the controller's fields.
    std::vector<std::pair<AlbumSummary, std::string>> found;
    for (const AlbumSummary& album : missingArt_.value_or(std::vector<AlbumSummary>{}))
        if (auto state = artStates_.find(album.id()); state != artStates_.end() && state->second.status == Status::found)
            found.push_back({album, state->second.source});
    auto hold = holdForArt(*library_.songFileWrites(), notices_);
    if (!hold)
        return;
    struct Added {
        int songs = 0;
        int albums = 0;
        std::vector<ArtFinder::Failure> failed;
    };
    tasks::run(
        &artPool_, this,
        [reports = reports_, finder = artFinder_, found = std::move(found),
         hold = std::make_shared<SongFileWriteGate::Hold>(std::move(*hold))] {
            Added added;
            for (size_t i = 0; i < found.size(); ++i) {
                const auto& album = found[i].first;
                const auto& source = found[i].second;
                // Posted directly and not through progress(), which would need an art task to
                // compare with; this work has none.
                reports->post([line = walkLine(QStringLiteral("Adding art: "), i, found.size(), album)](ArtController& art) {
                    art.setArtWork(line);
                });
                // The picture kept from the lookup may be gone by now; its album is then skipped
                // and keeps its found state.
                const auto image = AlbumArtStore::read(finder->candidateURL(album.artist, album.title));
                if (!image)
                    continue;
                ArtFinder::Applied applied = finder->apply(*image, album, source);
                added.songs += applied.added;
                added.failed.insert(added.failed.end(), applied.failed.begin(), applied.failed.end());
                ++added.albums;
                // Reported album by album, so the missing list shrinks while the rest are still
                // being written.
                reports->post([album](ArtController& art) {
                    art.setArtState(album, {Status::applied, ""});
                    art.removeFromMissingArt(album);
                    ArtworkCache::shared().forgetAll();
                });
            }
            return added;
        },
        [this](Added added) {
            // An art task running alongside owns the progress line, so it is cleared only when
            // there is none.
            if (!artTask_)
                setArtWork(std::nullopt);
            // Only the pictures actually written count: an album whose found picture has gone
            // is neither applied nor counted.
            notices_.setLastImportSummary(artSummary(added.songs, added.failed, added.albums));
            bumpArtVersion();
            notices_.bumpLibraryVersion();
        });
}

void ArtController::clearArt(std::vector<Track> songs)
{
    if (library_.refuseChange())
        return;
    if (!artFinder_ || songs.empty())
        return;
    auto hold = holdForArt(*library_.songFileWrites(), notices_);
    if (!hold)
        return;
    struct Cleared {
        int count = 0;
        // Empty when the states couldn't be read, which keeps the present ones; an empty map would
        // instead wipe them.
        std::optional<std::map<std::string, AlbumArtState>> states;
    };
    // The first title and the number of songs are kept for the messages, because the list itself
    // moves into the work.
    const QString first = QString::fromStdString(songs.front().title);
    const size_t given = songs.size();
    tasks::run(
        &artPool_, this,
        [finder = artFinder_, store = library_.store(), songs = std::move(songs),
         hold = std::make_shared<SongFileWriteGate::Hold>(std::move(*hold))] {
            Cleared cleared;
            // Clearing comes before the states are read, so they show the outcome.
            cleared.count = finder->clearArt(songs);
            if (store)
                cleared.states = attempt(lcArt(), "Reading the albums' art states", [&] { return folvia::artStates(*store); });
            return cleared;
        },
        [this, first, given](Cleared cleared) {
            if (cleared.states)
                setArtStates(std::move(*cleared.states));
            // The cache is dropped even when no song was cleared, ahead of the check for that
            // case.
            artChanged(true);
            if (cleared.count == 0) {
                notices_.setAlert(given == 1 ? QStringLiteral("Couldn't take the art out of ") + quoted(first) + QStringLiteral(".")
                                             : QStringLiteral("Couldn't take the art out of these songs."));
                return;
            }
            notices_.setLastImportSummary(given == 1 ? QStringLiteral("Cleared the art from ") + quoted(first)
                                                     : QStringLiteral("Cleared the art from ") + Notices::count(cleared.count) + Notices::plural(cleared.count, QStringLiteral(" song")));
        });
}

// The "rejected" mark is what later keeps artToLookFor from offering the album and tells
// lookForArt about the earlier refusal. It is set once the finder's work is done, and without a
// finder it is set all the same.
void ArtController::rejectArt(const AlbumSummary& album)
{
    if (library_.refuseChange())
        return;
    tasks::run(
        &artPool_, this,
        [finder = artFinder_, album] {
            if (finder)
                finder->reject(album);
        },
        [this, album] { setArtState(album, {Status::notFound, "rejected"}); });
}

// The album count appears only from 2 on: 12 songs on 3 albums name both numbers, 12 songs on one
// album only the songs.
QString ArtController::artSummary(int64_t written, const std::vector<ArtFinder::Failure>& failed, int64_t albums)
{
    QString text = QStringLiteral("Added art to ") + Notices::count(written) + Notices::plural(written, QStringLiteral(" song"));
    if (albums >= 2)
        text += QStringLiteral(" on ") + Notices::count(albums) + QStringLiteral(" albums");
    if (!failed.empty()) {
        QStringList named;
        // At most three failures are named, while the number before them counts them all: with 5
        // failures the text says 5 and lists the first 3.
        for (size_t i = 0; i < failed.size() && i < 3; ++i)
            named << QString::fromStdString(failed[i].title) + QStringLiteral(" (") + QString::fromStdString(failed[i].why) + QStringLiteral(")");
        text += QStringLiteral(" \u00B7 ") + Notices::count(int64_t(failed.size())) + QStringLiteral(" couldn't take it: ") + named.join(QStringLiteral(", "));
    }
    return text;
}

void ArtController::bumpArtVersion()
{
    // Raised without comparing anything, so each call tells the views to fetch their pictures
    // again.
    ++artVersion_;
    emit artVersionChanged();
}

}
