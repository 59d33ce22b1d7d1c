/*
 * Holds the state of the music share and of the Sonos players, and runs the actions that change
 * it. Blocking work goes through tasks::run on a small pool, and its continuation stores the
 * result and signals the change. Each action returns a future tied to a shared Finish; failures
 * appear in the problem properties, not in the future. turnOn and turnOff need a snapshot from
 * refreshStatus first, and admin refreshes it afterwards. Bonjour and SSDP results meet in
 * mergePlayers, whose list the Sonos actions work from. The library check reads a player's tracks
 * page by page and then compares them with the store.
 */
#include "sharing/NetworkSharing.h"

#include "audiofiles/FastStart.h"
#include "platform/Tasks.h"
#include "sharing/Admin.h"
#include "sharing/SharingLog.h"
#include "sharing/SonosBrowser.h"
#include "sharing/SonosClient.h"
#include "sharing/SonosDiscovery.h"
#include "store/LibraryStore.h"
#include "store/MusicStore.h"

#include <QDeadlineTimer>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace folvia {

namespace {

// Finishes an action's future when the last step holding it lets go, so an action of several
// steps finishes after its last one, whichever that turns out to be.
struct Finish {
    QPromise<void> promise;
    Finish() { promise.start(); }
    // Finishes explicitly, because a QPromise destroyed while unfinished cancels its future, and
    // callers would see a cancelled action instead of a completed one.
    ~Finish() { promise.finish(); }
};
using FinishPtr = std::shared_ptr<Finish>;

// The caller takes the future at once and then copies the pointer into each later step. A step
// that forgets to capture it lets the future finish too early.
FinishPtr startAction()
{
    return std::make_shared<Finish>();
}

// Holds `finish` until `future` has finished: an action that ends with another one.
void keepUntilFinished(QFuture<void> future, QObject* context, FinishPtr finish)
{
    // The empty lambda matters only for what it captures: its copy of finish lives until the
    // awaited future is done.
    tasks::whenFinished(std::move(future), context, [finish] {});
}

QFuture<void> done()
{
    // The temporary pointer is the only owner, so the promise finishes as this statement ends and
    // the caller gets a future that is already complete.
    return startAction()->promise.future();
}

template <typename T>
void assignNotify(NetworkSharing* self, T& field, T value, void (NetworkSharing::*changed)())
{
    // Storing an equal value sends no signal, so repeated refreshes that find nothing new don't
    // disturb the listeners.
    if (field == value)
        return;
    // The field is set before the signal goes out, so a slot that reads the property sees the new
    // value.
    field = std::move(value);
    emit(self->*changed)();
}

}

// The client reads its deadlines from setup_, not from the parameter, which has been moved from by
// then.
NetworkSharing::NetworkSharing(SharingSetup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), client_(new SonosClient(this, setup_.sonosDeadlines))
{
    // Only hooks the caller left empty get a default, so a setup can bring its own versions.
    if (!setup_.rewrite)
        setup_.rewrite = FastStart::fixForSonos;
    if (!setup_.freeSpace)
        setup_.freeSpace = [](const fs::path& folder) -> std::optional<uint64_t> {
            std::error_code error;
            const auto space = fs::space(folder, error);
            if (error)
                return std::nullopt;
            // Uses available rather than free, since part of the free space may be reserved for
            // root. When the space can't be read the answer is none, not 0.
            return space.available;
        };
    // One long job, such as an action waiting for a password, still leaves a thread for another;
    // further jobs wait in the queue.
    pool_.setMaxThreadCount(2);
}

NetworkSharing::~NetworkSharing()
{
    // Blocks until the pool's jobs have ended, while all members still exist. Closing can
    // therefore take as long as the slowest job.
    pool_.waitForDone();
}

// --- The share ------------------------------------------------------------------------

void NetworkSharing::setStatus(std::optional<ShareStatus> value)
{
    assignNotify(this, status_, std::move(value), &NetworkSharing::statusChanged);
}

void NetworkSharing::setWorking(std::optional<QString> value)
{
    assignNotify(this, working_, std::move(value), &NetworkSharing::workingChanged);
}

void NetworkSharing::setProblem(std::optional<QString> value)
{
    assignNotify(this, problem_, std::move(value), &NetworkSharing::problemChanged);
}

QString NetworkSharing::shareName() const
{
    if (status_ && status_->share)
        return QString::fromStdString(status_->share->smbName);
    // The same name newShareName tries first, so it fits the share that turnOn would normally
    // create.
    return "Folvia";
}

QFuture<void> NetworkSharing::refreshStatus(const fs::path& root)
{
    const FinishPtr finish = startAction();
    QFuture<void> future = finish->promise.future();
    // The job gets its own copies of the folder and the setup, so it reads no member of this
    // object from the pool thread.
    tasks::run(
        &pool_, this, [root, system = setup_.system] { return FileShare::status(root, system); },
        [this, finish](ShareStatus status) { setStatus(std::move(status)); });
    return future;
}

// Wraps every change to the share or the sleep setting: shows the line while it works, turns
// exceptions into a problem text and reads the status again at the end.
QFuture<void> NetworkSharing::admin(const QString& line, std::function<void()> action, const fs::path& root)
{
    const FinishPtr finish = startAction();
    QFuture<void> future = finish->promise.future();
    setWorking(line);
    // Clears the message of an earlier action, so a problem shown afterwards belongs to this one.
    setProblem(std::nullopt);
    tasks::run(
        &pool_, this,
        [action = std::move(action)]() -> std::optional<QString> {
            // Exceptions are turned into a value here, on the pool thread, because the
            // continuation expects a text or nothing.
            try {
                action();
                return std::nullopt;
            } catch (const Admin::Cancelled&) {
                // A cancelled password prompt is the user's choice, so it counts as no failure and
                // shows no problem.
                return std::nullopt;
            } catch (const std::exception& error) {
                return QString::fromStdString(error.what());
            }
        },
        [this, root, finish](std::optional<QString> failure) {
            if (failure) {
                qCWarning(lcSharing) << "A sharing action failed:" << *failure;
                setProblem(failure);
            }
            setWorking(std::nullopt);
            // The status is read again after success, failure and cancelling alike, since a failed
            // action may have changed something. The action's future waits for that reading.
            keepUntilFinished(refreshStatus(root), this, finish);
        });
    return future;
}

QFuture<void> NetworkSharing::turnOn(const fs::path& root)
{
    // The snapshot supplies the user name and the share names in use, so nothing can be started
    // before the first refreshStatus has ended.
    if (!status_)
        return done();
    // The snapshot is copied, so a refresh that ends meanwhile doesn't change what the action
    // works from.
    return admin(
        "Sharing your music…",
        [root, current = *status_, runner = setup_.system.runner] { FileShare::turnOn(root, current, *runner); }, root);
}

QFuture<void> NetworkSharing::turnOff(const fs::path& root)
{
    // Without a share the action would do nothing, yet it would still show a working line and
    // refresh.
    if (!status_ || !status_->share)
        return done();
    return admin(
        "Stopping sharing…", [current = *status_, runner = setup_.system.runner] { FileShare::turnOff(current, *runner); },
        root);
}

QFuture<void> NetworkSharing::neverSleep(const fs::path& root)
{
    // Needs no snapshot, unlike turnOn and turnOff: the setup alone tells which sleep setting to
    // change.
    return admin(
        "Keeping this computer awake…", [system = setup_.system] { FileShare::neverSleep(system); }, root);
}

QFuture<void> NetworkSharing::allowSleep(const fs::path& root)
{
    return admin(
        "Letting this computer sleep again…", [system = setup_.system] { FileShare::allowSleep(system); }, root);
}

// --- Sonos ----------------------------------------------------------------------------

void NetworkSharing::setPlayers(std::vector<SonosPlayer> value)
{
    assignNotify(this, players_, std::move(value), &NetworkSharing::playersChanged);
}

void NetworkSharing::setSonos(std::optional<SonosStatus> value)
{
    assignNotify(this, sonos_, std::move(value), &NetworkSharing::sonosChanged);
}

void NetworkSharing::setSonosProblem(std::optional<QString> value)
{
    assignNotify(this, sonosProblem_, std::move(value), &NetworkSharing::sonosProblemChanged);
}

void NetworkSharing::startBrowsing()
{
    // The browser is made and connected once, on the first call. Connecting on each call would run
    // the handlers several times per change.
    if (!browser_) {
        browser_ = new SonosBrowser(this);
        connect(browser_, &SonosBrowser::playersChanged, this, [this] {
            bonjourPlayers_ = browser_->players();
            mergePlayers();
        });
        connect(browser_, &SonosBrowser::problemChanged, this, [this](std::optional<QString> problem) {
            assignNotify(this, browseProblem_, std::move(problem), &NetworkSharing::browseProblemChanged);
        });
    }
    browser_->start();
    // Each call also starts a one-off SSDP search, unless one is still running.
    searchSSDP();
}

void NetworkSharing::stopBrowsing()
{
    // This stops the browser only; an SSDP search already under way runs to its end and still
    // updates the players.
    if (browser_)
        browser_->stop();
}

// One player per host, the Bonjour record winning over the SSDP answer, sorted by room and then
// host in plain text order.
void NetworkSharing::mergePlayers()
{
    std::vector<SonosPlayer> players;
    // The order of the two lists decides who wins: the Bonjour players come second and overwrite
    // an SSDP player with the same host.
    for (const auto* list : {&ssdpPlayers_, &bonjourPlayers_})
        for (const SonosPlayer& player : *list) {
            auto same = std::find_if(players.begin(), players.end(),
                                     [&](const SonosPlayer& p) { return p.host == player.host; });
            if (same != players.end())
                *same = player;
            else
                players.push_back(player);
        }
    // The fixed order keeps an unchanged set of players equal to the stored one, so no signal is
    // sent. It also decides players_.front(), the player that the index update and the library
    // check use.
    std::stable_sort(players.begin(), players.end(), [](const SonosPlayer& a, const SonosPlayer& b) {
        return a.room != b.room ? a.room < b.room : a.host < b.host;
    });
    setPlayers(std::move(players));
}

QFuture<void> NetworkSharing::searchSSDP()
{
    // Only one search runs at a time. A second caller gets a finished future, not the one of the
    // search under way.
    if (searching_)
        return done();
    searching_ = true;
    const FinishPtr finish = startAction();
    QFuture<void> future = finish->promise.future();
    tasks::run(
        &pool_, this,
        [seconds = setup_.ssdpSeconds, address = setup_.ssdpAddress, port = setup_.ssdpPort] {
            return SonosDiscovery::answers(seconds, address, port);
        },
        [this, finish](std::map<QString, SonosDiscovery::Answer> answers) {
            // Shared by all the description callbacks; left counts the players whose answer is
            // still due.
            struct Gather {
                std::vector<SonosPlayer> found;
                std::vector<LeftOut> leftOut;
                size_t left = 0;
            };
            auto gather = std::make_shared<Gather>();
            // The full count is set before the first request, so an early callback can't bring it
            // to zero while others are still to be asked.
            gather->left = answers.size();
            // Runs once, after the last description. It holds finish, so the search's future stays
            // open until then.
            auto end = [this, gather, finish] {
                ssdpPlayers_ = gather->found;
                // Answers arrive in any order; sorted by host, the same players left out compare
                // equal to the last search's and send no signal.
                std::sort(gather->leftOut.begin(), gather->leftOut.end(),
                          [](const LeftOut& a, const LeftOut& b) { return a.host < b.host; });
                assignNotify(this, leftOut_, std::move(gather->leftOut), &NetworkSharing::leftOutChanged);
                mergePlayers();
                searching_ = false;
            };
            // Without answers no callback would ever call end, and searching_ would stay set and
            // block every later search.
            if (answers.empty()) {
                end();
                return;
            }
            // The host is captured as a copy of its own, because the callback may run after this
            // map is gone.
            for (const auto& [host, answer] : answers)
                client_->describe(host, answer.location, answer.household,
                                  [gather, end, host = host](std::optional<SonosPlayer> player, SonosClient::Error why) {
                                      if (player)
                                          gather->found.push_back(*player);
                                      else
                                          gather->leftOut.push_back({host, why.value_or(QString())});
                                      // With three answers left goes 3, 2, 1, 0, and the last
                                      // callback ends the search. Failed descriptions count too,
                                      // or the search would never end.
                                      if (--gather->left == 0)
                                          end();
                                  });
        });
    return future;
}

// One pass through the players. Each pending callback holds it, and it holds finish, so the future
// finishes when the chain stops for whatever reason.
struct StatusAttempt {
    std::vector<SonosPlayer> players;
    size_t next = 0;
    std::optional<QString> firstError;
    std::shared_ptr<void> finish;
};

QFuture<void> NetworkSharing::refreshSonos()
{
    if (players_.empty()) {
        // With no player to ask, an older status would describe nothing that can be reached, so it
        // is cleared.
        setSonos(std::nullopt);
        return done();
    }
    const FinishPtr finish = startAction();
    QFuture<void> future = finish->promise.future();
    auto attempt = std::make_shared<StatusAttempt>();
    // A copy, so that a merge during the pass can't shift the positions that next counts.
    attempt->players = players_;
    attempt->finish = finish;
    tryStatus(attempt);
    return future;
}

// Asks the players in order until one answers; when none does, the first one's error is shown.
void NetworkSharing::tryStatus(std::shared_ptr<StatusAttempt> attempt)
{
    if (attempt->next >= attempt->players.size()) {
        // Only the problem changes here; the last status that was read stays in place.
        setSonosProblem(attempt->firstError);
        return;
    }
    // next moves on before the request is sent, so the retry in the callback asks the following
    // player.
    const SonosPlayer player = attempt->players[attempt->next++];
    client_->status(player, [this, attempt](SonosStatus status, SonosClient::Error error) {
        if (!error) {
            // One answer is enough and the remaining players aren't asked. Errors of players tried
            // before it are dropped.
            setSonos(std::move(status));
            setSonosProblem(std::nullopt);
            return;
        }
        if (!attempt->firstError)
            attempt->firstError = error;
        tryStatus(attempt);
    });
}

QFuture<void> NetworkSharing::updateSonosLibrary()
{
    if (players_.empty())
        return done();
    const FinishPtr finish = startAction();
    QFuture<void> future = finish->promise.future();
    client_->refreshShareIndex(players_.front(), [this, finish](SonosClient::Error error) {
        if (error) {
            setSonosProblem(error);
            return;
        }
        // Records when the player accepted the request, not when its index is complete.
        assignNotify(this, refreshAsked_, std::optional<QDateTime>(QDateTime::currentDateTimeUtc()),
                     &NetworkSharing::refreshAskedChanged);
        // The status is read again a second later. The timer's lambda carries finish through the
        // wait, so the future covers that reading as well.
        QTimer::singleShot(1000, this, [this, finish] { keepUntilFinished(refreshSonos(), this, finish); });
    });
    return future;
}

// The state of one library check, passed from page to page. Like StatusAttempt it keeps the future
// open through finish until no step holds it.
struct TrackReading {
    SonosPlayer player;
    std::shared_ptr<LibraryStore> store;
    fs::path root;
    std::vector<SonosTrack> tracks;
    std::optional<int64_t> total;  // the first page's: later totals never extend the reading
    std::vector<SonosTrack> lastPage;
    int64_t pages = 0;
    QDeadlineTimer deadline;
    std::shared_ptr<void> finish;
};

QFuture<void> NetworkSharing::checkSonosLibrary(std::shared_ptr<LibraryStore> store, const fs::path& root)
{
    // checking_ is both the progress shown and the busy mark, so a second check can't start until
    // endCheck has cleared it.
    if (players_.empty() || checking_ || !store)
        return done();
    const FinishPtr finish = startAction();
    QFuture<void> future = finish->promise.future();
    // Until the first page arrives, the total comes from the last status, kept between 0 and the
    // track limit; without a status it is 0.
    checking_ = Progress{0, sonos_ ? std::clamp<int64_t>(sonos_->tracks, 0, setup_.sonosTrackLimit) : 0};
    emit checkingChanged();

    auto reading = std::make_shared<TrackReading>();
    // The player is copied, so all pages come from the same one even if the list of players
    // changes meanwhile.
    reading->player = players_.front();
    reading->store = std::move(store);
    reading->root = root;
    // One deadline for the reading as a whole; it isn't renewed for each page.
    reading->deadline = QDeadlineTimer(setup_.sonosCheckMs);
    reading->finish = finish;
    readTracks(reading);
    return future;
}

// Every way out of a check has to pass here, or checking_ would stay set and refuse later checks.
// Without a failure the problem shown is left alone.
void NetworkSharing::endCheck(std::optional<QString> failure)
{
    if (failure)
        setSonosProblem(failure);
    checking_.reset();
    emit checkingChanged();
}

// Reads the player's track list a page of 1000 at a time, up to the total its first page
// reported; an empty page, or the same page again, ends the reading early. A list longer than
// the track limit, in more pages than the page limit, or still coming when the check's deadline
// passes (each page's request ends by then), ends the check with a problem.
void NetworkSharing::readTracks(std::shared_ptr<TrackReading> reading)
{
    // The number of tracks held so far is also the index the next page starts at: after 2000
    // tracks the request starts at 2000.
    const int64_t start = int64_t(reading->tracks.size());
    const QString late = "The Sonos player took too long to list its songs, so the check stopped.";
    // Guards against a player that sends very small pages, which could keep the reading going long
    // before the track limit is reached.
    if (reading->pages >= setup_.sonosPageLimit) {
        endCheck("The Sonos player sent its list of songs in more than " + QString::number(setup_.sonosPageLimit)
                 + " pieces, so the check stopped.");
        return;
    }
    if (reading->deadline.hasExpired()) {
        endCheck(late);
        return;
    }
    ++reading->pages;
    // A page gets the shorter of the usual request time and what is left of the check: with 4000
    // ms left and a limit of 10000 ms it gets 4000. The lower bound of 1 covers a deadline that
    // has just run out.
    const int pageMs = int(std::clamp<qint64>(reading->deadline.remainingTime(), 1, setup_.sonosDeadlines.requestMs));
    client_->browse(
        reading->player, "A:TRACKS", start, 1000, [this, reading, late](SonosClient::Page page, SonosClient::Error error) {
            if (error) {
                // A request cut off by the check's deadline is reported as a slow player rather
                // than with the request's own error.
                endCheck(reading->deadline.hasExpired() ? late : error);
                return;
            }
            // A player that answers past its end with nothing, or with the same page again, would
            // otherwise be asked without end. The check goes on with the tracks read so far.
            if (!page.items.empty() && page.items != reading->lastPage) {
                // A negative total is taken as 0, which drops the page's tracks below and ends the
                // reading.
                if (!reading->total)
                    reading->total = std::max<int64_t>(page.total, 0);
                reading->lastPage = page.items;
                // With 2000 tracks held, a page of 1000 and a total of 2350, this gives 2350. The
                // limit is tested before the page is added to the list.
                const int64_t after = std::min(int64_t(reading->tracks.size() + page.items.size()), *reading->total);
                if (after > setup_.sonosTrackLimit) {
                    endCheck("The Sonos player lists more than " + QString::number(setup_.sonosTrackLimit)
                             + " songs, far more than a Sonos library holds, so the check stopped.");
                    return;
                }
                reading->tracks.insert(reading->tracks.end(), page.items.begin(), page.items.end());
                // A player may send more than it announced; the surplus is cut, so the progress
                // can't pass its total.
                if (int64_t(reading->tracks.size()) > *reading->total)
                    reading->tracks.resize(size_t(*reading->total));
                checking_ = Progress{int64_t(reading->tracks.size()), std::min(*reading->total, setup_.sonosTrackLimit)};
                emit checkingChanged();
                // The next page is asked for only from the answer to the last one, so a single
                // request is under way at a time.
                if (int64_t(reading->tracks.size()) < *reading->total) {
                    readTracks(reading);
                    return;
                }
            }
            compareWithLibrary(reading);
        },
        SonosClient::maxAnswer, pageMs);
}

void NetworkSharing::compareWithLibrary(std::shared_ptr<TrackReading> reading)
{
    // The share name and the time of the last change are read before the job starts, because the
    // job must not read this object's members from the pool.
    const QString shareName = this->shareName();
    const std::optional<QDateTime> lastChange = sonos_ ? sonos_->lastChange : std::nullopt;
    tasks::run(
        &pool_, this,
        [reading, shareName, lastChange]() -> std::pair<std::optional<SonosLibraryCheck>, QString> {
            try {
                const std::vector<Track> songs = reading->store->allTracks("");
                SonosLibraryCheck check = SonosLibraryCheck::compare(songs, reading->tracks, shareName);
                // Without a time of the last index change there is nothing to compare the files
                // with, so none are counted.
                if (lastChange)
                    for (const auto* list : {&check.missing, &check.untagged})
                        for (const Track& song : *list) {
                            struct stat info {};
                            const auto file = MusicStore{reading->root}.file(song.storePath);
                            // Counts songs whose file is newer than the player's index, which may
                            // explain why they are missing or untagged. Equal times don't count,
                            // nor does a file that can't be found.
                            if (file && stat(file->c_str(), &info) == 0
                                && QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec, Qt::UTC) > *lastChange)
                                ++check.changedSinceIndex;
                        }
                return {std::move(check), {}};
            } catch (const std::exception& error) {
                // An empty first value marks the failure, and the second then carries the message
                // for endCheck.
                return {std::nullopt, QString::fromStdString(error.what())};
            }
        },
        [this, reading](std::pair<std::optional<SonosLibraryCheck>, QString> result) {
            if (!result.first) {
                endCheck(result.second);
                return;
            }
            // The result is stored and signalled before the check is marked as ended, so a
            // listener that sees the end finds the new result in place.
            check_ = std::move(result.first);
            emit checkChanged();
            endCheck(std::nullopt);
            // endCheck leaves an older problem in place when there is no failure, so a successful
            // check clears it here.
            setSonosProblem(std::nullopt);
        });
}

}
