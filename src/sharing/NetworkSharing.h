#pragma once

#include "sharing/FileShare.h"
#include "sharing/SonosClient.h"
#include "sharing/SonosLibraryCheck.h"
#include "sharing/SonosPlayer.h"
#include "store/Records.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace folvia {

class LibraryStore;
class SongFileWriteGate;
class SonosBrowser;

// Where the sharing service looks and what it runs; the defaults are the real system's.
struct SharingSetup {
    ShareSystem system;
    // Where an SSDP search for Sonos players is sent, and how long answers are awaited.
    QString ssdpAddress = "239.255.255.250";
    uint16_t ssdpPort = 1900;
    double ssdpSeconds = 3;
    // Bytes free for new files beside the songs; none when unknown (then nothing is refused).
    std::function<std::optional<uint64_t>(const std::filesystem::path&)> freeSpace;
    // Writes a copy of an M4A song that Sonos can read (FastStart::fixForSonos).
    std::function<void(const std::filesystem::path& song, const std::filesystem::path& copy)> rewrite;
    // Runs just before a checked copy replaces its song; tests change the song there.
    std::function<void(const std::filesystem::path& song)> beforeSwap;
    // How far the library check reads a player's track list, far above any real library (a
    // Sonos library holds at most 65,000 songs): a player claiming more, or sending its list
    // in tiny pages without end, stops the check with a problem.
    int64_t sonosTrackLimit = 200'000;
    int64_t sonosPageLimit = 2'000;
    SonosClient::Deadlines sonosDeadlines;
    // How long the library check may spend reading the track list in all. A real player lists
    // its largest library in a few minutes; without a bound, a player sending the page limit's
    // worth of pages just inside each request's deadline would hold the check for hours.
    int sonosCheckMs = 10 * 60 * 1000;
};

// The one service behind the Network Sharing page, on the GUI thread: the latest snapshot of
// the music folder's SMB share, the administrator action running and the last problem; the
// Sonos players found, their index and the check of the library against it; the M4A files
// Sonos can't read and their repair. The model makes it once and keeps it; the page refreshes
// it while it is on screen. Every action returns at once; its future finishes on the GUI
// thread once the action's fields are all written. Blocking work runs on the service's pool.
//
// Observed fields notify only when the value changes, except `check`, `checking`, `fixing`
// and `fixFailures`, which notify on every assignment.
class NetworkSharing : public QObject {
    Q_OBJECT
public:
    struct Progress {
        int64_t done = 0;
        int64_t of = 0;
    };
    struct FixFailure {
        Track track;
        QString error;
    };
    struct TestCopies {
        std::filesystem::path folder;
        int written = 0;
    };
    // A player that answered the search but isn't listed, and why: the end of the sentence
    // "The Sonos player at <host> was left out: ".
    struct LeftOut {
        QString host;
        QString reason;
        bool operator==(const LeftOut&) const = default;
    };

    explicit NetworkSharing(SharingSetup setup = {}, QObject* parent = nullptr);
    ~NetworkSharing() override;

    // --- The share ----------------------------------------------------------------------
    const std::optional<ShareStatus>& status() const { return status_; }
    void setStatus(std::optional<ShareStatus> value);
    const std::optional<QString>& working() const { return working_; }
    const std::optional<QString>& problem() const { return problem_; }
    void setProblem(std::optional<QString> value);
    // The music folder's share name, "Folvia" while it has none.
    QString shareName() const;

    QFuture<void> refreshStatus(const std::filesystem::path& root);
    // Shares the folder read-only (one password prompt), then refreshes. Nothing before the
    // first snapshot.
    QFuture<void> turnOn(const std::filesystem::path& root);
    // Removes the folder's share (one password prompt), then refreshes. Nothing without one.
    QFuture<void> turnOff(const std::filesystem::path& root);
    // Keeps the computer awake on power, then refreshes.
    QFuture<void> neverSleep(const std::filesystem::path& root);
    // Undoes neverSleep, then refreshes.
    QFuture<void> allowSleep(const std::filesystem::path& root);

    // --- Sonos --------------------------------------------------------------------------
    // The players known now, one per host (a Bonjour record wins over an SSDP answer), sorted
    // by room and then host.
    const std::vector<SonosPlayer>& players() const { return players_; }
    // Why browsing for players by name fails; none while it works.
    const std::optional<QString>& browseProblem() const { return browseProblem_; }
    // The players the last search heard from but couldn't list, by host.
    const std::vector<LeftOut>& leftOut() const { return leftOut_; }
    const std::optional<SonosStatus>& sonos() const { return sonos_; }
    const std::optional<QString>& sonosProblem() const { return sonosProblem_; }
    const std::optional<SonosLibraryCheck>& check() const { return check_; }
    const std::optional<Progress>& checking() const { return checking_; }
    const std::optional<QDateTime>& refreshAsked() const { return refreshAsked_; }
    bool searching() const { return searching_; }

    // Starts looking for players: browsing Avahi for their services, and one SSDP search.
    // stopBrowsing() stops browsing and keeps the players found.
    void startBrowsing();
    void stopBrowsing();
    // One SSDP search, unless one runs.
    QFuture<void> searchSSDP();
    // Reads the index state from the first player that answers.
    QFuture<void> refreshSonos();
    // Asks the first player to read the shared folder again now, then refreshes.
    QFuture<void> updateSonosLibrary();
    // Compares the library with the first player's track list.
    QFuture<void> checkSonosLibrary(std::shared_ptr<LibraryStore> store, const std::filesystem::path& root);

    // --- M4A files Sonos can't read -----------------------------------------------------
    const std::optional<std::vector<Track>>& unreadable() const { return unreadable_; }
    const std::optional<Progress>& fixing() const { return fixing_; }
    bool stopFixing() const { return stopFixing_; }
    void setStopFixing(bool value);
    const std::vector<FixFailure>& fixFailures() const { return fixFailures_; }
    // Why the last repair could not start at all; none when it started.
    const std::optional<QString>& fixProblem() const { return fixProblem_; }
    // The summed size of the listed songs whose copies are clones.
    int64_t cloneBytes() const;

    QFuture<void> findUnreadable(std::shared_ptr<LibraryStore> store, const std::filesystem::path& root);
    // Rewrites every listed song, one at a time, each inside the song-file write gate.
    QFuture<void> fixUnreadable(std::shared_ptr<LibraryStore> store, const std::filesystem::path& root,
                                std::shared_ptr<SongFileWriteGate> gate);
    // Writes fixed copies of the songs into ".Quarantine/Sonos Test Copies"; the songs and
    // their rows stay as they are.
    QFuture<TestCopies> writeTestCopies(std::vector<Track> songs, const std::filesystem::path& root);
    // A test copy's file name: Filed Under artist, album and file name, "/" and ":" made "_".
    static std::string testCopyName(const Track& song);

    // What a rewrite of one song gives: the new whole-file digest and size.
    struct Rewritten {
        std::string md5;
        int64_t size = 0;
    };

signals:
    void statusChanged();
    void workingChanged();
    void problemChanged();
    void playersChanged();
    void browseProblemChanged();
    void leftOutChanged();
    void sonosChanged();
    void sonosProblemChanged();
    void checkChanged();
    void checkingChanged();
    void refreshAskedChanged();
    void unreadableChanged();
    void fixingChanged();
    void stopFixingChanged();
    void fixFailuresChanged();
    void fixProblemChanged();

private:
    QFuture<void> admin(const QString& line, std::function<void()> action, const std::filesystem::path& root);
    void setWorking(std::optional<QString> value);
    void setPlayers(std::vector<SonosPlayer> value);
    void mergePlayers();
    void setSonos(std::optional<SonosStatus> value);
    void setSonosProblem(std::optional<QString> value);
    void setUnreadable(std::optional<std::vector<Track>> value);
    void setFixProblem(std::optional<QString> value);
    void tryStatus(std::shared_ptr<struct StatusAttempt> attempt);
    void readTracks(std::shared_ptr<struct TrackReading> reading);
    void compareWithLibrary(std::shared_ptr<struct TrackReading> reading);
    void endCheck(std::optional<QString> failure);
    void fixNext(std::shared_ptr<struct FixRun> run);
    static Rewritten fastStart(const Track& song, const std::filesystem::path& root, LibraryStore& store,
                               SongFileWriteGate& gate, const SharingSetup& setup);

    SharingSetup setup_;
    QThreadPool pool_;
    SonosClient* client_;
    SonosBrowser* browser_ = nullptr;
    std::vector<SonosPlayer> bonjourPlayers_;
    std::vector<SonosPlayer> ssdpPlayers_;
    std::optional<QString> browseProblem_;

    std::optional<ShareStatus> status_;
    std::optional<QString> working_;
    std::optional<QString> problem_;

    std::vector<SonosPlayer> players_;
    std::vector<LeftOut> leftOut_;
    std::optional<SonosStatus> sonos_;
    std::optional<QString> sonosProblem_;
    std::optional<SonosLibraryCheck> check_;
    std::optional<Progress> checking_;
    std::optional<QDateTime> refreshAsked_;
    bool searching_ = false;

    std::optional<std::vector<Track>> unreadable_;
    std::optional<Progress> fixing_;
    bool stopFixing_ = false;
    std::vector<FixFailure> fixFailures_;
    std::optional<QString> fixProblem_;
};

}
