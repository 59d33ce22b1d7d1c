#pragma once

#include "store/SongDrag.h"
#include "playlists/PlaylistEntry.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <optional>
#include <set>
#include <vector>

namespace folvia {

class Player;

// The entries of the open playlist as its list shows them (the search may leave some out).
// Rows drag as their offsets within the list, for reordering, and as the songs they hold, for
// dropping onto another playlist; the list takes dropped rows and dropped songs between rows.
class PlaylistEntriesModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The format the rows of this list travel under while they are dragged to a new place.
    static const QString& rowsMimeType();

    explicit PlaylistEntriesModel(QObject* parent = nullptr);

    void setEntries(std::vector<PlaylistEntry> entries);
    const std::vector<PlaylistEntry>& entries() const { return entries_; }
    const PlaylistEntry& entry(int row) const { return entries_[size_t(row)]; }
    // Rows may be dragged to a new place only while the list shows every entry.
    void setReorderable(bool reorderable) { reorderable_ = reorderable; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    // Hands the drop on as a signal, never changing the rows itself: the playlist changes in
    // the library and the list follows when it reloads.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    // Rows at `offsets` dropped at the insertion index `destination`.
    void moveRequested(std::set<int> offsets, int destination);
    // Songs dropped at the insertion index `row` (among the rows shown).
    void songsDropped(std::vector<SongDrag> songs, int row);

private:
    std::vector<PlaylistEntry> entries_;
    bool reorderable_ = true;
};

// Draws one entry: a grip, the queue marker, its place, its title (badged "NOT IN LIBRARY"
// when no library song matched it), its artist and its length. The entry of the player's
// current song is drawn in the accent colour; a missing one is dimmed.
class EntryRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    EntryRow(Player* player, QObject* parent = nullptr);

    // Whether the row of `entry` is drawn as the player's current song.
    static bool isCurrent(const PlaylistEntry& entry, const std::optional<Track>& current);
    // The texts of a row: number (1-based place, locale grouping), title, artist, length.
    struct Texts {
        QString number, title, artist, length;
        bool notInLibrary = false;
    };
    static Texts texts(const PlaylistEntry& entry, int number);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The grip's tip, "Drag to reorder", over the grip; the row's own tip elsewhere.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // Where the grip is drawn in a row drawn in `row`.
    static QRect gripCell(const QRect& row);

private:
    Player* player_;
};

}
