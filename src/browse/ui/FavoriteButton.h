#pragma once

#include "browse/ui/BrowseViewUses.h"

#include "store/Records.h"

#include <QToolButton>

#include <vector>

namespace folvia {

// The heart that marks songs as favorites: filled in the accent colour when every one of its
// songs is a favorite, else an outline; a press gives all of them the opposite mark.
class FavoriteButton : public QToolButton {
    Q_OBJECT
public:
    FavoriteButton(const BrowseViewUses& uses, std::vector<Track> tracks, double size, QWidget* parent = nullptr);

    void setTracks(std::vector<Track> tracks);
    const std::vector<Track>& tracks() const { return tracks_; }
    // True while the heart shows the songs as favorites.
    bool showsFavorite() const { return favorite_; }

private:
    void refresh();

    BrowseViewUses uses_;
    std::vector<Track> tracks_;
    double size_;
    bool favorite_ = false;
};

}
