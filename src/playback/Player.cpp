/*
 * Plays a queue of songs without gaps on two player nodes: one sounds while the other holds the
 * next song, scheduled for the sample where the current one ends. loadCurrent opens the file in
 * the background, waits for a usable output clock, schedules the song and then has its follower
 * prepared. When a node reports its end, the two slots swap roles. Work that finishes late is
 * recognised by the generation, pending serial or token it captured and is dropped. Published
 * state changes through setters that emit a signal when the value differs.
 */
#include "playback/Player.h"

#include "platform/Tasks.h"
#include "platform/audio/QtAudioOutput.h"
#include "playback/AudioLevelMeter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_set>

namespace folvia {

namespace {

// A failure of the engine itself, with the text the notice shows.
class PlaybackEngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    static PlaybackEngineError emptyAudioFile() { return PlaybackEngineError("This audio file contains no playable frames."); }
    static PlaybackEngineError timelineUnavailable() { return PlaybackEngineError("The audio output timeline isn't available."); }
};

constexpr int kRenderTimeWaits = 100;
// With 100 waits of 5 ms, the output gets about half a second to show a running clock.
constexpr int kRenderTimeWaitMs = 5;

template <typename T>
void shuffle(std::vector<T>& items)
{
    std::shuffle(items.begin(), items.end(), *QRandomGenerator::global());
}

}

Player::Player(ResolveURL resolveURL, std::unique_ptr<platform::AudioOutput> output, QObject* parent)
    : QObject(parent), resolveURL_(std::move(resolveURL))
{
    // Without an output given, the player uses Qt's.
    if (!output)
        output = std::make_unique<platform::QtAudioOutput>();
    engine_ = std::make_unique<platform::AudioEngine>(std::move(output));
    playerNodes_[0] = &engine_->attachPlayerNode();
    playerNodes_[1] = &engine_->attachPlayerNode();
    AudioLevelMeter::shared().install(engine_->mixer());
    progressTimer_.setInterval(100);
    connect(&progressTimer_, &QTimer::timeout, this, &Player::tick);
    progressTimer_.start();
}

Player::~Player()
{
    // Rendering stops before the members go. Completions still queued find their QPointer null
    // afterwards and do nothing.
    engine_->stop();
}

std::optional<Track> Player::currentTrack() const
{
    if (!validPosition(currentIndex_))
        return std::nullopt;
    return queue_[size_t(currentIndex_)];
}

std::vector<std::pair<int, Track>> Player::upNext() const
{
    std::vector<std::pair<int, Track>> out;
    // Each position is that in the whole queue, as jump and removeFromQueue expect. A negative
    // current index lists everything from 0.
    for (int i = std::max(0, currentIndex_ + 1); i < int(queue_.size()); ++i)
        out.emplace_back(i, queue_[size_t(i)]);
    return out;
}

// Engine

void Player::loadCurrent(double startingAt)
{
    std::optional<Track> song = currentTrack();
    if (!song)
        return;
    // This raises `generation_`, which makes the callbacks of earlier loads stale, so the number
    // captured below must be read after it.
    invalidateScheduledPlayback(true);
    setNotice(std::nullopt);
    setIsLoading(true);
    setIsPlaying(false);
    // The library's duration stands in until the file is open; continueLoadedCurrent then replaces
    // it with the measured one.
    setDuration(song->duration);
    setCurrentTime(std::max(startingAt, 0.0));
    int g = generation_;
    int q = currentIndex_;
    openInBackground(*song, [this, g, q, startingAt](std::shared_ptr<platform::AudioFile> file, const std::string& error) {
        // A different generation means a newer load, a pause or a seek has taken over, so this
        // result is dropped without touching any state.
        if (generation_ != g)
            return;
        if (!file) {
            handlePlaybackFailure(error);
            return;
        }
        if (currentIndex_ != q) {
            // An entry before the song was removed while it opened: the same song now stands
            // at another position. Load it there rather than leave the player waiting.
            loadCurrent(startingAt);
            return;
        }
        startLoadedCurrent(std::move(file), q, startingAt, g);
    });
}

// Calls `then` with either an open file or a null one and the reason. The path is resolved before
// the task starts, so the task works on its own copy and touches no state of the player.
void Player::openInBackground(const Track& song, OpenedFile then)
{
    struct Opened {
        std::shared_ptr<platform::AudioFile> file;
        std::string error;
    };
    // A song whose place can't be resolved (a path leading out of the music folder) fails as
    // a file that won't open does, with the reason, and nothing is opened.
    std::optional<std::filesystem::path> path;
    std::string refused;
    try {
        path = resolveURL_(song);
    } catch (const std::exception& e) {
        refused = e.what();
    }
    tasks::run(
        &opener_, this,
        [path = std::move(path), refused = std::move(refused)] {
            Opened opened;
            if (!path) {
                opened.error = refused;
                return opened;
            }
            try {
                opened.file = std::make_shared<platform::AudioFile>(*path);
            } catch (const std::exception& e) {
                opened.error = e.what();
            }
            return opened;
        },
        [then = std::move(then)](Opened opened) { then(std::move(opened.file), opened.error); });
}

void Player::startLoadedCurrent(std::shared_ptr<platform::AudioFile> file, int queueIndex, double requestedOffset,
                                int generation)
{
    // Taken before the engine starts, so awaitRenderTime accepts only a render time from after
    // this moment and not one left over from an earlier run.
    double now = engine_->hostTime();
    if (!engine_->isRunning()) {
        std::string error;
        if (!engine_->start(&error)) {
            handleOutputFailure(error.empty() ? "The audio output couldn't be started." : error);
            return;
        }
    }
    awaitRenderTime(now, generation, 0, [this, file, queueIndex, requestedOffset, generation](const platform::AudioTime& t) {
        try {
            continueLoadedCurrent(file, queueIndex, requestedOffset, generation, t);
            // Cleared only once a song has really been scheduled, so a row of songs that open but
            // then fail still counts up.
            consecutiveLoadFailures_ = 0;
        } catch (const std::exception& e) {
            if (generation_ == generation)
                handlePlaybackFailure(e.what());
        }
    });
}

// Polls the current node until it reports a complete time stamp later than `after`, then passes it
// on. A retry checks the generation again, so a wait whose load was cancelled ends silently.
void Player::awaitRenderTime(double after, int generation, int attempt,
                             std::function<void(const platform::AudioTime&)> then)
{
    if (generation_ != generation)
        return;
    std::optional<platform::AudioTime> t = playerNodes_[size_t(currentSlot_)]->lastRenderTime();
    if (t && t->sampleTimeValid && t->hostTimeValid && t->sampleRate > 0 && t->hostTime > after) {
        then(*t);
        return;
    }
    if (attempt >= kRenderTimeWaits) {
        handleOutputFailure(PlaybackEngineError::timelineUnavailable().what());
        return;
    }
    // A timer instead of a blocking wait keeps the event loop running, so the user can still pause
    // or skip meanwhile.
    QTimer::singleShot(kRenderTimeWaitMs, Qt::PreciseTimer, this,
                       [this, after, generation, attempt, then = std::move(then)]() mutable {
                           awaitRenderTime(after, generation, attempt + 1, std::move(then));
                       });
}

void Player::continueLoadedCurrent(const std::shared_ptr<platform::AudioFile>& file, int queueIndex,
                                   double requested, int generation, const platform::AudioTime& t)
{
    if (generation_ != generation)
        return;
    double fileRate = file->sampleRate();
    // Written as a negation so that a rate that is not a number is refused along with zero and
    // negative ones; the same goes for the total below.
    if (!(fileRate > 0))
        throw PlaybackEngineError::emptyAudioFile();
    double total = double(file->length()) / fileRate;
    if (!(total > 0))
        throw PlaybackEngineError::emptyAudioFile();
    // A start at or past the end is pulled back to the last frame, so that something is left to
    // schedule. For a 1 s file at 44100 Hz that is 1/44100 s before the end.
    double lastFrame = total - 1 / fileRate;
    double startOffset = 0;
    if (requested >= 0 && lastFrame >= 0)
        startOffset = std::min(requested, lastFrame);

    double renderHost = t.hostTime;
    // The time stamp may already be a little old when it arrives here; its age is added to the
    // lead.
    double lag = std::max(0.0, engine_->hostTime() - renderHost);
    // Far enough ahead that the output hasn't rendered past the start yet.
    auto lead = int64_t(std::max(t.sampleRate * (lag + 0.03 + engine_->renderAhead()), 256.0));
    int64_t startSample = t.sampleTime + lead;
    // The start is recorded on two clocks: the sample position lines up the following song, and
    // the host time lets preciseTime tell the position without asking the node.
    ScheduledPlayback record = schedule(file, currentSlot_, queueIndex, startOffset, startSample, t.sampleRate,
                                        renderHost + double(lead) / t.sampleRate);
    playerNodes_[size_t(currentSlot_)]->play(platform::AudioTime::atSample(startSample, t.sampleRate));
    // The record's values replace the requested ones, since the offset may have been clamped and
    // rounded to a frame.
    setDuration(record.totalDuration);
    setCurrentTime(record.startOffset);
    setIsLoading(false);
    setIsPlaying(true);
    AudioLevelMeter::shared().reset();
    if (auto song = currentTrack())
        updateNowPlayingInfo(*song);
    // This must follow setIsPlaying(true), because nothing is prepared while the player isn't
    // playing.
    preparePendingPlayback();
}

// Queues the file on the slot's node and records where it starts and ends on the output timeline.
// It doesn't start the node: the caller does that with play at the same start sample.
Player::ScheduledPlayback Player::schedule(const std::shared_ptr<platform::AudioFile>& file, int slot,
                                           int queueIndex, double startOffset, int64_t startTimelineSample,
                                           double timelineRate, double startHostTime)
{
    double fileRate = file->sampleRate();
    int64_t length = file->length();
    if (!(fileRate > 0) || length < 1)
        throw PlaybackEngineError::emptyAudioFile();
    // Clamped to the last frame, so at least one frame is always left to play.
    int64_t startFrame = std::clamp<int64_t>(std::llround(startOffset * fileRate), 0, length - 1);
    int64_t frames = length - startFrame;
    if (frames < 1)
        throw PlaybackEngineError::emptyAudioFile();
    // The length is converted from the file's rate to the output's: 441000 frames at 44100 Hz are
    // 10 s, which is 480000 samples at 48000 Hz. The sum with the start is where the next song
    // begins.
    int64_t outSamples = std::llround(double(frames) / fileRate * timelineRate);
    // Slots are reused, so the slot alone can't tell which song a completion belongs to; the token
    // can.
    int token = ++nextToken_;

    ScheduledPlayback record;
    record.queueIndex = queueIndex;
    record.token = token;
    record.file = file;
    record.startTimelineSample = startTimelineSample;
    record.endTimelineSample = startTimelineSample + outSamples;
    record.timelineRate = timelineRate;
    record.startHostTime = startHostTime;
    record.endHostTime = startHostTime + double(outSamples) / timelineRate;
    record.startOffset = double(startFrame) / fileRate;
    record.totalDuration = double(length) / fileRate;
    // Stored before the node gets the file, so a completion finds its record even for a very short
    // song.
    scheduled_[size_t(slot)] = record;

    // Runs on the node's decoding thread: it only hands the slot and token to this thread.
    QPointer<Player> self(this);
    auto completion = [self, slot, token] {
        // Posted to the application object rather than the player, which may be gone by then; the
        // QPointer is checked only once the call runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, slot, token] {
                if (self)
                    self->handleScheduledPlaybackFinished(slot, token);
            },
            Qt::QueuedConnection);
    };
    platform::PlayerNode& node = *playerNodes_[size_t(slot)];
    if (startFrame > 0)
        node.scheduleSegment(*file, startFrame, std::min<int64_t>(frames, 4294967295LL), completion);
    else
        node.scheduleFile(*file, completion);
    return record;
}

// Throws away whatever the other slot held and prepares the follower anew. It has to be called
// after each change that can alter which song comes next. The raised serial makes a file still
// being opened for the previous choice stale.
void Player::preparePendingPlayback()
{
    ++pendingSerial_;
    int other = 1 - currentSlot_;
    stopSlot(other);
    if (!isPlaying_)
        return;
    const std::optional<ScheduledPlayback>& cur = scheduled_[size_t(currentSlot_)];
    if (!cur)
        return;
    std::optional<int> n = nextQueueIndex(currentIndex_);
    if (!n || !validPosition(*n))
        return;
    const Track& nextSong = queue_[size_t(*n)];
    // These are copied because `cur` and `nextSong` refer into the schedule and the queue, both of
    // which may change before the file is open.
    int g = generation_;
    int serial = pendingSerial_;
    int token = cur->token;
    int next = *n;
    int64_t endSample = cur->endTimelineSample;
    double rate = cur->timelineRate;
    double endHost = cur->endHostTime;
    openInBackground(nextSong, [=, this](std::shared_ptr<platform::AudioFile> file, const std::string& error) {
        if (pendingSerial_ != serial || generation_ != g)
            return;
        try {
            if (!file)
                throw platform::AudioFileError(error);
            const auto& current = scheduled_[size_t(currentSlot_)];
            // The end sample captured above is only right for the same scheduled song, and the
            // file only for the same next position. If either changed, the slot stays empty.
            if (!current || current->token != token || nextQueueIndex(currentIndex_) != next)
                return;
            // Starting at the sample where the current song ends is what makes the transition
            // gapless.
            schedule(file, other, next, 0, endSample, rate, endHost);
            playerNodes_[size_t(other)]->play(platform::AudioTime::atSample(endSample, rate));
        } catch (const std::exception& e) {
            // The current song plays on. With nothing prepared at its end,
            // handleScheduledPlaybackFinished loads the next one the ordinary way, and a failure
            // there skips it.
            setNotice(PlaybackNotice{"Can't prepare the next song", e.what()});
        }
    });
}

// Moves on when the current song ends. Completions from stopped, replaced or merely prepared
// schedules can still arrive; the slot and token checks discard them.
void Player::handleScheduledPlaybackFinished(int slot, int token)
{
    if (!isPlaying_ || slot != currentSlot_)
        return;
    const std::optional<ScheduledPlayback>& entry = scheduled_[size_t(slot)];
    if (!entry || entry->token != token)
        return;
    ScheduledPlayback finished = *entry;
    if (validPosition(finished.queueIndex))
        emit songFinished(queue_[size_t(finished.queueIndex)]);

    // Determined after the signal above, so a change its handlers make to the queue is taken into
    // account.
    std::optional<int> n = nextQueueIndex(currentIndex_);
    const std::optional<ScheduledPlayback>& prepared = scheduled_[size_t(1 - slot)];
    if (prepared && n && prepared->queueIndex == *n) {
        double total = prepared->totalDuration;
        stopSlot(slot);
        // The other node was already told when to start, so the switch only changes which slot
        // counts as current; the sound itself isn't touched.
        currentSlot_ = 1 - slot;
        // A notice about an earlier song goes once the song after it has played through.
        setNotice(std::nullopt);
        setCurrentIndex(*n);
        setDuration(total);
        setCurrentTime(0);
        // Now reads the new slot's start time. Rendering runs ahead of the sound, so the song may
        // not have begun yet, and preciseTime then gives its start.
        refreshCurrentTime();
        if (auto song = currentTrack())
            updateNowPlayingInfo(*song);
        // The slot just freed takes the song after this one.
        preparePendingPlayback();
        return;
    }
    stopSlot(slot);
    if (!n || !validPosition(*n)) {
        setIsPlaying(false);
        setIsLoading(false);
        setCurrentTime(0);
        // The song finished rendering, not sounding: its end is still in the output.
        engine_->output().playOut();
        engine_->stop();
        AudioLevelMeter::shared().reset();
        if (isPartying_)
            finishParty(PartyEnd::queueRanOut);
        return;
    }
    // Nothing suitable was prepared, because opening failed or wasn't done in time, so the next
    // song is loaded from scratch, with a gap.
    setCurrentIndex(*n);
    setCurrentTime(0);
    loadCurrent(0);
}

// The position that follows when a song ends by itself. After the last of three entries this is
// nothing with repeat off, 0 with repeat all, and the same position with repeat one.
std::optional<int> Player::nextQueueIndex(int after) const
{
    if (queue_.empty())
        return std::nullopt;
    if (repeatMode_ == RepeatMode::one)
        return after;
    if (after + 1 < int(queue_.size()))
        return after + 1;
    if (repeatMode_ == RepeatMode::all)
        return 0;
    return std::nullopt;
}

void Player::stopSlot(int slot)
{
    // With its record gone, a completion that still arrives for this slot has no token to match
    // and is ignored.
    scheduled_[size_t(slot)].reset();
    playerNodes_[size_t(slot)]->stop();
}

// Cancels everything under way: the raised numbers make pending opens and waits stale, and both
// slots are emptied. Callers that want to keep the position must read it first, since preciseTime
// needs the record dropped here.
void Player::invalidateScheduledPlayback(bool stopEngine)
{
    ++generation_;
    ++pendingSerial_;
    for (int slot = 0; slot < 2; ++slot) {
        scheduled_[size_t(slot)].reset();
        playerNodes_[size_t(slot)]->stop();
    }
    currentSlot_ = 0;
    if (stopEngine)
        engine_->stop();
}

// Keeps the playing record's position in step when the queue shifts around it, because the
// finished song is later looked up by that position.
void Player::updateScheduledCurrentIndex()
{
    if (auto& entry = scheduled_[size_t(currentSlot_)])
        entry->queueIndex = currentIndex_;
}

double Player::preciseTime() const
{
    const std::optional<ScheduledPlayback>& r = scheduled_[size_t(currentSlot_)];
    if (!isPlaying_ || !r)
        return currentTime_;
    // A song started at offset 30 five seconds ago is at 35. Before its start time the elapsed
    // part counts as 0, and the result never passes the song's end.
    double elapsed = std::max(0.0, engine_->hostTime() - r->startHostTime);
    return std::min(r->totalDuration, r->startOffset + elapsed);
}

void Player::refreshCurrentTime()
{
    if (isPlaying_)
        setCurrentTime(preciseTime());
}

void Player::tick()
{
    refreshCurrentTime();
    // With a tick each 100 ms, this happens about every 2 seconds.
    if (++ticks_ % 20 == 0)
        rememberPlayback();
}

void Player::handlePlaybackFailure(const std::string& message)
{
    // The failed song's engine run and leftovers go before the skip below starts a new load.
    invalidateScheduledPlayback(true);
    setIsPlaying(false);
    setIsLoading(false);
    ++consecutiveLoadFailures_;
    bool following = currentIndex_ + 1 < int(queue_.size()) || repeatMode_ == RepeatMode::all;
    // The count bounds the skipping: in a queue of three with repeat all, the first two failures
    // move on and the third in a row stops, instead of circling forever.
    if (following && consecutiveLoadFailures_ < int(queue_.size())) {
        next();
        // After the skip, whose load clears the notice.
        setNotice(PlaybackNotice{"Skipped a song that wouldn't play", message});
        return;
    }
    // Starts afresh, so a later attempt may again skip through the whole queue.
    consecutiveLoadFailures_ = 0;
    setNotice(PlaybackNotice{"Can't play this song", message});
    if (isPartying_)
        finishParty(PartyEnd::queueRanOut);
}

// The output, not the song, failed: every other song would fail the same way, so the player
// stays on the chosen one with the queue as it was, for playing again once there is an output.
void Player::handleOutputFailure(const std::string& message)
{
    invalidateScheduledPlayback(true);
    setIsPlaying(false);
    setIsLoading(false);
    consecutiveLoadFailures_ = 0;
    setNotice(PlaybackNotice{"Can't play this song",
                             "There's no sound output to play it on: " + message
                                 + " Connect or choose a sound device, then play the song again."});
}

// Puts the songs right after the current one and starts the first, keeping what was queued.
// Entries still to come that are among the new songs are dropped, so they don't play twice: with A
// current in A B C D, playing C E gives A C E B D.
void Player::playNow(const std::vector<Track>& songs)
{
    std::unordered_set<int64_t> ids;
    for (const auto& s : songs)
        ids.insert(s.id);
    std::vector<Track> rest;
    for (const auto& [position, song] : upNext())
        if (!ids.contains(song.id))
            rest.push_back(song);
    std::vector<Track> queue;
    if (!currentTrack()) {
        queue = songs;
        queue.insert(queue.end(), rest.begin(), rest.end());
        setQueue(std::move(queue));
        setCurrentIndex(0);
    } else {
        queue.assign(queue_.begin(), queue_.begin() + currentIndex_ + 1);
        queue.insert(queue.end(), songs.begin(), songs.end());
        queue.insert(queue.end(), rest.begin(), rest.end());
        setQueue(std::move(queue));
        setCurrentIndex(currentIndex_ + 1);
    }
    // The combined queue also becomes the order that switching shuffle off returns to.
    unshuffledQueue_ = queue_;
    consecutiveLoadFailures_ = 0;
    setCurrentTime(0);
    loadCurrent(0);
}

// Library changes

std::set<int64_t> Player::heldTrackIDs() const
{
    // Lists that aren't playing count too, so forgetTracks doesn't take a song for unknown when
    // only a queue set aside still holds it.
    std::set<int64_t> ids;
    for (const auto& t : queue_)
        ids.insert(t.id);
    for (const auto& t : unshuffledQueue_)
        ids.insert(t.id);
    if (setAside_) {
        for (const auto& t : setAside_->queue)
            ids.insert(t.id);
        for (const auto& t : setAside_->unshuffled)
            ids.insert(t.id);
    }
    for (const auto& t : keptPartyQueue_)
        ids.insert(t.id);
    return ids;
}

void Player::replaceTracks(const std::map<int64_t, Track>& records)
{
    if (records.empty())
        return;
    // Matches by ID and replaces in place. Lengths and positions stay, so the scheduled audio can
    // go on undisturbed.
    auto fix = [&](std::vector<Track> list) {
        for (auto& t : list)
            if (auto it = records.find(t.id); it != records.end())
                t = it->second;
        return list;
    };
    setQueue(fix(queue_));
    unshuffledQueue_ = fix(unshuffledQueue_);
    if (setAside_) {
        setAside_->queue = fix(setAside_->queue);
        setAside_->unshuffled = fix(setAside_->unshuffled);
    }
    setKeptPartyQueue(fix(keptPartyQueue_));
    updateScheduledCurrentIndex();
}

void Player::forgetTracks(const std::set<int64_t>& ids)
{
    if (ids.empty())
        return;
    std::set<int64_t> held = heldTrackIDs();
    // Leaves early when none of the songs is held, which spares the prepared song from being
    // stopped and opened again.
    if (std::none_of(ids.begin(), ids.end(), [&](int64_t id) { return held.contains(id); }))
        return;
    std::optional<int64_t> currentID;
    if (auto cur = currentTrack())
        currentID = cur->id;

    // The songs not deleted, but the entry at `keep` stays whatever it is; with its new place.
    auto without = [&](const std::vector<Track>& list, int keep) {
        std::vector<Track> kept;
        int position = 0;
        for (int i = 0; i < int(list.size()); ++i) {
            // For A B C D with `keep` at 2 and A and C deleted, this gives B C D and position 1: C
            // survives and its new place is the count kept before it.
            if (i == keep)
                position = int(kept.size());
            if (i == keep || !ids.contains(list[size_t(i)].id))
                kept.push_back(list[size_t(i)]);
        }
        return std::pair{std::move(kept), position};
    };
    auto [kept, position] = without(queue_, currentIndex_);
    setQueue(std::move(kept));
    setCurrentIndex(position);
    // The current song stays here as well, so switching shuffle off still finds it in the original
    // order.
    std::erase_if(unshuffledQueue_, [&](const Track& t) { return ids.contains(t.id) && t.id != currentID; });
    if (setAside_) {
        auto aside = without(setAside_->queue, setAside_->index);
        const auto& asideQueue = aside.first;
        // A deleted song stays only if the filtered queue still holds it, which is the case for
        // the entry kept at the set-aside position.
        std::erase_if(setAside_->unshuffled, [&](const Track& t) {
            return ids.contains(t.id) && std::find(asideQueue.begin(), asideQueue.end(), t) == asideQueue.end();
        });
        setAside_->queue = std::move(aside.first);
        setAside_->index = aside.second;
    }
    std::vector<Track> keptParty = keptPartyQueue_;
    // This list has no current entry to spare, so every deleted song goes.
    std::erase_if(keptParty, [&](const Track& t) { return ids.contains(t.id); });
    setKeptPartyQueue(std::move(keptParty));
    updateScheduledCurrentIndex();
    // The prepared song may be one of those deleted, or may stand at another position now.
    preparePendingPlayback();
}

void Player::outputConfigurationChanged()
{
    QPointer<Player> self(this);
    // Deferred to the event loop, so the engine isn't stopped and restarted from inside the caller
    // that reports the change.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->isPlaying_)
            return;
        // The position has to be saved first, as loadCurrent drops the schedule it is computed
        // from.
        self->refreshCurrentTime();
        self->loadCurrent(self->currentTime_);
    });
}

// Transport

void Player::togglePlayPause()
{
    userActed();
    if (!currentTrack())
        return;
    // Loading counts as playing here, so a toggle while a file opens cancels the load instead of
    // starting a second one.
    if (!isPlaying_ && !isLoading_)
        loadCurrent(currentTime_);
    else
        pausePlayback();
}

void Player::pausePlayback()
{
    // Must come before the invalidation, which discards the record the exact position is read
    // from; resume later starts from the value stored here.
    refreshCurrentTime();
    invalidateScheduledPlayback(true);
    setIsPlaying(false);
    setIsLoading(false);
    AudioLevelMeter::shared().reset();
    rememberPlayback();
}

void Player::pause()
{
    userActed();
    if (currentTrack() && (isPlaying_ || isLoading_))
        pausePlayback();
}

void Player::resume()
{
    userActed();
    // While a song is loading this does nothing, so repeated play commands don't restart the load.
    if (currentTrack() && !isPlaying_ && !isLoading_)
        loadCurrent(currentTime_);
}

void Player::next()
{
    userActed();
    if (queue_.empty())
        return;
    // Doesn't ask nextQueueIndex, because a skip moves on even when one song is being repeated.
    if (currentIndex_ + 1 < int(queue_.size())) {
        setCurrentIndex(currentIndex_ + 1);
    } else if (repeatMode_ != RepeatMode::all) {
        if (isPartying_)
            finishParty(PartyEnd::queueRanOut);
        return;
    } else {
        setCurrentIndex(0);
    }
    setCurrentTime(0);
    loadCurrent(0);
}

void Player::previous()
{
    userActed();
    if (queue_.empty())
        return;
    // Past the first 3 seconds the song restarts instead; so does the first entry, which has none
    // before it. The start of the queue doesn't wrap to the end.
    if (currentTime_ > 3) {
        seek(0);
    } else if (currentIndex_ > 0) {
        setCurrentIndex(currentIndex_ - 1);
        setCurrentTime(0);
        loadCurrent(0);
    } else {
        seek(0);
    }
}

void Player::seek(double to)
{
    userActed();
    double target = std::max(to, 0.0);
    // With an unknown duration of 0, any target becomes 0.
    if (target > duration_)
        target = duration_ > 0 ? duration_ : 0;
    // Read before the flags are cleared below. A paused player only moves its position, and the
    // next resume loads the song from there.
    bool wasActive = isPlaying_ || isLoading_;
    invalidateScheduledPlayback(true);
    setCurrentTime(target);
    setIsPlaying(false);
    setIsLoading(false);
    if (wasActive)
        loadCurrent(target);
}

void Player::jump(int to)
{
    userActed();
    if (!validPosition(to))
        return;
    // A song chosen directly gets a fresh allowance of failures.
    consecutiveLoadFailures_ = 0;
    setCurrentIndex(to);
    setCurrentTime(0);
    loadCurrent(0);
}

void Player::removeFromQueue(int at)
{
    userActed();
    // The current entry can't be removed, so the playing song always has a place in the queue.
    if (!validPosition(at) || at == currentIndex_)
        return;
    int64_t removedID = queue_[size_t(at)].id;
    queue_.erase(queue_.begin() + at);
    queueEditedInPlace();
    // With entry 4 current, removing entry 1 makes it entry 3, still the same song. A load under
    // way notices the shifted index when its file opens.
    if (at < currentIndex_)
        setCurrentIndex(currentIndex_ - 1);
    // Removes one occurrence only, so a song queued twice keeps its other entry.
    auto it = std::find_if(unshuffledQueue_.begin(), unshuffledQueue_.end(),
                           [removedID](const Track& t) { return t.id == removedID; });
    if (it != unshuffledQueue_.end())
        unshuffledQueue_.erase(it);
    updateScheduledCurrentIndex();
    preparePendingPlayback();
}

// Queue

void Player::play(const std::vector<Track>& songs, int startingAt)
{
    userActed();
    if (songs.empty())
        return;
    int start = std::clamp(startingAt, 0, int(songs.size()) - 1);
    // During a party the queue isn't replaced: the songs from the chosen one on go in after the
    // current one.
    if (isPartying_) {
        playNow(std::vector<Track>(songs.begin() + start, songs.end()));
        return;
    }
    consecutiveLoadFailures_ = 0;
    unshuffledQueue_ = songs;
    if (shuffleEnabled_) {
        std::vector<Track> others = songs;
        // The chosen song leads and only the others are shuffled behind it. The list as given is
        // kept in `unshuffledQueue_`, for when shuffle is switched off.
        others.erase(others.begin() + start);
        shuffle(others);
        std::vector<Track> queue{songs[size_t(start)]};
        queue.insert(queue.end(), others.begin(), others.end());
        setQueue(std::move(queue));
        setCurrentIndex(0);
    } else {
        setQueue(songs);
        setCurrentIndex(start);
    }
    setCurrentTime(0);
    loadCurrent(0);
}

void Player::playShuffled(const std::vector<Track>& songs)
{
    userActed();
    if (songs.empty())
        return;
    if (isPartying_) {
        std::vector<Track> shuffled = songs;
        shuffle(shuffled);
        playNow(shuffled);
        return;
    }
    consecutiveLoadFailures_ = 0;
    unshuffledQueue_ = songs;
    // Only the flag is set; the shuffling is done here, since no song was chosen to go first.
    setShuffleEnabled(true);
    std::vector<Track> queue = songs;
    shuffle(queue);
    setQueue(std::move(queue));
    setCurrentIndex(0);
    setCurrentTime(0);
    loadCurrent(0);
}

void Player::playNext(const std::vector<Track>& songs)
{
    userActed();
    if (songs.empty())
        return;
    std::optional<Track> cur = currentTrack();
    if (!cur) {
        play(songs, 0);
        return;
    }
    size_t at = std::min(size_t(currentIndex_ + 1), queue_.size());
    queue_.insert(queue_.begin() + long(at), songs.begin(), songs.end());
    queueEditedInPlace();
    // In the original order the songs go after the current one too, wherever it stands there, or
    // at the end if it isn't found.
    auto it = std::find_if(unshuffledQueue_.begin(), unshuffledQueue_.end(),
                           [&](const Track& t) { return t.id == cur->id; });
    unshuffledQueue_.insert(it == unshuffledQueue_.end() ? it : it + 1, songs.begin(), songs.end());
    // The song prepared until now is no longer the next one.
    preparePendingPlayback();
}

void Player::addToQueue(const std::vector<Track>& songs)
{
    userActed();
    if (songs.empty())
        return;
    if (!currentTrack()) {
        play(songs, 0);
        return;
    }
    queue_.insert(queue_.end(), songs.begin(), songs.end());
    queueEditedInPlace();
    unshuffledQueue_.insert(unshuffledQueue_.end(), songs.begin(), songs.end());
    // Matters when the current song was the last: nothing was prepared then, and now there may be
    // a follower.
    preparePendingPlayback();
}

void Player::toggleShuffle()
{
    userActed();
    if (isPartying_)
        return;
    if (queue_.empty()) {
        setShuffleEnabled(!shuffleEnabled_);
        return;
    }
    std::optional<Track> cur = currentTrack();
    if (!shuffleEnabled_) {
        setShuffleEnabled(true);
        // Everything up to and including the current song stays in place: at index 2 of 6, the
        // first three are kept and the last three shuffled.
        size_t keep = std::min(queue_.size(), size_t(std::max(0, currentIndex_ + 1)));
        std::vector<Track> queue = queue_;
        std::vector<Track> after(queue.begin() + long(keep), queue.end());
        shuffle(after);
        std::copy(after.begin(), after.end(), queue.begin() + long(keep));
        setQueue(std::move(queue));
    } else {
        setShuffleEnabled(false);
        std::vector<Track> order = unshuffledQueue_;
        if (!cur) {
            setCurrentIndex(std::min(currentIndex_, std::max(0, int(order.size()) - 1)));
        } else {
            // Matched by ID, so playback continues from the current song's place in the original
            // order.
            auto it = std::find_if(order.begin(), order.end(), [&](const Track& t) { return t.id == cur->id; });
            if (it != order.end()) {
                setCurrentIndex(int(it - order.begin()));
            } else {
                // A current song missing from the original order is put in at its present index,
                // or at the end of a shorter list, so that it stays current.
                int at = std::min(currentIndex_, int(order.size()));
                order.insert(order.begin() + at, *cur);
                setCurrentIndex(at);
            }
        }
        setQueue(std::move(order));
    }
    // The same song plays on at a new position, so its record is corrected before the follower is
    // chosen again.
    updateScheduledCurrentIndex();
    preparePendingPlayback();
}

void Player::cycleRepeatMode()
{
    userActed();
    if (isPartying_)
        return;
    switch (repeatMode_) {
    case RepeatMode::off:
        setRepeatMode(RepeatMode::all);
        break;
    case RepeatMode::all:
        setRepeatMode(RepeatMode::one);
        break;
    case RepeatMode::one:
        setRepeatMode(RepeatMode::off);
        break;
    }
    // The mode decides what follows, so the prepared song may be the wrong one now.
    preparePendingPlayback();
}

void Player::updateNowPlayingInfo(const Track& song)
{
    // The old cover is cleared as soon as the song differs, so it isn't shown with the new song
    // while its own is fetched.
    if (artworkSong_ != song.id) {
        artworkSong_ = song.id;
        if (!nowPlayingArtwork_.isNull()) {
            nowPlayingArtwork_ = QImage();
            emit nowPlayingArtworkChanged();
        }
    }
    if (!artwork)
        return;
    QPointer<Player> self(this);
    artwork(song, [self, id = song.id](const QImage& image) {
        // A cover that arrives after its song stopped being the current one is dropped.
        if (!self || image.isNull())
            return;
        std::optional<Track> current = self->currentTrack();
        // An equal cache key means the same image came again, for which no signal is needed.
        if (!current || current->id != id || self->artworkSong_ != id || image.cacheKey() == self->nowPlayingArtwork_.cacheKey())
            return;
        self->nowPlayingArtwork_ = image;
        emit self->nowPlayingArtworkChanged();
    });
}

// Published fields: a change notifies only when the value differs; for the times a
// not-a-number always counts as a change.

void Player::setQueue(std::vector<Track> queue)
{
    if (queue != queue_) {
        queue_ = std::move(queue);
        emit queueChanged();
    }
    // Runs even when the queue compares equal, as does the call in setCurrentIndex.
    refreshPositions();
}

// For callers that edited `queue_` directly: setQueue would have no older value left to compare
// with, so the signal is sent unconditionally.
void Player::queueEditedInPlace()
{
    emit queueChanged();
    refreshPositions();
}

void Player::setCurrentIndex(int index)
{
    if (index != currentIndex_) {
        currentIndex_ = index;
        emit currentIndexChanged();
    }
    refreshPositions();
}

void Player::setIsPlaying(bool value)
{
    if (value == isPlaying_)
        return;
    isPlaying_ = value;
    emit isPlayingChanged();
}

void Player::setIsLoading(bool value)
{
    if (value == isLoading_)
        return;
    isLoading_ = value;
    emit isLoadingChanged();
}

void Player::setDuration(double value)
{
    if (value == duration_)
        return;
    duration_ = value;
    emit durationChanged();
}

void Player::setCurrentTime(double value)
{
    if (value == currentTime_)
        return;
    currentTime_ = value;
    emit currentTimeChanged();
}

void Player::setRepeatMode(RepeatMode value)
{
    if (value == repeatMode_)
        return;
    repeatMode_ = value;
    emit repeatModeChanged();
}

void Player::setShuffleEnabled(bool value)
{
    if (value == shuffleEnabled_)
        return;
    shuffleEnabled_ = value;
    emit shuffleEnabledChanged();
}

void Player::setNotice(std::optional<PlaybackNotice> value)
{
    if (value == notice_)
        return;
    notice_ = std::move(value);
    emit noticeChanged();
}

}
