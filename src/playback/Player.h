#pragma once

#include "platform/audio/AudioEngine.h"
#include "store/Records.h"

#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace folvia {

enum class RepeatMode { off,
                        all,
                        one };

// The message the main window's banner shows for the player.
struct PlaybackNotice {
    std::string headline;
    std::string detail;
    bool operator==(const PlaybackNotice&) const = default;
};

// The program's one player: a queue of library songs played gaplessly on two player
// nodes that feed one mixer. While a song plays, the song after it is already scheduled
// on the other node to start at the very sample where the current one ends, so the change
// needs no work on this thread at that moment.
//
// Every field belongs to the main thread. Files are opened and probed on a thread of the
// player's own. Work that waits (opening a file, waiting for the output's clock) runs in
// steps that drop their result when the state has moved on: `generation` is raised whenever
// all scheduled playback is dropped, and every scheduling takes a token of its own that its
// completion carries back.
class Player : public QObject {
    Q_OBJECT
public:
    using ResolveURL = std::function<std::filesystem::path(const Track&)>;
    // Why a party ended.
    enum class PartyEnd { queueRanOut,
                          endedByHost };

    // `output` is where the sound goes (the system's output when absent).
    Player(ResolveURL resolveURL, std::unique_ptr<platform::AudioOutput> output = nullptr,
           QObject* parent = nullptr);
    ~Player() override;

    // Published state.
    const std::vector<Track>& queue() const { return queue_; }
    int currentIndex() const { return currentIndex_; }
    bool isPlaying() const { return isPlaying_; }
    bool isLoading() const { return isLoading_; }
    double duration() const { return duration_; }
    double currentTime() const { return currentTime_; }
    RepeatMode repeatMode() const { return repeatMode_; }
    bool shuffleEnabled() const { return shuffleEnabled_; }
    // Waits up to `ms` for the song files being opened; true when none is left. For tests that
    // move the output's clock by hand, faster than a file opens.
    bool waitForOpening(int ms) { return opener_.waitForDone(ms); }
    // Why a song didn't play. It goes by itself when the user next asks anything of the player
    // (a transport or queue action) or once a song after it has played through.
    const std::optional<PlaybackNotice>& notice() const { return notice_; }
    void clearNotice() { setNotice(std::nullopt); }

    // Party state: whether a party runs; each song waiting in the party queue with its place
    // in line (from 1, the earliest place of a song queued twice); the songs a party left
    // waiting when its host ended it, which the next party starts with.
    bool isPartying() const { return isPartying_; }
    const std::map<int64_t, int>& upNextPositions() const { return upNextPositions_; }
    const std::vector<Track>& keptPartyQueue() const { return keptPartyQueue_; }

    const std::vector<Track>& unshuffledQueue() const { return unshuffledQueue_; }
    std::optional<Track> currentTrack() const;
    // The songs after the current one, with their queue positions.
    std::vector<std::pair<int, Track>> upNext() const;
    // The position computed from the engine's schedule.
    double preciseTime() const;

    // Finds a song's cover for the system's Now Playing: answers on the main thread, perhaps
    // later, with the picture or a null image.
    using ArtworkProvider = std::function<void(const Track&, std::function<void(const QImage&)>)>;
    ArtworkProvider artwork;
    // The current song's cover once it has arrived; null until then and for a song without one.
    const QImage& nowPlayingArtwork() const { return nowPlayingArtwork_; }

    // Remembered queue and place. Nothing is read or written while `rememberIn` is absent.
    std::optional<std::filesystem::path> rememberIn;
    // Writes "Remembered Queue.json" and "Remembered Place.json", each only when its
    // content changed since it was last written; nothing without a current song.
    void rememberPlayback();
    // Finds library songs by ID; may answer later, on the main thread, and never fails.
    using TrackLookup = std::function<void(const std::vector<int64_t>& ids,
                                           std::function<void(std::vector<Track>)> reply)>;
    // Rebuilds an empty queue from the remembered files, paused at the remembered place,
    // when the remembered current song is still the same audio.
    void restoreRemembered(const TrackLookup& tracks);

    // Library changes. The IDs of every song the player holds in its lists.
    std::set<int64_t> heldTrackIDs() const;
    // Puts fresh records in place of the held ones with the same ID; nothing reloads.
    void replaceTracks(const std::map<int64_t, Track>& records);
    // Drops deleted songs from every list, except the current entry, which plays on.
    void forgetTracks(const std::set<int64_t>& ids);

    // The sound output changed (a device came or went): a sounding song starts again where it
    // was, on the output as it is now. Nothing happens while stopped or loading.
    void outputConfigurationChanged();

    // Transport.
    void togglePlayPause();
    void pause();
    void resume();
    void next();
    void previous();
    void seek(double to);
    void jump(int to);
    void removeFromQueue(int at);

    // Queue.
    void play(const std::vector<Track>& songs, int startingAt);
    void playShuffled(const std::vector<Track>& songs);
    void playNext(const std::vector<Track>& songs);
    void addToQueue(const std::vector<Track>& songs);
    void toggleShuffle();
    void cycleRepeatMode();

    // Party mode. Starting a party sets the ordinary queue aside (a song that sounds goes on
    // as the party's first); songs then join the line once each, and the queue comes back as
    // it was when the party ends.
    void startParty();
    // Puts the songs that are neither current nor waiting in line, after the current song or
    // at the end; starts the first when nothing is current. Returns the songs added.
    std::vector<Track> addToParty(const std::vector<Track>& songs, bool next);
    // Editing the songs after the current one (also outside a party). Offsets count from the
    // song right after the current one; `toOffset` is a place before the move.
    void removeFromUpNext(const std::set<int64_t>& ids);
    void moveUpNext(const std::set<int>& offsets, int toOffset);
    void clearUpNext();
    void finishParty(PartyEnd end);

signals:
    // Emitted on the main thread for each song that played to its last frame.
    void songFinished(const Track& song);
    // A party has ended; emitted once the ordinary queue is back and the kept songs are set.
    void partyEnded(folvia::Player::PartyEnd end);
    void queueChanged();
    void currentIndexChanged();
    void isPlayingChanged();
    void isLoadingChanged();
    void durationChanged();
    void currentTimeChanged();
    void repeatModeChanged();
    void shuffleEnabledChanged();
    void noticeChanged();
    void isPartyingChanged();
    void upNextPositionsChanged();
    void keptPartyQueueChanged();
    void nowPlayingArtworkChanged();

private:
    struct Place {
        int index = 0;
        std::string audioID;
        double seconds = 0;
        bool shuffle = false;
        std::string repeatMode;
        bool operator==(const Place&) const = default;
    };

    // The ordinary queue while a party runs.
    struct SetAside {
        std::vector<Track> queue;
        std::vector<Track> unshuffled;
        int index = 0;
        double time = 0;
        bool shuffle = false;
        RepeatMode repeatMode = RepeatMode::off;
        bool carried = false;  // a song sounded at the start and went on into the party
    };

    struct ScheduledPlayback {
        int queueIndex = 0;
        int token = 0;
        std::shared_ptr<platform::AudioFile> file;
        int64_t startTimelineSample = 0;
        int64_t endTimelineSample = 0;
        double timelineRate = 0;
        double startHostTime = 0;
        double endHostTime = 0;
        double startOffset = 0;
        double totalDuration = 0;
    };

    void loadCurrent(double startingAt);
    // Hands the opened file, or the reason it won't open (file null), to this thread.
    using OpenedFile = std::function<void(std::shared_ptr<platform::AudioFile> file, const std::string& error)>;
    // Opens and probes a song file off this thread: a slow disk or a network mount must not
    // stall the window.
    void openInBackground(const Track& song, OpenedFile then);
    void startLoadedCurrent(std::shared_ptr<platform::AudioFile> file, int queueIndex, double requestedOffset,
                            int generation);
    void awaitRenderTime(double after, int generation, int attempt,
                         std::function<void(const platform::AudioTime&)> then);
    void continueLoadedCurrent(const std::shared_ptr<platform::AudioFile>& file, int queueIndex,
                               double requestedOffset, int generation, const platform::AudioTime& t);
    ScheduledPlayback schedule(const std::shared_ptr<platform::AudioFile>& file, int slot, int queueIndex,
                               double startOffset, int64_t startTimelineSample, double timelineRate,
                               double startHostTime);
    void preparePendingPlayback();
    void handleScheduledPlaybackFinished(int slot, int token);
    std::optional<int> nextQueueIndex(int after) const;
    void stopSlot(int slot);
    void invalidateScheduledPlayback(bool stopEngine);
    void updateScheduledCurrentIndex();
    void refreshCurrentTime();
    void tick();
    void handlePlaybackFailure(const std::string& message);
    void handleOutputFailure(const std::string& message);
    // What the user asks of the player answers the notice, which then goes.
    void userActed() { setNotice(std::nullopt); }
    void pausePlayback();
    void playNow(const std::vector<Track>& songs);
    bool validPosition(int i) const { return i >= 0 && i < int(queue_.size()); }
    void refreshPositions();
    // A song became current for the system's Now Playing: its cover is asked for.
    void updateNowPlayingInfo(const Track& song);
    // After songs were inserted into or removed from `queue_` in place.
    void queueEditedInPlace();
    // The songs up to and including the current one.
    std::vector<Track> playedPart() const;

    void setQueue(std::vector<Track> queue);
    void setCurrentIndex(int index);
    void setIsPlaying(bool value);
    void setIsLoading(bool value);
    void setDuration(double value);
    void setCurrentTime(double value);
    void setRepeatMode(RepeatMode value);
    void setShuffleEnabled(bool value);
    void setNotice(std::optional<PlaybackNotice> value);
    void setIsPartying(bool value);
    void setKeptPartyQueue(std::vector<Track> value);

    std::vector<Track> queue_;
    int currentIndex_ = 0;
    bool isPlaying_ = false;
    bool isLoading_ = false;
    double duration_ = 0;
    double currentTime_ = 0;
    RepeatMode repeatMode_ = RepeatMode::off;
    bool shuffleEnabled_ = false;
    std::optional<PlaybackNotice> notice_;
    bool isPartying_ = false;
    std::map<int64_t, int> upNextPositions_;
    std::vector<Track> keptPartyQueue_;
    double keptPartyTime_ = 0;
    std::optional<SetAside> setAside_;
    QImage nowPlayingArtwork_;
    std::optional<int64_t> artworkSong_;  // the song the cover belongs to

    std::unique_ptr<platform::AudioEngine> engine_;
    std::array<platform::PlayerNode*, 2> playerNodes_{};
    std::array<std::optional<ScheduledPlayback>, 2> scheduled_;
    int currentSlot_ = 0;
    int generation_ = 0;
    int nextToken_ = 0;
    int pendingSerial_ = 0;  // raised to cancel the preparation in flight
    QTimer progressTimer_;
    std::vector<Track> unshuffledQueue_;
    int consecutiveLoadFailures_ = 0;
    int ticks_ = 0;
    ResolveURL resolveURL_;
    std::optional<std::array<std::vector<int64_t>, 2>> rememberedIDs_;
    std::optional<Place> rememberedPlace_;
    QThreadPool opener_;  // opens song files; waits for an open in flight when the player goes
};

}
