/*
 * Stores manifests, their rules, sync records and quarantined songs in the library database, and
 * works out which tracks and playlists a manifest stands for. Rules are saved as rows and read
 * back into a ManifestRules, whose choice over a snapshot of the library gives song IDs; these
 * become full tracks, then a resolved manifest, then a preview against a phone's report. Functions
 * call one another while holding the store's lock, so they rely on the same thread being able to
 * take it again.
 */
#include "sync/SyncQueries.h"

#include "cleanup/CleanupQueries.h"
#include "playlists/PlaylistQueries.h"
#include "store/Collation.h"
#include "sync/SyncPreview.h"

#include <QString>
#include <QUuid>

#include <unordered_set>

namespace folvia {

namespace {

using Row = SQLiteDatabase::Row;
using Values = SQLiteDatabase::Values;

// Lower-cased in full and composed, so that names compare by canonical equivalence.
std::string folded(const std::string& text)
{
    // Composing comes first, so an accented letter stored as one character or as a letter plus a
    // combining mark gives the same key.
    return qstringFromUtf8(text).normalized(QString::NormalizationForm_C).toLower().toStdString();
}

// Trimmed of spaces and tabs at both ends (line breaks stay), then lower-cased.
std::string playlistKey(const std::string& name)
{
    // A name such as "  Road Trip" followed by a tab becomes "road trip"; one made only of spaces
    // and tabs becomes the empty key.
    const size_t first = name.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    const size_t last = name.find_last_not_of(" \t");
    return qstringFromUtf8(name.substr(first, last - first + 1)).toLower().toStdString();
}

// Treats empty text as absent, so that an empty column is not passed on as an MD5 or audio ID.
std::optional<std::string> present(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return std::nullopt;
    return text;
}

// One row per rule, in the order library, artists, albums, songs, playlists, favorites.
struct RuleRow {
    // The kinds written here are the strings manifestRules compares against, so the two must
    // change together.
    std::string kind;
    std::string key;
    // The reverse of the in-or-out flag kept in ManifestRules.
    bool excluded = false;
};

// Artists, albums and songs get a row whether they are in or out, because leaving one out is a
// rule too. The whole library and the favourites get a row only when switched on, and playlists
// can only be included.
std::vector<RuleRow> ruleRows(const ManifestRules& rules)
{
    std::vector<RuleRow> rows;
    if (rules.everything)
        rows.push_back({"library", "", false});
    for (const auto& [name, in] : rules.artists)
        rows.push_back({"artist", name, !in});
    for (const auto& [key, in] : rules.albums)
        rows.push_back({"album", key.stored(), !in});
    for (const auto& [audioID, in] : rules.songs)
        rows.push_back({"song", audioID, !in});
    for (const auto& uuid : rules.playlists)
        rows.push_back({"playlist", uuid, false});
    if (rules.favorites)
        rows.push_back({"favorites", "", false});
    return rows;
}

}

// Returns the new row's ID, which copyManifest uses to attach rules. The time is read once, so a
// new manifest has equal created and modified times.
int64_t createManifest(LibraryStore& store, const std::string& name)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const double now = store.nowSeconds();
    return db.run("INSERT INTO manifests (uuid, name, created, modified) VALUES (?, ?, ?, ?)", {uuid, name, now, now});
}

ManifestLibrary manifestLibrary(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    auto songs = db.query(
        "SELECT id, audio_id, title, artist, group_artist, album, track_number, disc_number, size FROM tracks", {},
        [](const Row& row) {
            ManifestLibrary::Song song;
            song.id = row.int64(0);
            song.audioID = row.text(1);
            song.title = row.text(2);
            song.artist = row.text(3);
            // A song without an artist of its own shows the group artist instead.
            if (song.artist.empty())
                song.artist = row.text(4);
            // Albums are keyed by group artist, not song artist, so a compilation's songs stay
            // under one album.
            song.album = AlbumKey{row.text(4), row.text(5)};
            if (auto track = row.optionalInt(6))
                song.trackNumber = int(*track);
            if (auto disc = row.optionalInt(7))
                song.discNumber = int(*disc);
            song.size = row.int64(8);
            return song;
        });
    // Filled before the playlists are read, since their row callback looks its songs up here; a
    // playlist with no songs gets an empty list.
    std::map<int64_t, std::vector<std::string>> contents;
    // The inner join drops items whose track isn't in the library, and the ordering makes each
    // list follow the playlist's positions.
    db.stepAll("SELECT i.playlist_id, t.audio_id FROM playlist_items i JOIN tracks t ON t.id = i.track_id\n"
               "ORDER BY i.playlist_id, i.position",
               {}, [&](const Row& row) { contents[row.int64(0)].push_back(row.text(1)); });
    auto playlists = db.query("SELECT id, uuid, name FROM playlists", {}, [&](const Row& row) {
        return ManifestLibrary::Playlist{row.text(1), row.text(2), contents[row.int64(0)]};
    });
    return ManifestLibrary(std::move(songs), std::move(playlists), store.favoriteAudioIDs());
}

ManifestRules manifestRules(LibraryStore& store, int64_t manifest)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    ManifestRules rules;
    // Rows can come in any order because each sets its own entry. A kind that isn't recognised is
    // passed over.
    db.stepAll("SELECT kind, key, excluded FROM manifest_items WHERE manifest_id=?", {manifest}, [&](const Row& row) {
        const std::string kind = row.text(0);
        const std::string key = row.text(1);
        const bool in = row.int64(2) == 0;
        if (kind == "library")
            rules.everything = in;
        else if (kind == "artist")
            rules.artists[key] = in;
        else if (kind == "song")
            rules.songs[key] = in;
        else if (kind == "album") {
            // An album key that can't be parsed is skipped, and the remaining rules still load.
            if (auto album = AlbumKey::fromStored(key))
                rules.albums[*album] = in;
        } else if (kind == "playlist")
            rules.playlists.insert(key);
        else if (kind == "favorites")
            rules.favorites = true;
    });
    return rules;
}

std::vector<ManifestSummary> manifests(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    auto list = db.query("SELECT id, uuid, name, modified FROM manifests ORDER BY name COLLATE NOCASE", {},
                         [](const Row& row) {
                             ManifestSummary summary;
                             summary.id = row.int64(0);
                             summary.uuid = row.text(1);
                             summary.name = row.text(2);
                             summary.modified = dateFromSeconds(row.real(3));
                             return summary;
                         });
    // One snapshot of the library serves every summary; only the rules are read again for each
    // manifest.
    const ManifestLibrary library = manifestLibrary(store);
    for (auto& summary : list) {
        for (const auto& song : manifestRules(store, summary.id).chosen(library)) {
            ++summary.songCount;
            summary.bytes += song.size;
        }
    }
    return list;
}

void renameManifest(LibraryStore& store, int64_t manifest, const std::string& name)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    db.run("UPDATE manifests SET name=?, modified=? WHERE id=?", {name, store.nowSeconds(), manifest});
}

void deleteManifest(LibraryStore& store, int64_t manifest)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    db.run("DELETE FROM manifests WHERE id=?", {manifest});
}

// Replaces the manifest's whole rule set rather than merging, so the caller must pass every rule
// that should remain.
void saveManifestRules(LibraryStore& store, const ManifestRules& rules, int64_t manifest)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // Deleting and inserting commit together, so a failure halfway leaves the old rules in place.
    // copyManifest calls this inside a transaction of its own, so transactions have to nest.
    store.transaction([&] {
        db.run("DELETE FROM manifest_items WHERE manifest_id=?", {manifest});
        int64_t position = 0;
        for (const auto& row : ruleRows(rules)) {
            db.run("INSERT INTO manifest_items (manifest_id, kind, key, label, position, excluded) "
                   "VALUES (?, ?, ?, ?, ?, ?)",
                   {manifest, row.kind, row.key, row.key, position++, row.excluded});
        }
        db.run("UPDATE manifests SET modified=? WHERE id=?", {store.nowSeconds(), manifest});
    });
}

// Gives the copy's ID, or none when the manifest doesn't exist, in which case nothing is written.
std::optional<int64_t> copyManifest(LibraryStore& store, int64_t manifest)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    auto names = db.query("SELECT name FROM manifests WHERE id=?", {manifest}, [](const Row& row) { return row.text(0); });
    if (names.empty())
        return std::nullopt;
    const std::string source = names.front();
    std::unordered_set<std::string> taken;
    db.stepAll("SELECT name FROM manifests", {}, [&](const Row& row) { taken.insert(folded(row.text(0))); });
    std::string name;
    // Copying "Travel" tries "Travel 2", then "Travel 3" if "travel 2" is taken, as case is
    // ignored. The number is always appended, so copying "Travel 2" starts at "Travel 2 2".
    for (int n = 2;; ++n) {
        name = source + " " + std::to_string(n);
        if (!taken.contains(folded(name)))
            break;
    }
    // The new row and its rules commit together: a failure leaves no half-made copy.
    return store.transaction([&] {
        const int64_t copy = createManifest(store, name);
        saveManifestRules(store, manifestRules(store, manifest), copy);
        return copy;
    });
}

// The rules work on light song records, so the chosen IDs are gathered first and then used to
// filter the full tracks. The result keeps the order in which tracks returns them.
std::vector<Track> resolveTracks(LibraryStore& store, int64_t manifest)
{
    auto guard = store.lock();
    const ManifestRules rules = manifestRules(store, manifest);
    std::unordered_set<int64_t> ids;
    for (const auto& song : rules.chosen(manifestLibrary(store)))
        ids.insert(song.id);
    std::vector<Track> result;
    // The condition "1" is true for every row, so this reads the whole library.
    for (auto& track : tracks(store, "1", {})) {
        if (ids.contains(track.id))
            result.push_back(std::move(track));
    }
    return result;
}

ResolvedManifest resolveManifest(LibraryStore& store, int64_t manifest)
{
    // Held throughout, so the playlists and the tracks describe the same state of the library.
    auto guard = store.lock();
    const ManifestRules rules = manifestRules(store, manifest);
    ResolvedManifest resolved;
    for (const auto& playlist : playlists(store)) {
        // Only playlists named by a rule are sent as playlists.
        if (!rules.playlists.contains(playlist.uuid))
            continue;
        LinkPlaylist link{playlist.uuid, playlist.name, {}};
        for (const auto& entry : playlistEntries(store, playlist.id)) {
            if (!entry.track)
                continue;
            const Track& song = *entry.track;
            // Audio IDs are put in the link's form here, the form the phone's own songs are
            // matched by; an empty MD5 is sent as none.
            link.entries.push_back(LinkPlaylist::Entry{linkAudioID(song.audioID), present(entry.fileMD5), song.title,
                                                       song.artist.empty() ? song.groupArtist : song.artist,
                                                       song.duration});
        }
        resolved.playlists.push_back(std::move(link));
    }
    resolved.tracks = resolveTracks(store, manifest);
    return resolved;
}

// Finds a playlist that matches in both name and content, so one with the same name but other
// songs isn't taken for it. The given audio IDs must already be in the link's form.
std::optional<int64_t> playlistID(LibraryStore& store, const std::string& name,
                                  const std::vector<std::string>& audioIDs)
{
    auto guard = store.lock();
    const std::string key = playlistKey(name);
    for (const auto& playlist : playlists(store)) {
        if (playlistKey(playlist.name) != key)
            continue;
        // The phone names songs by the link's form of their audio IDs; entries without a song
        // here play no part.
        std::vector<std::string> ids;
        for (const auto& entry : playlistEntries(store, playlist.id))
            if (entry.track)
                ids.push_back(linkAudioID(entry.track->audioID));
        // Order and repeats count: a list of A, B matches neither B, A nor A, B, B.
        if (ids == audioIDs)
            return playlist.id;
    }
    return std::nullopt;
}

std::optional<int64_t> playlistID(LibraryStore& store, const std::string& uuid)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    auto ids = db.query("SELECT id FROM playlists WHERE uuid=?", {uuid}, [](const Row& row) { return row.int64(0); });
    if (ids.empty())
        return std::nullopt;
    return ids.front();
}

// Looks for the exact audio ID first and falls back to another track of its family, so a relative
// is sent only when the requested one isn't in the library.
std::optional<Track> trackForTransfer(LibraryStore& store, const std::string& audioID)
{
    auto guard = store.lock();
    auto exact = tracks(store, "t.audio_id=?", {audioID});
    if (!exact.empty())
        return exact.front();
    auto family = tracks(store, LibraryStore::familyCondition("t.audio_id"), {LibraryStore::audioFamily(audioID)});
    if (!family.empty())
        return family.front();
    return std::nullopt;
}

std::optional<LastSync> lastSync(LibraryStore& store, const std::string& phoneID)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    auto rows = db.query("SELECT manifest_name, synced, songs FROM device_syncs WHERE phone_id=?", {phoneID},
                         [](const Row& row) {
                             return LastSync{row.text(0), dateFromSeconds(row.real(1)), int(row.int64(2))};
                         });
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

void recordSync(LibraryStore& store, const std::string& phoneID, const std::string& manifest, int songs)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // A row that clashes on a unique key is replaced, so recording a later sync needs no check for
    // an earlier one.
    db.run("INSERT OR REPLACE INTO device_syncs (phone_id, manifest_name, synced, songs) VALUES (?, ?, ?, ?)",
           {phoneID, manifest, store.nowSeconds(), songs});
}

// The lock spans both the resolving and the callback's lookup, which makePreview runs before it
// returns, so both see the same library.
SyncPreview previewSync(LibraryStore& store, int64_t manifest, const PhoneReport& report)
{
    auto guard = store.lock();
    return makePreview(resolveManifest(store, manifest), report,
                       [&](const std::vector<PhoneReport::Song>& songs) { return store.notHere(songs); });
}

std::vector<QuarantinedSong> quarantined(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // The row callback reads columns by index, so the order of this list and the indices below
    // must change together.
    return db.query("SELECT id, file, audio_id, md5, title, artist, album, duration, size, from_phone, added\n"
                    "FROM quarantine ORDER BY artist, album, title",
                    {}, [](const Row& row) {
                        QuarantinedSong song;
                        song.id = row.int64(0);
                        song.file = row.text(1);
                        // A NULL and an empty text both come back as none, for the MD5 as well.
                        song.audioID = present(row.optionalText(2));
                        song.md5 = present(row.optionalText(3));
                        song.title = row.text(4);
                        song.artist = row.text(5);
                        song.album = row.text(6);
                        song.duration = row.real(7);
                        song.size = row.int64(8);
                        song.fromPhone = row.text(9);
                        song.added = dateFromSeconds(row.real(10));
                        return song;
                    });
}

// Adds only the database row, stamped with the store's current time; the file is recorded by the
// name given and isn't touched here.
int64_t addQuarantined(LibraryStore& store, const std::string& file, const PhoneReport::Song& song,
                       const std::string& fromPhone)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    return db.run("INSERT INTO quarantine (file, audio_id, md5, title, artist, album, duration, size, from_phone, added)\n"
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  {file, SQLiteDatabase::Value::optional(song.audioID), song.md5, song.title, song.artist, song.album,
                   song.duration, song.size, fromPhone, store.nowSeconds()});
}

}
