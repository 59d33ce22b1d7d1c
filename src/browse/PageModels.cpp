/*
 * Feeds the genre list, album page and artist page with data from the library store. Each load()
 * builds a ReloadKey, returns if it equals the last one, and otherwise hands two callbacks to its
 * ListLoader: one runs the query, the other moves the result into the model and signals. The query
 * callbacks capture copies and the shared store pointer, not the model, so they never touch its
 * members. The artist page also regroups its loaded songs by itself when only the sort changes.
 */
#include "browse/PageModels.h"

#include "platform/Log.h"
#include "store/Collation.h"
#include "store/LibraryStore.h"

#include <QLocale>

#include <algorithm>

namespace folvia {

GenreListModel::GenreListModel(QObject* parent) : QAbstractListModel(parent) {}

void GenreListModel::load(std::shared_ptr<LibraryStore> store, const QString& search, int64_t version)
{
    ReloadKey key{version, search, {}};
    if (key_ == key)
        return;
    // The key is kept before the query runs, so a failed read also counts as loaded: the list
    // stays empty until the version or the search changes.
    key_ = key;
    const std::string text = search.toStdString();
    loader_.run<std::vector<GenreSummary>>(
        this,
        [store, text]() -> std::vector<GenreSummary> {
            // Without a store the empty list still takes the normal path below, so the model is
            // reset and loaded() is emitted.
            if (!store)
                return {};
            try {
                return store->genres(text);
            } catch (const std::exception&) {
                logFailure(lcBrowse(), "Couldn't read the genres");
                return {};
            }
        },
        [this](std::vector<GenreSummary> genres) {
            beginResetModel();
            genres_ = std::move(genres);
            endResetModel();
            emit loaded();
        });
}

int GenreListModel::rowOf(const QString& name) const
{
    const std::string text = name.toStdString();
    for (size_t i = 0; i < genres_.size(); ++i) {
        if (genres_[i].name == text)
            return int(i);
    }
    return -1;
}

int GenreListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(genres_.size()); }

QVariant GenreListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= genres_.size())
        return {};
    const GenreSummary& genre = genres_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: return qstringFromUtf8(genre.name);
    case CountRole: return QLocale().toString(genre.trackCount);
    default: return {};
    }
}

// With Jazz and Rock listed, a choice of Rock is kept, while a choice of Pop, or none, gives Jazz.
std::optional<QString> chosenGenre(const std::vector<GenreSummary>& genres, const std::optional<QString>& chosen)
{
    if (chosen) {
        const std::string name = chosen->toStdString();
        if (std::any_of(genres.begin(), genres.end(), [&](const GenreSummary& g) { return g.name == name; }))
            return chosen;
    }
    if (genres.empty())
        return std::nullopt;
    return qstringFromUtf8(genres.front().name);
}

AlbumPageModel::AlbumPageModel(AlbumSummary album, QObject* parent) : QObject(parent), album_(std::move(album)) {}

QString AlbumPageModel::title() const
{
    return album_.title.empty() ? QStringLiteral("Unknown Album") : qstringFromUtf8(album_.title);
}

void AlbumPageModel::load(std::shared_ptr<LibraryStore> store, const QString& search, int64_t version)
{
    // The separator keeps artist and title apart in the key: without it, "AB" with "C" and "A"
    // with "BC" would look the same.
    ReloadKey key{version, search, qstringFromUtf8(album_.artist) + QChar(0x1F) + qstringFromUtf8(album_.title)};
    if (key_ == key)
        return;
    key_ = key;
    const AlbumSummary album = album_;
    loader_.run<std::vector<Track>>(
        this, [store, album] { return BrowseQueries::albumTracks(store, album); },
        [this](std::vector<Track> tracks) {
            tracks_ = std::move(tracks);
            emit loaded();
        });
}

std::optional<AlbumSummary> AlbumPageModel::shown() const
{
    if (tracks_.empty())
        return std::nullopt;
    AlbumSummary album(tracks_);
    // Songs without an album may come from different artists and years, so whatever the summary
    // took from them is cleared.
    if (album_.isUnknownAlbums()) {
        album.artist.clear();
        album.title.clear();
        album.year.reset();
    }
    return album;
}

ArtistPageModel::ArtistPageModel(QObject* parent) : QObject(parent) {}

// Only empties the page and announces it; the new artist's songs come with the next load(), whose
// key contains artist_ and so differs from the last artist's.
void ArtistPageModel::setArtist(const QString& artist)
{
    if (artist_ == artist)
        return;
    artist_ = artist;
    tracks_.clear();
    albums_.clear();
    emit changed();
}

void ArtistPageModel::setSort(AlbumSort sort)
{
    if (sort_ == sort)
        return;
    sort_ = sort;
    regroup();
}

void ArtistPageModel::load(std::shared_ptr<LibraryStore> store, const QString& search, int64_t version)
{
    ReloadKey key{version, search, artist_};
    if (key_ == key)
        return;
    key_ = key;
    const std::string artist = artist_.toStdString();
    const std::string text = search.toStdString();
    loader_.run<std::vector<Track>>(
        this, [store, artist, text] { return BrowseQueries::artistTracks(store, artist, text); },
        [this](std::vector<Track> tracks) {
            tracks_ = std::move(tracks);
            regroup();
        });
}

// Works from tracks_ alone, so a new sort needs no query. albums_ must be rebuilt here after each
// change of tracks_ or sort_.
void ArtistPageModel::regroup()
{
    albums_ = groupAlbums(tracks_, sort_);
    emit changed();
}

// Walks the groups rather than tracks_, because playback has to follow the album order on the
// page.
std::vector<Track> ArtistPageModel::songs() const
{
    std::vector<Track> out;
    out.reserve(tracks_.size());
    for (const AlbumGroup& group : albums_)
        out.insert(out.end(), group.tracks.begin(), group.tracks.end());
    return out;
}

QString ArtistPageModel::summary() const { return artistSummary(int(albums_.size()), tracks_); }

}
