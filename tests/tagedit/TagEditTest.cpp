/*
 * Checks the value that describes a change of tags: how it reads a track number off the front of a
 * title, when it counts as no change, and what it does to a set of tags. A field left unset keeps
 * the song's value. Year, track and disc have a third state, set but without a number, which
 * removes the value. Everything here works in memory, without files or a store.
 */
#include "tagedit/TagEdit.h"

#include <gtest/gtest.h>

using namespace folvia;

namespace {

using Leading = TagEdit::LeadingNumber;

}

TEST(TagEdit, LeadingTrackNumbers)
{
    struct Case {
        std::string title;
        std::optional<Leading> expected;
    };
    // A number is taken only if a title remains after it and that rest doesn't begin with another
    // number, so "1-05 7 Rings" stays whole. Zero is refused as a disc and as a track. The rest is
    // trimmed at both ends, and the disc is empty unless the title has the form "1-05".
    const std::vector<Case> cases = {
        {"1-05 Intro", Leading{1, 5, "Intro"}},
        {"05 - Intro", Leading{std::nullopt, 5, "Intro"}},
        {"05. Intro", Leading{std::nullopt, 5, "Intro"}},
        {"5) Intro", Leading{std::nullopt, 5, "Intro"}},
        {"12_Intro", Leading{std::nullopt, 12, "Intro"}},
        {"3 \u2013 Intro", Leading{std::nullopt, 3, "Intro"}},
        {"2-11\tIntro  ", Leading{2, 11, "Intro"}},
        {"1999 Remaster", std::nullopt},
        {"0-05 Intro", std::nullopt},
        {"2-00 Intro", std::nullopt},
        {"00 Intro", std::nullopt},
        {"1-05 7 Rings", std::nullopt},
        {"05", std::nullopt},
        {"05   ", std::nullopt},
        {"05 \u00BD Time", std::nullopt},  // the rest begins with a number of another kind
        {"\u0665 Intro", std::nullopt},    // digits are ASCII only
        {"Intro", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TagEdit::leadingTrackNumber(c.title), c.expected) << c.title;
}

TEST(TagEdit, Emptiness)
{
    EXPECT_TRUE(TagEdit{}.isEmpty());
    // This flag doesn't make an edit by itself.
    EXPECT_TRUE((TagEdit{.numbersFromTitles = true}.isEmpty()));
    // Empty text is a change, since it clears the field.
    EXPECT_FALSE((TagEdit{.genre = ""}.isEmpty()));
    // The inner type has to be written out: plain braces would leave the outer optional empty,
    // which means keep the year and not remove it.
    EXPECT_FALSE((TagEdit{.year = std::optional<int>()}.isEmpty()));
    // False is a value of its own here, different from a flag the edit doesn't mention.
    EXPECT_FALSE((TagEdit{.compilation = false}.isEmpty()));
    EXPECT_FALSE((TagEdit{.yearIfMissing = 1999}.isEmpty()));
    // Absent and present-but-empty numbers are different edits.
    EXPECT_NE((TagEdit{.year = std::optional<int>()}), TagEdit{});
}

TEST(TagEdit, AppliedToTags)
{
    struct Case {
        const char* name;
        AudioTags before;
        TagEdit edit;
        AudioTags after;
    };
    // The values follow the order of the struct's fields: title first, album fourth, then genre,
    // track, disc and year.
    const AudioTags song{"05 Intro", "A", "", "", "Rock", std::nullopt, std::nullopt, std::nullopt, 0};
    // The cases fix the order of the steps. A new title goes in before its number is read, so "07
    // Outro" gives track 7. A year is removed before the missing one is filled, so 1980 becomes
    // 1999. A track number set by the edit leaves the title whole, while a song's own disc 3
    // outlasts the 1 in "1-05 Intro", although that prefix is still cut off.
    const std::vector<Case> cases = {
        {"texts replace, empty texts empty", song, TagEdit{.artist = "B", .genre = ""}, {"05 Intro", "B", "", "", "", std::nullopt, std::nullopt, std::nullopt, 0}},
        {"numbers from the title of a song receiving an album", song, TagEdit{.album = "X", .numbersFromTitles = true}, {"Intro", "A", "", "X", "Rock", 5, std::nullopt, std::nullopt, 0}},
        {"disc and track from the title", {"1-05 Intro", "", "", "", "", {}, {}, {}, 0}, TagEdit{.album = "X", .numbersFromTitles = true}, {"Intro", "", "", "X", "", 5, 1, std::nullopt, 0}},
        {"a song's own disc stays", {"1-05 Intro", "", "", "", "", {}, 3, {}, 0}, TagEdit{.album = "X", .numbersFromTitles = true}, {"Intro", "", "", "X", "", 5, 3, std::nullopt, 0}},
        {"the edited title is the one read", song, TagEdit{.title = "07 Outro", .album = "X", .numbersFromTitles = true}, {"Outro", "A", "", "X", "Rock", 7, std::nullopt, std::nullopt, 0}},
        {"a song that had an album keeps its title", {"05 Intro", "", "", "Y", "", {}, {}, {}, 0}, TagEdit{.album = "X", .numbersFromTitles = true}, {"05 Intro", "", "", "X", "", std::nullopt, std::nullopt, std::nullopt, 0}},
        {"a track number set by the same edit wins", song, TagEdit{.album = "X", .trackNumber = std::optional<int>(9), .numbersFromTitles = true}, {"05 Intro", "A", "", "X", "Rock", 9, std::nullopt, std::nullopt, 0}},
        {"without numbers from titles", song, TagEdit{.album = "X"}, {"05 Intro", "A", "", "X", "Rock", std::nullopt, std::nullopt, std::nullopt, 0}},
        {"a year only where none is", {"T", "", "", "", "", {}, {}, 1980, 0}, TagEdit{.yearIfMissing = 1999}, {"T", "", "", "", "", {}, {}, 1980, 0}},
        {"a removed year is filled again", {"T", "", "", "", "", {}, {}, 1980, 0}, TagEdit{.year = std::optional<int>(), .yearIfMissing = 1999}, {"T", "", "", "", "", {}, {}, 1999, 0}},
        {"numbers removed and set", {"T", "", "", "", "", 3, 2, 1980, 0}, TagEdit{.year = std::optional<int>(2001), .trackNumber = std::optional<int>(), .discNumber = std::optional<int>(4)}, {"T", "", "", "", "", std::nullopt, 4, 2001, 0}},
    };
    for (const Case& c : cases) {
        // apply changes the tags in place, so it is given a copy of the case's starting values.
        AudioTags tags = c.before;
        c.edit.apply(tags);
        EXPECT_EQ(tags, c.after) << c.name;
    }
}
