#pragma once

#include "browse/ui/BrowseViewUses.h"

#include "app/SidebarItem.h"
#include "browse/PageModels.h"
#include "store/Records.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QMenu;
class QScrollArea;
class QStackedWidget;

namespace folvia {

class UnavailableView;
class SelectionKeys;

// One album's header (cover, title, artist, summary line) beside its song rows; stacked once
// per album on an artist page, and alone on an album page.
class AlbumBlock : public QWidget {
    Q_OBJECT
public:
    AlbumBlock(const BrowseViewUses& uses, AlbumSummary album, std::vector<Track> tracks, bool showsArtist,
               QWidget* parent = nullptr);

    const AlbumSummary& album() const { return album_; }
    const std::vector<Track>& tracks() const { return tracks_; }
    // The cover: an ArtworkView, or the "?" placeholder for the songs without an album, an
    // album without a title and the albums filed under "Unknown Artist".
    QWidget* cover() const { return cover_; }
    bool showsPlaceholderCover() const;
    // The cover's context menu (the song menu of the block's songs); none for the placeholder
    // of the songs without an album.
    QMenu* coverMenu(QWidget* parent);
    // A double click on the cover: at a party the songs join its queue, else they play.
    void play();
    // The header's texts, top to bottom.
    QStringList headerTexts() const;

private:
    BrowseViewUses uses_;
    AlbumSummary album_;
    std::vector<Track> tracks_;
    QWidget* cover_;
    QList<QLabel*> texts_;
};

// An album's page: the album block of its songs in a scrolling area. The songs are loaded anew
// on every library or search change; the search never narrows the page.
class AlbumDetailView : public QWidget {
    Q_OBJECT
public:
    AlbumDetailView(const BrowseViewUses& uses, AlbumSummary album, QWidget* parent = nullptr);

    AlbumPageModel* pageModel() const { return page_; }
    QString title() const { return page_->title(); }
    AlbumBlock* block() const { return block_; }
    // The "Every Song Has an Album" placeholder, when shown.
    UnavailableView* placeholder() const { return placeholder_; }

private:
    void reload();
    void rebuild();

    BrowseViewUses uses_;
    AlbumPageModel* page_;
    QScrollArea* scroll_;
    QWidget* content_;
    AlbumBlock* block_ = nullptr;
    UnavailableView* placeholder_ = nullptr;
    SelectionKeys* keys_;
};

// One sidebar destination that lists albums: its own page at the root and, while the section's
// navigation path holds albums, the page of the last one with a Back button. Opening an album
// pushes it onto the section's path in the section memory.
class BrowseSection : public QWidget {
    Q_OBJECT
public:
    // `makeRoot` makes the section's page and is handed the action that opens an album.
    using MakeRoot = std::function<QWidget*(std::function<void(const AlbumSummary&)> openAlbum)>;
    BrowseSection(const BrowseViewUses& uses, SidebarItem section, const MakeRoot& makeRoot, QWidget* parent = nullptr);

    QWidget* root() const { return root_; }
    // The album page on screen, if any.
    AlbumDetailView* albumPage() const { return album_; }
    void openAlbum(const AlbumSummary& album);
    void goBack();

private:
    void follow();

    BrowseViewUses uses_;
    SidebarItem section_;
    QStackedWidget* stack_;
    QWidget* root_;
    QWidget* albumFrame_;
    QLabel* albumTitle_;
    AlbumDetailView* album_ = nullptr;
    std::vector<AlbumSummary> shown_;
};

}
