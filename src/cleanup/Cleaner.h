#pragma once

#include "cleanup/GenreAlbum.h"
#include "cleanup/SplitAlbum.h"
#include "audiofiles/AudioTags.h"
#include "store/MusicStore.h"
#include "store/Records.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace folvia {

class LibraryStore;

// The one way songs change: every fix rewrites song rows and moves song files through here.
// One call at a time (a mutex), from the GUI thread or any background thread.
//
// Each song is handled on its own: its file moves first and its row is written second, and
// when the row can't be written the file goes back, so a song whose fix fails keeps a row and
// a file that agree. Folders a move leaves empty are removed (album and artist folder).
class Cleaner {
public:
    // The result of a name fix.
    struct Outcome {
        int fixed = 0;                      // songs whose file and row are both up to date
        std::vector<std::string> failures;  // the stored title of each song not fixed, in order

        // "Fixed 3 songs", then " · 2 couldn't be fixed: " and the first three titles.
        std::string summary() const;

        bool operator==(const Outcome&) const = default;
    };

    // Does no work; `store` must outlive the cleaner. With an Artwork folder, an album's saved
    // picture and art state follow its songs when a fix changes their album's name.
    Cleaner(LibraryStore& store, MusicStore music, std::filesystem::path artFolder = {});

    Cleaner(const Cleaner&) = delete;
    Cleaner& operator=(const Cleaner&) = delete;

    LibraryStore& store() const { return store_; }
    const MusicStore& music() const { return music_; }
    // The Artwork folder, or empty when the cleaner carries no art along.
    const std::filesystem::path& artFolder() const { return artFolder_; }

    // Renames the artists `names` (other than `kept`) to `kept` on every song, and the album
    // artists too when `albumArtistToo`; saves one fix per name merged away when `saveRules`.
    // Throws SQLiteError when the songs can't be selected or a fix can't be saved.
    Outcome mergeArtists(const std::vector<std::string>& names, const std::string& kept,
                         bool albumArtistToo, bool saveRules);

    // Renames the albums `albums` (other than `kept`) filed under `groupArtist` to `kept`.
    Outcome mergeAlbums(const std::string& groupArtist, const std::vector<std::string>& albums,
                        const std::string& kept, bool saveRules);

    // Gives the album's songs that have no album artist the album artist `albumArtist`
    // (a compilation exactly when it is "Various Artists").
    Outcome join(const SplitAlbum& album, const std::string& albumArtist, bool saveRules);

    // Sets the genre of the album's songs that don't have it yet; returns how many changed.
    // No file moves: the genre is not part of a song's path.
    int setGenre(const GenreAlbum& album, const std::string& genre, bool saveRule);

    // Moves songs into Deleted Songs: each file into ".Deleted/" at its store path, each row
    // into the deleted-songs tables. Returns the number given; the first failure throws, and
    // the songs before it stay deleted. A song whose file is missing is deleted all the same.
    int deleteTracks(const std::vector<Track>& tracks);

    // Brings deleted songs back to the place each had (numbered when it is taken meanwhile).
    int putBack(const std::vector<DeletedTrack>& tracks);

    // Forgets deleted songs for good and moves their files to the user's Trash.
    int purge(const std::vector<DeletedTrack>& tracks);

    // What a removal of duplicates did.
    struct Removal {
        int removed = 0;
        std::vector<std::string> refused;  // file names of the copies the Trash refused, in order
    };

    // Removes each song of `tracks` other than the keeper in favour of the keeper: its file goes
    // to the user's Trash, and its playlist entries, sources, plays and heart go to the keeper.
    // A song whose row is gone already is skipped; a song whose file can't be put in the Trash
    // keeps its file and row and is counted as refused, not removed; a song whose file is
    // missing is removed all the same. The first library failure throws (its file comes back
    // from the Trash); the songs before it stay removed.
    Removal removeDuplicates(const std::vector<Track>& tracks, int64_t keeperID);

    // Moves the song's file to the place `tags` and `groupArtist` give and returns its store
    // path afterwards (unchanged when the song is in place). Moves the file only: the caller
    // writes the path into the song's row. Throws SQLiteError or platform::FileError.
    std::string refile(const Track& track, const AudioTags& tags, const std::string& groupArtist);

    // Removes the folder that held `file` and the one above it when they lie inside the music
    // folder and hold nothing but ".DS_Store"; stops at the first that holds anything else.
    // Never fails.
    void removeEmptyFolders(const std::filesystem::path& file);

private:
    // A song's names after a fix.
    struct Names {
        std::string artist;
        std::string albumArtist;
        std::string album;
        bool compilation = false;
    };

    std::string placeFile(const Track& track, const AudioTags& tags, const std::string& groupArtist);
    bool fixTrack(const Track& track, const Names& names);
    // Gives each of `songs` the names `rename` makes of it, its compilation mark kept as the
    // library has it; a song that can't be fixed is logged and counted among the failures.
    Outcome renameEach(const std::vector<Track>& songs, const std::function<Names(const Track&)>& rename);
    void pruneFolders(const std::filesystem::path& file) const;
    void saveFix(const std::string& field, const std::string& scope, const std::string& match,
                 const std::string& value);

    LibraryStore& store_;
    MusicStore music_;
    std::filesystem::path artFolder_;
    std::mutex mutex_;
};

// The Filed Under artist of a song: its album artist when not empty, else "Various Artists"
// for a compilation, else its artist when not empty, else "Unknown Artist".
std::string filedUnderArtist(const AudioTags& tags, bool compilation);

}
