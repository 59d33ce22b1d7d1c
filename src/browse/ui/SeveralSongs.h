#pragma once

#include "browse/ui/BrowseViewUses.h"

#include "browse/ui/InfoPaneViews.h"
#include "store/Records.h"

#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace folvia {

// The info pane's summary of several songs: how many, on how many albums, how long, how large
// and in which formats, the tag actions for all of them and the list of the first 40, with the
// pane's actions pinned below.
class SeveralSongs : public InspectorPage {
    Q_OBJECT
public:
    // `deleted` present: the songs are deleted songs and `tracks` their records.
    SeveralSongs(const BrowseViewUses& uses, std::vector<Track> tracks, std::optional<std::vector<DeletedTrack>> deleted,
                 QWidget* parent = nullptr);

    void setSongs(std::vector<Track> tracks, std::optional<std::vector<DeletedTrack>> deleted);

    const std::vector<Track>& tracks() const { return tracks_; }
    QLabel* countLabel() const { return count_; }
    QLabel* summaryLabel() const { return summary_; }
    QPushButton* writeTagsButton() const { return writeTags_; }
    // The listed songs' title labels, in order, and the "and n more" line (null when all are listed).
    std::vector<QLabel*> listedTitles() const;
    QLabel* moreLabel() const { return more_; }
    QWidget* favoriteButton() const { return favorite_; }

private:
    void rebuild();
    void refreshWriteTags();

    BrowseViewUses uses_;
    std::vector<Track> tracks_;
    std::optional<std::vector<DeletedTrack>> deleted_;

    QLabel* count_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* writeTags_ = nullptr;
    QLabel* more_ = nullptr;
    QWidget* favorite_ = nullptr;
};

}
