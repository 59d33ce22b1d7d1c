/*
 * Fixes genres, removes duplicate copies and keeps the clear winner rules. A fix works out its
 * jobs on the GUI thread, for removals along with the map from removed song to kept song, and the
 * lambda it gives to clean() owns copies of them and does the work off that thread. Progress and
 * the reload of favorites come back through QMetaObject::invokeMethod() and a QPointer, since the
 * controller may be gone by then. The bulk fixes show progress before they call clean(), so they
 * first check that a fix can start. The rules bypass clean() and are read and stored by tasks of
 * their own.
 */
#include "app/cleanup/CleanupController.h"

#include "app/NoticeBoard.h"
#include "app/SongChanges.h"
#include "app/playback/PlaybackController.h"
#include "app/playlists/PlaylistsController.h"
#include "app/library/LibraryController.h"

#include "cleanup/Cleaner.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "store/LibraryStore.h"

#include <QLocale>
#include <QMetaObject>

#include <memory>

namespace folvia {

namespace {

// Groups the digits as the default locale does: 1234 reads "1,234" under US English settings.
QString counted(int64_t number)
{
    return QLocale().toString(qlonglong(number));
}

// Only appends an "s", so the noun must have a regular plural; a count of 0 takes the plural too.
QString plural(int64_t count, const QString& noun)
{
    return noun + (count == 1 ? QString() : QStringLiteral("s"));
}

// Needed beside plural(), which would make "copys".
QString copies(int64_t count)
{
    return count == 1 ? QStringLiteral("copy") : QStringLiteral("copies");
}

// The album as the texts name it: its title in curly quotes, or the artist's songs with no album.
QString albumName(const GenreAlbum& album)
{
    // Songs without an album have no title to quote, so the artist they are grouped under names
    // them.
    if (album.album.empty())
        return QString::fromStdString(album.groupArtist) + QStringLiteral("'s songs with no album");
    return QStringLiteral("\u201C") + QString::fromStdString(album.album) + QStringLiteral("\u201D");
}

// What the Trash refused: the one file by name, more by their number. Those copies were not
// removed and keep their place in the library.
QString refusedCopies(const std::vector<std::string>& refused)
{
    // Expects at least one entry; removalNotice() returns before calling this when the list is
    // empty.
    if (refused.size() == 1)
        return QStringLiteral("\u201C") + QString::fromStdString(refused.front()) + QStringLiteral("\u201D couldn't be moved to the Trash and stays in the library");
    return QString::number(refused.size()) + QStringLiteral(" copies couldn't be moved to the Trash and stay in the library");
}

// The notice of a removal: what was removed, then what the Trash refused. When nothing was
// removed and the Trash refused something, `nothingRemoved` leads instead of a count of none.
QString removalNotice(int64_t removed, const std::vector<std::string>& refused, const QString& removedText,
                      const QString& nothingRemoved)
{
    if (refused.empty())
        return removedText;
    // With 0 removed and 2 refused the notice reads "No duplicate copy was removed: 2 copies
    // couldn't be moved…"; with 3 removed and 2 refused the count leads and the refusals follow
    // the dot.
    if (removed == 0)
        return nothingRemoved + QStringLiteral(": ") + refusedCopies(refused);
    return removedText + QStringLiteral(" \u00B7 ") + refusedCopies(refused);
}

// Follows removed songs to the song finally kept.
int64_t finalKeeper(const std::map<int64_t, int64_t>& keeperOf, int64_t id)
{
    // With {1→2, 2→3}, id 1 gives 3, and an id that isn't a key gives itself. The loop ends only
    // if the map has no cycle, which removeClearWinners() sees to while it fills the map.
    for (auto found = keeperOf.find(id); found != keeperOf.end(); found = keeperOf.find(id))
        id = found->second;
    return id;
}

}

void CleanupController::setGenre(const GenreAlbum& album, const std::string& genre, bool saveRule)
{
    if (library_.refuseChange())
        return;
    const QString name = albumName(album);
    clean(QStringLiteral("Setting the genre of ") + name + QStringLiteral("\u2026"), {},
          [album, genre, saveRule, name](Cleaner& cleaner) {
              const int changed = cleaner.setGenre(album, genre, saveRule);
              return QStringLiteral("Set ") + counted(changed) + QStringLiteral(" ") + plural(changed, "song") + QStringLiteral(" of ") + name + QStringLiteral(" to ") + QString::fromStdString(genre);
          });
}

void CleanupController::setClearGenres(const std::vector<GenreAlbum>& albums, bool saveRules)
{
    if (library_.refuseChange())
        return;
    // Winners are settled here, before the work starts, and albums without a clear one are
    // dropped, so the count shown is that of the albums to be worked on.
    std::vector<std::pair<GenreAlbum, std::string>> jobs;
    for (const GenreAlbum& album : albums) {
        if (auto winner = album.clearWinner())
            jobs.emplace_back(album, winner->genre);
    }
    // clean() drops a fix it can't start, and then the lambda that clears the progress would never
    // run. Checking first keeps the progress set below from staying on screen.
    if (jobs.empty() || !canStartFix())
        return;
    const int64_t count = int64_t(jobs.size());
    setGenreWinnersProgress(CleanupProgress{0, count});
    QPointer<CleanupController> self(this);
    clean(QStringLiteral("Setting the genres of ") + counted(count) + QStringLiteral(" ") + plural(count, "album") + QStringLiteral("\u2026"),
          {}, [jobs, saveRules, count, self](Cleaner& cleaner) {
              // Called on the worker thread. The assignment is queued to the controller's thread,
              // and `self` is tested there because the controller may be destroyed while the call
              // waits.
              auto report = [self](std::optional<CleanupProgress> progress) {
                  QMetaObject::invokeMethod(self, [self, progress] {
                      if (self)
                          self->setGenreWinnersProgress(progress);
                  });
              };
              int64_t songs = 0;
              int64_t done = 0;
              try {
                  for (const auto& [album, genre] : jobs) {
                      songs += cleaner.setGenre(album, genre, saveRules);
                      report(CleanupProgress{++done, count});
                  }
              } catch (...) {
                  // Clears the progress before the error goes on to clean(); the albums after the
                  // failing one aren't tried.
                  report(std::nullopt);
                  throw;
              }
              report(std::nullopt);
              // Two albums with 5 and 7 songs changed give "Set the genres of 12 songs on 2
              // albums".
              return QStringLiteral("Set the genres of ") + counted(songs) + QStringLiteral(" ") + plural(songs, "song") + QStringLiteral(" on ") + counted(count) + QStringLiteral(" ") + plural(count, "album");
          });
}

void CleanupController::removeDuplicates(const DuplicateGroup& group, const std::set<int64_t>& removing)
{
    if (library_.refuseChange())
        return;
    // Splits the group in two, so that the keeper is chosen among the copies that stay. With
    // copies 1, 2 and 3 and `removing` {1}, the keeper is 2 or 3. Ids in `removing` that aren't in
    // the group have no effect.
    std::vector<Track> removed;
    DuplicateGroup left;
    for (const DuplicateGroup::Copy& copy : group.copies) {
        if (removing.count(copy.track.id))
            removed.push_back(copy.track);
        else
            left.copies.push_back(copy);
    }
    const std::optional<DuplicateGroup::Copy> keeper = left.keeper();
    if (!keeper || removed.empty())
        return;
    // All the removed copies lead to the same keeper, so one step is enough here and no chain
    // needs following.
    std::map<int64_t, int64_t> folded;
    for (const Track& song : removed)
        folded[song.id] = keeper->track.id;
    const int64_t count = int64_t(removed.size());
    QPointer<CleanupController> self(this);
    clean(QStringLiteral("Removing ") + QString::number(count) + QStringLiteral(" ") + copies(count) + QStringLiteral("\u2026"),
          std::move(folded), [removed, keeper = keeper->track, self](Cleaner& cleaner) {
              const Cleaner::Removal removal = cleaner.removeDuplicates(removed, keeper.id);
              // A removed copy's heart went to the keeper.
              QMetaObject::invokeMethod(self, [self] {
                  if (self)
                      self->library_.loadFavorites();
              });
              // Can be lower than the count in the progress text, since copies the Trash refused
              // aren't removed.
              const int done = removal.removed;
              const QString title = QStringLiteral("\u201C") + QString::fromStdString(keeper.title) + QStringLiteral("\u201D");
              return removalNotice(done, removal.refused,
                                   QStringLiteral("Removed ") + QString::number(done) + QStringLiteral(" ") + copies(done) + QStringLiteral(" of ") + title + QStringLiteral(", moved to the Trash \u00B7 its playlists play the copy kept"),
                                   QStringLiteral("No copy of ") + title + QStringLiteral(" was removed"));
          });
}

void CleanupController::removeClearWinners(const std::vector<ClearWinner>& winners)
{
    if (library_.refuseChange())
        return;
    if (!canStartFix())
        return;
    // Pairs can share songs, so they are taken in order and each is checked against those before
    // it.
    std::map<int64_t, int64_t> keeperOf;
    std::vector<Track> jobs;
    for (const ClearWinner& winner : winners) {
        const int64_t kept = finalKeeper(keeperOf, winner.keep.track.id);
        const int64_t removed = winner.remove.track.id;
        // Skips a song that is already going, and a pair that would remove its own keeper. After
        // "keep 2, remove 1", the pair "keep 1, remove 2" resolves its keeper to 2 and is skipped;
        // adding it would make the cycle 1→2→1, on which finalKeeper() never ends.
        if (keeperOf.count(removed) || removed == kept)
            continue;
        keeperOf[removed] = kept;
        jobs.push_back(winner.remove.track);
    }
    // A second pass is needed because a later pair can remove an earlier keeper. "Keep 2, remove
    // 1" and then "keep 3, remove 2" leave {1→2, 2→3}, which becomes {1→3, 2→3}. Every song is
    // thus merged straight into one that no pair removes.
    std::map<int64_t, int64_t> folded;
    for (const auto& [removed, kept] : keeperOf)
        folded[removed] = finalKeeper(keeperOf, kept);

    const int64_t count = int64_t(jobs.size());
    setClearWinnersProgress(CleanupProgress{0, count});
    QPointer<CleanupController> self(this);
    // The map is needed twice: by clean() for the player's lists and by the lambda to find each
    // job's keeper.
    clean(QStringLiteral("Removing ") + QString::number(count) + QStringLiteral(" ") + copies(count) + QStringLiteral("\u2026"),
          folded, [jobs, folded, count, self](Cleaner& cleaner) {
              auto report = [self](std::optional<CleanupProgress> progress) {
                  QMetaObject::invokeMethod(self, [self, progress] {
                      if (self)
                          self->setClearWinnersProgress(progress);
                  });
              };
              int64_t removed = 0;
              std::vector<std::string> refused;
              int64_t done = 0;
              try {
                  for (const Track& song : jobs) {
                      // One song per call, so that progress can move after each. at() finds its
                      // key because each job was added together with its entry in the map.
                      Cleaner::Removal removal = cleaner.removeDuplicates({song}, folded.at(song.id));
                      removed += removal.removed;
                      refused.insert(refused.end(), removal.refused.begin(), removal.refused.end());
                      // Counts the copies tried, refused ones included, so the progress reaches
                      // the total even when fewer were removed.
                      report(CleanupProgress{++done, count});
                  }
              } catch (...) {
                  report(std::nullopt);
                  // Copies removed before the failure may have passed their hearts on, so the
                  // favorites are reloaded on this path as well.
                  QMetaObject::invokeMethod(self, [self] {
                      if (self)
                          self->library_.loadFavorites();
                  });
                  throw;
              }
              report(std::nullopt);
              QMetaObject::invokeMethod(self, [self] {
                  if (self)
                      self->library_.loadFavorites();
              });
              return removalNotice(removed, refused,
                                   QStringLiteral("Removed ") + counted(removed) + QStringLiteral(" duplicate ") + copies(removed) + QStringLiteral(", moved to the Trash \u00B7 their playlists play the copies kept"),
                                   QStringLiteral("No duplicate copy was removed"));
          });
}

void CleanupController::loadClearWinnerRules(QObject* context, std::function<void()> then)
{
    if (clearWinnerRules_ || !library_.hasStore()) {
        if (then)
            then();
        return;
    }
    // Callers that arrive during the read join the list and are all answered by the one task
    // already running.
    rulesWaiters_.emplace_back(QPointer<QObject>(context), std::move(then));
    if (loadingRules_)
        return;
    loadingRules_ = true;
    tasks::run(
        this,
        [store = library_.store()] {
            return attempt(lcCleanup(), "Couldn't read the stored clear winner rules; the defaults hold", [&] {
                       const auto stored = store->meta("clearWinnerRules");
                       return stored ? ClearWinnerRules::fromJSON(*stored) : ClearWinnerRules{};
                   })
                .value_or(ClearWinnerRules{});
        },
        [this](ClearWinnerRules rules) {
            loadingRules_ = false;
            // Rules set meanwhile are newer than the stored ones.
            if (!clearWinnerRules_) {
                clearWinnerRules_ = std::move(rules);
                emit clearWinnerRulesChanged();
            }
            // The list is emptied before any callback runs, so nothing a callback does can change
            // it under the loop.
            auto waiters = std::move(rulesWaiters_);
            rulesWaiters_.clear();
            for (auto& [context, then] : waiters) {
                // A waiter whose context was destroyed during the read is dropped, as its callback
                // may refer to that object.
                if (context && then)
                    then();
            }
        });
}

void CleanupController::setClearWinnerRules(const ClearWinnerRules& rules)
{
    if (library_.refuseChange())
        return;
    // The rules in memory change first and don't wait for the store. A read still under way then
    // finds them set and leaves them alone.
    if (clearWinnerRules_ != rules) {
        clearWinnerRules_ = rules;
        emit clearWinnerRulesChanged();
    }
    if (!library_.hasStore())
        return;
    {
        // Can wait briefly on the GUI thread while an earlier task is writing, because that task
        // holds the lock through its write.
        std::lock_guard guard(rulesToStore_->lock);
        rulesToStore_->json = rules.toJSON();
    }
    tasks::run(
        this,
        [store = library_.store(), latest = rulesToStore_] {
            // Held across both the read of the text and the write. If it covered the read alone,
            // one task could pick up the old text, a second write the new, and the first then put
            // the old text back.
            std::lock_guard guard(latest->lock);
            attempt(lcCleanup(), "Couldn't store the clear winner rules", [&] { store->setMeta("clearWinnerRules", latest->json); });
        },
        [] {});
}

void CleanupController::setGenreWinnersLeftOut(std::set<std::string> value)
{
    if (value == genreWinnersLeftOut_)
        return;
    genreWinnersLeftOut_ = std::move(value);
    emit genreWinnersLeftOutChanged();
}

// An empty value means that no bulk genre fix is reporting; the fix sets it so when it ends or
// fails.
void CleanupController::setGenreWinnersProgress(std::optional<CleanupProgress> value)
{
    genreWinnersProgress_ = value;
    emit genreWinnersProgressChanged();
}

void CleanupController::setClearWinnersSwapped(std::map<std::string, int64_t> value)
{
    if (value == clearWinnersSwapped_)
        return;
    clearWinnersSwapped_ = std::move(value);
    emit clearWinnersSwappedChanged();
}

void CleanupController::setClearWinnersLeftOut(std::set<std::string> value)
{
    if (value == clearWinnersLeftOut_)
        return;
    clearWinnersLeftOut_ = std::move(value);
    emit clearWinnersLeftOutChanged();
}

// The counterpart for removeClearWinners(): 0 of the total at the start, empty again at the end.
void CleanupController::setClearWinnersProgress(std::optional<CleanupProgress> value)
{
    clearWinnersProgress_ = value;
    emit clearWinnersProgressChanged();
}

}
