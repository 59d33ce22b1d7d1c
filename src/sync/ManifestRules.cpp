/*
 * Arranges songs into sorted artists and albums, and decides which of them a set of on/off rules
 * chooses. The narrowest rule wins: song, then album, then artist, then the general setting.
 * Playlists and favorites come on top and can only add songs. The setters keep the rules minimal:
 * a value equal to the inherited one is erased instead of stored, and setting an artist or album
 * clears the rules of the songs and albums listed under it.
 */
#include "sync/ManifestRules.h"

#include "store/Collation.h"

#include <QString>

#include <algorithm>
#include <unordered_map>

namespace folvia {

namespace {

const char unitSeparator = '\x1f';

// Composed form, so that an accented letter typed as one character or as letter plus accent sorts
// the same.
std::string nfc(const std::string& text)
{
    return qstringFromUtf8(text).normalized(QString::NormalizationForm_C).toStdString();
}

}

std::string AlbumKey::stored() const
{
    return artist + unitSeparator + title;
}

// Splits at the first separator, so a title may contain more of them, but an artist containing one
// would not come back as the same key. Empty parts survive: a lone separator gives an empty artist
// and title.
std::optional<AlbumKey> AlbumKey::fromStored(const std::string& text)
{
    const size_t at = text.find(unitSeparator);
    if (at == std::string::npos)
        return std::nullopt;
    return AlbumKey{text.substr(0, at), text.substr(at + 1)};
}

int ManifestLibrary::Artist::songCount() const
{
    int count = 0;
    for (const auto& album : albums)
        count += int(album.songs.size());
    return count;
}

std::string ManifestLibrary::albumTitle(const std::string& title)
{
    return title.empty() ? "Unknown Album" : title;
}

ManifestLibrary::ManifestLibrary(std::vector<Song> songs, std::vector<Playlist> lists, std::set<std::string> favs)
    : playlists(std::move(lists)), favorites(std::move(favs))
{
    // Group by artist, then by album, keeping the order songs came in within an album.
    std::unordered_map<std::string, size_t> artistIndex;
    // Runs parallel to artists: entry i maps the album keys of artists[i] to positions in its
    // albums. Positions stay valid while the vectors grow, where pointers would not.
    std::vector<std::map<AlbumKey, size_t>> albumIndex;
    for (auto& song : songs) {
        // The current size is the position a new artist is about to get: with two artists present,
        // a third is entered as 2 and then pushed there.
        auto [at, added] = artistIndex.try_emplace(song.album.artist, artists.size());
        if (added) {
            artists.push_back(Artist{song.album.artist, {}});
            albumIndex.emplace_back();
        }
        Artist& artist = artists[at->second];
        auto [album, newAlbum] = albumIndex[at->second].try_emplace(song.album, artist.albums.size());
        if (newAlbum)
            artist.albums.push_back(Album{song.album, {}});
        artist.albums[album->second].songs.push_back(std::move(song));
    }

    const QCollator collator = standardCollator();
    for (auto& artist : artists) {
        for (auto& album : artist.albums) {
            struct Keyed {
                int disc;
                int track;
                std::string title;
                Song song;
            };
            // The normalized title is worked out once per song here, not again in every
            // comparison. Missing numbers count as 0, so a song without a disc number sorts before
            // disc 1.
            std::vector<Keyed> keyed;
            keyed.reserve(album.songs.size());
            for (auto& song : album.songs)
                keyed.push_back({song.discNumber.value_or(0), song.trackNumber.value_or(0), nfc(song.title),
                                 std::move(song)});
            std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
                return std::tie(a.disc, a.track, a.title) < std::tie(b.disc, b.track, b.title);
            });
            album.songs.clear();
            for (auto& k : keyed)
                album.songs.push_back(std::move(k.song));
        }
        // Compares the shown titles, so an album with an empty title sorts among the others as
        // "Unknown Album", not first.
        std::stable_sort(artist.albums.begin(), artist.albums.end(), [&](const Album& a, const Album& b) {
            return collator.compare(qstringFromUtf8(albumTitle(a.key.title)), qstringFromUtf8(albumTitle(b.key.title))) < 0;
        });
    }
    std::stable_sort(artists.begin(), artists.end(), [&](const Artist& a, const Artist& b) {
        return collator.compare(qstringFromUtf8(a.name), qstringFromUtf8(b.name)) < 0;
    });
    std::stable_sort(playlists.begin(), playlists.end(), [&](const Playlist& a, const Playlist& b) {
        return collator.compare(qstringFromUtf8(a.name), qstringFromUtf8(b.name)) < 0;
    });

    // The flat list is copied out after all sorting, so it follows the order of artists, albums
    // and tracks.
    for (const auto& artist : artists)
        for (const auto& album : artist.albums)
            songs_.insert(songs_.end(), album.songs.begin(), album.songs.end());
}

bool ManifestRules::albumDefault(const AlbumKey& key) const
{
    if (auto album = albums.find(key); album != albums.end())
        return album->second;
    if (auto artist = artists.find(key.artist); artist != artists.end())
        return artist->second;
    return everything;
}

bool ManifestRules::ruleFor(const ManifestLibrary::Song& song) const
{
    if (auto rule = songs.find(song.audioID); rule != songs.end())
        return rule->second;
    return albumDefault(song.album);
}

std::set<std::string> ManifestRules::playlistAudioIDs(const ManifestLibrary& library) const
{
    std::set<std::string> ids;
    for (const auto& playlist : library.playlists) {
        if (playlists.contains(playlist.uuid))
            ids.insert(playlist.audioIDs.begin(), playlist.audioIDs.end());
    }
    return ids;
}

std::vector<ManifestLibrary::Song> ManifestRules::chosen(const ManifestLibrary& library) const
{
    // These ids are chosen whatever the rules say: a song switched off by its own rule still comes
    // through if a chosen playlist holds it.
    std::set<std::string> alwaysIn = playlistAudioIDs(library);
    if (favorites)
        alwaysIn.insert(library.favorites.begin(), library.favorites.end());
    std::vector<ManifestLibrary::Song> result;
    for (const auto& song : library.songs()) {
        if (ruleFor(song) || alwaysIn.contains(song.audioID))
            result.push_back(song);
    }
    return result;
}

// Counts only the chosen songs. Albums are told apart by artist and title together, so one title
// under two artists counts twice.
ManifestRules::Totals ManifestRules::totals(const ManifestLibrary& library) const
{
    Totals totals;
    std::set<std::string> artistNames;
    std::set<AlbumKey> albumKeys;
    for (const auto& song : chosen(library)) {
        artistNames.insert(song.album.artist);
        albumKeys.insert(song.album);
        ++totals.songs;
        totals.bytes += song.size;
    }
    totals.artists = int(artistNames.size());
    totals.albums = int(albumKeys.size());
    return totals;
}

void ManifestRules::setArtist(const ManifestLibrary::Artist& artist, bool value)
{
    if (value != everything)
        artists[artist.name] = value;
    else
        artists.erase(artist.name);
    // Narrower rules would otherwise keep overriding the value just set for the whole artist.
    for (const auto& album : artist.albums) {
        albums.erase(album.key);
        for (const auto& song : album.songs)
            songs.erase(song.audioID);
    }
}

void ManifestRules::setAlbum(const ManifestLibrary::Album& album, bool value)
{
    auto artist = artists.find(album.key.artist);
    // Reads the inherited setting directly, because albumDefault would return the album's own old
    // rule. With everything off and the artist on, switching the album off stores false; switching
    // it on again erases that rule.
    const bool setting = artist != artists.end() ? artist->second : everything;
    if (value != setting)
        albums[album.key] = value;
    else
        albums.erase(album.key);
    for (const auto& song : album.songs)
        songs.erase(song.audioID);
}

void ManifestRules::setSong(const ManifestLibrary::Song& song, bool value)
{
    // Compared with the album's setting, not with ruleFor, which would see the song's own old
    // rule.
    if (value != albumDefault(song.album))
        songs[song.audioID] = value;
    else
        songs.erase(song.audioID);
}

}
