#pragma once

#include "browse/ui/BrowseViewUses.h"

#include "browse/ui/InfoPaneViews.h"
#include "store/Records.h"

#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;

namespace folvia {

// The info pane's view of one song, in the library or deleted: its cover, names, tags, file
// facts, where it came from, the playlists that hold it and its identity, with the pane's
// actions pinned below. Where it came from, its playlists and its last play are read from the
// library off the GUI thread; whether its file carries a picture comes from the cover cache.
class SongInfo : public InspectorPage {
    Q_OBJECT
public:
    SongInfo(const BrowseViewUses& uses, Track track, std::optional<DeletedTrack> deleted, QWidget* parent = nullptr);

    // Shows another song (or a fresher record of the same one) in place. What was read for the
    // previous song stays on screen until the reads for this one finish.
    void setSong(Track track, std::optional<DeletedTrack> deleted);

    const Track& track() const { return track_; }
    const std::optional<DeletedTrack>& deleted() const { return deleted_; }
    const TrackDetails& details() const { return details_; }
    bool hasArt() const { return hasArt_; }
    // True once the details and the picture check of the song shown now are in.
    bool loaded() const { return loadedDetailsKey_ == detailsKey_ && checkedArtKey_ == artKey_; }

    QPushButton* showInFinderButton() const { return showInFinder_; }
    QWidget* favoriteButton() const { return favorite_; }

signals:
    // After each read of the details has put its answer in place.
    void detailsLoaded();
    // After each check of the song's own picture.
    void artChecked();

private:
    void reload();
    void loadDetails();
    void checkArt();
    void rebuildColumn();
    void fillColumn();
    void rebuildFooter();
    void revealFile();

    BrowseViewUses uses_;
    Track track_;
    std::optional<DeletedTrack> deleted_;
    TrackDetails details_;
    bool hasArt_ = false;
    QString detailsKey_;
    QString artKey_;
    QString loadedDetailsKey_;
    QString checkedArtKey_;

    QPushButton* showInFinder_ = nullptr;
    QWidget* favorite_ = nullptr;
};

}
