#pragma once

#include "cleanup/ClearWinnerRules.h"
#include "cleanup/GenreAlbum.h"
#include "cleanup/NameCluster.h"
#include "cleanup/PlaylistTwins.h"
#include "cleanup/SplitAlbum.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace folvia {

class Cleaner;
class LibraryController;
class NoticeBoard;
class SongChanges;
class PlaybackController;
class PlaylistsController;

// The fixes of the Cleanup section, living on the GUI thread. Every fix runs through clean():
// one change to songs at a time (the song changes' cleanupWork() is the running fix's progress
// text; a fix asked for meanwhile is dropped), off the GUI thread, holding the song-file write
// gate. Its end leaves the notice or the alert, puts the changed songs into the player, and
// raises the notice board's libraryVersion() and cleanupVersion().
//
// The cleaner and the store are the library controller's, the notice the notice board's, the
// player the playback controller's, each handed to it when it is made.
class CleanupController : public QObject {
    Q_OBJECT
public:
    // A fix: runs off the GUI thread with the library's cleaner; gives the notice or throws.
    using CleanupAction = std::function<QString(Cleaner& cleaner)>;

    struct CleanupProgress {
        int64_t done = 0;
        int64_t of = 0;
    };

    CleanupController(LibraryController& library, NoticeBoard& notices, SongChanges& changes, PlaybackController& playback, PlaylistsController& playlists);
    ~CleanupController() override;

    // Runs `action` as the one running cleanup with the progress text `progress`; `folded`
    // maps each song the fix removes to the song that takes its place in the player's lists.
    // Does nothing without a cleaner and a store, or while a cleanup runs.
    void clean(const QString& progress, std::map<int64_t, int64_t> folded, CleanupAction action);
    // Turns findings down for good and reloads the findings, whatever becomes of the writes.
    void dismiss(const QString& kind, const std::vector<std::string>& keys);
    // Deletes a saved fix and reloads the findings, whatever becomes of the delete.
    void deleteRule(int64_t id);
    // Renames the cluster's spellings other than `kept` on every song ("Fixing 12 songs…").
    void mergeArtists(const NameCluster& cluster, const std::string& kept, bool albumArtistToo, bool saveRules);
    // The same for album names under the cluster's artist; nothing for a cluster without one.
    void mergeAlbums(const NameCluster& cluster, const std::string& kept, bool saveRules);
    // Files the split album's songs that have no album artist under `albumArtist`.
    void join(const SplitAlbum& album, const std::string& albumArtist, bool saveRules);
    // Keeps the most recently changed of the twins and merges the others into it.
    void mergePlaylists(const PlaylistTwins& twins);

    // --- Genres and duplicates (CleanupControllerDuplicates.cpp) --------------------------------------
    // Each fix runs through clean(); the batches report their progress here as they go.

    // Gives every song of the album that lacks it the genre ("Setting the genre of “…”…").
    void setGenre(const GenreAlbum& album, const std::string& genre, bool saveRule);
    // Sets each album that has a clear winner to its winner's genre, one album after another.
    void setClearGenres(const std::vector<GenreAlbum>& albums, bool saveRules);
    // Removes the copies of the group whose song ids are in `removing` in favour of the best
    // copy left; nothing when no copy would be left.
    void removeDuplicates(const DuplicateGroup& group, const std::set<int64_t>& removing);
    // Removes each pair's copy to remove in favour of the copy kept (following a kept copy
    // that a later pair removes on to that pair's keeper).
    void removeClearWinners(const std::vector<ClearWinner>& winners);
    // Reads the stored rules once ("clearWinnerRules"; the defaults when missing or unreadable),
    // then calls `then` on the GUI thread; at once when they are loaded or there is no library.
    void loadClearWinnerRules(QObject* context, std::function<void()> then);
    // Makes `rules` the rules at once and stores them in the library.
    void setClearWinnerRules(const ClearWinnerRules& rules);

    const std::optional<ClearWinnerRules>& clearWinnerRules() const { return clearWinnerRules_; }
    // The rules in force: the loaded ones, or the defaults until they are.
    ClearWinnerRules rulesInForce() const { return clearWinnerRules_.value_or(ClearWinnerRules{}); }

    // --- Observed fields ---------------------------------------------------------------
    // A field whose type has an equality notifies only when it changes; the progress pairs
    // notify on every assignment, the counter on every bump.

    int64_t cleanupVersion() const { return cleanupVersion_; }
    void bumpCleanupVersion();
    // Genre albums (GenreAlbum::id) left out of the bulk fix; kept until the app quits.
    const std::set<std::string>& genreWinnersLeftOut() const { return genreWinnersLeftOut_; }
    void setGenreWinnersLeftOut(std::set<std::string> value);
    const std::optional<CleanupProgress>& genreWinnersProgress() const { return genreWinnersProgress_; }
    void setGenreWinnersProgress(std::optional<CleanupProgress> value);
    // Pairs swapped by hand: the group's id and the song kept, so the user's choice holds
    // whatever the rules say later.
    const std::map<std::string, int64_t>& clearWinnersSwapped() const { return clearWinnersSwapped_; }
    void setClearWinnersSwapped(std::map<std::string, int64_t> value);
    const std::set<std::string>& clearWinnersLeftOut() const { return clearWinnersLeftOut_; }
    void setClearWinnersLeftOut(std::set<std::string> value);
    const std::optional<CleanupProgress>& clearWinnersProgress() const { return clearWinnersProgress_; }
    void setClearWinnersProgress(std::optional<CleanupProgress> value);

signals:
    void cleanupVersionChanged();
    void clearWinnerRulesChanged();
    void genreWinnersLeftOutChanged();
    void genreWinnersProgressChanged();
    void clearWinnersSwappedChanged();
    void clearWinnersLeftOutChanged();
    void clearWinnersProgressChanged();

private:
    // Whether a fix may start now: the cleaner and the store exist, and no other fix or tag
    // edit runs.
    bool canStartFix() const;

    LibraryController& library_;
    NoticeBoard& notices_;
    SongChanges& changes_;
    PlaybackController& playback_;
    PlaylistsController& playlists_;
    int64_t cleanupVersion_ = 0;

    std::optional<ClearWinnerRules> clearWinnerRules_;
    // The rules last set. The tasks that store them may run in any order, so each writes the
    // latest rules under this lock: an older edit never lands after a newer one.
    struct RulesToStore {
        std::mutex lock;
        std::string json;
    };
    std::shared_ptr<RulesToStore> rulesToStore_ = std::make_shared<RulesToStore>();
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> rulesWaiters_;
    bool loadingRules_ = false;
    std::set<std::string> genreWinnersLeftOut_;
    std::optional<CleanupProgress> genreWinnersProgress_;
    std::map<std::string, int64_t> clearWinnersSwapped_;
    std::set<std::string> clearWinnersLeftOut_;
    std::optional<CleanupProgress> clearWinnersProgress_;
};

}
