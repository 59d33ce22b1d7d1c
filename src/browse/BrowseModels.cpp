/*
 * Supplies Qt's item views with albums, artists and song rows, and fetches the songs of one album
 * or artist. A load builds a key and returns early if it equals the last one; otherwise the first
 * function given to the loader reads the store into a plain result, and the second puts that
 * result into the model and emits `loaded`. The album and artist models keep what was loaded apart
 * from what is shown, so a changed filter rebuilds the rows from memory. Fixed rows come before
 * the loaded ones, which is why row numbers are shifted before they are used as positions.
 */
#include "browse/BrowseModels.h"

#include "store/SongDrag.h"
#include "platform/Log.h"
#include "store/Collation.h"
#include "store/LibraryStore.h"
#include "widgets/Format.h"

#include <QThread>

#include <set>

namespace folvia {

QThreadPool& ListLoader::pool()
{
    // Made on the first call and never deleted, because destroying a thread pool waits for its
    // running tasks and could hold up the program's exit. At most two tasks run at once; further
    // ones queue.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

namespace {

// The prefix keeps an artist and a genre of the same name apart in the reload key: "artist:Blues"
// against "genre:Blues".
QString filterText(const AlbumFilter& filter)
{
    switch (filter.kind) {
    case AlbumFilter::Kind::all: return QStringLiteral("all");
    case AlbumFilter::Kind::artist: return QStringLiteral("artist:") + qstringFromUtf8(filter.name);
    case AlbumFilter::Kind::genre: return QStringLiteral("genre:") + qstringFromUtf8(filter.name);
    }
    return {};
}

const QString unknownAlbum = QStringLiteral("Unknown Album");

}

// ---- Album grid ------------------------------------------------------------------------------

AlbumGridModel::AlbumGridModel(Config config, QObject* parent) : QAbstractListModel(parent), config_(std::move(config)) {}

ReloadKey AlbumGridModel::key(const QString& search, AlbumGridSort chosen, int64_t version) const
{
    // The filter and the sort share one part of the key, for example "genre:Jazz|Year", so a
    // change of either leads to a new load.
    return {version, search, filterText(config_.filter) + QLatin1Char('|') + rawValue(chosen)};
}

void AlbumGridModel::load(std::shared_ptr<LibraryStore> store, const QString& search, AlbumGridSort chosen,
                          int64_t version)
{
    // Returns before the key is recorded, so the same request is still carried out once there is a
    // store.
    if (!store)
        return;
    ReloadKey key = this->key(search, chosen, version);
    if (key_ == key)
        return;
    // Recorded when the load starts, not when it ends, so asking again for the same thing while it
    // runs doesn't start a second one.
    key_ = key;
    // The reading function gets copies and a shared pointer in place of `this`: it needs nothing
    // from the model, and the store stays alive until it is done.
    const Config config = config_;
    const std::string text = search.toStdString();
    loader_.run<Loaded>(
        this,
        [store, config, text, chosen] {
            Loaded result;
            try {
                result.albums = sortForGrid(store->albums(config.filter, text), config.fixedSort, config.artistOrder, chosen);
            } catch (const std::exception&) {
                // `ok` is still false at this point, which tells the second function to leave the
                // model as it is.
                logFailure(lcBrowse(), "Couldn't read the albums");
                return result;
            }
            result.ok = true;
            // Cut only after sorting, so a limit of 10 with newest first keeps the 10 newest
            // albums. It also comes before folding, so `folded` has one entry for each album kept.
            if (config.limit && int(result.albums.size()) > *config.limit)
                result.albums.resize(size_t(*config.limit));
            result.folded.reserve(result.albums.size());
            for (const AlbumSummary& album : result.albums)
                result.folded.push_back(folded(album));
            // Only grids with this setting count the songs that have no album. A failed count is
            // caught separately so that the albums already read are still shown.
            if (config.filtersByName) {
                try {
                    result.unknownSongs = int(store->tracksWithoutAlbum(text).size());
                } catch (const std::exception&) {
                    logFailure(lcBrowse(), "Couldn't count the songs without an album");
                    result.unknownSongs = 0;
                }
            }
            return result;
        },
        [this](Loaded result) {
            // After a failed read the old rows stay on screen and `loaded` is not emitted.
            if (!result.ok)
                return;
            // `shown_` holds positions in `albums_` and `folded_`, so all three are replaced
            // inside one reset; a view never sees old positions with new albums.
            beginResetModel();
            albums_ = std::move(result.albums);
            folded_ = std::move(result.folded);
            if (config_.filtersByName)
                unknownSongs_ = result.unknownSongs;
            shown_ = filterAlbumIndices(folded_, nameFilter_, artistFilter_);
            endResetModel();
            emit loaded();
        });
}

void AlbumGridModel::setNameFilter(const QString& text)
{
    // A reset makes views drop their selection, so unchanged text must not cause one.
    if (nameFilter_ == text)
        return;
    nameFilter_ = text;
    refilter();
}

void AlbumGridModel::setArtistFilter(const QString& text)
{
    if (artistFilter_ == text)
        return;
    artistFilter_ = text;
    refilter();
}

void AlbumGridModel::refilter()
{
    // Nothing is read from the store: only the list of positions is made again from the folded
    // names. Albums hidden by an earlier filter come back as soon as it no longer excludes them.
    beginResetModel();
    shown_ = filterAlbumIndices(folded_, config_.filtersByName ? nameFilter_ : QString(), artistFilter_);
    endResetModel();
}

AlbumSummary AlbumGridModel::album(int row) const
{
    if (unknownSongs_) {
        if (row == 0) {
            AlbumSummary unknown;
            unknown.trackCount = *unknownSongs_;
            unknown.dateAdded = Date::min();
            return unknown;
        }
        // The tile takes row 0, so row 3 is the third album shown, `shown_[2]`, which in turn
        // gives the place in `albums_`.
        --row;
    }
    // A row outside the list gives an empty summary, so a stale row number can't read past the
    // vector.
    if (row < 0 || row >= int(shown_.size()))
        return {};
    return albums_[shown_[size_t(row)]];
}

int AlbumGridModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // The tile is counted even when its song count is 0 and even when the filters hide every
    // album.
    return int(shown_.size()) + (unknownSongs_ ? 1 : 0);
}

QVariant AlbumGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row();
    // The branch reads `*unknownSongs_` unchecked, so a row may count as the tile only while that
    // value is set.
    if (isUnknownTile(row)) {
        switch (role) {
        case Qt::DisplayRole: return unknownAlbum;
        case SubtitleRole:
            return *unknownSongs_ == 0 ? QStringLiteral("Every song has an album")
                                       : Format::count(*unknownSongs_, QStringLiteral("song")) + QStringLiteral(" with no album");
        case UnknownTileRole:
        case PlaceholderCoverRole: return true;
        default: return {};
        }
    }
    // The same shift as in `album`, repeated here so that the entry can be used by reference and
    // not copied for every role.
    const int at = row - (unknownSongs_ ? 1 : 0);
    if (at < 0 || at >= int(shown_.size()))
        return {};
    const AlbumSummary& album = albums_[shown_[size_t(at)]];
    switch (role) {
    case Qt::DisplayRole: return album.title.empty() ? unknownAlbum : qstringFromUtf8(album.title);
    case SubtitleRole: return qstringFromUtf8(album.artist);
    case ArtPathRole: return qstringFromUtf8(album.artPath);
    case UnknownTileRole: return false;
    // Albums without a usable name never show a picture, even when their songs carry one.
    case PlaceholderCoverRole: return album.title.empty() || album.artist == "Unknown Artist";
    default: return {};
    }
}

Qt::ItemFlags AlbumGridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    // The tile stands for no single album that could be named in a drag. `mimeData` applies the
    // same test, and the two must agree.
    if (index.isValid() && !isUnknownTile(index.row()))
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList AlbumGridModel::mimeTypes() const { return {SongDrag::mimeType()}; }

QMimeData* AlbumGridModel::mimeData(const QModelIndexList& indexes) const
{
    // Only the first real album among the indexes is carried, even when several are selected. With
    // none the answer is null, and Qt's views then start no drag; otherwise the caller owns the
    // returned object.
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && !isUnknownTile(index.row())) {
            const AlbumSummary a = album(index.row());
            return SongDrag::album(a.artist, a.title).toMimeData();
        }
    }
    return nullptr;
}

// ---- Artist list ---------------------------------------------------------------------------

const QString ArtistListModel::allArtistsTag = QStringLiteral("\x01"
                                                              "all");
// Both the label and the tag of row 1, and also the text that `rowOf` recognises as that row.
const QString ArtistListModel::unknownArtist = QStringLiteral("Unknown Artist");

ArtistListModel::ArtistListModel(QObject* parent) : QAbstractListModel(parent) {}

void ArtistListModel::load(std::shared_ptr<LibraryStore> store, const QString& search, int64_t version)
{
    // The last part stays empty because the filter and the sort are applied to artists already in
    // memory and need no reload.
    ReloadKey key{version, search, {}};
    if (key_ == key)
        return;
    key_ = key;
    const std::string text = search.toStdString();
    loader_.run<std::vector<ArtistSummary>>(
        this,
        [store, text]() -> std::vector<ArtistSummary> {
            // Without a store the list is emptied, unlike in the album grid, where the load is not
            // started at all.
            if (!store)
                return {};
            try {
                return store->artists(text);
            } catch (const std::exception&) {
                logFailure(lcBrowse(), "Couldn't read the artists");
                return {};
            }
        },
        [this](std::vector<ArtistSummary> artists) {
            artists_ = std::move(artists);
            reshow();
            emit loaded();
        });
}

void ArtistListModel::setFilter(const QString& text)
{
    if (filter_ == text)
        return;
    filter_ = text;
    reshow();
}

void ArtistListModel::setSort(ArtistSort sort)
{
    if (sort_ == sort)
        return;
    sort_ = sort;
    reshow();
}

void ArtistListModel::reshow()
{
    beginResetModel();
    // Made from the full `artists_` each time, never from the rows shown before, so widening the
    // filter brings artists back.
    shown_ = shownArtists(artists_, filter_, sort_);
    endResetModel();
}

// Searches everything loaded, so an artist hidden by the filter is still found here while `rowOf`
// answers -1 for it.
bool ArtistListModel::has(const QString& name) const
{
    const std::string text = name.toStdString();
    return std::any_of(artists_.begin(), artists_.end(), [&](const ArtistSummary& a) { return a.name == text; });
}

int ArtistListModel::rowOf(const QString& tag) const
{
    if (tag == allArtistsTag)
        return 0;
    if (tag == unknownArtist)
        return 1;
    const std::string text = tag.toStdString();
    for (size_t i = 0; i < shown_.size(); ++i) {
        // Two fixed rows come first, so `shown_[0]` is row 2. `data` takes the same 2 off again.
        if (shown_[i].name == text)
            return int(i) + 2;
    }
    return -1;
}

// The two fixed rows exist from the start, before anything has been loaded and whatever the filter
// hides.
int ArtistListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(shown_.size()) + 2; }

QVariant ArtistListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row();
    if (row == 0) {
        // Summed over the rows shown, so the count follows the filter: artists with 3 and 2 albums
        // give "5 albums".
        int albums = 0;
        for (const ArtistSummary& a : shown_)
            albums += a.albumCount;
        switch (role) {
        case Qt::DisplayRole: return QStringLiteral("All Artists");
        case SubtitleRole: return Format::count(albums, QStringLiteral("album"));
        case TagRole: return allArtistsTag;
        default: return {};
        }
    }
    if (row == 1) {
        // Taken from everything loaded, because `shown_` leaves this artist out; the filter
        // therefore doesn't change this count.
        const int songs = unknownArtistSongs(artists_);
        switch (role) {
        case Qt::DisplayRole: return unknownArtist;
        case SubtitleRole:
            return songs == 0 ? QStringLiteral("Every song has an artist")
                              : Format::count(songs, QStringLiteral("song")) + QStringLiteral(" with no artist");
        case TagRole: return unknownArtist;
        default: return {};
        }
    }
    const size_t at = size_t(row - 2);
    if (at >= shown_.size())
        return {};
    const ArtistSummary& artist = shown_[at];
    switch (role) {
    case Qt::DisplayRole:
    case TagRole: return qstringFromUtf8(artist.name);
    case SubtitleRole:
        return Format::count(artist.albumCount, QStringLiteral("album")) + QStringLiteral(" \u00B7 ") + Format::count(artist.trackCount, QStringLiteral("song"));
    default: return {};
    }
}

Qt::ItemFlags ArtistListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    // Rows 0 and 1 are not artists that can be dragged; `mimeData` skips them by the same test.
    if (index.isValid() && index.row() >= 2)
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList ArtistListModel::mimeTypes() const { return {SongDrag::mimeType()}; }

QMimeData* ArtistListModel::mimeData(const QModelIndexList& indexes) const
{
    // Carries the first draggable artist only, and gives null when just the fixed rows are
    // selected.
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && index.row() >= 2)
            return SongDrag::artist(index.data(TagRole).toString().toStdString()).toMimeData();
    }
    return nullptr;
}

// ---- Song rows -----------------------------------------------------------------------------

TrackRowsModel::TrackRowsModel(QObject* parent) : QAbstractListModel(parent) {}

void TrackRowsModel::setTracks(std::vector<Track> tracks, bool showsEveryArtist)
{
    beginResetModel();
    tracks_ = std::move(tracks);
    showsEveryArtist_ = showsEveryArtist;
    rows_.clear();
    // A song without a disc number counts as disc 1, so an album that mixes such songs with disc 1
    // has a single disc and gets no headers.
    std::set<int> discs;
    for (const Track& t : tracks_)
        discs.insert(t.discNumber.value_or(1));
    const bool headers = discs.size() > 1;
    for (size_t i = 0; i < tracks_.size(); ++i) {
        const int disc = tracks_[i].discNumber.value_or(1);
        // A header goes wherever the disc differs from that of the song before, and holds the
        // position of the song that follows it. Discs 1, 1, 2 give five rows: header, song, song,
        // header, song. Songs must arrive grouped by disc, since discs 1, 2, 1 would give three
        // headers.
        if (headers && (i == 0 || tracks_[i - 1].discNumber.value_or(1) != disc))
            rows_.push_back({int(i), true});
        rows_.push_back({int(i), false});
    }
    endResetModel();
}

// Turns a position among the songs into a row, which differ once there are headers: with discs 1,
// 1, 2 the song at position 2 is in row 4. Headers are skipped because they hold the position of a
// song too.
int TrackRowsModel::rowOfOffset(int offset) const
{
    for (size_t r = 0; r < rows_.size(); ++r) {
        if (!rows_[r].header && rows_[r].offset == offset)
            return int(r);
    }
    return -1;
}

// Skips headers for the same reason: the first song of a disc would otherwise be found at the
// header above it. An unknown id gives -1.
int TrackRowsModel::rowOfTrack(int64_t id) const
{
    for (size_t r = 0; r < rows_.size(); ++r) {
        if (!rows_[r].header && tracks_[size_t(rows_[r].offset)].id == id)
            return int(r);
    }
    return -1;
}

int TrackRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant TrackRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= rows_.size())
        return {};
    const Row& row = rows_[size_t(index.row())];
    // For a header this is the first song of its disc, from which the disc number is read.
    const Track& t = tracks_[size_t(row.offset)];
    if (row.header) {
        switch (role) {
        case Qt::DisplayRole: return QStringLiteral("Disc ") + QString::number(t.discNumber.value_or(1));
        case HeaderRole: return true;
        case FirstHeaderRole: return index.row() == 0;
        case OffsetRole: return row.offset;
        default: return {};
        }
    }
    switch (role) {
    case Qt::DisplayRole: return qstringFromUtf8(t.title);
    case HeaderRole: return false;
    // A song without a track number gives empty text, not 0.
    case NumberRole: return t.trackNumber ? QString::number(*t.trackNumber) : QString();
    case ArtistLineRole:
        // Shown for every row of the songs without an album, else when the song's own artist
        // differs from the artist it is filed under (a featured artist).
        if (showsEveryArtist_)
            return t.artist.empty() ? QStringLiteral("Unknown Artist") : qstringFromUtf8(t.artist);
        if (!t.artist.empty() && t.artist != t.groupArtist)
            return qstringFromUtf8(t.artist);
        return {};
    case TimeRole: return Format::time(t.duration);
    case OffsetRole: return row.offset;
    // `int64_t` is a different built-in type from one platform to another; `qint64` is one that
    // QVariant takes directly.
    case TrackIDRole: return qint64(t.id);
    default: return {};
    }
}

// ---- Queries -------------------------------------------------------------------------------

namespace BrowseQueries {

// A null store and a failed read both give an empty list, so callers can't tell either from an
// album without songs; only the failed read is logged.
std::vector<Track> albumTracks(const std::shared_ptr<LibraryStore>& store, const AlbumSummary& album)
{
    if (!store)
        return {};
    try {
        // Songs without an album have no title to look up, so the summary made for the tile needs
        // a query of its own.
        if (album.isUnknownAlbums())
            return store->tracksWithoutAlbum("");
        return store->tracks(album.artist, album.title, "");
    } catch (const std::exception&) {
        logFailure(lcBrowse(), "Couldn't read the album's songs");
        return {};
    }
}

// Follows the same rules as `albumTracks` for a null store and for failures, but names no album
// and passes the search text on, so the page can be narrowed by the current search.
std::vector<Track> artistTracks(const std::shared_ptr<LibraryStore>& store, const std::string& artist,
                                const std::string& search)
{
    if (!store)
        return {};
    try {
        return store->tracks(artist, std::nullopt, search);
    } catch (const std::exception&) {
        logFailure(lcBrowse(), "Couldn't read the artist's songs");
        return {};
    }
}

}

}
