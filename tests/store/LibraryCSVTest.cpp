/*
 * Checks the CSV export of a library: how one field is quoted, what libraryCSV writes and in which
 * order, and how writeCSVFile puts the text on disk. Tests add songs through the fixture, set
 * further columns by SQL where needed, and compare the text, its rows or pieces of a row. The last
 * test switches the locale, which holds for the whole process and must be put back.
 */
#include "store/LibraryFixture.h"
#include "store/NumberText.h"
#include "support/Fixtures.h"

#include <clocale>

using namespace folvia;

namespace {

const std::string header =
    "Path,Title,Artist,Album Artist,Album,Genre,Filed Under,Compilation,Track,Disc,Year,Duration (s),Format,"
    "Bitrate (kbps),Sample Rate (Hz),Size (bytes),Date Added,Plays,Last Played,Playlists,Imported From,Audio ID,"
    "File MD5\r\n";

struct LibraryCSVTest : test::LibraryFixture {
    // The rows after the header, without their CR LF.
    std::vector<std::string> rows(const std::string& text)
    {
        EXPECT_TRUE(text.starts_with(header));
        EXPECT_TRUE(text.ends_with("\r\n"));
        std::vector<std::string> rows;
        size_t at = header.size();
        while (at < text.size()) {
            // Splits at every CR LF, quoted or not, so no field of a song exported here may hold
            // one. The CR LF after the last row brings the position to the end of the text and
            // stops the loop.
            size_t end = text.find("\r\n", at);
            rows.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        return rows;
    }
    int64_t addPlaylist(const std::string& name)
    {
        return db()->run("INSERT INTO playlists (uuid, name, created, modified) VALUES (?, ?, 0, 0)",
                         {"uuid-" + name, name});
    }
};

// Switches the C and C++ locales for one test and puts them back.
struct LocaleSwitch {
    // Copied into a string, since a later setlocale call may overwrite the text, and taken before
    // the constructor body makes the switch.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    bool active = false;
    explicit LocaleSwitch(const char* name) { active = std::setlocale(LC_ALL, name) != nullptr; }
    ~LocaleSwitch() { std::setlocale(LC_ALL, saved.c_str()); }
};

}

TEST(CSVField, QuotesOnlyWhenNeeded)
{
    // A field is quoted for a comma, a quote mark (which is doubled), a line break of any kind,
    // Unicode ones included, or white space at either end. Inner spaces and accented letters need
    // no quotes. The ellipsis shares its first two bytes with the line separator, so a check of
    // those bytes alone would quote it wrongly.
    struct Case {
        std::string field, written;
    } cases[] = {
        {"", ""},
        {"Plain", "Plain"},
        {"Inner space", "Inner space"},
        {"a,b", "\"a,b\""},
        {"Say \"hi\"", "\"Say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rlf\r\n", "\"cr\rlf\r\n\""},
        {"tab\vvt", "\"tab\vvt\""},
        {"ff\f", "\"ff\f\""},
        {"nel\xC2\x85", "\"nel\xC2\x85\""},
        {"ls\xE2\x80\xA8x", "\"ls\xE2\x80\xA8x\""},
        {"ps\xE2\x80\xA9x", "\"ps\xE2\x80\xA9x\""},
        {" leading", "\" leading\""},
        {"trailing ", "\"trailing \""},
        {"\ttab first", "\"\ttab first\""},
        {"no-break\xC2\xA0", "\"no-break\xC2\xA0\""},
        {"\xE3\x80\x80ideographic", "\"\xE3\x80\x80ideographic\""},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"x \xCC\x81", "\"x \xCC\x81\""},  // the last character is a space carrying an accent
        {"\xE2\x80\xA6", "\xE2\x80\xA6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LibraryStore::csvField(c.field), c.written) << c.field;
}

TEST_F(LibraryCSVTest, AnEmptyLibraryIsTheHeaderAlone)
{
    auto csv = store->libraryCSV();
    EXPECT_EQ(csv.text, header);
    EXPECT_EQ(csv.songs, 0);
}

TEST_F(LibraryCSVTest, WritesEveryColumnOfASong)
{
    int64_t id = addSong({.title = "Title, with comma",
                          .track = 3,
                          .disc = 1,
                          .audioID = "aid",
                          .storePath = "Artist/Album/03 Title.mp3",
                          .sourcePath = "/in/one.mp3"});
    // The fraction in date_added is cut, not rounded: .75 past 18:04:09 is written as 18:04:09.
    // The null MD5 leaves the last field empty, so the row ends in a comma.
    db()->run("UPDATE tracks SET genre='Rock', album_artist=' Spaced', compilation=1, year=1999, duration=215.5, "
              "date_added=1741370649.75, file_md5=NULL WHERE id=?",
              {id});
    store->recordPlay(id, dateFromSeconds(1741370700));
    db()->run("INSERT INTO sources (kind, path, track_id, size, modified, seen) VALUES ('folder', '/z/second.mp3', ?, "
              "1, 1, 1e10)",
              {id});
    int64_t b = addPlaylist("B");
    int64_t a = addPlaylist("A");
    // The song is in B twice and B was made first, yet the row says A | B: playlists come in order
    // of name, each named once.
    for (int64_t p : {b, a, b})
        db()->run("INSERT INTO playlist_items (playlist_id, position, track_id) VALUES (?, 0, ?)", {p, id});

    auto csv = store->libraryCSV();
    EXPECT_EQ(csv.songs, 1);
    EXPECT_EQ(rows(csv.text),
              (std::vector<std::string>{
                  "Artist/Album/03 Title.mp3,\"Title, with comma\",Artist,\" Spaced\",Album,Rock,Artist,Yes,"
                  "3,1,1999,215.500,MP3,256,44100,1000,2025-03-07T18:04:09Z,1,2025-03-07T18:05:00Z,A | B,"
                  "/in/one.mp3 | /z/second.mp3,aid,"}));
}

TEST_F(LibraryCSVTest, LeavesUnknownNumbersEmpty)
{
    int64_t id = addSong({.title = "Bare"});
    db()->run("UPDATE tracks SET bitrate=0, sample_rate=0, size=0, duration=0, track_number=0 WHERE id=?", {id});
    auto fields = rows(store->libraryCSV().text).at(0);
    // Zero counts as unknown for bit rate and sample rate, which are left empty. Track, size and
    // duration are written as 0, 0 and 0.000. The two empty fields after the track are disc and
    // year.
    EXPECT_NE(fields.find(",0,,,0.000,MP3,,,0,2023-11-14T22:13:20Z,0,,,/in/Bare.mp3,"), std::string::npos) << fields;
}

TEST_F(LibraryCSVTest, SortsByFilingOrder)
{
    // Added out of order. Disc goes before track, so track 1 of disc 2 comes after track 2 without
    // a disc, and a missing number sorts before a given one.
    addSong({.title = "b2", .artist = "B", .track = 2});
    addSong({.title = "b-disc2", .artist = "B", .track = 1, .disc = 2});
    addSong({.title = "b1", .artist = "B", .track = 1});
    addSong({.title = "b-none", .artist = "B"});
    addSong({.title = "a", .artist = "A"});
    std::vector<std::string> titles;
    // The title is what lies between the first two commas, as long as neither path nor title holds
    // one.
    for (const auto& row : rows(store->libraryCSV().text))
        titles.push_back(row.substr(row.find(',') + 1, row.find(',', row.find(',') + 1) - row.find(',') - 1));
    EXPECT_EQ(titles, (std::vector<std::string>{"a", "b-none", "b1", "b2", "b-disc2"}));
}

TEST_F(LibraryCSVTest, DeletedSongsAreNotExported)
{
    int64_t id = addSong({.title = "Gone"});
    addSong({.title = "Here"});
    store->moveToDeleted(id, ".Deleted/Gone.mp3");
    auto csv = store->libraryCSV();
    EXPECT_EQ(csv.songs, 1);
    EXPECT_EQ(csv.text.find("Gone"), std::string::npos);
}

TEST_F(LibraryCSVTest, TheFileBeginsWithAByteOrderMarkAndReplacesAnOldOne)
{
    addSong({.title = "One"});
    auto csv = store->libraryCSV();
    auto file = dir / "Folvia Library.csv";
    test::writeFile(file, "an older export");
    LibraryStore::writeCSVFile(file, csv.text);
    // The byte order mark is added by writeCSVFile; the text from libraryCSV does not have it.
    EXPECT_EQ(test::readFile(file), "\xEF\xBB\xBF" + csv.text);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // no temporary left
}

TEST_F(LibraryCSVTest, NumbersDoNotFollowTheUsersLocale)
{
    LocaleSwitch locale("de_DE.UTF-8");
    if (!locale.active)
        GTEST_SKIP() << "no comma-decimal locale installed";
    int64_t id = addSong({.title = "Komma"});
    db()->run("UPDATE tracks SET duration=215.5, size=1234567 WHERE id=?", {id});
    // A decimal comma would split 215,500 into two fields, and digit grouping would break up the
    // size.
    auto fields = rows(store->libraryCSV().text).at(0);
    EXPECT_NE(fields.find(",215.500,"), std::string::npos) << fields;
    EXPECT_NE(fields.find(",1234567,"), std::string::npos) << fields;

    // The half second gives the stored time a decimal part, and one that a double holds exactly,
    // so the value read back can be compared for equality.
    Date now = dateFromSeconds(1772712000) + std::chrono::milliseconds(500);
    store->backupIfDue(now);
    std::string stored = store->meta("lastBackup").value_or("");
    EXPECT_TRUE(stored.starts_with("1772712000.")) << stored;
    EXPECT_EQ(parseDecimal(stored), secondsSince1970(now));
    store->backupIfDue(now + std::chrono::hours(1));  // read back as a number, so not due yet
    EXPECT_EQ(store->meta("lastBackup"), stored);
    EXPECT_FALSE(parseDecimal("1772712000,5").has_value());
}
