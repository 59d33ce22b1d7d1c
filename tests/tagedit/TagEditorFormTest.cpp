/*
 * Checks the state behind a tag editor for one or more songs, without a window. A form is built
 * from tracks and then loaded with their compilation flags and the completions. After that each
 * change goes into a draft, and edit returns what differs from the original as a TagEdit. Setting
 * the album can also fill or restore other fields of the draft, so the order of the calls in these
 * tests is part of what they check.
 */
#include "tagedit/TagEditorForm.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace folvia;
using Field = TagEditorForm::Field;

namespace {

Track song(const std::string& title, const std::string& artist, const std::string& album, std::optional<int> year = {},
           std::optional<int> track = {})
{
    // Gives each song made in this file its own ID.
    static int64_t id = 0;
    return Track{.id = ++id, .title = title, .artist = artist, .album = album, .groupArtist = artist, .trackNumber = track, .year = year};
}

TagEditorForm loaded(std::vector<Track> tracks, std::vector<bool> flags = {}, std::vector<TagCompletions::Row> rows = {})
{
    TagEditorForm form(tracks);
    // There is one flag per track, in the same order. Leaving them out means that no song is part
    // of a compilation.
    if (flags.empty())
        flags.assign(tracks.size(), false);
    form.load(flags, TagCompletions(std::move(rows)));
    return form;
}

}

TEST(TagEditorForm, NumbersAreReadStrictly)
{
    using N = TagEditorForm::Number;
    struct Case {
        std::string text;
        N expected;
    };
    // Blank text and zero both remove the number, even "-0". Signs and outer white space are
    // accepted, but a negative number, a fraction or trailing letters are not. The last long
    // number doesn't fit an int and must come out as invalid, not as some wrapped value.
    const std::vector<Case> cases = {
        {"1999", 1999},
        {" \t1999 ", 1999},
        {"+7", 7},
        {"0", TagEditorForm::Remove{}},
        {"", TagEditorForm::Remove{}},
        {"  ", TagEditorForm::Remove{}},
        {"10000", TagEditorForm::Invalid{}},
        {"-1", TagEditorForm::Invalid{}},
        {"7a", TagEditorForm::Invalid{}},
        {"19.5", TagEditorForm::Invalid{}},
        {"+", TagEditorForm::Invalid{}},
        {"99999999999999999999", TagEditorForm::Invalid{}},
        {"-0", TagEditorForm::Remove{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TagEditorForm::number(c.text), c.expected) << c.text;
}

TEST(TagEditorForm, MixedFieldsKeepEachSongsValueUnlessTyped)
{
    TagEditorForm form = loaded({song("A", "Ann", "X", 1990), song("B", "Bob", "X")}, {true, false});
    EXPECT_TRUE(form.isMixed(Field::artist));
    EXPECT_TRUE(form.isMixed(Field::year));
    EXPECT_FALSE(form.isMixed(Field::album));
    // A mixed field is shown empty, so an empty draft here means that each song keeps its own
    // value.
    EXPECT_EQ(form.draft().artist, "");
    // The two songs have different flags, so there is no common value to show.
    EXPECT_EQ(form.original().compilation, std::nullopt);
    EXPECT_FALSE(form.canSave(false));

    form.setText(Field::artist, " Cleo ");
    // The text is trimmed, and the year stays out of the edit although its draft is empty too.
    EXPECT_EQ(form.edit(), (TagEdit{.artist = "Cleo"}));
    // Zero is how a mixed year is removed from all the songs, since empty text already means leave
    // it alone.
    form.setText(Field::year, "0");
    EXPECT_EQ(form.edit().year, std::optional<std::optional<int>>(std::optional<int>()));
    form.setText(Field::year, "2001");
    EXPECT_EQ(form.edit().year, std::optional<std::optional<int>>(2001));
    form.setCompilation(false);
    EXPECT_EQ(form.edit().compilation, false);
    EXPECT_TRUE(form.canSave(false));
    // Passing true blocks saving even when there are valid changes.
    EXPECT_FALSE(form.canSave(true));
    form.setText(Field::year, "7a");
    EXPECT_FALSE(form.valid());
    // One unreadable number holds back the whole save, although the artist and the flag could be
    // written.
    EXPECT_FALSE(form.canSave(false));
}

TEST(TagEditorForm, OneSongsEdits)
{
    TagEditorForm form = loaded({song("Song", "Ann", "X")});
    form.setText(Field::genre, "Rock");
    EXPECT_EQ(form.edit(), (TagEdit{.genre = "Rock"}));
    // Back at the original value, the genre drops out of the edit again.
    form.setText(Field::genre, "");
    form.setText(Field::title, "");
    EXPECT_TRUE(form.edit().isEmpty());  // the editor never empties a title

    // A shared value with white space at an end counts as changed at once.
    TagEditorForm spaced = loaded({song("Song ", "Ann", "X")});
    EXPECT_EQ(spaced.edit().title, "Song");

    // Compilation checked and unchecked again is no change.
    form.setCompilation(true);
    form.setCompilation(false);
    EXPECT_TRUE(form.edit().isEmpty());
}

TEST(TagEditorForm, GivingOneSongAnAlbumMovesItsNumberAndFillsItsYear)
{
    const std::vector<TagCompletions::Row> rows = {{"Ann", "", "Known", "", 1999, 4}};
    TagEditorForm form = loaded({song("1-05 Intro", "Ann", "")}, {}, rows);
    form.setText(Field::album, "Known");
    // The title is split as soon as the album is set: "1-05 Intro" becomes disc 1, track 5 and
    // "Intro".
    EXPECT_EQ(form.draft().title, "Intro");
    EXPECT_EQ(form.draft().track, "5");
    EXPECT_EQ(form.draft().disc, "1");
    EXPECT_EQ(form.draft().year, "1999");
    // No year is known for this album, so the 1999 filled in for the previous one is taken back.
    form.setText(Field::album, "Unknown");
    EXPECT_EQ(form.draft().year, "");
    // Without an album the split is undone: the old title returns and both numbers are emptied.
    form.setText(Field::album, "");
    EXPECT_EQ(form.draft().title, "1-05 Intro");
    EXPECT_EQ(form.draft().track, "");
    EXPECT_EQ(form.draft().disc, "");

    // A year the user typed is never overwritten; a title changed after the fill stays.
    form.setText(Field::year, "2005");
    form.setText(Field::album, "Known");
    EXPECT_EQ(form.draft().year, "2005");
    form.setText(Field::title, "Other");
    // The title is no longer the one the form filled in, so it isn't restored. The track number
    // then stays as well, since its digits are no longer in the title.
    form.setText(Field::album, "");
    EXPECT_EQ(form.draft().title, "Other");
    EXPECT_EQ(form.draft().track, "5");
}

TEST(TagEditorForm, SeveralSongsGivenAnAlbumHearWhatHappensToTheirNumbersAndYears)
{
    // The note contains numbers and plurals, so the locale is fixed. The setting holds for the
    // whole process, later tests included.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::vector<TagCompletions::Row> rows = {{"Ann", "", "Known", "", 1999, 4}};
    // Two titles begin with a number; Gamma has none but already has track 3. Alpha and Gamma lack
    // a year, Beta has one.
    TagEditorForm form = loaded({song("01 Alpha", "Ann", ""), song("02 Beta", "Ann", "", 1980), song("Gamma", "Ann", "", std::nullopt, 3)}, {},
                                rows);
    // There is nothing to announce until an album is given.
    EXPECT_EQ(form.albumNote(), std::nullopt);
    form.setText(Field::album, "Known");
    EXPECT_EQ(form.albumNote(), "2 songs whose titles start with a number (\u201C05 \u2026\u201D) get it as their track number. "
                                "Songs with no year get 1999, from the album's other songs.");
    const TagEdit edit = form.edit();
    // Each song has a different title and number, so the edit can't carry them as values. It
    // carries the flag, and each song's own title is read when the edit is applied.
    EXPECT_TRUE(edit.numbersFromTitles);
    // Set as a year for songs that lack one, so Beta keeps 1980.
    EXPECT_EQ(edit.yearIfMissing, 1999);
    EXPECT_FALSE(edit.title.has_value());
    EXPECT_FALSE(edit.trackNumber.has_value());
}

TEST(TagEditorForm, FiledUnderFollowsTheFields)
{
    TagEditorForm form = loaded({song("Song", "Ann", "X")});
    EXPECT_EQ(form.filedUnder(), "Ann");
    form.setCompilation(true);
    form.setText(Field::artist, "");
    // With both names empty, the flag decides; when it is cleared at the end, the same fields give
    // "Unknown Artist".
    EXPECT_EQ(form.filedUnder(), "Various Artists");
    form.setText(Field::albumArtist, "A");
    // A typed album artist wins even while the compilation flag is set.
    EXPECT_EQ(form.filedUnder(), "A");
    form.setText(Field::albumArtist, "");
    form.setCompilation(false);
    EXPECT_EQ(form.filedUnder(), "Unknown Artist");
}

TEST(TagEditorForm, Completions)
{
    const std::vector<TagCompletions::Row> rows = {{"Beyonc\u00E9", "", "Lemonade", "Pop", 2016, 3}, {"Bob", "", "Blue", "Blues", 1970, 1}};
    TagEditorForm form = loaded({song("Song", "Bob", "")}, {}, rows);
    EXPECT_EQ(form.complete(Field::artist, "beyo"), "Beyonc\u00E9");
    // No row has an album artist, so this field is completed from the artists as well. Beyoncé
    // comes before Bob with 3 songs to 1.
    EXPECT_EQ(form.complete(Field::albumArtist, "B"), "Beyonc\u00E9");
    EXPECT_EQ(form.complete(Field::genre, "blu"), "Blues");
    // The song's artist is Bob, whose only album doesn't begin with "l", so the albums of other
    // artists are searched.
    EXPECT_EQ(form.complete(Field::album, "l"), "Lemonade");
    // Titles are never completed.
    EXPECT_EQ(form.complete(Field::title, "S"), std::nullopt);
    // A form that hasn't been loaded has no completions and offers nothing.
    EXPECT_EQ(TagEditorForm({song("x", "", "")}).complete(Field::artist, "B"), std::nullopt);
}
