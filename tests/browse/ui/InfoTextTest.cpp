/*
 * Checks the wording that song details are turned into: labelled rows, summary lines, action
 * titles and the key for a selection. Tracks are built by hand and the resulting strings compared,
 * with no page or store involved. Tests whose text depends on number formatting first install a
 * default locale through the Locale guard, which puts the old one back when the test ends.
 * Expected sizes come from Format::bytes, so these tests pin the totals passed to it and not its
 * exact wording.
 */
#include "widgets/Format.h"
#include "browse/InfoText.h"
#include "store/SelectionRefresh.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace folvia {
namespace {

// Must be a named local, since a temporary would restore the old default at the end of its own
// statement. The member previous is default constructed before the constructor body runs, so it
// captures the default that was in force until then.
struct Locale {
    QLocale previous;
    explicit Locale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~Locale() { QLocale::setDefault(previous); }
};

// The two locales swap their separators: 1250 is written 1,250 in one and 1.250 in the other,
// which shows whether a text follows the locale.
const QLocale usEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale german(QLocale::German, QLocale::Germany);

// Artist and groupArtist start out equal; tests that need them to differ overwrite artist
// afterwards. Duration is in seconds and size in bytes.
Track song(int64_t id, std::string title, std::string groupArtist, std::string album, std::string format,
           double duration, int64_t size)
{
    Track track;
    track.id = id;
    track.title = std::move(title);
    // Copied before the next line moves from groupArtist; in the other order the artist could come
    // out empty.
    track.artist = groupArtist;
    track.groupArtist = std::move(groupArtist);
    track.album = std::move(album);
    track.format = std::move(format);
    track.duration = duration;
    track.size = size;
    return track;
}

// The first row with the label wins. The marker for a missing row keeps it apart from a row whose
// value is empty, a difference the file rows depend on.
QString valueOf(const std::vector<InfoRowText>& rows, const QString& label)
{
    for (const auto& row : rows) {
        if (row.label == label)
            return row.value;
    }
    return QStringLiteral("<no row>");
}

TEST(InfoText, SampleRates)
{
    // Whole thousands show no decimal, other rates show exactly one: 22050 rounds to 22.1, and
    // 11025 keeps its zero as 11.0. Zero and negative rates give an empty text.
    const std::pair<int, const char*> cases[] = {
        {48000, "48 kHz"},
        {44100, "44.1 kHz"},
        {22050, "22.1 kHz"},
        {11025, "11.0 kHz"},
        {96000, "96 kHz"},
        {8000, "8 kHz"},
        {0, ""},
        {-1, ""},
    };
    Locale locale(german);  // a decimal comma must not creep in
    for (const auto& [hertz, text] : cases)
        EXPECT_EQ(InfoText::sampleRate(hertz), QString::fromUtf8(text)) << hertz;
}

TEST(InfoText, PathsInsideTheHomeFolderStartWithTilde)
{
    const QString home = QStringLiteral("/home/ann");
    EXPECT_EQ(InfoText::shortenedPath("/home/ann/Music/Folvia/A/B/01 x.mp3", home), QStringLiteral("~/Music/Folvia/A/B/01 x.mp3"));
    // The home folder has to match as a whole path component: "/home/anna" starts with the same
    // characters as "/home/ann" but lies outside it.
    EXPECT_EQ(InfoText::shortenedPath("/home/anna/x.mp3", home), QStringLiteral("/home/anna/x.mp3"));
    EXPECT_EQ(InfoText::shortenedPath("/srv/music/x.mp3", home), QStringLiteral("/srv/music/x.mp3"));
    // The home folder itself, with nothing below it, stays as it is.
    EXPECT_EQ(InfoText::shortenedPath("/home/ann", home), QStringLiteral("/home/ann"));
}

TEST(InfoText, MissingTagsAreEmptyValuesAndTheTitleLinesFallBack)
{
    Track track = song(1, "Intro", "Filed Artist", "", "MP3", 61, 1);
    // With the artist gone but groupArtist kept, the Artist row stays empty while artistLine()
    // falls back to "Filed Artist". The album behaves alike: an empty row, but "Unknown Album" in
    // the title line.
    track.artist = "";
    const auto rows = InfoText::tagRows(track);
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(valueOf(rows, "Artist"), QString());
    EXPECT_EQ(valueOf(rows, "Album"), QString());
    EXPECT_EQ(valueOf(rows, "Filed Under"), QStringLiteral("Filed Artist"));
    EXPECT_EQ(valueOf(rows, "Year"), QString());
    EXPECT_EQ(valueOf(rows, "Track"), QString());
    EXPECT_EQ(valueOf(rows, "Disc"), QString());
    EXPECT_EQ(InfoText::artistLine(track), QStringLiteral("Filed Artist"));
    EXPECT_EQ(InfoText::albumLine(track), QStringLiteral("Unknown Album"));

    track.year = 1999;
    track.trackNumber = 7;
    track.discNumber = 2;
    const auto numbered = InfoText::tagRows(track);
    // The year is written without a group separator, unlike play counts and song counts.
    EXPECT_EQ(valueOf(numbered, "Year"), QStringLiteral("1999"));
    EXPECT_EQ(valueOf(numbered, "Track"), QStringLiteral("7"));
    EXPECT_EQ(valueOf(numbered, "Disc"), QStringLiteral("2"));
}

TEST(InfoText, FileRows)
{
    Locale locale(usEnglish);
    Track track = song(1, "A", "B", "C", "FLAC", 3725.4, 12'345'678);
    track.storePath = "B/C/01 A.flac";
    track.bitrate = 0;
    track.sampleRate = 0;
    track.playCount = 0;
    auto rows = InfoText::fileRows(track, "/srv/music", std::nullopt);
    EXPECT_EQ(valueOf(rows, "Kind"), QStringLiteral("FLAC"));
    EXPECT_EQ(valueOf(rows, "Bitrate"), QString());
    EXPECT_EQ(valueOf(rows, "Sample Rate"), QString());
    // 3725.4 seconds is 3600 + 2 × 60 + 5.4, so minutes and seconds are padded to two digits and
    // the fraction is not shown.
    EXPECT_EQ(valueOf(rows, "Length"), QStringLiteral("1:02:05"));
    EXPECT_EQ(valueOf(rows, "Size"), Format::bytes(12'345'678));
    EXPECT_EQ(valueOf(rows, "Where"), QStringLiteral("/srv/music/B/C/01 A.flac"));
    EXPECT_EQ(valueOf(rows, "Plays"), QStringLiteral("None"));
    // An unknown bitrate keeps its row with an empty value, but a missing last-played date leaves
    // the row out altogether, which makes Plays the last one.
    EXPECT_EQ(valueOf(rows, "Last Played"), QStringLiteral("<no row>"));
    EXPECT_EQ(rows.back().label, QStringLiteral("Plays"));

    track.bitrate = 320;
    track.playCount = 1234;
    track.cloned = true;
    // This moment falls in mid-November 2023 in every time zone, so checking month and year does
    // not depend on where the test runs.
    rows = InfoText::fileRows(track, "/srv/music", dateFromSeconds(1'700'000'000));
    EXPECT_EQ(valueOf(rows, "Bitrate"), QStringLiteral("320 kbps"));
    EXPECT_EQ(valueOf(rows, "Plays"), QStringLiteral("1,234"));
    EXPECT_EQ(valueOf(rows, "Size"), Format::bytes(12'345'678) + " (a clone: shares its blocks with the original)");
    EXPECT_EQ(rows.back().label, QStringLiteral("Last Played"));
    EXPECT_TRUE(rows.back().value.contains(QStringLiteral("2023"))) << rows.back().value.toStdString();
    EXPECT_TRUE(rows.back().value.contains(QStringLiteral("Nov"))) << rows.back().value.toStdString();
}

TEST(InfoText, IdentityRowsAreMonospaced)
{
    Track track;
    track.audioID = "0123456789abcdef0123456789abcdef";
    const auto rows = InfoText::identityRows(track);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (InfoRowText{"Audio ID", "0123456789abcdef0123456789abcdef", true}));
    // The track has no MD5 set, yet its row is still present with an empty value, so there are two
    // rows either way.
    EXPECT_EQ(rows[1], (InfoRowText{"File MD5", "", true}));
}

TEST(InfoText, SourcesPlaylistsAndDroppedArt)
{
    EXPECT_EQ(InfoText::sourcesTitle(1), QStringLiteral("Imported From"));
    EXPECT_EQ(InfoText::sourcesTitle(2), QStringLiteral("Found As"));
    EXPECT_EQ(InfoText::playlistsTitle(false), QStringLiteral("In Playlists"));
    EXPECT_EQ(InfoText::playlistsTitle(true), QStringLiteral("Was in Playlists"));
    EXPECT_EQ(InfoText::playlistsText({"Road", "Work"}), QStringLiteral("Road, Work"));
    const auto rows = InfoText::sourceRows({{SourceKind::musicApp, "/a"}, {SourceKind::iCloud, "/b"}, {SourceKind::drop, "/c"}});
    EXPECT_EQ(rows[0].label, QStringLiteral("Music app"));
    EXPECT_EQ(rows[1].label, QStringLiteral("Folvia folder in iCloud"));
    EXPECT_EQ(rows[2].label, QStringLiteral("Dropped in"));

    Track track;
    // The track's format is never set here, so the answer comes from the extension of the stored
    // path, whatever its letter case.
    const std::pair<const char*, bool> files[] = {{"a/b.mp3", true}, {"a/b.MP3", true}, {"a/b.Flac", true}, {"a/b.m4a", true}, {"a/b.wav", false}, {"a/b.aiff", false}};
    for (const auto& [path, takes] : files) {
        track.storePath = path;
        EXPECT_EQ(InfoText::takesDroppedArt(track, false), takes) << path;
        // With the second argument true, even the file types accepted above are refused.
        EXPECT_FALSE(InfoText::takesDroppedArt(track, true)) << path;
    }
}

TEST(InfoText, SummaryOfSeveralSongs)
{
    Locale locale(usEnglish);
    // The same album name under two Filed Under artists is two albums.
    const std::vector<Track> tracks{
        song(1, "a", "Ann", "Blue", "MP3", 200, 3'000'000),
        song(2, "b", "Ann", "Blue", "FLAC", 1800, 30'000'000),
        song(3, "c", "Bob", "Blue", "MP3", 2000, 20'000'000),
    };
    EXPECT_EQ(InfoText::countLine(3), QStringLiteral("3 songs"));
    EXPECT_EQ(InfoText::countLine(1), QStringLiteral("1 song"));
    // The lengths add up to 4000 seconds, or 66 min 40 s, which rounds to 1 hr 7 min. Formats are
    // listed once each and in alphabetical order, although an MP3 comes first in the input.
    EXPECT_EQ(InfoText::summary(tracks),
              QStringLiteral("2 albums \u00B7 1 hr 7 min \u00B7 ") + Format::bytes(53'000'000)
                  + QStringLiteral(" \u00B7 FLAC, MP3"));
    // A song given twice counts twice in length and size but adds no album: 400 seconds round to 7
    // min, and the hour part is dropped when it is zero.
    EXPECT_EQ(InfoText::summary({tracks[0], tracks[0]}),
              QStringLiteral("1 album \u00B7 7 min \u00B7 ") + Format::bytes(6'000'000) + QStringLiteral(" \u00B7 MP3"));
}

TEST(InfoText, SummaryTotalsFollowTheLocale)
{
    Locale locale(german);
    std::vector<Track> many;
    // The artist numbers wrap at 1100, so 1250 songs make 1100 albums, all named X. The length is
    // 375,000 seconds, or 104 hr 10 min, and the size is 5,625,000,000 bytes, more than 32 bits
    // can hold.
    for (int i = 0; i < 1250; ++i)
        many.push_back(song(i + 1, "t", "A" + std::to_string(i % 1100), "X", "AAC", 300, 4'500'000));
    const QString summary = InfoText::summary(many);
    EXPECT_TRUE(summary.startsWith(QStringLiteral("1.100 albums \u00B7 104 hr 10 min \u00B7 "))) << summary.toStdString();
    EXPECT_TRUE(summary.endsWith(QStringLiteral(" \u00B7 ") + Format::bytes(5'625'000'000) + QStringLiteral(" \u00B7 AAC")))
        << summary.toStdString();
    // Confirms that the size really uses the German decimal comma; the comparison above calls the
    // same formatter and could not tell.
    EXPECT_TRUE(Format::bytes(5'625'000'000).contains(QStringLiteral(",")));
    EXPECT_EQ(InfoText::countLine(1250), QStringLiteral("1.250 songs"));
    EXPECT_EQ(*InfoText::moreLine(1250), QStringLiteral("and 1.210 more"));
}

TEST(InfoText, ListOfSelectedSongs)
{
    Locale locale(usEnglish);
    // Up to 40 songs are listed in full, so there is no line at 40 and the count beyond that is
    // what remains: 41 gives 1 and 1250 gives 1,210.
    EXPECT_FALSE(InfoText::moreLine(40));
    EXPECT_EQ(*InfoText::moreLine(41), QStringLiteral("and 1 more"));
    EXPECT_EQ(*InfoText::moreLine(1250), QStringLiteral("and 1,210 more"));
    Track track = song(1, "t", "Filed", "", "MP3", 1, 1);
    track.artist = "";
    // An empty artist falls back to groupArtist, but an empty album is skipped together with its
    // separator instead of becoming "Unknown Album".
    EXPECT_EQ(InfoText::detailLine(track), QStringLiteral("Filed \u00B7 MP3"));
    track.artist = "Ann";
    track.album = "Blue";
    EXPECT_EQ(InfoText::detailLine(track), QStringLiteral("Ann \u00B7 Blue \u00B7 MP3"));
}

TEST(InfoText, ActionTitles)
{
    Locale locale(usEnglish);
    // For one song the titles leave out the number; from two on they carry it, grouped by the
    // locale as in 1,500.
    EXPECT_EQ(InfoText::putBackTitle(1), QStringLiteral("Put Back"));
    EXPECT_EQ(InfoText::putBackTitle(3), QStringLiteral("Put Back 3 Songs"));
    EXPECT_EQ(InfoText::purgeTitle(1), QStringLiteral("Delete Permanently\u2026"));
    EXPECT_EQ(InfoText::purgeTitle(3), QStringLiteral("Delete 3 Permanently\u2026"));
    EXPECT_EQ(InfoText::clearArtTitle(1), QStringLiteral("Clear Album Art"));
    EXPECT_EQ(InfoText::clearArtTitle(2), QStringLiteral("Clear Album Art from 2 Songs"));
    EXPECT_EQ(InfoText::clearArtHelp(1), QStringLiteral("Takes the art out of this song's file"));
    EXPECT_EQ(InfoText::clearArtHelp(2),
              QStringLiteral("Takes the art out of these songs' files \u2014 and an album's saved art, when they're all of it"));
    EXPECT_EQ(InfoText::deleteTitle(1), QStringLiteral("Delete"));
    EXPECT_EQ(InfoText::deleteTitle(2), QStringLiteral("Delete 2 Songs"));
    EXPECT_EQ(InfoText::deleteTitle(1500), QStringLiteral("Delete 1,500 Songs"));
}

TEST(SelectionRefresh, KeyListsTheIdsInAscendingOrderAndTheVersion)
{
    // The ids are sorted as numbers, since as text 12 would come before 3. The same songs at the
    // same version thus give one key, and a new version changes it even when the songs stay the
    // same.
    EXPECT_EQ(SelectionRefresh::key({12, 3, 8}, 41), QStringLiteral("[3, 8, 12]|41"));
    EXPECT_EQ(SelectionRefresh::key({}, 0), QStringLiteral("[]|0"));
}

}
}
