#pragma once

#include "audiofiles/TagChanges.h"
#include "store/MusicStore.h"
#include "store/Records.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace folvia {

class LibraryStore;

// What one song's file holds compared with its record.
struct FileTags {
    enum class Kind { needs,  // the file differs: `changes` carry the record's values
                      agrees,
                      unwritable,  // its kind of file can't hold tags here (WAV, AIFF, CAF, AAC)
                      missing };
    Kind kind = Kind::agrees;
    TagChanges changes;

    bool operator==(const FileTags&) const = default;
};

// The plan the user confirms before the library's names are written into song files.
struct TagWritePlan {
    struct Write {
        Track track;  // the song's record at the check
        TagChanges changes;
    };

    std::string id;     // new for every plan
    std::string scope;  // words for the songs: "12 songs on “Blue Harbour”"
    int64_t checked = 0;
    std::vector<Write> writes;  // the songs whose files differ, in the order given
    int64_t unwritable = 0;
    int64_t missing = 0;
    // The sizes of the cloned M4A copies to write: an M4A is rewritten whole, so such a copy
    // stops sharing its storage with its source and needs its full size anew.
    int64_t rewrittenBytes = 0;
    // What the music folder's volume offers; none when it doesn't say.
    std::optional<int64_t> freeBytes;

    // A new plan with a fresh id.
    static TagWritePlan make(std::string scope);
    // Counts one checked song in.
    void add(const Track& track, const FileTags& file);
    // The summed size of every song to write.
    int64_t writtenBytes() const;
    // False when the rewritten M4A copies would leave less than 1 GB free. Free space the
    // volume doesn't tell never blocks.
    bool hasRoom() const;
};

// Comparing and writing song files. Only the app's own copies in the music folder are opened.
namespace TagFiles {

// Compares the song's file with its record.
FileTags check(const MusicStore& music, const Track& track);

// Writes the changes into the song's file and records the file's new digest, size and clone
// flag. When the digest or the record can't be had after the write, the file is put back as it
// was, so row and file keep agreeing. Nothing on success, else the reason. Never throws.
std::optional<std::string> write(LibraryStore& store, const MusicStore& music, const TagChanges& changes,
                                 const Track& track);

// What became of one planned write.
struct Outcome {
    enum class Kind { written,
                      agreed,  // the file says what the library does by now
                      moved,   // the song has another file by now: left out
                      failed };
    Kind kind = Kind::written;
    std::string why;  // for failed
};

// Writes one entry of a confirmed plan as the library has the song now: a song gone or filed
// elsewhere since the check is left out (another song's file may lie at its old place), and
// the changes are worked out again against the current record and file.
Outcome writePlanned(LibraryStore& store, const MusicStore& music, const TagWritePlan::Write& write);

// The most one batch of writePlan holds. Each batch waits on the disk a few times, whatever its
// size, so the larger the batch, the less each song waits; but each staged song holds two
// descriptors, and a rewritten song a whole new copy, until its batch lands.
struct Batches {
    size_t songs = 0;
    uint64_t bytes = 0;  // written beside the songs; a batch starts no song once it has these

    // As many songs as an eighth of the process's descriptors, between 128 and 1,024, and
    // 256 MiB.
    static Batches standard();
};

// Writes a confirmed plan's entries in order, each as `writePlanned` does, in batches whose
// files reach the disk together and whose records go in together. `carryOn` is asked before
// each entry is started, with the number of entries done so far; when it says no, no further
// entry starts, the entries already started land and are recorded, and the outcomes end there.
std::vector<Outcome> writePlan(LibraryStore& store, const MusicStore& music,
                               const std::vector<TagWritePlan::Write>& writes,
                               const std::function<bool(int64_t done)>& carryOn = {},
                               const Batches& batches = Batches::standard());

}

}
