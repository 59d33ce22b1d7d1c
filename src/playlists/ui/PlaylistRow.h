#pragma once

#include "playlists/ui/PlaylistViewUses.h"
#include "playlists/PlaylistEntry.h"

#include <QWidget>

#include <string>

class QLabel;
class QLineEdit;

namespace folvia {

class ArtworkView;

// A playlist's or an album's small cover: the song file's picture, else its album's saved one.
ArtworkView* smallCover(const CoverSource& covers, const std::string& artPath, const std::string& artist,
                        const std::string& album, int side, QWidget* parent);

// One line of the Playlists page's list: the cover, the name (a field while the playlist is
// being renamed), the song count with the origin, and a phone mark for phone backups.
class PlaylistRow : public QWidget {
    Q_OBJECT
public:
    PlaylistRow(const PlaylistViewUses& uses, PlaylistSummary playlist, QWidget* parent = nullptr);
    ~PlaylistRow() override;

    const PlaylistSummary& playlist() const { return playlist_; }
    QString subtitle() const;
    QLineEdit* renameField() const { return field_; }
    bool isRenaming() const;
    // Ends a rename with the typed name; nothing once the rename ended another way.
    void commit();
    // Leaves the rename to the row that replaces this one: the field losing the focus to the
    // new row's field must not end the rename.
    void retire();
    // The outline shown while songs are dragged over the row.
    void setTargeted(bool targeted);
    bool targeted() const { return targeted_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showRenaming();

    PlaylistViewUses uses_;
    PlaylistSummary playlist_;
    QLabel* name_;
    QLineEdit* field_;
    QLabel* subtitle_;
    bool targeted_ = false;
};

}
