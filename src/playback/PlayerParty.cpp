/*
 * Lends the player to a temporary party queue and gives its own queue back afterwards. startParty
 * stores the queue, place, time and modes in `setAside_` before changing them; finishParty
 * restores them and saves the unfinished party for the next start. In between, each edit of the
 * upcoming songs rebuilds or extends `queue_`, copies it to `unshuffledQueue_` while partying, and
 * calls preparePendingPlayback last, when both lists are final.
 */
#include "playback/Player.h"

#include "playback/AudioLevelMeter.h"

#include <algorithm>
#include <unordered_set>

namespace folvia {

// The played part includes the current song: index 2 in a queue of five gives the first three.
// Index -1 gives an empty list, and an index past the end gives the whole queue.
std::vector<Track> Player::playedPart() const
{
    size_t end = std::min(queue_.size(), size_t(std::max(0, currentIndex_ + 1)));
    return std::vector<Track>(queue_.begin(), queue_.begin() + long(end));
}

void Player::startParty()
{
    userActed();
    if (isPartying_)
        return;
    std::optional<Track> current = currentTrack();
    // A paused song is not carried; it stays behind in the set-aside queue.
    bool carried = current && (isPlaying_ || isLoading_);
    // Copied first, because setKeptPartyQueue({}) below empties the member.
    std::vector<Track> kept = keptPartyQueue_;
    double keptTime = keptPartyTime_;
    setKeptPartyQueue({});
    // Must be taken before shuffle, repeat, queue and index are overwritten below; finishParty has
    // no other source for them.
    setAside_ = SetAside{queue_, unshuffledQueue_, currentIndex_, preciseTime(), shuffleEnabled_, repeatMode_, carried};
    setIsPartying(true);
    setShuffleEnabled(false);
    setRepeatMode(RepeatMode::off);

    if (carried) {
        // The sounding song goes on, uninterrupted, as the party's first.
        std::vector<Track> queue{*current};
        // Leaving out the current song keeps it from standing in the party twice.
        for (const auto& song : kept)
            if (song.id != current->id)
                queue.push_back(song);
        setQueue(std::move(queue));
        // The song moves to index 0 without loadCurrent, which is why its sound is not
        // interrupted.
        setCurrentIndex(0);
        updateScheduledCurrentIndex();
        unshuffledQueue_ = queue_;
        preparePendingPlayback();
    } else if (!kept.empty()) {
        setQueue(std::move(kept));
        setCurrentIndex(0);
        unshuffledQueue_ = queue_;
        consecutiveLoadFailures_ = 0;
        loadCurrent(keptTime);
    } else {
        // An empty, silent party; a paused song waits with its place in the set-aside queue.
        invalidateScheduledPlayback(true);
        setIsPlaying(false);
        setIsLoading(false);
        setQueue({});
        setCurrentIndex(0);
        setCurrentTime(0);
        setDuration(0);
        unshuffledQueue_.clear();
        preparePendingPlayback();
    }
}

// Returns only the songs really added. Songs that are current, upcoming or repeated within `songs`
// are dropped, while one already played may come again. With 3 playing and 4, 5 upcoming, adding
// 5, 6, 6 adds just 6.
std::vector<Track> Player::addToParty(const std::vector<Track>& songs, bool next)
{
    userActed();
    if (!isPartying_)
        return {};
    std::unordered_set<int64_t> seen;
    for (const auto& [position, song] : upNext())
        seen.insert(song.id);
    if (auto current = currentTrack())
        seen.insert(current->id);
    std::vector<Track> added;
    for (const auto& song : songs)
        if (seen.insert(song.id).second)
            added.push_back(song);
    if (added.empty())
        return added;

    // With no current song the additions replace the whole queue, and the first is loaded from its
    // start.
    if (!currentTrack()) {
        setQueue(added);
        unshuffledQueue_ = queue_;
        setCurrentIndex(0);
        consecutiveLoadFailures_ = 0;
        loadCurrent(0);
    } else {
        auto at = next ? queue_.begin() + currentIndex_ + 1 : queue_.end();
        queue_.insert(at, added.begin(), added.end());
        // The insert goes past setQueue, so the edit is announced separately here.
        queueEditedInPlace();
        unshuffledQueue_ = queue_;
        preparePendingPlayback();
    }
    return added;
}

// Maps each upcoming song's id to its place, counted from 1. A repeated id keeps its first place
// but still uses up a number: 7, 9, 7, 8 gives 7 at 1, 9 at 2 and 8 at 4. The signal is sent only
// when the map changes.
void Player::refreshPositions()
{
    if (!isPartying_) {
        if (!upNextPositions_.empty()) {
            upNextPositions_.clear();
            emit upNextPositionsChanged();
        }
        return;
    }
    std::map<int64_t, int> positions;
    int place = 1;
    for (const auto& [position, song] : upNext())
        positions.try_emplace(song.id, place++);
    if (positions != upNextPositions_) {
        upNextPositions_ = std::move(positions);
        emit upNextPositionsChanged();
    }
}

// Played songs and the current one stay in the queue even if their ids are in `ids`.
void Player::removeFromUpNext(const std::set<int64_t>& ids)
{
    userActed();
    size_t before = queue_.size();
    std::vector<Track> queue = playedPart();
    for (const auto& [position, song] : upNext())
        if (!ids.contains(song.id))
            queue.push_back(song);
    setQueue(std::move(queue));
    // An unchanged length means nothing was removed, so the prepared playback can stay.
    if (queue_.size() == before)
        return;
    // A party has one order for both lists. Outside it the unshuffled list has an order of its
    // own, so songs are taken out by id.
    if (isPartying_)
        unshuffledQueue_ = queue_;
    else
        std::erase_if(unshuffledQueue_, [&](const Track& t) { return ids.contains(t.id); });
    preparePendingPlayback();
}

// Both `offsets` and `toOffset` count from the first upcoming song, as the list stood before the
// move. Moving offset 0 of A, B, C, D to 3 leaves B, C, D with `insertAt` 2, which gives B, C, A,
// D.
void Player::moveUpNext(const std::set<int>& offsets, int toOffset)
{
    userActed();
    std::vector<Track> rest;
    for (const auto& [position, song] : upNext())
        rest.push_back(song);
    // The moved songs keep their order and land before the song that stood at `toOffset`.
    std::vector<Track> moved, stay;
    int insertAt = 0;
    for (int i = 0; i < int(rest.size()); ++i) {
        if (offsets.contains(i)) {
            moved.push_back(rest[size_t(i)]);
        } else {
            if (i < toOffset)
                ++insertAt;
            stay.push_back(rest[size_t(i)]);
        }
    }
    stay.insert(stay.begin() + insertAt, moved.begin(), moved.end());
    std::vector<Track> queue = playedPart();
    queue.insert(queue.end(), stay.begin(), stay.end());
    setQueue(std::move(queue));
    if (isPartying_)
        unshuffledQueue_ = queue_;
    preparePendingPlayback();
}

void Player::clearUpNext()
{
    userActed();
    if (upNext().empty())
        return;
    setQueue(playedPart());
    if (isPartying_)
        unshuffledQueue_ = queue_;
    preparePendingPlayback();
}

void Player::finishParty(PartyEnd end)
{
    if (!isPartying_ || !setAside_)
        return;
    SetAside aside = *setAside_;
    bool stillCarried = aside.carried && currentIndex_ == 0 && (isPlaying_ || isLoading_);
    // Time and upcoming songs are read now, before playback is stopped and the queue replaced.
    double t = preciseTime();

    std::vector<Track> waiting;
    for (const auto& [position, song] : upNext())
        waiting.push_back(song);
    if (end == PartyEnd::queueRanOut) {
        setKeptPartyQueue({});
        keptPartyTime_ = 0;
    } else if (stillCarried) {
        // The carried song goes back to its own queue; only the line is kept.
        setKeptPartyQueue(std::move(waiting));
        keptPartyTime_ = 0;
    } else {
        // The current song leads the kept queue and `keptPartyTime_` holds its time, so a later
        // startParty with nothing sounding can resume it there.
        std::vector<Track> kept;
        if (auto current = currentTrack())
            kept.push_back(*current);
        kept.insert(kept.end(), waiting.begin(), waiting.end());
        setKeptPartyQueue(std::move(kept));
        keptPartyTime_ = t;
    }

    // The restored queue comes back stopped; nothing below loads or starts a song.
    invalidateScheduledPlayback(true);
    setIsPlaying(false);
    setIsLoading(false);
    AudioLevelMeter::shared().reset();
    setIsPartying(false);

    setAside_.reset();
    setQueue(aside.queue);
    unshuffledQueue_ = aside.unshuffled;
    setShuffleEnabled(aside.shuffle);
    setRepeatMode(aside.repeatMode);
    // With index 4 set aside, a song still carried returns to 4 at its present time. One played
    // out gives index 5 at time 0, or 4 again if the queue has only five songs.
    if (stillCarried) {
        setCurrentIndex(aside.index);
        setCurrentTime(t);
    } else if (aside.carried) {
        // The carried song was played out during the party: the queue moves on past it.
        setCurrentIndex(std::min(aside.index + 1, std::max(0, int(queue_.size()) - 1)));
        setCurrentTime(0);
    } else {
        setCurrentIndex(aside.index);
        setCurrentTime(aside.time);
    }
    std::optional<Track> current = currentTrack();
    setDuration(current ? current->duration : 0);
    if (current)
        updateNowPlayingInfo(*current);
    emit partyEnded(end);
}

void Player::setIsPartying(bool value)
{
    if (value != isPartying_) {
        isPartying_ = value;
        emit isPartyingChanged();
    }
    // Runs even when the value is unchanged; after the party has ended it clears the places.
    refreshPositions();
}

void Player::setKeptPartyQueue(std::vector<Track> value)
{
    if (value == keptPartyQueue_)
        return;
    keptPartyQueue_ = std::move(value);
    emit keptPartyQueueChanged();
}

}
