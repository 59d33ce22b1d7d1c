#pragma once

#include "store/SongDrag.h"
#include "playlists/PlaylistEntry.h"
#include "playlists/PlaylistImport.h"
#include "store/Records.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace folvia {

class LibraryController;

// The playlists of the library as the views show them, and every change of them. Each
// editing action starts one task that works on the store and then reloads the playlist list,
// raising playlistVersion(). Store errors end an action quietly: the lists show what the
// library holds. The QFuture results finish on the GUI thread.
//
// It reaches the library's store, folders and read-only state through the library controller
// it is handed.
class PlaylistsController : public QObject {
    Q_OBJECT
public:
    explicit PlaylistsController(LibraryController& library);

    bool canMakePlaylists() const { return true; }

    const std::vector<PlaylistSummary>& playlists() const { return playlists_; }
    void setPlaylists(std::vector<PlaylistSummary> value);
    // Reads playlists() from the store, kept on failure; the start-up's first reading.
    void loadPlaylists();
    // Reloads playlists() from the store (kept on failure) and raises playlistVersion().
    QFuture<void> reloadPlaylists();
    // Imports gathered playlists one by one (a failing one is skipped), heals, reloads, and
    // gives the notice's part about them, if any.
    QFuture<std::optional<QString>> writePlaylists(std::vector<PlaylistImport> imports);
    // "3 new playlists · 1 playlist updated · …", counts in the user's locale; none when all are 0.
    static std::optional<QString> playlistImportSummary(int64_t created, int64_t updated, int64_t kept);
    void newPlaylist(const QString& name, std::vector<SongDrag> songs);
    // The song ids the payloads name, in order, duplicates kept.
    QFuture<std::vector<int64_t>> trackIDs(std::vector<SongDrag> songs);
    void renamePlaylist(int64_t playlist, const QString& name);
    void deletePlaylist(int64_t playlist);
    void duplicatePlaylist(int64_t playlist);
    void add(std::vector<SongDrag> songs, int64_t playlist, std::optional<int> at = std::nullopt);
    void removeEntries(std::set<int64_t> items, int64_t playlist);
    void reorder(std::vector<int64_t> items, int64_t playlist);
    // The matched songs of the playlist in order; empty without a store or on failure.
    QFuture<std::vector<Track>> tracksOfPlaylist(int64_t playlist);
    // The same, handed to `done` on the GUI thread; dropped when `context` is gone by then.
    void tracksOfPlaylist(int64_t playlist, QObject* context, std::function<void(std::vector<Track>)> done);
    // The playlist as extended M3U text; none when it is not in playlists().
    QFuture<std::optional<std::string>> m3u(int64_t playlist);
    void m3u(int64_t playlist, QObject* context, std::function<void(std::optional<std::string>)> done);

    int64_t playlistVersion() const { return playlistVersion_; }
    void bumpPlaylistVersion();
    // The playlist the Playlists page should open; none at start.
    std::optional<int64_t> revealedPlaylist() const { return revealedPlaylist_; }
    void setRevealedPlaylist(std::optional<int64_t> value);
    // The playlist whose name is being edited in the Playlists page.
    std::optional<int64_t> renamingPlaylist() const { return renamingPlaylist_; }
    void setRenamingPlaylist(std::optional<int64_t> value);
    // The playlist whose drop target the sidebar shows; none at start.
    std::optional<int64_t> editingPlaylist() const { return editingPlaylist_; }
    void setEditingPlaylist(std::optional<int64_t> value);

signals:
    void playlistsChanged();
    void playlistVersionChanged();
    void revealedPlaylistChanged();
    void renamingPlaylistChanged();
    void editingPlaylistChanged();

private:
    LibraryController& library_;
    std::vector<PlaylistSummary> playlists_;
    int64_t playlistVersion_ = 0;
    std::optional<int64_t> revealedPlaylist_;
    std::optional<int64_t> renamingPlaylist_;
    std::optional<int64_t> editingPlaylist_;
};

}
