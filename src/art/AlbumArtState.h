#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace folvia {

// What the art work knows of one album: its status and where its picture came from (or why
// there is none). Stored per album in the library's album_art table.
struct AlbumArtState {
    enum class Status {
        has,       // "has": the songs that can hold a picture carry one
        missing,   // "missing": some song lacks one and nothing waits for it
        found,     // "found": a candidate picture waits; `source` says where it came from
        notFound,  // "none": every place was asked without a picture ("rejected": turned down)
        applied,   // "applied": the chosen picture was written into the songs
        failed,    // "failed": the last look ended with a failed request and nothing found
    };

    Status status = Status::missing;
    std::string source;

    // The stored word of a status, and the status of a stored word (exact, case-sensitive).
    static std::string_view word(Status status);
    static std::optional<Status> statusOf(std::string_view word);

    // The caption under an album's picture for `source`: "Found on Apple Music" and so on;
    // empty for "rejected", the empty word and words it does not know.
    std::string sourceLabel() const;

    bool operator==(const AlbumArtState&) const = default;
};

// Per album: how many of its MP3, FLAC and M4A songs can hold a picture, and how many carry one.
struct ArtCount {
    int64_t canHold = 0;  // songs whose has_art is not -1 (one not looked at counts)
    int64_t have = 0;     // those whose has_art is 1
    bool operator==(const ArtCount&) const = default;
};
}
