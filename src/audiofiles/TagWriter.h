#pragma once

#include "audiofiles/TagChanges.h"
#include "audiofiles/TagJournal.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace folvia {

// A tag write refused because of the file: its format or its existing tags.
// File-system failures are thrown as std::filesystem::filesystem_error instead.
class TagWriterError : public std::runtime_error {
public:
    enum class Kind { unsupported,
                      malformed };

    static TagWriterError unsupported(std::string detail) { return {Kind::unsupported, std::move(detail)}; }
    static TagWriterError malformed(std::string detail) { return {Kind::malformed, std::move(detail)}; }

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

private:
    TagWriterError(Kind kind, std::string detail);

    Kind kind_;
    std::string detail_;
};

struct LeftoverSweep {
    int files = 0;
    int64_t bytes = 0;
    int rolledBack = 0;  // songs put back as they were before a write that was cut short
};

// The one way tags get into song files, and the file mechanics the format writers share.
namespace TagWriter {

// Writes the changes into the song; does nothing at all when they are empty. The writer is
// chosen by the file name's extension (mp3, flac, m4a, any case). Holds the song's lock for the
// write, and first rolls back a journal an earlier write that was cut short left behind.
void write(const TagChanges& changes, const std::filesystem::path& song);

// Adds owner read and write to a song whose owner may not write it.
void makeWritable(const std::filesystem::path& song);

// A hidden ".folvia-<UUID>.<ext>" name beside the song (same folder, so the swap never
// crosses a volume); `ext` defaults to the song's own extension. The file is not created.
std::filesystem::path temporary(const std::filesystem::path& song, const std::optional<std::string>& ext = {});

// Replaces the song's bytes before `keepingFrom` with `head`, and its last `tail.size()` bytes
// with `tail`, through a temporary file that is flushed and then swapped in in one step. On any
// failure the temporary is removed and the song is left exactly as it was.
void rewrite(const std::filesystem::path& song, const std::string& head, uint64_t keepingFrom,
             const std::string& tail = {});

// Writes the patches over the song in place through a rollback journal (TagJournal.h) and
// flushes. Only for bytes that fit in the space the old tags held.
void overwrite(const std::filesystem::path& song, const std::vector<TagJournal::Patch>& patches);
void overwrite(const std::filesystem::path& song, const std::string& bytes, uint64_t offset);

// Swaps a finished temporary file in for the song in one step, keeping the song's permissions.
// For a write staged by a TagWriteBatch, the swap waits for the batch to land.
void replace(const std::filesystem::path& song, const std::filesystem::path& temporary);

// Rolls back every song under `folder` whose in-place write was cut short (its journal), then
// removes temporary files older than `olderThanSeconds` left by writes that never finished,
// and album/artist folders left empty by that. Never throws.
LeftoverSweep sweepLeftovers(const std::filesystem::path& folder, double olderThanSeconds);

bool isLeftoverName(const std::string& name);

}

// Tag writes into many songs that reach the disk together. Each song's new file (or, for an
// in-place write, its journal) is written beside it first; land() then flushes all of them
// side by side, swaps each new file in (or patches the song in place), and flushes each
// folder once. A song's new bytes are thus on disk before they take its place, and a kill at
// any moment leaves every song old or new.
//
// Until finish(), each landed song's old version is kept (the old file, open, for a rewrite;
// the journal's bytes for an in-place write) so that putBack() can restore it when its record
// can't be made.
class TagWriteBatch {
public:
    explicit TagWriteBatch(size_t size);
    // Removes what was staged and never landed, and the old versions still kept.
    ~TagWriteBatch();
    TagWriteBatch(const TagWriteBatch&) = delete;
    TagWriteBatch& operator=(const TagWriteBatch&) = delete;

    // Writes what `changes` make of `song` beside it, leaving the song as it is, as
    // TagWriter::write would (the song's lock, a leftover journal rolled back first). Distinct
    // slots may be staged on several threads at once. Throws as TagWriter::write does, and
    // then leaves nothing behind; empty changes stage nothing. Returns the bytes it wrote
    // beside the song (the new file's or the journal's), which stay there until the batch lands.
    uint64_t stage(size_t slot, const TagChanges& changes, const std::filesystem::path& song);

    // Lands every staged slot. Per slot: nothing when it landed (or held nothing), else the
    // reason it didn't, its song then as it was.
    std::vector<std::optional<std::string>> land();

    // Puts a landed slot's song back as it was before, on disk, before returning. Throws
    // std::filesystem::filesystem_error when it can't.
    void putBack(size_t slot);

    // Drops the old versions kept for putBack.
    void finish();

private:
    struct Slot;
    void discard(Slot& slot);

    std::vector<std::unique_ptr<Slot>> slots_;
};

}
