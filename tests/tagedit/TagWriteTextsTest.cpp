/*
 * Checks, string by string, the sentences shown to the user around editing tags and writing them
 * into files. The fixture fixes the locale and builds track lists and plans in memory, so no audio
 * file, database or window takes part. Each test hands such a list, plan or result to the static
 * functions of TagWriteTexts and compares the text that comes back. A change of wording, plural
 * form, number format or separator therefore has to be made here too.
 */
#include "tagedit/TagWriteTexts.h"

#include <QDir>
#include <QLocale>

#include <gtest/gtest.h>

using namespace folvia;

namespace {

class TagWriteTextsTest : public ::testing::Test {
protected:
    // The expected texts hold numbers such as 1,234 and 5.0 MB, whose separators depend on the
    // default locale. Without this they would follow the settings of the machine running the
    // tests.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Ids count from 1 but titles from 0, so the only song of songs(1) is "Song 0". All songs
    // share one album and artist; a test that needs a mixed selection changes one of them
    // afterwards.
    static std::vector<Track> songs(int n, const std::string& album = "Blue Harbour", const std::string& artist = "Ann")
    {
        std::vector<Track> list;
        for (int i = 0; i < n; ++i)
            list.push_back(Track{.id = i + 1, .title = "Song " + std::to_string(i), .album = album, .groupArtist = artist});
        return list;
    }

    // The counts are set as given and nothing checks that they add up. Songs that agree have no
    // count of their own: they are what remains of checked after writes, unwritable and missing.
    static TagWritePlan plan(int64_t checked, size_t writes, int64_t unwritable = 0, int64_t missing = 0)
    {
        // The label stays the same whatever checked is, so the explanations that speak of 12 songs
        // are tested with checked at 12.
        TagWritePlan p = TagWritePlan::make("12 songs");
        p.checked = checked;
        p.unwritable = unwritable;
        p.missing = missing;
        // Entries are pushed directly, not through add(), so rewrittenBytes isn't raised; a test
        // that needs it sets it itself.
        for (size_t i = 0; i < writes; ++i)
            p.writes.push_back({Track{.id = int64_t(i), .title = "t", .size = 1000}, TagChanges{.title = "t"}});
        return p;
    }
};

}

TEST_F(TagWriteTextsTest, ScopesNameTheSongs)
{
    auto two = songs(12);
    two[3].album = "Other";
    // The album title still matches here. A differing group artist alone is enough to drop the
    // album from the name, since two artists can have albums of the same title.
    auto twoArtists = songs(12);
    twoArtists[0].groupArtist = "Bob";
    EXPECT_EQ(TagWriteTexts::scopeName(songs(1)), QString::fromUtf8("\u201CSong 0\u201D"));
    EXPECT_EQ(TagWriteTexts::scopeName(songs(12)), QString::fromUtf8("12 songs on \u201CBlue Harbour\u201D"));
    EXPECT_EQ(TagWriteTexts::scopeName(two), QStringLiteral("12 songs"));
    EXPECT_EQ(TagWriteTexts::scopeName(twoArtists), QStringLiteral("12 songs"));
    EXPECT_EQ(TagWriteTexts::scopeName(songs(12, "")), QStringLiteral("12 songs"));
    EXPECT_EQ(TagWriteTexts::scopeName(songs(1234)), QString::fromUtf8("1,234 songs on \u201CBlue Harbour\u201D"));
}

TEST_F(TagWriteTextsTest, EditNotices)
{
    EXPECT_EQ(TagWriteTexts::editProgress(songs(1)), QString::fromUtf8("Saving \u201CSong 0\u201D\u2026"));
    EXPECT_EQ(TagWriteTexts::editProgress(songs(1234)), QString::fromUtf8("Saving 1,234 songs\u2026"));
    EXPECT_EQ(TagWriteTexts::editNotice(songs(1), {1, {}}), QString::fromUtf8("Changed \u201CSong 0\u201D"));
    EXPECT_EQ(TagWriteTexts::editNotice(songs(12), {12, {}}), QStringLiteral("Changed 12 songs"));
    // Two songs were chosen and one changed: the number comes from the result, and the title is
    // used only when a single song was chosen.
    EXPECT_EQ(TagWriteTexts::editNotice(songs(2), {1, {}}), QStringLiteral("Changed 1 song"));
    EXPECT_EQ(TagWriteTexts::editFailure("Two"), QString::fromUtf8("\u201CTwo\u201D couldn't be changed"));
}

// The notice of a check that found nothing to write, every chosen file missing told as such and
// one agreeing song with a singular verb.
TEST_F(TagWriteTextsTest, CheckNotices)
{
    struct Case {
        TagWritePlan plan;
        const char* text;
    };
    // With 10 checked, 3 unwritable and 2 missing, 10 - 3 - 2 = 5 songs agree. In the mixed cases
    // the missing are named only when no song agrees, as with 3 checked, 1 unwritable and 2
    // missing.
    const std::vector<Case> cases = {
        {plan(1, 0), "Its file already says what Folvia does"},
        {plan(1, 0, 0, 1), "Its file is missing from Folvia's folder"},
        {plan(1, 0, 1, 0), "Its file can't hold tags (WAV, AIFF)"},
        {plan(10, 0, 3, 2), "5 songs already say what Folvia does \u00B7 3 can't hold tags (WAV, AIFF)"},
        {plan(4, 0, 3, 0), "1 song already says what Folvia does \u00B7 3 can't hold tags (WAV, AIFF)"},
        {plan(3, 0, 0, 3), "Every chosen song's file is missing from Folvia's folder"},
        {plan(3, 0, 1, 2), "2 songs are missing \u00B7 1 can't hold tags (WAV, AIFF)"},
        {plan(2, 0, 1, 1), "1 song is missing \u00B7 1 can't hold tags (WAV, AIFF)"},
        {plan(3, 0, 3, 0), "0 songs already say what Folvia does \u00B7 3 can't hold tags (WAV, AIFF)"},
        {plan(2345, 0), "2,345 songs already say what Folvia does"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TagWriteTexts::checkNotice(c.plan), QString::fromUtf8(c.text)) << c.text;
}

TEST_F(TagWriteTextsTest, WriteNotices)
{
    using R = TagWriteTexts::WriteResult;
    struct Case {
        R result;
        const char* text;
    };
    // The parts keep a fixed order: files written, stopped, failures, changed since the check. Of
    // four failed titles three are named, while the count still says 4.
    const std::vector<Case> cases = {
        {R{1, false, {}, 0}, "Wrote Folvia's names into 1 file"},
        {R{6, true, {"Blue"}, 0}, "Wrote Folvia's names into 6 files \u00B7 stopped \u00B7 1 couldn't be written: Blue"},
        {R{0, false, {"A", "B", "C", "D"}, 0}, "Wrote Folvia's names into 0 files \u00B7 4 couldn't be written: A, B, C"},
        {R{1200, false, {}, 2}, "Wrote Folvia's names into 1,200 files \u00B7 2 changed since the check, left out"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TagWriteTexts::writeNotice(c.result), QString::fromUtf8(c.text)) << c.text;
}

TEST_F(TagWriteTextsTest, SheetTexts)
{
    const TagWritePlan one = plan(1, 1);
    EXPECT_EQ(TagWriteTexts::headline(one), QStringLiteral("Write Folvia's names into this file?"));
    EXPECT_EQ(TagWriteTexts::explanation(one), QStringLiteral("Its tags differ from Folvia's library."));
    // The plan's one write has a size of 1000 bytes, which reads as 1.0 kB because units are
    // decimal.
    EXPECT_EQ(TagWriteTexts::phonesNote(one), QString::fromUtf8("Phones holding this song download it again at their next sync \u2014 up to 1.0 kB."));
    EXPECT_EQ(TagWriteTexts::writeButton(one), QStringLiteral("Write 1 File"));

    const TagWritePlan all = plan(12, 12);
    EXPECT_EQ(TagWriteTexts::headline(all), QStringLiteral("Write Folvia's names into 12 files?"));
    EXPECT_EQ(TagWriteTexts::explanation(all), QStringLiteral("Every one of 12 songs has tags that differ from Folvia's library."));
    EXPECT_EQ(TagWriteTexts::writeButton(all), QStringLiteral("Write 12 Files"));
    EXPECT_EQ(TagWriteTexts::explanation(plan(12, 1)),
              QStringLiteral("Of 12 songs, 1 song have tags that differ from Folvia's library; the rest already agree."));
    EXPECT_EQ(TagWriteTexts::unwritableNote(plan(3, 1, 1)),
              QStringLiteral("1 song are WAV, AIFF or another kind that can't hold tags; Folvia keeps their names in its library only."));
    EXPECT_EQ(TagWriteTexts::missingNote(plan(3, 1, 0, 2)), QStringLiteral("2 songs couldn't be found in Folvia's folder, and are left out."));

    // The limit is 500 entries: exactly 500 leave nothing to add, and the 501st is the first to be
    // counted as more.
    EXPECT_EQ(TagWriteTexts::moreChanges(plan(500, 500)), QString());
    EXPECT_EQ(TagWriteTexts::moreChanges(plan(501, 501)), QStringLiteral("and 1 more"));

    // The path is built from the home folder of whoever runs the test, which the text shortens to
    // ~. A path outside it is shown whole.
    EXPECT_EQ(TagWriteTexts::copiesNote(QDir::homePath().toStdString() + "/Music/Folvia"),
              QStringLiteral("Only Folvia's own copies, in ~/Music/Folvia, are written. The files they were imported from are never touched."));
    EXPECT_TRUE(TagWriteTexts::copiesNote("/srv/music").startsWith(QStringLiteral("Only Folvia's own copies, in /srv/music, are written.")));
}

TEST_F(TagWriteTextsTest, SpaceForRewrittenCopies)
{
    TagWritePlan p = plan(2, 2);
    p.rewrittenBytes = 0;
    p.freeBytes = 0;
    // No free space at all is still no reason to warn when nothing is rewritten whole.
    EXPECT_EQ(TagWriteTexts::spaceWarning(p), QString());
    p.rewrittenBytes = 5'000'000;
    EXPECT_EQ(TagWriteTexts::rewriteNote(p), QStringLiteral("M4A files are rewritten whole, so they stop sharing space with the originals they were cloned from: about 5.0 MB more on disk."));
    // Room means more free space than the rewritten bytes plus 1,000,000,000. Here that is
    // 1,005,000,000, so this value falls short although it is far larger than the copies
    // themselves.
    p.freeBytes = 1'004'000'000;
    EXPECT_EQ(TagWriteTexts::spaceWarning(p), QString::fromUtf8("There's 1.0 GB free \u2014 not enough room. Write a smaller selection, or free some space."));
    p.freeBytes = 2'000'000'000;
    EXPECT_EQ(TagWriteTexts::spaceWarning(p), QString());
    // Free space the volume doesn't tell is said, and blocks nothing.
    p.freeBytes = std::nullopt;
    EXPECT_EQ(TagWriteTexts::spaceWarning(p), QStringLiteral("Folvia can't tell how much space is free there; make sure there's room."));
    EXPECT_TRUE(p.hasRoom());
}

TEST_F(TagWriteTextsTest, ProgressLines)
{
    EXPECT_EQ(TagWriteTexts::progressLine(false, 20, 45), QStringLiteral("Checking files' tags: 20 of 45"));
    EXPECT_EQ(TagWriteTexts::progressLine(true, 0, 0), QStringLiteral("Writing tags: 0 of 0"));
    // Only the fields that are set get listed, by name and without their values.
    EXPECT_EQ(TagWriteTexts::fieldList(TagChanges{.title = "a", .artist = "b", .year = 1}), QStringLiteral("Title, Artist, and Year"));
}
