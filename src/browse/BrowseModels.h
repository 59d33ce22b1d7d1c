#pragma once

#include "browse/AlbumOrder.h"
#include "platform/Tasks.h"
#include "store/Records.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace folvia {

class LibraryStore;

// The identity of a browsing list's load: the library's version, the search text and a text of
// the list's own. A list loads again only when its key changes.
struct ReloadKey {
    int64_t version = 0;
    QString search;
    QString extra;
    bool operator==(const ReloadKey&) const = default;
};

// Runs a list's loads on the browsing pool, away from the GUI thread, and hands only the
// latest load's result back on the GUI thread: starting a load makes every earlier one stale.
// `context` must own the loader (results are dropped once it is gone).
class ListLoader {
public:
    // The pool of browsing loads, ahead of cover decoding.
    static QThreadPool& pool();

    template <typename R>
    void run(QObject* context, std::function<R()> work, std::function<void(R)> done)
    {
        const uint64_t generation = ++generation_;
        tasks::run(&pool(), context, std::move(work), [this, generation, done = std::move(done)](R result) {
            if (generation == generation_)
                done(std::move(result));
        });
    }

private:
    uint64_t generation_ = 0;
};

// The albums of one grid: loaded and sorted off the GUI thread, filtered in memory. Row 0 is
// the tile of the songs without an album once its count is known (grids that filter by name).
class AlbumGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Config {
        AlbumFilter filter = AlbumFilter::all();
        std::optional<AlbumSort> fixedSort;
        std::optional<int> limit;
        bool filtersByName = false;
        bool artistOrder = false;
    };
    enum Role { SubtitleRole = Qt::UserRole + 1,
                ArtPathRole,
                UnknownTileRole,
                PlaceholderCoverRole };

    explicit AlbumGridModel(Config config, QObject* parent = nullptr);

    const Config& config() const { return config_; }
    // The reload key for these inputs: the filter and the chosen sort are its own text.
    ReloadKey key(const QString& search, AlbumGridSort chosen, int64_t version) const;
    // Loads when the key differs from the last load's. Without a store nothing changes.
    void load(std::shared_ptr<LibraryStore> store, const QString& search, AlbumGridSort chosen, int64_t version);

    void setNameFilter(const QString& text);
    void setArtistFilter(const QString& text);

    const std::vector<AlbumSummary>& albums() const { return albums_; }
    std::optional<int> unknownSongs() const { return unknownSongs_; }
    int shownCount() const { return int(shown_.size()); }
    // The album of a row (the songs-without-album tile included).
    AlbumSummary album(int row) const;
    bool isUnknownTile(int row) const { return unknownSongs_ && row == 0; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Album tiles drag out as their whole album; the tile of the songs without an album does not drag.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

signals:
    void loaded();

private:
    struct Loaded {
        bool ok = false;
        std::vector<AlbumSummary> albums;
        std::vector<FoldedAlbum> folded;
        std::optional<int> unknownSongs;
    };
    void refilter();

    Config config_;
    ListLoader loader_;
    std::optional<ReloadKey> key_;
    std::vector<AlbumSummary> albums_;
    std::vector<FoldedAlbum> folded_;
    std::vector<size_t> shown_;
    std::optional<int> unknownSongs_;
    QString nameFilter_;
    QString artistFilter_;
};

// The artist list: "All Artists", "Unknown Artist", then the named artists of the library that
// pass the filter, in the store's name order or by song count.
class ArtistListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SubtitleRole = Qt::UserRole + 1,
                TagRole };
    // The tag of the "All Artists" row: U+0001 followed by "all".
    static const QString allArtistsTag;
    static const QString unknownArtist;

    explicit ArtistListModel(QObject* parent = nullptr);

    void load(std::shared_ptr<LibraryStore> store, const QString& search, int64_t version);
    void setFilter(const QString& text);
    void setSort(ArtistSort sort);

    const std::vector<ArtistSummary>& artists() const { return artists_; }
    const std::vector<ArtistSummary>& shown() const { return shown_; }
    bool has(const QString& name) const;
    // The row tagged `tag` (the all-artists tag, "Unknown Artist" or a name), or -1.
    int rowOf(const QString& tag) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Artist rows drag out as the whole artist; the two fixed rows do not drag.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

signals:
    void loaded();

private:
    void reshow();

    ListLoader loader_;
    std::optional<ReloadKey> key_;
    std::vector<ArtistSummary> artists_;
    std::vector<ArtistSummary> shown_;
    QString filter_;
    ArtistSort sort_ = ArtistSort::name;
};

// The rows of one album block's song list: a disc header before each change of disc when the
// songs span more than one disc (a missing disc counting as 1), then the song.
class TrackRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        HeaderRole = Qt::UserRole + 1,  // bool: a disc header row
        FirstHeaderRole,                // bool: the header above the first song
        NumberRole,                     // text: the track number, or empty
        ArtistLineRole,                 // text: the artist line, or none
        TimeRole,                       // text: the length as a clock reading
        OffsetRole,                     // int: the song's place in tracks()
        TrackIDRole,                    // qint64
    };

    explicit TrackRowsModel(QObject* parent = nullptr);
    void setTracks(std::vector<Track> tracks, bool showsEveryArtist);
    const std::vector<Track>& tracks() const { return tracks_; }
    // The row showing the song at `offset`.
    int rowOfOffset(int offset) const;
    int rowOfTrack(int64_t id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row {
        int offset;
        bool header;
    };
    std::vector<Track> tracks_;
    std::vector<Row> rows_;
    bool showsEveryArtist_ = false;
};

// Store reads for the pages, each safe off the GUI thread; a failure reads as an empty list.
namespace BrowseQueries {
std::vector<Track> albumTracks(const std::shared_ptr<LibraryStore>& store, const AlbumSummary& album);
std::vector<Track> artistTracks(const std::shared_ptr<LibraryStore>& store, const std::string& artist,
                                const std::string& search);
}

}
