/*
 * Keeps a cached list of the library's playlists and carries out changes of them as background
 * tasks. A task works on copies of the store pointer and its arguments, changes the store and
 * reads the list again; the controller's own state is touched only in the closing callback. Plain
 * edits go through editThenReload and new playlists through makeThenReveal, and both end in
 * finishReload, which replaces the list and raises the version. Editing actions, the import apart,
 * first ask the library whether changes are allowed. Store failures are caught by attempt() and
 * show up as empty optionals.
 */
#include "app/playlists/PlaylistsController.h"

#include "app/library/LibraryController.h"
#include "app/Observed.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "playlists/M3U.h"
#include "playlists/PlaylistQueries.h"
#include "store/LibraryStore.h"

#include <QLocale>
#include <QStringList>

namespace folvia {

namespace {

using Store = std::shared_ptr<LibraryStore>;
using PlaylistList = std::optional<std::vector<PlaylistSummary>>;

// The store's list, or none when there is no store or it cannot be read.
PlaylistList readPlaylists(const Store& store)
{
    if (!store)
        return std::nullopt;
    // An empty list and no list are different answers: the first is a library without playlists
    // and replaces what is shown, the second makes the callers keep the old list.
    return attempt(lcApp(), "Couldn't read the playlists", [&] { return folvia::playlists(*store); });
}

// The end of every reload: a list that could not be read leaves the old one; the version
// rises either way so that views and the media server look again.
void finishReload(PlaylistsController& playlists, PlaylistList list)
{
    // The list is replaced before the version rises, so whoever reacts to the version signal
    // already finds the new list.
    if (list)
        playlists.setPlaylists(std::move(*list));
    playlists.bumpPlaylistVersion();
}

// The song ids the payloads name, payload by payload; a failing lookup adds nothing.
std::vector<int64_t> songIDs(LibraryStore& store, const std::vector<SongDrag>& songs)
{
    std::vector<int64_t> ids;
    auto append = [&](const std::vector<Track>& tracks) {
        for (const auto& track : tracks)
            ids.push_back(track.id);
    };
    for (const auto& drag : songs) {
        // attempt() sits inside the loop, so a payload whose lookup fails costs only its own
        // songs. Ids dragged as tracks are taken without asking the store, while albums and
        // artists are looked up. Tracks 4 and 4 followed by an album of 4 and 5 give 4, 4, 4, 5.
        attempt(lcApp(), "Couldn't read the dragged songs", [&] {
            if (auto* tracks = std::get_if<SongDrag::Tracks>(&drag.value))
                ids.insert(ids.end(), tracks->ids.begin(), tracks->ids.end());
            else if (auto* album = std::get_if<SongDrag::Album>(&drag.value))
                append(store.tracks(album->artist, album->title, ""));
            else if (auto* artist = std::get_if<SongDrag::Artist>(&drag.value))
                append(store.tracks(artist->name, std::nullopt, ""));
        });
    }
    return ids;
}

// Runs `edit` on the store away from the GUI thread (its failure is ignored), then
// reloads the list on the GUI thread. Without a store only the reload happens.
template <typename Edit>
void editThenReload(PlaylistsController* playlists, Store store, Edit edit)
{
    // The controller is the task's context, because the callback uses its raw pointer and must not
    // run once it is gone.
    tasks::run(
        playlists,
        [store = std::move(store), edit] {
            if (store)
                attempt(lcApp(), "Couldn't change the playlist", [&] { edit(*store); });
            // Read in the same task and after the edit, so the list includes the change. If the
            // edit failed, it shows what the store still holds.
            return readPlaylists(store);
        },
        [playlists](PlaylistList list) { finishReload(*playlists, std::move(list)); });
}

// Runs `make` on the store away from the GUI thread; when it gives a playlist, reloads the
// list and then asks the Playlists page to open that playlist and rename it.
template <typename Make>
void makeThenReveal(PlaylistsController* playlists, Store store, Make make)
{
    // The id travels with the list so that one callback can publish both in the right order.
    struct Made {
        int64_t id;
        PlaylistList list;
    };
    tasks::run(
        playlists,
        [store = std::move(store), make]() -> std::optional<Made> {
            // The store is used unchecked here, unlike in editThenReload, so callers must pass one
            // that isn't null.
            const std::optional<int64_t> id = attempt(lcApp(), "Couldn't make the playlist", [&] { return make(*store); });
            // When nothing was made, the list, the version and the revealed playlist all stay as
            // they are.
            if (!id)
                return std::nullopt;
            return Made{*id, readPlaylists(store)};
        },
        [playlists](std::optional<Made> made) {
            if (!made)
                return;
            // The list comes first so that the new playlist can be found in it when the page is
            // told to open it, and only then to rename it.
            finishReload(*playlists, std::move(made->list));
            playlists->setRevealedPlaylist(made->id);
            playlists->setRenamingPlaylist(made->id);
        });
}

// Returns a copy, which can go into a background task without pointing into playlists_, a list the
// GUI thread may replace meanwhile.
std::optional<PlaylistSummary> find(const std::vector<PlaylistSummary>& list, int64_t id)
{
    for (const auto& playlist : list)
        if (playlist.id == id)
            return playlist;
    return std::nullopt;
}

// Entries without a matching song in the library are left out, so the result can be shorter than
// the playlist: five entries with two unmatched give three songs. Positions here are therefore not
// entry positions.
std::vector<Track> matchedSongs(const Store& store, int64_t playlist)
{
    std::vector<Track> tracks;
    if (!store)
        return tracks;
    auto entries = attempt(lcApp(), "Couldn't read the playlist's songs", [&] { return playlistEntries(*store, playlist); });
    if (entries)
        for (auto& entry : *entries)
            if (entry.track)
                tracks.push_back(std::move(*entry.track));
    return tracks;
}

// None means only that the playlist is unknown. Without a store or after a failed read the text is
// still made, with no entries. Unlike matchedSongs, this hands unmatched entries on to the
// rendering too.
std::optional<std::string> rendered(const Store& store, const std::optional<PlaylistSummary>& summary,
                                    const std::filesystem::path& root)
{
    if (!summary)
        return std::nullopt;
    std::vector<PlaylistEntry> entries;
    if (store)
        entries = attempt(lcApp(), "Couldn't read the playlist's songs to export", [&] {
                      return playlistEntries(*store, summary->id);
                  }).value_or(std::vector<PlaylistEntry>{});
    return M3U::render(summary->name, summary->uuid, entries, root);
}

// Serves as the closing step of tasks::promised where the task's result needs no work on the GUI
// thread and becomes the future's value as it is.
template <typename T>
T passOn(T value)
{
    return value;
}
}

PlaylistsController::PlaylistsController(LibraryController& library) : library_(library) {}

void PlaylistsController::setPlaylists(std::vector<PlaylistSummary> value)
{
    // A reload that finds an equal list emits nothing here; the version signal from finishReload
    // goes out all the same.
    if (observed::assign(playlists_, std::move(value)))
        emit playlistsChanged();
}

void PlaylistsController::loadPlaylists()
{
    if (!library_.store())
        return;
    tasks::run(
        this, [store = library_.store()] { return readPlaylists(store); },
        [this](PlaylistList list) {
            // Sets the list without raising the version, which is the difference from
            // reloadPlaylists.
            if (list)
                setPlaylists(std::move(*list));
        });
}

QFuture<void> PlaylistsController::reloadPlaylists()
{
    // Runs without a store too: the list is then kept, but the version still rises and the future
    // finishes.
    return tasks::promised(
        this, [store = library_.store()] { return readPlaylists(store); },
        [this](PlaylistList list) { finishReload(*this, std::move(list)); });
}

QFuture<std::optional<QString>> PlaylistsController::writePlaylists(std::vector<PlaylistImport> imports)
{
    // Without a store the caller gets a future that is already finished and holds no notice; the
    // version stays as it is.
    if (!library_.store())
        return QtFuture::makeReadyFuture(std::optional<QString>());
    struct Written {
        int64_t created = 0, updated = 0, kept = 0;
        PlaylistList list;
    };
    // The matcher is fetched here, before the task starts, and the same one serves each import and
    // the healing after them.
    auto write = [store = library_.store(), imports = std::move(imports), matcher = library_.matcher()] {
        Written written;
        for (const auto& playlist : imports) {
            // A failed playlist is rolled back by the store; the rest of the batch goes on.
            const auto outcome = attempt(lcApp(), "Couldn't import a playlist; the rest of the batch goes on",
                                         [&] { return importPlaylist(*store, playlist, matcher); });
            if (!outcome)
                continue;
            switch (*outcome) {
            case PlaylistImportOutcome::new_: ++written.created; break;
            case PlaylistImportOutcome::updated: ++written.updated; break;
            case PlaylistImportOutcome::kept: ++written.kept; break;
            // These two outcomes aren't counted, so an import that leaves everything as it was
            // ends without a notice.
            case PlaylistImportOutcome::unchanged:
            case PlaylistImportOutcome::dismissed: break;
            }
        }
        // Healing runs once, after the whole batch, so it covers the entries just imported. The
        // list is read last to show the result of both steps, and a failure here leaves the counts
        // intact.
        attempt(lcApp(), "Couldn't find the songs of the playlists' entries", [&] { healPlaylists(*store, matcher); });
        written.list = readPlaylists(store);
        return written;
    };
    return tasks::promised(this, std::move(write), [this](Written written) {
        // The list is in place before the notice is returned, so code waiting on the future
        // already sees the imported playlists.
        finishReload(*this, std::move(written.list));
        return playlistImportSummary(written.created, written.updated, written.kept);
    });
}

std::optional<QString> PlaylistsController::playlistImportSummary(int64_t created, int64_t updated, int64_t kept)
{
    QLocale locale;
    // Adds the plural "s" between the two pieces unless n is 1. With 1 created, 2 updated and 0
    // kept, the parts join to "1 new playlist · 2 playlists updated".
    auto counted = [&](int64_t n, const QString& before, const QString& after) {
        return locale.toString(qlonglong(n)) + before + (n == 1 ? "" : "s") + after;
    };
    QStringList parts;
    if (created >= 1)
        parts << counted(created, " new playlist", "");
    if (updated >= 1)
        parts << counted(updated, " playlist", " updated");
    if (kept >= 1)
        parts << counted(kept, " playlist", " changed here, left as they are");
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QString::fromUtf8(" \u00B7 "));
}

void PlaylistsController::newPlaylist(const QString& name, std::vector<SongDrag> songs)
{
    auto store = library_.storeForChange();
    if (!store)
        return;
    // The lambda's own `store` parameter hides the pointer outside, so the work inside runs on the
    // store that makeThenReveal passes in.
    makeThenReveal(this, store, [name = name.toStdString(), songs = std::move(songs)](LibraryStore& store) {
        int64_t id = createPlaylist(store, name, PlaylistOrigin::computer, std::nullopt, std::nullopt);
        // Adding the songs has its own attempt(), so a failure here still returns the id and the
        // playlist is revealed without them. A failure of createPlaylist leaves the lambda and
        // ends the whole action.
        if (auto ids = songIDs(store, songs); !ids.empty())
            attempt(lcApp(), "Couldn't add the songs to the new playlist", [&] { addTracks(store, ids, id, std::nullopt); });
        return id;
    });
}

QFuture<std::vector<int64_t>> PlaylistsController::trackIDs(std::vector<SongDrag> songs)
{
    return tasks::promised(
        this,
        [store = library_.store(), songs = std::move(songs)] { return store ? songIDs(*store, songs) : std::vector<int64_t>{}; },
        passOn<std::vector<int64_t>>);
}

void PlaylistsController::renamePlaylist(int64_t playlist, const QString& name)
{
    if (library_.refuseChange())
        return;
    // Outer spaces don't count: "  Road  " becomes "Road", and a name of spaces alone changes
    // nothing.
    QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    std::string newName = trimmed.toStdString();
    // An unchanged name starts no task. A playlist that isn't in the cached list skips this test
    // and goes on to the store.
    if (auto current = find(playlists_, playlist); current && current->name == newName)
        return;
    // The folvia:: prefix is needed because the member function of the same name would otherwise
    // be found first; the same goes for deleting and duplicating.
    editThenReload(this, library_.store(), [playlist, newName](LibraryStore& store) { folvia::renamePlaylist(store, playlist, newName); });
}

void PlaylistsController::deletePlaylist(int64_t playlist)
{
    if (library_.refuseChange())
        return;
    editThenReload(this, library_.store(), [playlist](LibraryStore& store) { folvia::deletePlaylist(store, playlist); });
}

void PlaylistsController::duplicatePlaylist(int64_t playlist)
{
    auto store = library_.storeForChange();
    // The cached list supplies the name for the copy, so a playlist it doesn't hold can't be
    // duplicated. "Road" gives "Road copy".
    auto source = find(playlists_, playlist);
    if (!store || !source)
        return;
    makeThenReveal(this, store, [playlist, name = source->name + " copy"](LibraryStore& store) {
        return folvia::duplicatePlaylist(store, playlist, name);
    });
}

void PlaylistsController::add(std::vector<SongDrag> songs, int64_t playlist, std::optional<int> at)
{
    auto store = library_.storeForChange();
    if (!store)
        return;
    // Doesn't use editThenReload because a drop that names no songs should reload nothing. The
    // outer optional says whether there was anything to add, the inner one whether the list could
    // be read; with only the inner one empty, finishReload still raises the version.
    tasks::run(
        this,
        [store, songs = std::move(songs), playlist, at]() -> std::optional<PlaylistList> {
            auto ids = songIDs(*store, songs);
            if (ids.empty())
                return std::nullopt;
            attempt(lcApp(), "Couldn't add the songs to the playlist", [&] { addTracks(*store, ids, playlist, at); });
            return readPlaylists(store);
        },
        [this](std::optional<PlaylistList> list) {
            if (list)
                finishReload(*this, std::move(*list));
        });
}

void PlaylistsController::removeEntries(std::set<int64_t> items, int64_t playlist)
{
    if (library_.refuseChange())
        return;
    editThenReload(this, library_.store(), [items = std::move(items), playlist](LibraryStore& store) {
        removeItems(store, items, playlist);
    });
}

void PlaylistsController::reorder(std::vector<int64_t> items, int64_t playlist)
{
    if (library_.refuseChange())
        return;
    // A new order can leave the summaries equal, and then playlistsChanged stays silent. The
    // version raised after the edit is what tells views to read the entries again.
    editThenReload(this, library_.store(), [items = std::move(items), playlist](LibraryStore& store) {
        setOrder(store, items, playlist);
    });
}

QFuture<std::vector<Track>> PlaylistsController::tracksOfPlaylist(int64_t playlist)
{
    return tasks::promised(
        this, [store = library_.store(), playlist] { return matchedSongs(store, playlist); }, passOn<std::vector<Track>>);
}

void PlaylistsController::tracksOfPlaylist(int64_t playlist, QObject* context, std::function<void(std::vector<Track>)> done)
{
    tasks::run(
        context, [store = library_.store(), playlist] { return matchedSongs(store, playlist); }, std::move(done));
}

QFuture<std::optional<std::string>> PlaylistsController::m3u(int64_t playlist)
{
    // find() runs here on the calling thread, before the task starts, because playlists_ belongs
    // to the GUI thread. The text therefore carries the name the playlist had at the time of the
    // call.
    return tasks::promised(
        this, [store = library_.store(), summary = find(playlists_, playlist), root = library_.folders().music] {
            return rendered(store, summary, root);
        },
        passOn<std::optional<std::string>>);
}

void PlaylistsController::m3u(int64_t playlist, QObject* context, std::function<void(std::optional<std::string>)> done)
{
    // The caller's object is the context here instead of the controller, so the callback's life is
    // tied to whoever asked for the text.
    tasks::run(
        context, [store = library_.store(), summary = find(playlists_, playlist), root = library_.folders().music] {
            return rendered(store, summary, root);
        },
        std::move(done));
}

void PlaylistsController::setEditingPlaylist(std::optional<int64_t> value)
{
    if (observed::assign(editingPlaylist_, value))
        emit editingPlaylistChanged();
}

void PlaylistsController::bumpPlaylistVersion()
{
    // Raised without comparing anything, so each call sends the signal, and slots already read the
    // new number.
    ++playlistVersion_;
    emit playlistVersionChanged();
}

void PlaylistsController::setRevealedPlaylist(std::optional<int64_t> value)
{
    // Setting the same id again emits nothing. To have a playlist revealed a second time, the
    // value must have been cleared or changed in between.
    if (observed::assign(revealedPlaylist_, value))
        emit revealedPlaylistChanged();
}

void PlaylistsController::setRenamingPlaylist(std::optional<int64_t> value)
{
    // Follows the same rule as the revealed playlist; nullopt means that no name is being edited.
    if (observed::assign(renamingPlaylist_, value))
        emit renamingPlaylistChanged();
}

}
