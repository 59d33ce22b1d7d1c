#pragma once

#include "art/AlbumArtState.h"
#include "art/AlbumArtStore.h"
#include "store/MusicStore.h"
#include "store/Records.h"

#include <QByteArray>
#include <QFuture>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace folvia {

class ArtLookup;
class LibraryStore;

// One proposal to copy a cover between an album's own songs: the picture some of its songs
// carry (`from`) for the songs that carry none (`songs`).
struct AlbumArtPlan {
    AlbumSummary album;
    QByteArray image;
    std::string cover;  // the lower-case hex MD5 of `image`
    std::vector<Track> from;
    std::vector<Track> songs;

    // artist, U+001F, title, U+001F, cover.
    std::string id() const { return album.id() + "\x1F" + cover; }
};

// The album-art worker: finds the albums whose songs lack embedded pictures, looks for their
// covers (the saved picture, images beside the songs' source files, then the web), writes a
// chosen picture into the album's songs, takes pictures out again, and copies a cover between
// an album's songs. It works on the library store, the music folder and the Artwork folder.
//
// Every operation runs on the calling (worker) thread, one at a time (a mutex), except that a
// look for art lets other calls run while it waits for the web. Writes into song files go through
// the tag writer; the caller holds the song-file write gate around the operations that write.
class ArtFinder : public std::enable_shared_from_this<ArtFinder> {
public:
    struct Failure {
        std::string title;
        std::string why;
        bool operator==(const Failure&) const = default;
    };
    // What writing one picture into songs did.
    struct Applied {
        int added = 0;
        std::vector<Failure> failed;
    };
    using Progress = std::function<void(int64_t done, int64_t total)>;

    // The reason given for a copy-protected song.
    static constexpr const char* protectedReason = "protected by Apple's DRM";

    // Made with std::make_shared: a look for art keeps the finder alive while the web answers.
    ArtFinder(std::shared_ptr<LibraryStore> store, MusicStore music, AlbumArtStore art,
              std::shared_ptr<ArtLookup> lookup);

    const AlbumArtStore& art() const { return art_; }
    std::filesystem::path candidateURL(const std::string& artist, const std::string& album) const
    {
        return art_.candidateURL(artist, album);
    }

    // Looks into every song file not yet looked at under its present digest, brings each
    // album's state in line with what its songs hold, and returns the albums still lacking
    // art, by artist and then title in code-point order. Reads that fail count as empty.
    std::vector<AlbumSummary> missing(const Progress& progress);

    // Looks for one album's picture: its saved picture (unless the user turned it down), an
    // image beside its songs' source files, the iTunes search service, then MusicBrainz. The
    // first picture found becomes the album's candidate. Returns at once, from any thread; the
    // future finishes with the state recorded, or none when stopped before anything was found
    // (nothing is recorded then).
    QFuture<std::optional<AlbumArtState>> look(const AlbumSummary& album, bool savedRejected, std::stop_token stop = {});

    // Saves the picture for the album and writes it into its songs that have none.
    Applied apply(const QByteArray& image, const AlbumSummary& album, const std::string& source);
    // Writes the picture into one song's file, whether or not it has one; true when written.
    bool apply(const QByteArray& image, const Track& song);
    // Takes the pictures out of the songs' files; returns how many files were cleared. An album
    // all of whose songs were given and cleared loses its saved picture and candidate and is
    // recorded as missing art; one whose clearing failed anywhere keeps them.
    int clearArt(const std::vector<Track>& songs);
    // Turns the album's candidate down.
    void reject(const AlbumSummary& album);

    // Reads the albums' song files and proposes which embedded picture goes into which songs
    // that have none. Stops between albums once `stop` is requested.
    std::vector<AlbumArtPlan> albumArtPlans(const std::vector<AlbumSummary>& albums, const Progress& progress,
                                            std::stop_token stop = {});
    // Carries out one plan.
    Applied fill(const AlbumArtPlan& plan);

    // True for the song files pictures are written into: MP3, FLAC and M4A.
    static bool takesPictures(const std::string& storePath);

private:
    bool offerSaved(const AlbumSummary& album);
    std::optional<QByteArray> folderImage(const AlbumSummary& album);
    AlbumArtState recordFound(const AlbumSummary& album, const QByteArray& picture, const std::string& source);
    std::optional<std::string> write(const QByteArray& image, const Track& song);
    bool recordWrite(const Track& song, bool hasArt);
    std::vector<Track> albumTracks(const AlbumSummary& album);

    std::shared_ptr<LibraryStore> store_;
    MusicStore music_;
    AlbumArtStore art_;
    std::shared_ptr<ArtLookup> lookup_;
    std::recursive_mutex mutex_;
};

}
