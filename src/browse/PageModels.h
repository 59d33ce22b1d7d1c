#pragma once

#include "browse/AlbumOrder.h"
#include "browse/BrowseModels.h"
#include "store/Records.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace folvia {

class LibraryStore;

// The genres of the library that have songs matching the search, each with its song count, in
// the store's name order.
class GenreListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { CountRole = Qt::UserRole + 1 };

    explicit GenreListModel(QObject* parent = nullptr);

    // Loads when the key differs from the last load's; without a store, or on failure, the list
    // becomes empty.
    void load(std::shared_ptr<LibraryStore> store, const QString& search, int64_t version);
    const std::vector<GenreSummary>& genres() const { return genres_; }
    int rowOf(const QString& name) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

signals:
    void loaded();

private:
    ListLoader loader_;
    std::optional<ReloadKey> key_;
    std::vector<GenreSummary> genres_;
};

// The genre to show after a load: the chosen one while it is listed, else the first listed,
// else none.
std::optional<QString> chosenGenre(const std::vector<GenreSummary>& genres, const std::optional<QString>& chosen);

// The songs of one album page. The search text only makes the page load again: an album page
// always lists every song of its album. The entry of the songs without an album lists those
// songs, by Filed Under artist, then title.
class AlbumPageModel : public QObject {
    Q_OBJECT
public:
    explicit AlbumPageModel(AlbumSummary album, QObject* parent = nullptr);

    const AlbumSummary& album() const { return album_; }
    // "Unknown Album" for an empty title.
    QString title() const;

    // Loads when the key differs from the last load's; without a store, or on failure, the list
    // becomes empty.
    void load(std::shared_ptr<LibraryStore> store, const QString& search, int64_t version);
    const std::vector<Track>& tracks() const { return tracks_; }
    // The header's album, made from the loaded songs so that it follows edits; for the songs
    // without an album its artist, title and year are empty. None while no song is loaded.
    std::optional<AlbumSummary> shown() const;

signals:
    void loaded();

private:
    AlbumSummary album_;
    ListLoader loader_;
    std::optional<ReloadKey> key_;
    std::vector<Track> tracks_;
};

// The songs of one artist page, filed under exactly that artist and matching the search, as
// album groups in the page's album order.
class ArtistPageModel : public QObject {
    Q_OBJECT
public:
    explicit ArtistPageModel(QObject* parent = nullptr);

    const QString& artist() const { return artist_; }
    // Shows another artist: the songs of the one before are dropped at once.
    void setArtist(const QString& artist);
    AlbumSort sort() const { return sort_; }
    void setSort(AlbumSort sort);

    void load(std::shared_ptr<LibraryStore> store, const QString& search, int64_t version);
    const std::vector<Track>& tracks() const { return tracks_; }
    const std::vector<AlbumGroup>& albums() const { return albums_; }
    // The songs of albums(), one album after the other: what Play, Shuffle and the keys use.
    std::vector<Track> songs() const;
    // "3 albums · 42 songs · 2 hr 41 min · 310 MB".
    QString summary() const;

signals:
    // The albums changed: a load finished, the artist or the sort changed.
    void changed();

private:
    void regroup();

    QString artist_;
    AlbumSort sort_ = AlbumSort::year;
    ListLoader loader_;
    std::optional<ReloadKey> key_;
    std::vector<Track> tracks_;
    std::vector<AlbumGroup> albums_;
};

}
