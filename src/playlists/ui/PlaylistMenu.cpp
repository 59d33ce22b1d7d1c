/*
 * Builds the actions for one playlist and carries out its export. Each playback action goes
 * through withTracks(), which asks the controller for the songs and hands them over when they
 * arrive, so the inner callbacks capture the player or the playback controller and not the menu.
 * Export runs in steps: run() asks for a path, write() gets the M3U text from the controller, a
 * task saves it, and a last callback reports the result.
 */
#include "playlists/ui/PlaylistMenu.h"

#include "app/playback/PlaybackController.h"
#include "app/NoticeBoard.h"
#include "app/playlists/PlaylistsController.h"
#include "platform/AtomicFile.h"
#include "platform/Tasks.h"
#include "playback/Player.h"
#include "playlists/M3U.h"
#include "playlists/ui/PlaylistTexts.h"
#include "widgets/FilePanel.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

namespace folvia {

PlaylistMenu::PlaylistMenu(const PlaylistViewUses& uses, PlaylistSummary playlist, std::function<void()> onDelete,
                           QWidget* parent)
    : QMenu(parent), uses_(uses), playlist_(std::move(playlist))
{
    Player* player = uses_.playback.player();
    // The party state is read once, here, so the items fit the moment the menu is built. During a
    // party there is no Shuffle item, and the second item queues for the party instead.
    if (player->isPartying()) {
        addAction(QStringLiteral("Play Now"), this, [this, player] {
            withTracks([player](const auto& songs) { player->play(songs, 0); });
        });
        addAction(QStringLiteral("Add to Party Queue"), this, [this] {
            withTracks([&playback = uses_.playback](const auto& songs) { playback.queueForParty(songs, false); });
        });
    } else {
        addAction(QStringLiteral("Play"), this, [this, player] {
            withTracks([player](const auto& songs) { player->play(songs, 0); });
        });
        addAction(QStringLiteral("Shuffle"), this, [this, player] {
            withTracks([player](const auto& songs) { player->playShuffled(songs); });
        });
    }
    addSeparator();
    addAction(QStringLiteral("Play Next"), this, [this, player] {
        withTracks([player](const auto& songs) { player->playNext(songs); });
    });
    addAction(QStringLiteral("Add to Queue"), this, [this, player] {
        withTracks([player](const auto& songs) { player->addToQueue(songs); });
    });
    addSeparator();
    // The controller is the context object, and the callback holds a reference to it and a copy of
    // the id, so nothing in it depends on the menu. Duplicate and Export work the same way.
    addAction(QStringLiteral("Rename"), &uses_.playlists, [&playlists = uses_.playlists, id = playlist_.id] { playlists.setRenamingPlaylist(id); });
    addAction(QStringLiteral("Duplicate"), &uses_.playlists, [&playlists = uses_.playlists, id = playlist_.id] { playlists.duplicatePlaylist(id); });
    // A guarded pointer, since the window could be destroyed before the item is chosen; the dialog
    // then gets a null parent.
    QPointer<QWidget> window = parent ? parent->window() : nullptr;
    addAction(QString::fromUtf8("Export Playlist\u2026"), &uses_.playlists,
              [&playlists = uses_.playlists, &notices = uses_.notices, playlist = playlist_, window] {
                  PlaylistExport::run(playlist, playlists, notices, window);
              });
    addSeparator();
    addAction(QString::fromUtf8("Delete Playlist\u2026"), this, [onDelete = std::move(onDelete)] {
        // An empty std::function throws when called, so a menu built without a delete action does
        // nothing here.
        if (onDelete)
            onDelete();
    });
}

void PlaylistMenu::withTracks(std::function<void(const std::vector<Track>&)> action)
{
    // The controller outlives the menu, which closes before the songs are read.
    uses_.playlists.tracksOfPlaylist(playlist_.id, &uses_.playlists, [action = std::move(action)](std::vector<Track> songs) {
        action(songs);
    });
}

namespace PlaylistExport {

void run(const PlaylistSummary& playlist, PlaylistsController& playlists, NoticeBoard& notices, QWidget* parent)
{
    QFileDialog dialog(parent);
    preparePanel(dialog, QStringLiteral("Any music player can open this playlist. A phone running Folvia can import it too."));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("Playlists (*.m3u8)"));
    dialog.setDefaultSuffix(QStringLiteral("m3u8"));
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // An empty or absent Music location falls back to the home folder.
    dialog.setDirectory(!music.isEmpty() && QDir(music).exists() ? music : QDir::homePath());
    dialog.selectFile(PlaylistTexts::exportFileName(playlist.name));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    write(playlist, playlists, notices, dialog.selectedFiles().first().toStdString());
}

void write(const PlaylistSummary& playlist, PlaylistsController& playlists, NoticeBoard& notices, const std::filesystem::path& file,
           std::function<void()> done)
{
    // An empty result ends the export without an alert and without calling done. The path is
    // captured by value because the caller's may be a temporary, as it is in run().
    playlists.m3u(playlist.id, &playlists, [&playlists, &notices, file, done = std::move(done)](std::optional<std::string> text) {
        if (!text)
            return;
        tasks::run(
            &playlists,
            [file, text = std::move(*text)]() -> std::optional<QString> {
                // The failure travels as a value: an exception's text becomes the result, and no
                // text means the file was saved. The last callback can then decide about the
                // alert.
                try {
                    M3U::save(file, text);
                    return std::nullopt;
                } catch (const std::exception& error) {
                    return QString::fromStdString(error.what());
                }
            },
            [&notices, done](std::optional<QString> failure) {
                if (failure)
                    notices.setAlert(QStringLiteral("Couldn't save the playlist: ") + *failure);
                if (done)
                    done();
            });
    });
}

}

}
