#pragma once

#include "store/Date.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace folvia {

// Mixes one more value into a running hash (the usual boost recipe).
template <typename T>
void hashCombine(size_t& seed, const T& value)
{
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// One library song (a row of `tracks`).
struct Track {
    int64_t id = 0;
    std::string audioID;
    std::string storePath;
    std::string title;
    std::string artist;
    std::string albumArtist;
    std::string album;
    std::string genre;
    std::string groupArtist;
    std::optional<int> trackNumber;
    std::optional<int> discNumber;
    std::optional<int> year;
    double duration = 0;
    std::string format;
    int bitrate = 0;
    int sampleRate = 0;
    int64_t size = 0;
    bool cloned = false;
    Date dateAdded{};
    int playCount = 0;
    std::optional<std::string> fileMD5;

    // A sort key: the year, or 0 when there is none.
    int yearKey() const { return year.value_or(0); }

    bool operator==(const Track&) const = default;
};

// One album as listed.
struct AlbumSummary {
    std::string artist;       // the Filed Under artist
    std::string title;        // '' for songs without an album
    std::optional<int> year;  // the latest year among its songs
    int trackCount = 0;
    double duration = 0;
    int64_t size = 0;
    std::string formats;  // distinct formats, sorted, joined with ", "
    Date dateAdded{};     // the latest date_added of its songs
    std::string artPath;  // the smallest store_path of its songs

    AlbumSummary() = default;
    // The summary of one album from its songs (never an empty list).
    explicit AlbumSummary(const std::vector<Track>& tracks);

    // artist, U+001F, title.
    std::string id() const { return artist + "\x1F" + title; }
    bool isUnknownAlbums() const { return artist.empty() && title.empty(); }

    bool operator==(const AlbumSummary&) const = default;
};

struct ArtistSummary {
    std::string name;
    int albumCount = 0;
    int trackCount = 0;
    const std::string& id() const { return name; }
    bool operator==(const ArtistSummary&) const = default;
};

struct GenreSummary {
    std::string name;  // "No Genre" for the songs whose genre is empty
    int trackCount = 0;
    const std::string& id() const { return name; }
    bool operator==(const GenreSummary&) const = default;
};

struct LibraryStats {
    int trackCount = 0;
    int64_t totalSize = 0;
    int64_t clonedSize = 0;
    bool operator==(const LibraryStats&) const = default;
};

// Where a song's file was found; stored as its word in sources.kind.
enum class SourceKind { musicApp,
                        folder,
                        drop,
                        iCloud,
                        phone };

const std::vector<SourceKind>& allSourceKinds();
std::string sourceKindWord(SourceKind kind);
std::optional<SourceKind> sourceKindFromWord(const std::string& word);

// An album grid's order; the word is what views store as the user's choice.
enum class AlbumSort { year,
                       title,
                       added };

const std::vector<AlbumSort>& allAlbumSorts();
std::string albumSortWord(AlbumSort sort);
std::optional<AlbumSort> albumSortFromWord(const std::string& word);

// Which albums LibraryStore::albums lists.
struct AlbumFilter {
    enum class Kind { all,
                      artist,
                      genre };
    Kind kind = Kind::all;
    std::string name;  // the Filed Under artist or the genre ("No Genre" for an empty genre)

    static AlbumFilter all() { return {}; }
    static AlbumFilter artist(std::string name) { return {Kind::artist, std::move(name)}; }
    static AlbumFilter genre(std::string name) { return {Kind::genre, std::move(name)}; }

    bool operator==(const AlbumFilter&) const = default;
};

// One song in Deleted Songs (a row of `deleted_tracks`). `track.storePath` is the file's
// present place under ".Deleted/"; `originalPath` is where it was filed.
struct DeletedTrack {
    Track track;
    std::string originalPath;
    Date deleted{};

    int64_t id() const { return track.id; }
    bool operator==(const DeletedTrack&) const = default;
};

// What the info pane shows beyond the song record.
struct TrackDetails {
    struct Source {
        SourceKind kind = SourceKind::folder;
        std::string path;
        bool operator==(const Source&) const = default;
    };
    std::vector<Source> sources;         // in the order they were first seen
    std::vector<std::string> playlists;  // each once, sorted by name
    std::optional<Date> lastPlayed;

    bool operator==(const TrackDetails&) const = default;
};

// One import (a row of `import_runs`).
struct ImportRun {
    int64_t id = 0;
    std::string title;
    Date started{};
    std::optional<Date> finished;
    std::string summary;
    bool failed = false;
    int problems = 0;  // events whose outcome is failed or skipped

    bool operator==(const ImportRun&) const = default;
};

// What became of one file an import read (a row of `import_events`, joined with its song).
struct ImportEvent {
    enum class Outcome { added,
                         alreadyHad,
                         deleted,
                         protectedFile,
                         failed,
                         skipped };

    int64_t id = 0;
    int64_t runID = 0;
    Outcome outcome = Outcome::failed;
    std::string sourcePath;
    std::optional<std::string> storePath;
    bool storePathIsDeleted = false;
    std::optional<int64_t> trackID;
    std::string title;
    std::string artist;
    std::string album;
    std::string detail;
    Date at{};

    bool operator==(const ImportEvent&) const = default;
};

// The outcome words as stored in import_events.outcome; `protectedFile` is stored as "protected".
const std::vector<ImportEvent::Outcome>& allImportOutcomes();
std::string importOutcomeWord(ImportEvent::Outcome outcome);
std::optional<ImportEvent::Outcome> importOutcomeFromWord(const std::string& word);

}

template <>
struct std::hash<folvia::Track> {
    size_t operator()(const folvia::Track& t) const noexcept;
};
template <>
struct std::hash<folvia::AlbumSummary> {
    size_t operator()(const folvia::AlbumSummary& a) const noexcept;
};
template <>
struct std::hash<folvia::ArtistSummary> {
    size_t operator()(const folvia::ArtistSummary& a) const noexcept;
};
template <>
struct std::hash<folvia::GenreSummary> {
    size_t operator()(const folvia::GenreSummary& g) const noexcept;
};
template <>
struct std::hash<folvia::AlbumFilter> {
    size_t operator()(const folvia::AlbumFilter& f) const noexcept;
};
