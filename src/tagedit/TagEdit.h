#pragma once

#include "audiofiles/AudioTags.h"
#include "store/Records.h"

#include <optional>
#include <string>

namespace folvia {

// An edit of one or several songs' names, numbers and compilation flag, as the tag editor
// builds it from what the user changed. An absent field keeps each song's own value; a present
// empty text empties it. The three numbers are doubly optional: absent keeps, present but empty
// removes, present with a number sets it.
struct TagEdit {
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> albumArtist;
    std::optional<std::string> album;
    std::optional<std::string> genre;
    std::optional<std::optional<int>> year;
    std::optional<std::optional<int>> trackNumber;
    std::optional<std::optional<int>> discNumber;
    // Absent: each song keeps its stored flag.
    std::optional<bool> compilation;
    // Songs that receive an album take their track (and disc) number from the start of their
    // title ("05 Intro").
    bool numbersFromTitles = false;
    // A year given only to songs that have none once the rest of the edit is applied.
    std::optional<int> yearIfMissing;

    // A number at the start of a title, and the title without it.
    struct LeadingNumber {
        std::optional<int> disc;
        int number = 0;
        std::string title;
        bool operator==(const LeadingNumber&) const = default;
    };

    // True when the edit changes nothing: numbers from titles alone change nothing, since they
    // are only taken by songs whose album is being set.
    bool isEmpty() const;
    // Applies the edit to a song's tags.
    void apply(AudioTags& tags) const;
    // "1-05 Intro" is disc 1, track 5, "Intro"; "05 - Intro", "05. Intro", "5) Intro",
    // "12_Intro" and "3 – Intro" are tracks with the title "Intro". Nothing for titles whose
    // rest begins with a number ("1999 Remaster", "1-05 7 Rings") or has nothing after the
    // number, and for the numbers 0.
    static std::optional<LeadingNumber> leadingTrackNumber(const std::string& title);

    bool operator==(const TagEdit&) const = default;
};

// A song's record seen as the tags it would give a file.
AudioTags tagsOf(const Track& track);

}
