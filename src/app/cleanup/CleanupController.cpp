/*
 * Runs fixes to the library one at a time and brings the rest of the app up to date afterwards.
 * Each merge or join packs its work into an action and hands it to clean(), which marks a fix as
 * running, performs the action inside the song-file write gate and shows a summary or an alert.
 * The player's songs are then read again and replaced before the mark is cleared and the views are
 * told to reload. Dismissing a finding and deleting a rule take a shorter path: one store write,
 * then a new cleanup version.
 */
#include "app/cleanup/CleanupController.h"

#include "app/playback/PlaybackController.h"
#include "app/library/LibraryController.h"
#include "app/SongChanges.h"
#include "app/NoticeBoard.h"
#include "app/Observed.h"

#include "app/playlists/PlaylistsController.h"
#include "art/ArtworkCache.h"
#include "audiofiles/SongFileWriteGate.h"
#include "cleanup/Cleaner.h"
#include "cleanup/CleanupFinders.h"
#include "cleanup/CleanupQueries.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "playback/Player.h"
#include "playlists/PlaylistQueries.h"
#include "store/LibraryStore.h"

#include <QLocale>

namespace folvia {

namespace {

// Builds only the question marks of an SQL list, the IDs being bound separately: 3 gives "?,?,?"
// and 0 gives an empty string.
std::string placeholders(size_t count)
{
    std::string list;
    for (size_t i = 0; i < count; ++i)
        list += i == 0 ? "?" : ",?";
    return list;
}

// The songs the player holds as they are now, and each folded song the player holds as the song
// kept in its place. A song still in the library was not folded (the Trash refused its file, or
// the fix stopped before it) and stays itself. A failed read leaves its songs out.
std::map<int64_t, Track> heldSongs(LibraryStore& store, const std::set<int64_t>& held,
                                   const std::map<int64_t, int64_t>& folded)
{
    // Keyed by the ID the player holds, which for a folded song is not the ID of the record stored
    // there: with 7 folded into 3, records[7] is song 3.
    std::map<int64_t, Track> records;
    attempt(lcCleanup(), "Couldn't read the songs the player holds", [&] {
        SQLiteDatabase::Values ids(held.begin(), held.end());
        for (Track& track : tracks(store, "t.id IN (" + placeholders(held.size()) + ")", ids))
            records[track.id] = std::move(track);
    });
    for (const auto& [removed, kept] : folded) {
        if (!held.count(removed))
            continue;
        // Plain copies, because a lambda can't capture structured bindings before C++20.
        const int64_t removedID = removed;
        const int64_t keptID = kept;
        attempt(lcCleanup(), "Couldn't read a kept copy", [&] {
            std::optional<Track> keeper;
            // One query asks for both songs, so finding the removed one settles that it was not
            // folded. The return leaves only this lambda: the record from the first read stands
            // and the loop goes on. If neither song is found, nothing is stored.
            for (Track& track : tracks(store, "t.id IN (?,?)", {removedID, keptID})) {
                if (track.id == removedID)
                    return;
                keeper = std::move(track);
            }
            if (keeper)
                records[removedID] = std::move(*keeper);
        });
    }
    return records;
}

}

CleanupController::CleanupController(LibraryController& library, NoticeBoard& notices, SongChanges& changes, PlaybackController& playback, PlaylistsController& playlists) : library_(library), notices_(notices), changes_(changes), playback_(playback), playlists_(playlists) {}

CleanupController::~CleanupController() = default;

// The progress text doubles as the busy mark: clean() sets it before the work starts, and no other
// fix can start until it is cleared.
bool CleanupController::canStartFix() const { return library_.cleaner() && library_.hasStore() && !changes_.cleanupWork(); }

// `folded` maps each removed song's ID to the ID of the one kept in its place; the merges and the
// join below fold no songs and pass an empty map. The text `action` returns becomes the notice.
void CleanupController::clean(const QString& progress, std::map<int64_t, int64_t> folded, CleanupAction action)
{
    if (library_.refuseChange())
        return;
    if (!canStartFix())
        return;
    changes_.setCleanupWork(progress);
    struct Result {
        std::optional<QString> notice;
        std::optional<QString> error;
    };
    tasks::run(
        this,
        [cleaner = library_.cleaner(), gate = library_.songFileWrites(), action = std::move(action)]() -> Result {
            // The gate is held until the action has returned or thrown. An exception becomes an
            // error text here, so the step that clears the busy mark still follows.
            try {
                // Songs' files move: after any art or tag write in progress, and before the next.
                const auto inside = gate->enter("a cleanup");
                return {action(*cleaner), std::nullopt};
            } catch (const std::exception& error) {
                logFailure(lcCleanup(), "A cleanup couldn't finish");
                return {std::nullopt, QString::fromStdString(error.what())};
            }
        },
        [this, folded = std::move(folded)](Result result) {
            if (result.error)
                notices_.setAlert(QStringLiteral("Cleanup couldn't finish: ") + *result.error);
            else
                notices_.setLastImportSummary(result.notice);
            // Asked after the fix has ended, so songs the player took up meanwhile are included.
            // This also runs after an error, since a fix may have changed some songs before it
            // stopped.
            const std::set<int64_t> held = playback_.player()->heldTrackIDs();
            // Kept as a closure because it must come last on both paths below: at once when the
            // player holds nothing, otherwise after its songs are replaced. Until then the busy
            // mark keeps another fix from starting.
            auto finish = [this] {
                changes_.setCleanupWork(std::nullopt);
                ArtworkCache::shared().forgetMisses();
                notices_.bumpLibraryVersion();
                bumpCleanupVersion();
                library_.refreshStats();
                playlists_.loadPlaylists();
            };
            if (held.empty()) {
                finish();
                return;
            }
            tasks::run(
                this, [store = library_.store(), held, folded] { return heldSongs(*store, held, folded); },
                [this, finish](std::map<int64_t, Track> records) {
                    if (!records.empty())
                        playback_.player()->replaceTracks(records);
                    finish();
                });
        });
}

// Neither checks nor sets the busy mark, so a finding can be dismissed while a fix runs. The
// version goes up even if the write failed, so views read the findings again either way.
void CleanupController::dismiss(const QString& kind, const std::vector<std::string>& keys)
{
    if (library_.refuseChange())
        return;
    tasks::run(
        this,
        [store = library_.store(), kind = kind.toStdString(), keys] {
            if (store)
                attempt(lcCleanup(), "Couldn't record a dismissed finding", [&] { folvia::dismiss(*store, kind, keys); });
        },
        [this] { bumpCleanupVersion(); });
}

void CleanupController::deleteRule(int64_t id)
{
    if (library_.refuseChange())
        return;
    tasks::run(
        this,
        [store = library_.store(), id] {
            // The folvia:: is needed: inside a member function the plain name would find this
            // class's own deleteRule.
            if (store)
                attempt(lcCleanup(), "Couldn't delete a saved fix", [&] { folvia::deleteRule(*store, id); });
        },
        [this] { bumpCleanupVersion(); });
}

namespace {

// Gives "Fixing 1 song…" or "Fixing 12 songs…", with the number written in the default locale's
// style.
QString fixing(const NameCluster& cluster)
{
    const int64_t songs = cluster.trackCount();
    return QStringLiteral("Fixing ") + QLocale().toString(qlonglong(songs)) + QStringLiteral(" song") + (songs == 1 ? QString() : QStringLiteral("s")) + QStringLiteral("\u2026");
}

// Lists each spelling in the cluster; the one to keep is not filtered out.
std::vector<std::string> names(const NameCluster& cluster)
{
    std::vector<std::string> out;
    for (const NameCluster::Spelling& spelling : cluster.spellings)
        out.push_back(spelling.name);
    return out;
}

}

void CleanupController::mergeArtists(const NameCluster& cluster, const std::string& kept, bool albumArtistToo, bool saveRules)
{
    if (library_.refuseChange())
        return;
    // Names and options are captured by value, because the action may run after the caller's
    // cluster is gone.
    clean(fixing(cluster), {}, [names = names(cluster), kept, albumArtistToo, saveRules](Cleaner& cleaner) {
        return QString::fromStdString(cleaner.mergeArtists(names, kept, albumArtistToo, saveRules).summary());
    });
}

void CleanupController::mergeAlbums(const NameCluster& cluster, const std::string& kept, bool saveRules)
{
    if (library_.refuseChange())
        return;
    // Album names are merged within one artist, so a cluster without an artist is dropped
    // silently, before the dereference below.
    if (!cluster.artist)
        return;
    clean(fixing(cluster), {}, [artist = *cluster.artist, names = names(cluster), kept, saveRules](Cleaner& cleaner) {
        return QString::fromStdString(cleaner.mergeAlbums(artist, names, kept, saveRules).summary());
    });
}

void CleanupController::join(const SplitAlbum& album, const std::string& albumArtist, bool saveRules)
{
    if (library_.refuseChange())
        return;
    clean(QStringLiteral("Making \u201C") + QString::fromStdString(album.album) + QStringLiteral("\u201D one album\u2026"), {},
          [album, albumArtist, saveRules](Cleaner& cleaner) {
              return QString::fromStdString(cleaner.join(album, albumArtist, saveRules).summary());
          });
}

void CleanupController::mergePlaylists(const PlaylistTwins& twins)
{
    if (library_.refuseChange())
        return;
    std::vector<int64_t> ids;
    for (const PlaylistSummary& playlist : twins.playlists)
        ids.push_back(playlist.id);
    const QString name = QString::fromStdString(twins.name);
    // Goes through clean() although it merges playlists, so it shares the busy mark and the reload
    // of playlists at the end. The notice counts the playlists handed in: three twins give "Merged
    // 3 playlists".
    clean(QStringLiteral("Merging \u201C") + name + QStringLiteral("\u201D\u2026"), {}, [ids, name](Cleaner& cleaner) {
        folvia::mergePlaylists(cleaner.store(), ids);
        return QStringLiteral("Merged ") + QString::number(ids.size()) + QStringLiteral(" playlists called \u201C") + name + QStringLiteral("\u201D");
    });
}

// --- Observed fields -----------------------------------------------------------------------

void CleanupController::bumpCleanupVersion()
{
    ++cleanupVersion_;
    emit cleanupVersionChanged();
}

}
