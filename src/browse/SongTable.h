#pragma once

#include "browse/BrowseModels.h"
#include "store/SongSort.h"
#include "store/Records.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace folvia {

class LibraryStore;

// One column of the song table: its customization identifier (the key of its stored width,
// order and visibility), its header, its widths, the song field a click on it sorts by, and
// whether it is shown until the user says otherwise.
struct SongColumn {
    enum Id { title,
              artist,
              album,
              genre,
              year,
              time,
              format,
              bitrate,
              size,
              plays,
              added,
              count };
    Id column;
    QString id;
    QString header;
    int minWidth;
    int idealWidth;
    QString sortKey;
    bool trailing;
    bool shownByDefault;

    // Every column in its default order.
    static const std::array<SongColumn, count>& all();
    // The column with this identifier, or none.
    static const SongColumn* withID(const QString& id);
    // The column sorting by this song field, or none.
    static const SongColumn* sortingBy(const QString& key);
};

// The user's arrangement of the song table: the columns in the order shown, each with its
// width and whether it is visible. Stored as JSON under "songsColumns".
struct SongColumnLayout {
    struct Entry {
        QString id;
        int width = 0;
        bool visible = true;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> columns;

    bool operator==(const SongColumnLayout&) const = default;

    // Every column at its ideal width, in the default order, with the default visibility.
    static SongColumnLayout defaults();
    // Compact JSON: {"columns":[{"id":"title","visible":true,"width":240},…]}.
    QByteArray toJson() const;
    // The stored layout, or none when the bytes are not one. Unknown columns are dropped,
    // missing ones added at the end with their defaults, widths kept at least the minimum.
    static std::optional<SongColumnLayout> fromJson(const QByteArray& json);
};

// The song table's rows: the library's songs (or the favorite ones) matching the search,
// loaded off the GUI thread and replaced whole, sorted by the comparators of the section
// memory. Every song's sort keys are worked out by the load, so that sorting and re-sorting
// on the GUI thread compares only numbers, whatever the locale's collation costs.
class SongTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { TrackIDRole = Qt::UserRole + 1 };

    // What a load hands to the GUI thread, ready to be put in place.
    struct Loaded {
        struct Keys {
            // Localized (collation) and plain (code point) ranks of the text fields, in the
            // order title, groupArtist, album, genre, format.
            std::array<uint32_t, 5> localized{};
            std::array<uint32_t, 5> plain{};
            int32_t year = 0;
            int32_t bitrate = 0;
            int32_t plays = 0;
            double duration = 0;
            int64_t size = 0;
            int64_t added = 0;
        };
        std::vector<Track> tracks;    // in the store's order
        std::vector<Keys> keys;       // one per song of `tracks`
        std::vector<uint32_t> order;  // the rows: places in `tracks`, sorted
        std::unordered_map<int64_t, uint32_t> placeOfID;
        std::vector<SongSort> sort;  // the order `order` follows
    };

    explicit SongTableModel(QObject* parent = nullptr);

    // The reload key of a page: the library version, the search text, and on the Favorites
    // page the number of favorites.
    static ReloadKey key(int64_t version, const QString& search, bool favoritesOnly, size_t favoriteCount);

    // Starts a load unless `key` equals the last load's; only the newest load is put in place.
    // Without a store (or when the store fails) the list becomes empty.
    void load(const ReloadKey& key, std::shared_ptr<LibraryStore> store, bool favoritesOnly,
              std::set<QString> favorites, std::vector<SongSort> sort);
    // The work of one load; any thread.
    static Loaded prepare(std::vector<Track> tracks, std::vector<SongSort> sort);
    // Puts a prepared list in place of the rows (GUI thread).
    void replace(Loaded loaded, const QString& search);

    // Re-sorts the rows in place, stably, without reloading. Does nothing when the order is
    // the one the rows already follow.
    void setSort(const std::vector<SongSort>& sort);
    const std::vector<SongSort>& sort() const { return sort_; }
    using QAbstractTableModel::sort;  // Qt's sort(column, order) stays visible beside the accessor
    // True from the start of a load until its list is in place.
    bool isLoading() const { return loading_; }
    // The search text of the last load put in place.
    const QString& loadedSearch() const { return loadedSearch_; }

    // Takes out at once the songs whose audio ID is not among `favorites`.
    void keepFavorites(const std::set<QString>& favorites);

    int size() const { return int(order_.size()); }
    const Track& track(int row) const { return tracks_[order_[size_t(row)]]; }
    int64_t trackID(int row) const { return track(row).id; }
    // The rows' songs in table order.
    std::vector<Track> tracks() const;
    // The songs whose IDs are in `ids`, in table order.
    std::vector<Track> tracksWithIDs(const std::set<int64_t>& ids) const;
    // The row of a song, or -1.
    int rowOf(int64_t id) const;
    bool contains(int64_t id) const { return rowOf(id) >= 0; }

    // What a drag starting on `dragged` carries: every selected song in table order when it is
    // selected, else that song alone.
    std::vector<int64_t> dragged(int64_t dragged, const std::set<int64_t>& selection) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The texts of the cells, as the table shows them.
    static QString text(const Track& track, SongColumn::Id column);
    // The date added in the locale's abbreviated date style: "Dec 16, 2026".
    static QString dateText(Date date);

signals:
    // After each load has put its list in place.
    void loaded();
    // After the rows were re-sorted in place.
    void resorted();

private:
    void indexRows();

    ListLoader loader_;
    std::optional<ReloadKey> key_;
    std::vector<Track> tracks_;
    std::vector<Loaded::Keys> keys_;
    std::vector<uint32_t> order_;
    std::vector<int> rowOfPlace_;  // row of each place in tracks_, -1 when not shown
    std::unordered_map<int64_t, uint32_t> placeOfID_;
    std::vector<SongSort> sort_;
    QString loadedSearch_;
    bool loading_ = false;
};

// Sorts `order` (places in `keys`) stably by the comparators; exposed for the benchmarks.
void sortSongs(std::vector<uint32_t>& order, const std::vector<SongTableModel::Loaded::Keys>& keys,
               const std::vector<SongSort>& sort);

}
