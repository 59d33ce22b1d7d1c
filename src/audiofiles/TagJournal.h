#pragma once

// In-place tag writes that a kill at any moment leaves either old or new.
//
// Before bytes of a song are overwritten, the bytes about to be replaced are saved to a
// journal beside the song and flushed; then the song is written and flushed, then the journal
// is removed. A journal found later means a write was cut short: its bytes are written back
// (a rollback), so the song is old again. A journal that is not whole (its checksum fails) was
// cut short while being written, before the song was touched, and is only removed.
//
// Journal file ".folvia-journal-<32 hex digits of the song name's SHA-256>", big-endian:
//   "FOLVIAJ1"  SHA-256 of everything after it (32 bytes)
//   song size before the write (8)  song file name length (4) and bytes  record count (4)
//   records: offset (8), length (8), the old bytes

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace folvia {
class SongFile;
}

namespace folvia::TagJournal {

// Bytes to put at an offset of a song.
struct Patch {
    uint64_t offset = 0;
    std::string bytes;

    bool operator==(const Patch&) const = default;
};

// What a journal held: the song's name and size before the write, and its old bytes.
struct Contents {
    std::string songName;
    uint64_t sizeBefore = 0;
    std::vector<Patch> old;
};

// Holds an exclusive lock (flock) on a song for as long as it lives, so that a rollback never
// runs beside a write in progress; the lock dies with its process.
class SongLock {
public:
    // Waits for the lock; throws std::filesystem::filesystem_error when the song can't be opened.
    explicit SongLock(const std::filesystem::path& song);
    // The lock when no one else holds it; nothing when someone does or the song can't be opened.
    static std::optional<SongLock> tryLock(const std::filesystem::path& song);
    SongLock(SongLock&& other) noexcept;
    SongLock(const SongLock&) = delete;
    SongLock& operator=(const SongLock&) = delete;
    SongLock& operator=(SongLock&&) = delete;
    ~SongLock();

    // The song as it was when locked: after a new file is renamed over the song, the old one
    // stays readable through this descriptor for as long as the lock lives.
    int descriptor() const { return fd_; }

private:
    SongLock() = default;
    int fd_ = -1;
};

enum class Recovery { none,
                      rolledBack,
                      discarded };

std::filesystem::path pathFor(const std::filesystem::path& song);
bool isJournalName(const std::string& name);

std::string encode(const Contents& contents);
// The contents of a whole journal; nothing when it is torn or not a journal.
std::optional<Contents> decode(const std::string& journal);

// Writes the patches over the song in place through a journal, and flushes. Every patch starts
// inside the song or at its end. The caller holds the song's lock.
void overwrite(const std::filesystem::path& song, const std::vector<Patch>& patches);

// An in-place write taken apart, for batches whose journals reach the disk together: the
// journal is written first (stage), then, once it is on disk, the song is patched (patch),
// then the journal goes (finish).
struct Staged {
    std::filesystem::path song;
    std::filesystem::path journal;
    Contents before;
    std::vector<Patch> patches;
    // The song, patched, while its bytes are written out (patch without flush, then settle).
    std::shared_ptr<SongFile> patched;
};

// Writes the journal of the patches beside the song through SongFile (so its flush may be
// deferred); the song is not touched. Each patch is cut down to the bytes it changes, and only
// those are journalled and later written. Throws, leaving no journal, when it can't be written.
Staged stage(const std::filesystem::path& song, const std::vector<Patch>& patches);

// Writes the patches over the song once its journal is on disk. With `flush`, the song is then
// flushed to disk; without, writing its new bytes out only starts, so that many songs' bytes
// go out together: settle() waits for them, and a later flush of the file system commits them.
// On failure the old bytes are put back.
void patch(Staged& staged, bool flush);

// Waits for the bytes a patch without flush started writing out; on failure puts the old
// bytes back and throws.
void settle(Staged& staged);

// Removes the journal of a patched song; it reaches the disk with the next flush of its folder.
void finish(const Staged& staged);

// Puts a patched song back as it was before, and on disk, through a journal again, so that a
// kill in the middle of it still leaves the song whole (old once recovered). Throws when it
// can't; a journal left then puts the song back at the next write or sweep.
void putBack(const Staged& staged);

// Rolls back the song's journal if it left one, or removes a torn one. The caller holds the
// song's lock. Throws std::filesystem::filesystem_error when a whole journal can't be applied
// (the journal is then kept for the next try).
Recovery recover(const std::filesystem::path& song);

// Recovers the song that a journal found in a folder belongs to, unless a write holds its lock.
// A torn journal is removed only once older than `tornAfterSeconds` (a young one may be
// one being written right now). Never throws.
Recovery recoverJournal(const std::filesystem::path& journal, double tornAfterSeconds);

}
