/*
 * Translates art states to and from their stored words, and sources to captions. word() and
 * statusOf() walk the same table, so a status added there works in both directions.
 */
#include "art/AlbumArtState.h"

#include <array>
#include <utility>

namespace folvia {

namespace {

using Status = AlbumArtState::Status;

constexpr std::array<std::pair<Status, std::string_view>, 6> words{{
    {Status::has, "has"},
    {Status::missing, "missing"},
    {Status::found, "found"},
    {Status::notFound, "none"},
    {Status::applied, "applied"},
    {Status::failed, "failed"},
}};

}

std::string_view AlbumArtState::word(Status status)
{
    for (const auto& [s, w] : words)
        if (s == status)
            return w;
    // Reached only by a value outside the table, which then reads as an album still lacking art.
    return "missing";
}

std::optional<AlbumArtState::Status> AlbumArtState::statusOf(std::string_view word)
{
    for (const auto& [s, w] : words)
        if (w == word)
            return s;
    // The caller decides what an unknown word means; no status is assumed.
    return std::nullopt;
}

std::string AlbumArtState::sourceLabel() const
{
    if (source == "folder")
        return "Found beside the album's files";
    if (source == "itunes")
        return "Found on Apple Music";
    if (source == "musicbrainz")
        return "Found on MusicBrainz";
    if (source == "chosen")
        return "Chosen by you";
    if (source == "saved")
        return "Saved, but not yet in every song's file";
    return {};
}

}
