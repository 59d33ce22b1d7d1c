/*
 * Keeps one vector of deleted songs and presents it as a flat table, each row a song and each
 * column a text worked out when a view asks. load() reads the store through the task helper, and a
 * generation number decides whether the result still counts. A result that counts goes through
 * setSongs(), which replaces the vector and sorts it by the remembered column and order. Rows move
 * whenever sort() runs, so code that must keep hold of a song goes by its id.
 */
#include "browse/DeletedSongsModel.h"

#include "platform/Log.h"
#include "platform/Tasks.h"
#include "store/LibraryStore.h"
#include "widgets/Format.h"

#include <QCollator>
#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace folvia {

namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// Falls back to groupArtist when the song has no artist of its own, so the cell is blank only when
// both are empty.
QString shownArtist(const Track& track)
{
    return text(track.artist.empty() ? track.groupArtist : track.artist);
}

}

DeletedSongsModel::DeletedSongsModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

int DeletedSongsModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(songs_.size());
}

int DeletedSongsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Column::columns;
}

QString DeletedSongsModel::sizeText(int64_t bytes)
{
    // Decimal units, as file sizes are shown to the user elsewhere on the desktop.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString DeletedSongsModel::deletedText(Date deleted)
{
    // fromMSecsSinceEpoch() gives local time, so the date and the time are those of the user's own
    // time zone.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(deleted.time_since_epoch()).count());
    const QLocale locale;
    return locale.toString(when.date(), QLocale::ShortFormat) + u' ' + locale.toString(when.time(), QLocale::ShortFormat);
}

QVariant DeletedSongsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(songs_.size()))
        return {};
    const DeletedTrack& song = songs_[size_t(index.row())];
    if (role == Qt::TextAlignmentRole) {
        const bool trailing = index.column() == time || index.column() == size;
        return QVariant::fromValue(Qt::AlignVCenter | (trailing ? Qt::AlignTrailing : Qt::AlignLeading));
    }
    // The song's id is available from every column, so a caller can identify a row whichever cell
    // it holds.
    if (role == Qt::UserRole)
        return QVariant::fromValue(qint64(song.id()));
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case title: return text(song.track.title);
    case artist: return shownArtist(song.track);
    case album: return text(song.track.album);
    case time: return Format::time(song.track.duration);
    case format: return text(song.track.format);
    case size: return sizeText(song.track.size);
    case deleted: return deletedText(song.deleted);
    default: return {};
    }
}

QVariant DeletedSongsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (section == time || section == size ? Qt::AlignTrailing : Qt::AlignLeading));
    if (role != Qt::DisplayRole)
        return {};
    // The titles stand in the order of the Column enum, which indexes them. A new column needs its
    // title at the same place here, as well as a case in data() and in sort().
    static const char* const titles[] = {"Title", "Artist", "Album", "Time", "Format", "Size", "Deleted"};
    return section >= 0 && section < Column::columns ? QString::fromLatin1(titles[section]) : QVariant();
}

void DeletedSongsModel::sort(int column, Qt::SortOrder order)
{
    // An invalid column, such as the -1 a header uses for no sorting, leaves the rows and the
    // remembered order as they are.
    if (column < 0 || column >= Column::columns)
        return;
    sortColumn_ = column;
    sortOrder_ = order;
    QCollator collator;
    // Digits compare as numbers, so "Track 2" comes before "Track 10".
    collator.setNumericMode(true);
    const auto compareText = [&collator](const std::string& a, const std::string& b) {
        return collator.compare(text(a), text(b));
    };
    // The Artist column sorts by the Filed Under artist although it shows the song's own.
    const auto compare = [&](const DeletedTrack& a, const DeletedTrack& b) -> int {
        switch (column) {
        case title: return compareText(a.track.title, b.track.title);
        case artist: return compareText(a.track.groupArtist, b.track.groupArtist);
        case album: return compareText(a.track.album, b.track.album);
        // Subtracting the two comparisons gives -1, 0 or 1: lengths 5 and 9 give 0 - 1 = -1. The
        // values themselves are never subtracted, so large sizes can't overflow in the same
        // pattern below.
        case time: return (a.track.duration > b.track.duration) - (a.track.duration < b.track.duration);
        case format: return compareText(a.track.format, b.track.format);
        case size: return (a.track.size > b.track.size) - (a.track.size < b.track.size);
        default: return (a.deleted > b.deleted) - (a.deleted < b.deleted);
        }
    };
    // This signal comes before the persistent indexes are read, because views may create some in
    // answer to it to save their selection and current cell.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // The ids are noted while the old rows still hold; after the sort those row numbers point at
    // other songs.
    std::vector<int64_t> ids;
    for (const QModelIndex& index : before)
        ids.push_back(songs_[size_t(index.row())].id());
    std::stable_sort(songs_.begin(), songs_.end(), [&](const DeletedTrack& a, const DeletedTrack& b) {
        const int result = compare(a, b);
        // Descending order tests for a greater result instead of reversing an ascending sort, so
        // songs with equal keys keep their previous relative order both ways.
        return order == Qt::AscendingOrder ? result < 0 : result > 0;
    });
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(rowOf(ids[size_t(i)]), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void DeletedSongsModel::setSongs(std::vector<DeletedTrack> songs)
{
    beginResetModel();
    songs_ = std::move(songs);
    endResetModel();
    // sort() sends its own layout signals, so it runs once the reset has ended and not inside it.
    sort(sortColumn_, sortOrder_);
}

QFuture<void> DeletedSongsModel::load(std::shared_ptr<LibraryStore> store, const QString& search)
{
    // The number is taken before the read begins. If a second load starts while the first is
    // reading, the member becomes 2 and the first result, carrying 1, is dropped without emitting
    // loaded().
    const uint64_t generation = ++loadGeneration_;
    auto read = [store = std::move(store), search = search.toStdString()]() -> std::vector<DeletedTrack> {
        if (!store)
            return {};
        try {
            return store->deletedTracks(search);
        } catch (const std::exception&) {
            // The exception ends here, and the empty list that follows replaces the shown songs
            // like any other result.
            logFailure(lcBrowse(), "Couldn't read the deleted songs");
            return {};
        }
    };
    return tasks::promised(this, std::move(read), [this, generation](std::vector<DeletedTrack> songs) {
        if (generation != loadGeneration_)
            return;
        setSongs(std::move(songs));
        emit loaded();
    });
}

std::vector<DeletedTrack> DeletedSongsModel::songsWithIDs(const std::set<int64_t>& ids) const
{
    std::vector<DeletedTrack> chosen;
    for (const DeletedTrack& song : songs_) {
        if (ids.count(song.id()))
            chosen.push_back(song);
    }
    return chosen;
}

// A linear search from the front, which sort() repeats for each persistent index it moves.
int DeletedSongsModel::rowOf(int64_t id) const
{
    const auto found = std::find_if(songs_.begin(), songs_.end(), [id](const DeletedTrack& s) { return s.id() == id; });
    return found == songs_.end() ? -1 : int(found - songs_.begin());
}

}
