/*
 * Reads the Music app's exported XML library and turns it into import candidates, playlists and a
 * list of what was left out. PlistReader parses the file into a tree of Values, read() turns that
 * tree into Items and Playlists, and list() sorts those into a Listing. Playlists refer to songs
 * by their index in the library's items, so the tracks must be read before the playlists. A file
 * that can't be opened or parsed, or that has no track dictionary, throws an Error; a missing or
 * mistyped field falls back to a default.
 */
#include "import/MusicAppLibrary.h"

#include "audiofiles/AudioFile.h"
#include "audiofiles/EmbeddedArt.h"
#include "import/Importer.h"
#include "platform/NormalizedPath.h"

#include <QDateTime>
#include <QFile>
#include <QUrl>
#include <QXmlStreamReader>

#include <charconv>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <variant>

namespace folvia::MusicAppLibrary {

namespace {

// A property-list value. Dictionaries keep their file order: the library's item order is the
// order of its "Tracks" dictionary.
struct Value;
// Entry holds a Value and Value holds a vector of Entry, so one must be declared ahead of the
// other. A vector may name an incomplete type, but its members can't be used until the type is
// complete, which is why Value::get is defined below Entry.
struct Entry;
using Dict = std::vector<Entry>;
using Array = std::vector<Value>;
struct Value {
    // monostate stands for an element whose content isn't read, such as data; the key is still
    // there, so get() finds it.
    std::variant<std::monostate, std::string, int64_t, bool, Dict, Array> v;

    const Value* get(const std::string& key) const;
    // The typed readers give a default when the key is missing or its value has another type. They
    // don't convert: integer() on a key holding the text "5" gives 0.
    std::string text(const std::string& key) const
    {
        const Value* value = get(key);
        const auto* s = value ? std::get_if<std::string>(&value->v) : nullptr;
        return s ? *s : std::string();
    }
    int64_t integer(const std::string& key) const
    {
        const Value* value = get(key);
        const auto* i = value ? std::get_if<int64_t>(&value->v) : nullptr;
        return i ? *i : 0;
    }
    bool flag(const std::string& key, bool fallback = false) const
    {
        const Value* value = get(key);
        const auto* b = value ? std::get_if<bool>(&value->v) : nullptr;
        return b ? *b : fallback;
    }
};

struct Entry {
    std::string key;
    Value value;
};

// Searches in file order, so the first of two equal keys wins. A value that isn't a dictionary has
// no keys and gives null. The pointer leads into this value and is good only as long as the tree
// stands unchanged.
const Value* Value::get(const std::string& key) const
{
    if (const auto* dict = std::get_if<Dict>(&v)) {
        for (const auto& [k, value] : *dict)
            if (k == key)
                return &value;
    }
    return nullptr;
}

// A library nests a few levels (the root, "Tracks", a track, "Playlist Items", an entry); the
// reader recurses once per level, so a file nested without end would exhaust the stack.
constexpr int maxDepth = 64;

// A recursive reader over Qt's stream parser. Every step that reads an element must leave the
// parser after that element's end, or the loops of the levels above would lose their place.
class PlistReader {
public:
    explicit PlistReader(QIODevice* device) : xml_(device) {}

    Value document()
    {
        while (xml_.readNextStartElement()) {
            if (xml_.name() == u"plist") {
                // A "plist" element with nothing inside falls through to the error below.
                if (!xml_.readNextStartElement())
                    break;
                Value root = value(1);
                // A file cut off halfway still yields a partial tree. It is refused here, so that
                // a partial library isn't taken for the whole one.
                if (xml_.hasError())
                    break;
                return root;
            }
            xml_.skipCurrentElement();
        }
        throw Error("The Music app's library isn't a property list" + (xml_.hasError() ? ": " + xml_.errorString().toStdString() : std::string(".")));
    }

private:
    // At a start element `depth` levels down; leaves the reader after its end element.
    Value value(int depth)
    {
        const auto name = xml_.name();
        // Only dictionaries and arrays recurse, so the limit concerns them alone. The root is
        // level 1: a container at level 64 is read, one at level 65 is refused.
        if (depth > maxDepth && (name == u"dict" || name == u"array"))
            throw Error("The Music app's library can't be read: its lists are nested more than " + std::to_string(maxDepth) + " levels deep.");
        Value result;
        if (name == u"dict") {
            Dict dict;
            std::string key;
            while (xml_.readNextStartElement()) {
                // Keys and values alternate as siblings, so a key is kept until the next element
                // that isn't one.
                if (xml_.name() == u"key") {
                    key = xml_.readElementText().toStdString();
                } else {
                    // Braces evaluate from left to right: the key is moved out before the nested
                    // value is read. A nested dictionary has a `key` of its own.
                    dict.push_back(Entry{std::move(key), value(depth + 1)});
                    // A moved-from string has no certain content; clearing it gives a value
                    // without a key an empty one.
                    key.clear();
                }
            }
            result.v = std::move(dict);
        } else if (name == u"array") {
            Array array;
            while (xml_.readNextStartElement())
                array.push_back(value(depth + 1));
            result.v = std::move(array);
        } else if (name == u"true" || name == u"false") {
            // Compared before the parser moves on, since `name` is a view of the parser's text.
            result.v = name == u"true";
            xml_.skipCurrentElement();
        } else if (name == u"integer") {
            const std::string text = xml_.readElementText().trimmed().toStdString();
            int64_t number = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
            // The whole text must be a number that fits: "12" gives 12, while "12a", an empty text
            // or an overflow gives 0.
            result.v = error == std::errc() && end == text.data() + text.size() ? number : int64_t(0);
        } else if (name == u"string" || name == u"date" || name == u"real") {
            // Dates and reals stay text. dateOf parses the dates that are needed, and integer()
            // gives 0 for a real.
            result.v = xml_.readElementText().toStdString();
        } else {
            xml_.skipCurrentElement();  // data and anything else: not read
        }
        return result;
    }

    QXmlStreamReader xml_;
};

std::optional<Date> dateOf(const std::string& text)
{
    const QDateTime moment = QDateTime::fromString(QString::fromStdString(text), Qt::ISODate);
    if (!moment.isValid())
        return std::nullopt;
    // A date the time point can't hold (it spans 1678 to 2262) is none the Music app wrote.
    constexpr int64_t limit = std::chrono::duration_cast<std::chrono::milliseconds>(Date::duration::max()).count();
    const int64_t ms = moment.toMSecsSinceEpoch();
    // Checked before the conversion below, which scales the milliseconds up to the time point's
    // finer unit and would overflow beyond the limit.
    if (ms >= limit || ms <= -limit)
        return std::nullopt;
    return Date(std::chrono::milliseconds(ms));
}

// IDs are written in hexadecimal: "00000000000000FF" gives 255. An empty text, a stray character
// or a value beyond 64 bits gives 0.
uint64_t persistentIDOf(const std::string& hex)
{
    uint64_t id = 0;
    const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), id, 16);
    return error == std::errc() && end == hex.data() + hex.size() ? id : 0;
}

bool isSong(const Value& track)
{
    // The library writes these flags where they apply; a missing one reads as false. The kind is
    // checked as well, in lower case, so "MPEG-4 Video File" is turned away even without a flag.
    for (const char* key : {"Movie", "Music Video", "TV Show", "Podcast", "iTunesU", "Has Video", "Voice Memo"})
        if (track.flag(key))
            return false;
    const QString kind = QString::fromStdString(track.text("Kind")).toLower();
    return !kind.contains(u"audiobook") && !kind.contains(u"video");
}

Item itemOf(const Value& track)
{
    Item item;
    item.persistentID = persistentIDOf(track.text("Persistent ID"));
    item.isSong = isSong(track);
    item.isProtected = track.flag("Protected");
    item.title = track.text("Name");
    item.artist = track.text("Artist");
    item.albumArtist = track.text("Album Artist");
    item.album = track.text("Album");
    item.genre = track.text("Genre");
    item.trackNumber = int(track.integer("Track Number"));
    item.discNumber = int(track.integer("Disc Number"));
    item.year = int(track.integer("Year"));
    item.totalTime = track.integer("Total Time");
    item.isLocalFile = track.text("Track Type") == "File";
    const QUrl location(QString::fromStdString(track.text("Location")));
    if (location.isValid() && location.isLocalFile()) {
        // The Music app's own file system takes a name in either Unicode form; a copy of its
        // folder here keeps the bytes it was given, so the location may spell names otherwise.
        const std::filesystem::path written(location.toLocalFile().toStdString());
        // With no match on disk the path is kept as written, so list() can still name the file
        // that is missing.
        item.location = platform::findNormalized(written).value_or(written);
    }
    item.compilation = track.flag("Compilation");
    item.playCount = int(track.integer("Play Count"));
    item.dateAdded = dateOf(track.text("Date Added"));
    return item;
}

Playlist playlistOf(const Value& list, const std::map<int64_t, size_t>& byTrackID)
{
    Playlist playlist;
    playlist.persistentID = persistentIDOf(list.text("Playlist Persistent ID"));
    playlist.name = list.text("Name");
    // Its mere presence marks one of the app's built-in lists; the value isn't looked at.
    playlist.distinguished = list.get("Distinguished Kind") != nullptr;
    playlist.primary = list.flag("Master");
    // A list without the key counts as visible.
    playlist.visible = list.flag("Visible", true);
    if (list.flag("Folder"))
        playlist.kind = Playlist::Kind::folder;
    else if (list.get("Smart Info") || list.get("Smart Criteria"))
        playlist.kind = Playlist::Kind::smart;
    if (const Value* entries = list.get("Playlist Items")) {
        if (const auto* array = std::get_if<Array>(&entries->v)) {
            for (const Value& entry : *array) {
                // Track IDs become indexes into the library's items. Entries whose ID names no
                // track are dropped; the others keep their order, and a song listed twice stays
                // twice.
                if (auto found = byTrackID.find(entry.integer("Track ID")); found != byTrackID.end())
                    playlist.items.push_back(found->second);
            }
        }
    }
    return playlist;
}

AudioTags tagsOf(const Item& item)
{
    AudioTags tags;
    tags.title = item.title;
    tags.artist = item.artist;
    tags.albumArtist = item.albumArtist;
    tags.album = item.album;
    tags.genre = item.genre;
    // The item uses 0 for a missing number, whereas the tags leave the field unset, so that
    // merge() doesn't take a 0 for a real value.
    if (item.trackNumber > 0)
        tags.trackNumber = item.trackNumber;
    if (item.discNumber > 0)
        tags.discNumber = item.discNumber;
    if (item.year > 0)
        tags.year = item.year;
    // Milliseconds to seconds: 215500 gives 215.5.
    tags.duration = double(item.totalTime) / 1000.0;
    return tags;
}

}

std::string externalID(uint64_t persistentID)
{
    // Decimal, though the file writes hexadecimal: "FF" becomes "255". Candidates and playlist
    // entries must both use this form, since list() matches them by it.
    return std::to_string(persistentID);
}

std::filesystem::path defaultLocation()
{
    const char* home = std::getenv("HOME");
    const std::filesystem::path music = std::filesystem::path(home ? home : "") / "Music";
    const auto current = music / "Music" / "Library.xml";
    const auto older = music / "iTunes" / "iTunes Music Library.xml";
    std::error_code error;
    // The older place is chosen only when the current one is missing. With neither there, the
    // current path is returned, and opening it reports the failure.
    if (!std::filesystem::exists(current, error) && std::filesystem::exists(older, error))
        return older;
    return current;
}

Library read(const std::filesystem::path& file)
{
    QFile device(QString::fromStdString(file.string()));
    if (!device.open(QIODevice::ReadOnly))
        throw Error("The Music app's library couldn't be opened: " + device.errorString().toStdString());
    const Value root = PlistReader(&device).document();
    // Pointers from get() lead into `root`, which therefore has to outlive them.
    const Value* tracks = root.get("Tracks");
    const auto* trackDict = tracks ? std::get_if<Dict>(&tracks->v) : nullptr;
    // An empty "Tracks" dictionary passes and gives a library without songs; only a missing one,
    // or a value of another type, is an error.
    if (!trackDict)
        throw Error("The Music app's library lists no songs: the file has no \u201CTracks\u201D.");

    Library library;
    std::map<int64_t, size_t> byTrackID;
    for (const auto& [key, track] : *trackDict) {
        // The size before the push is the index the new item gets. Movies and other items that
        // aren't songs are stored too, so the indexes hold for the whole list.
        byTrackID[track.integer("Track ID")] = library.items.size();
        library.items.push_back(itemOf(track));
    }
    if (const Value* playlists = root.get("Playlists")) {
        if (const auto* array = std::get_if<Array>(&playlists->v)) {
            for (const Value& list : *array)
                library.playlists.push_back(playlistOf(list, byTrackID));
        }
    }
    return library;
}

namespace {

// The exported library file holds no pictures; the Music app keeps an album's picture in its
// songs' files, so the picture embedded in the album's first song stands for it.
void savePicture(const AlbumArtStore& art, const std::filesystem::path& song, const std::string& artist,
                 const std::string& album)
{
    // An album picture saved earlier is never replaced.
    std::error_code error;
    if (std::filesystem::exists(art.url(artist, album), error))
        return;
    if (auto picture = EmbeddedArt::data(song); picture && !picture->empty())
        art.save(QByteArray(reinterpret_cast<const char*>(picture->data()), qsizetype(picture->size())), artist, album);
}

}

// Each song ends up as a candidate, as a skip with its reason, or just in a count. The checks run
// from cheap to costly, flags before the disk, and the first that fails decides. Playlists come
// second, because they need to know which songs became candidates.
Listing list(const Library& library, const AlbumArtStore* art)
{
    Listing listing;
    std::set<std::string> albumsHere;
    std::vector<std::pair<std::string, ImportSkip>> setAside;
    for (const Item& item : library.items) {
        if (!item.isSong)
            continue;
        if (item.isProtected) {
            ++listing.protectedCount;
            continue;
        }
        const AudioTags tags = tagsOf(item);
        // The separator keeps different pairs apart: artist "AB" with album "C" and artist "A"
        // with album "BC" would otherwise give the same key.
        const std::string album = Importer::groupArtist(tags, item.compilation) + "\x01" + tags.album;
        auto skip = [&](std::string path, std::string reason) {
            return ImportSkip{std::move(path), tags.title, tags.artist, tags.album, std::move(reason)};
        };
        if (!item.isLocalFile || !item.location) {
            ++listing.notDownloaded;
            // Held back, because whether the album is here is known only after the last item.
            setAside.emplace_back(album, skip("", "Not downloaded to this computer when Folvia looked, though other "
                                                  "songs on its album were."));
            continue;
        }
        const std::filesystem::path& location = *item.location;
        std::error_code error;
        // A path that can't be examined counts as missing too, since the error form of exists()
        // returns false.
        if (!std::filesystem::exists(location, error)) {
            ++listing.notDownloaded;
            listing.skipped.push_back(skip(location.string(), "The Music app says the file is here, but it isn't."));
            continue;
        }
        // Reading a named pipe would wait for a writer for ever.
        if (!std::filesystem::is_regular_file(location, error)) {
            listing.skipped.push_back(skip(location.string(), "Not a file Folvia can read: a folder, a named pipe or a device."));
            continue;
        }
        if (!AudioFile::isAccepted(location)) {
            // substr(1) drops the dot. It would throw on an empty string, hence the test for an
            // extension.
            listing.skipped.push_back(
                skip(location.string(), "Not a format Folvia plays (." + (location.has_extension() ? location.extension().string().substr(1) : "") + ")."));
            continue;
        }
        // The first song of an album brings its picture, when the album has none saved yet.
        if (art && albumsHere.insert(album).second)
            savePicture(*art, location, Importer::groupArtist(tags, item.compilation), tags.album);
        // Needed when `art` is null, as the condition above then inserts nothing; otherwise the
        // album is already in the set.
        albumsHere.insert(album);
        ImportCandidate candidate;
        candidate.url = location;
        candidate.kind = SourceKind::musicApp;
        candidate.externalID = externalID(item.persistentID);
        candidate.metadata = tags;
        candidate.compilation = item.compilation;
        candidate.playCount = item.playCount;
        candidate.dateAdded = item.dateAdded;
        listing.candidates.push_back(std::move(candidate));
    }
    // A missing song is worth a line only on an album that is otherwise here.
    for (auto& [album, skip] : setAside) {
        if (albumsHere.contains(album))
            listing.skipped.push_back(std::move(skip));
    }

    // The IDs of songs that passed every check, for telling which playlists have something to
    // import.
    std::set<std::string> here;
    for (const auto& candidate : listing.candidates)
        here.insert(*candidate.externalID);
    for (const Playlist& playlist : library.playlists) {
        if (playlist.distinguished || playlist.primary || !playlist.visible)
            continue;
        // Smart playlists are counted so they can be reported, while folders below are passed over
        // without a count.
        if (playlist.kind == Playlist::Kind::smart) {
            ++listing.smartPlaylists;
            continue;
        }
        if (playlist.kind != Playlist::Kind::regular)
            continue;
        PlaylistImport import;
        import.origin = PlaylistOrigin::musicApp;
        import.key = externalID(playlist.persistentID);
        import.name = playlist.name;
        bool anyHere = false;
        for (size_t index : playlist.items) {
            const Item& item = library.items[index];
            if (!item.isSong)
                continue;
            // Songs that aren't here are entered as well, perhaps with an empty path, so the
            // playlist keeps its full order.
            PlaylistImport::Entry entry;
            entry.title = item.title;
            entry.artist = item.artist;
            entry.duration = double(item.totalTime) / 1000.0;
            entry.path = item.location ? item.location->string() : std::string();
            entry.musicAppID = externalID(item.persistentID);
            anyHere = anyHere || here.contains(*entry.musicAppID);
            import.entries.push_back(std::move(entry));
        }
        // One candidate among the entries is enough. An empty playlist, or one holding no songs,
        // counts as having nothing here.
        if (anyHere)
            listing.playlists.push_back(std::move(import));
        else
            ++listing.playlistsWithNothingHere;
    }
    return listing;
}

Listing list(const std::filesystem::path& file, const AlbumArtStore* art)
{
    return list(read(file), art);
}

}
