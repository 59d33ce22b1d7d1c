/*
 * Checks the M3U reader and writer as plain text functions first, then through a saved file and an
 * external player. The tests are mostly tables that pair an input with the exact result and print
 * a label or the input when a row fails. Reading is compared by whole M3U::Entry values and
 * writing by whole strings, so one stray line or field breaks a row. A round trip then feeds
 * render's output back to parse, and the last test hands a saved list to mpv. The small builders
 * at the top make the entries the tables share.
 */
#include "playlists/M3U.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace folvia;

namespace {

// The parameters start with what the rows use most, while the braces below follow the struct's own
// order, with the digests second and third. The default length 0 is also what parse gives for an
// unknown length, so entry("a.mp3") describes a path line that had no info above it.
M3U::Entry entry(std::string path, std::string artist = "", std::string title = "", double duration = 0,
                 std::optional<std::string> md5 = std::nullopt, std::optional<std::string> audioID = std::nullopt)
{
    return M3U::Entry{std::move(path), std::move(md5), std::move(audioID), std::move(artist), std::move(title), duration};
}

// Leaves track unset, so render has just the remembered fields to write.
PlaylistEntry unmatched(std::string title, std::string artist, double duration, std::string path,
                        std::optional<std::string> md5 = std::nullopt, std::optional<std::string> audioID = std::nullopt)
{
    PlaylistEntry e;
    e.title = std::move(title);
    e.artist = std::move(artist);
    e.duration = duration;
    e.path = std::move(path);
    e.fileMD5 = std::move(md5);
    e.audioID = std::move(audioID);
    return e;
}

// The remembered title, artist, length and path all differ from the track's. A render that took
// them in place of the live song would write "old artist - old title" and fail the expected text.
PlaylistEntry matched(Track track, std::string rememberedTitle = "old title")
{
    PlaylistEntry e;
    // The digests are copied before the track is moved away two lines below. In the other order
    // they would be read from a moved-from object.
    e.fileMD5 = track.fileMD5;
    e.audioID = track.audioID;
    e.track = std::move(track);
    e.title = std::move(rememberedTitle);
    e.artist = "old artist";
    e.duration = 1;
    e.path = "old/path.mp3";
    return e;
}

Track song(std::string storePath, std::string title, std::string artist, double duration)
{
    Track t;
    t.id = 1;
    t.storePath = std::move(storePath);
    t.title = std::move(title);
    t.artist = std::move(artist);
    t.groupArtist = "Filed Under";
    t.duration = duration;
    // Reads t.title because the title parameter was moved from above. The title "Blue" gives
    // "aid-Blue", which the expected texts below spell out.
    t.audioID = "aid-" + t.title;
    t.fileMD5 = "0123456789abcdef0123456789abcdef";
    return t;
}

}

TEST(M3U, LooksLikePlaylist)
{
    struct Case {
        std::string text;
        bool expected;
    };
    // The header may follow a byte-order mark and blank space but no other text. It is matched as
    // a case-sensitive prefix, so "#EXTM3UX" passes and "#extm3u" does not.
    const Case cases[] = {
        {"#EXTM3U\nsong.mp3", true},
        {"\xEF\xBB\xBF#EXTM3U\n", true},
        {"\n\r\n  \t#EXTM3U", true},
        {"\xEF\xBB\xBF\n#EXTM3U", true},
        {"#EXTM3UX", true},
        {"#extm3u", false},
        {"x#EXTM3U", false},
        {"", false},
        {" \n\t ", false},
        {"song.mp3\n#EXTM3U", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(M3U::looksLikePlaylist(c.text), c.expected) << c.text;
}

TEST(M3U, ReadsEntriesLineByLine)
{
    struct Case {
        const char* label;
        std::string text;
        std::vector<M3U::Entry> expected;
    };
    // Tag lines gather details for the next path line, which completes the entry and clears them:
    // in "#FOLVIA-MD5:\ns\nt" the digest belongs to s and not to t. The first comma ends the
    // length and the first " - " after it splits artist from title, so "245,A - B - C" gives "A"
    // and "B - C". The row of other breaks splits its literals because "\x85d" would be read as a
    // single hex escape.
    const Case cases[] = {
        {"empty text", "", {}},
        {"blank lines", "\n\n \t\n\r\n", {}},
        {"no header", "a.mp3\n/b/c.flac\n", {entry("a.mp3"), entry("/b/c.flac")}},
        {"unknown length", "#EXTINF:-1,Ann - Blue\nsong.mp3", {entry("song.mp3", "Ann", "Blue", 0)}},
        {"length only", "#EXTINF:123\nsong.mp3", {entry("song.mp3", "", "", 123)}},
        {"title only", "#EXTINF:123,Blue\nsong.mp3", {entry("song.mp3", "", "Blue", 123)}},
        {"artist keeps its space", "#EXTINF:200, Ann - Blue\ns", {entry("s", " Ann", "Blue", 200)}},
        {"space spoils the number", "#EXTINF:123 ,Ann - Blue\ns", {entry("s", "Ann", "Blue", 0)}},
        {"fraction", "#EXTINF:12.5,Ann - Blue\ns", {entry("s", "Ann", "Blue", 12.5)}},
        {"length left out", "#EXTINF:,Blue\ns", {entry("s", "", "Blue", 0)}},
        {"comma in artist", "#EXTINF:245,Ann,Bo - Song\ns", {entry("s", "Ann,Bo", "Song", 245)}},
        {"dash in title", "#EXTINF:245,A - B - C\ns", {entry("s", "A", "B - C", 245)}},
        {"empty title", "#EXTINF:5,Ann - \ns", {entry("s", "Ann", "", 5)}},
        {"empty artist and title", "#EXTINF:5,Ann - Blue\n#EXTINF:6, - \ns", {entry("s", "", "", 6)}},
        {"dash without spaces", "#EXTINF:5,Jay-Z\ns", {entry("s", "", "Jay-Z", 5)}},
        {"second info wins where it has one", "#EXTINF:10,Ann - Blue\n#EXTINF:20\ns", {entry("s", "Ann", "Blue", 20)}},
        {"second title only", "#EXTINF:10,Ann - Blue\n#EXTINF:20,Red\ns", {entry("s", "Ann", "Red", 20)}},
        {"trimmed path", "  \tsong one.mp3 \t\n", {entry("song one.mp3")}},
        {"unicode spaces trimmed", "\xC2\xA0\xE3\x80\x80song.mp3\xE2\x80\x83", {entry("song.mp3")}},
        {"CR LF", "#EXTINF:5,A - B\r\nx.mp3\r\ny.mp3\r\n", {entry("x.mp3", "A", "B", 5), entry("y.mp3")}},
        {"lone CR", "#EXTINF:5,A - B\rx.mp3\ry.mp3", {entry("x.mp3", "A", "B", 5), entry("y.mp3")}},
        {"other breaks", "a\vb\fc\xC2\x85"
                         "d\xE2\x80\xA8"
                         "e\xE2\x80\xA9"
                         "f",
         {entry("a"), entry("b"), entry("c"), entry("d"), entry("e"), entry("f")}},
        {"digests", "#FOLVIA-MD5: abc \n#FOLVIA-AUDIO-ID:\tid1\ns", {entry("s", "", "", 0, "abc", "id1")}},
        {"empty digest is present", "#FOLVIA-MD5:\ns\nt", {entry("s", "", "", 0, ""), entry("t")}},
        {"lower-case and unknown tags ignored", "#extinf:5,A - B\n#EXTVLCOPT:x\n#EXTM3U\ns", {entry("s")}},
        {"tags after the last path dropped", "s\n#EXTINF:5,A - B\n#FOLVIA-MD5:abc", {entry("s")}},
        {"byte-order mark", "\xEF\xBB\xBF#EXTM3U\n#EXTINF:5,A - B\ns", {entry("s", "A", "B", 5)}},
        {"no-path line", "#FOLVIA-AUDIO-ID:x\nfolvia:no-path\ns", {entry("", "", "", 0, std::nullopt, "x"), entry("s")}},
    };
    for (const auto& c : cases) {
        auto parsed = M3U::parse(c.text, "Fallback");
        // No row holds a name or UUID tag, so the name must be the fallback and the UUID absent.
        EXPECT_EQ(parsed.entries, c.expected) << c.label;
        EXPECT_EQ(parsed.name, "Fallback") << c.label;
        EXPECT_EQ(parsed.uuid, std::nullopt) << c.label;
    }
}

TEST(M3U, ReadsLengthsAsTheCLibraryDoesWhateverTheLocale)
{
    // A decimal comma locale must not change how "12.5" reads.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    std::string saved = previous ? previous : "C";
    // When the system lacks this locale the call returns null and changes nothing, and the rows
    // then run under the locale already set.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    struct Case {
        std::string field;
        double expected;
    };
    // A field counts only if the whole of it is a number, so "12.5s" and "1 " give 0, as do
    // negative, overflowing and non-finite values. Hex follows the C rules: "0x1p4" is 1 times 2
    // to the 4th, 16, and "0X.8" is 8/16, 0.5. "12,5" gives 12 because the comma ends the field
    // and the 5 falls to the artist.
    const Case cases[] = {
        {"12.5", 12.5},
        {"+7", 7},
        {"1e2", 100},
        {".5", 0.5},
        {"5.", 5},
        {"0x10", 16},
        {"0x1p4", 16},
        {"0X.8", 0.5},
        {"-3", 0},
        {"-0", 0},
        {"nan", 0},
        {"inf", 0},
        {"1e999", 0},
        {"12,5", 12},
        {"12.5s", 0},
        {"1 ", 0},
        {"+-1", 0},
        {"0x", 0},
        {"0x-1", 0},
        {"abc", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        auto parsed = M3U::parse("#EXTINF:" + c.field + ",A - B\ns", "F");
        // Stops here if there is no entry, since the next line indexes the first one.
        ASSERT_EQ(parsed.entries.size(), 1u);
        EXPECT_EQ(parsed.entries[0].duration, c.expected) << c.field;
    }
    // The locale belongs to the whole process and would otherwise carry over into tests that run
    // later.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(M3U, ReadsNameAndUUID)
{
    struct Case {
        std::string text;
        std::string name;
        std::optional<std::string> uuid;
    };
    // The last tag of a kind wins and its value is trimmed. A blank name counts as no name and
    // gives the fallback, but an empty UUID tag is kept as "" and so stays distinct from a missing
    // one.
    const Case cases[] = {
        {"#PLAYLIST:One\n#PLAYLIST: Two \n", "Two", std::nullopt},
        {"#PLAYLIST:  \t\n", "Fallback", std::nullopt},
        {"#FOLVIA-UUID:\n", "Fallback", ""},
        {"#FOLVIA-UUID:A\n#FOLVIA-UUID: B\n#PLAYLIST:Mix", "Mix", "B"},
    };
    for (const auto& c : cases) {
        auto parsed = M3U::parse(c.text, "Fallback");
        EXPECT_EQ(parsed.name, c.name) << c.text;
        EXPECT_EQ(parsed.uuid, c.uuid) << c.text;
    }
    EXPECT_EQ(M3U::parse("", "").name, "");
}

TEST(M3U, WritesHeaderAndSeconds)
{
    EXPECT_EQ(M3U::render("Mix", "U-1", {}, "/music"), "#EXTM3U\n#PLAYLIST:Mix\n#FOLVIA-UUID:U-1\n");
    // Each line break becomes one space, with CR LF counted as a single break. "b\r\n\nc" holds
    // two breaks and so gives two spaces.
    EXPECT_EQ(M3U::render("a\r\nb\r\n\nc\rd\ne", "U", {}, "/m"), "#EXTM3U\n#PLAYLIST:a b  c d e\n#FOLVIA-UUID:U\n");

    struct Case {
        double duration;
        std::string seconds;
    };
    // Lengths are rounded to whole seconds with halves going up, so 2.5 gives 3 and 0.4 gives "0".
    // Zero, negative, non-finite and hugely large lengths are written as "-1", the mark for
    // unknown. The row for 1e6 makes sure no exponent is written.
    const Case cases[] = {
        {0, "-1"},
        {-5, "-1"},
        {0.4, "0"},
        {2.5, "3"},
        {245.49, "245"},
        {1e6, "1000000"},
        {std::nan(""), "-1"},
        {std::numeric_limits<double>::infinity(), "-1"},
        {1e300, "-1"},
    };
    for (const auto& c : cases) {
        auto text = M3U::render("N", "U", {unmatched("T", "A", c.duration, "p.mp3")}, "/m");
        EXPECT_EQ(text, "#EXTM3U\n#PLAYLIST:N\n#FOLVIA-UUID:U\n#EXTINF:" + c.seconds + ",A - T\np.mp3\n")
            << c.duration;
    }
}

TEST(M3U, WritesEachKindOfEntry)
{
    struct Case {
        const char* label;
        PlaylistEntry entry;
        std::string lines;
    };
    // With no artist the song falls back to its group artist, "Filed Under". The length 200.6 in
    // the next song is written as 201.
    Track noArtist = song("X/Y/01 S.mp3", "S", "", 61);
    Track withArtist = song("Ann/Al/02 Blue.m4a", "Blue", "Ann", 200.6);
    // A matched song is written by its store path under the music folder. Otherwise an empty title
    // is replaced by the last part of the path, and an empty path by the title. With neither
    // usable the line "folvia:no-path" holds the place, so the entry survives reading. A leading
    // "#" gets "./" in front because the reader would take the line for a comment.
    const Case cases[] = {
        {"matched song", matched(withArtist),
         "#EXTINF:201,Ann - Blue\n#FOLVIA-MD5:0123456789abcdef0123456789abcdef\n#FOLVIA-AUDIO-ID:aid-Blue\n"
         "/music/Ann/Al/02 Blue.m4a\n"},
        {"song without artist", matched(noArtist),
         "#EXTINF:61,Filed Under - S\n#FOLVIA-MD5:0123456789abcdef0123456789abcdef\n#FOLVIA-AUDIO-ID:aid-S\n"
         "/music/X/Y/01 S.mp3\n"},
        {"no artist", unmatched("T", "", 5, "/a/t.mp3"), "#EXTINF:5, - T\n/a/t.mp3\n"},
        {"no title", unmatched("", "A", 5, "/Music/x/Song.mp3"), "#EXTINF:5,A - Song.mp3\n/Music/x/Song.mp3\n"},
        {"no path", unmatched("T", "A", 5, ""), "#EXTINF:5,A - T\nT\n"},
        {"no path and no title", unmatched("", "A", 5, "", "m", "i"),
         "#EXTINF:5,A - \n#FOLVIA-MD5:m\n#FOLVIA-AUDIO-ID:i\nfolvia:no-path\n"},
        {"blank path", unmatched("", "", 0, "  "), "#EXTINF:-1, -   \nfolvia:no-path\n"},
        {"path that reads as a comment", unmatched("T", "A", 5, "#1 hit.mp3"), "#EXTINF:5,A - T\n./#1 hit.mp3\n"},
        {"line breaks flattened", unmatched("T\r\nU", "A\nB", 5, "a\rb\xE2\x80\xA8"
                                                                 "c"),
         "#EXTINF:5,A B - T U\na b c\n"},
        {"empty digests written", unmatched("T", "A", 5, "p", "", ""),
         "#EXTINF:5,A - T\n#FOLVIA-MD5:\n#FOLVIA-AUDIO-ID:\np\n"},
    };
    for (const auto& c : cases) {
        auto text = M3U::render("N", "U", {c.entry}, "/music");
        EXPECT_EQ(text, "#EXTM3U\n#PLAYLIST:N\n#FOLVIA-UUID:U\n" + c.lines) << c.label;
    }
}

TEST(M3U, WrittenPlaylistsReadBackToTheSameEntries)
{
    // Neighbouring entries carry different digests, so that one leaking into the next would show.
    // The third has MD5 "m", and the fourth has none and must read back with none.
    std::vector<PlaylistEntry> entries = {
        matched(song("Ann/Al/02 Blue.m4a", "Blue", "Ann", 200.6)),
        unmatched("Only Title", "", 0, "rel/a.mp3", "abc"),
        unmatched("", "", 12, "", "m", "i"),
        unmatched("Next", "Bo", 3, "/x/next.flac", std::nullopt, "j"),
        unmatched("", "Cy", 4, "#2.mp3"),
    };
    // The music folder ends in a slash here, and the expected path "/music/Ann/..." shows that it
    // is not doubled.
    auto text = M3U::render("Road\r\nTrip", "UUID-1", entries, "/music/");
    auto parsed = M3U::parse(text, "F");
    EXPECT_EQ(parsed.name, "Road Trip");
    EXPECT_EQ(parsed.uuid, "UUID-1");
    // The values come back as they were written: 200.6 as 201, the matched song by its full path,
    // and the last entry with its file name as title. Length 0 goes out as "-1" and returns as 0.
    // The third entry has neither path nor title and returns with both empty.
    std::vector<M3U::Entry> expected = {
        entry("/music/Ann/Al/02 Blue.m4a", "Ann", "Blue", 201, "0123456789abcdef0123456789abcdef", "aid-Blue"),
        entry("rel/a.mp3", "", "Only Title", 0, "abc"),
        entry("", "", "", 12, "m", "i"),
        entry("/x/next.flac", "Bo", "Next", 3, std::nullopt, "j"),
        entry("./#2.mp3", "Cy", "#2.mp3", 4),
    };
    EXPECT_EQ(parsed.entries, expected);
}

TEST(M3U, SavesTheTextAsItIs)
{
    test::TempDir dir;
    auto path = dir / "Mix.m3u8";
    // Saving over an existing file must replace its text, not add to it.
    test::writeFile(path, "old");
    std::string text = M3U::render("Ünï", "U", {unmatched("Tï", "A", 1, "p")}, "/m");
    M3U::save(path, text);
    EXPECT_EQ(test::readFile(path), text);
}

// A written playlist must open in a player we did not write, with every entry found:
// absolute paths in the music folder, non-ASCII names, and paths relative to the playlist.
TEST(M3U, AnotherPlayerPlaysEveryEntry)
{
    std::string version;
    // Any result other than 0 is taken as no usable player, and the test is skipped instead of
    // failed.
    if (test::runProgram("mpv", {"--version"}, &version) != 0)
        GTEST_SKIP() << "mpv is not installed";
    test::TempDir dir;
    auto music = dir / "Müsic Folder";
    auto lists = dir / "Lists";
    std::filesystem::create_directories(music / "Ünï Artist" / "アルバム");
    std::filesystem::create_directories(lists / "rel dir");
    test::makeAudio(music / "Ünï Artist" / "アルバム" / "01 Söng.wav", 0.3);
    test::makeAudio(lists / "rel dir" / "ça va.wav", 0.3);
    test::makeAudio(lists / "#3.wav", 0.3);

    // The first path is relative to the music folder and render makes it absolute. The other two
    // stay relative, so the player must resolve them from the folder that holds the playlist.
    std::vector<PlaylistEntry> entries = {
        matched(song("Ünï Artist/アルバム/01 Söng.wav", "Söng", "Ünï", 0.3)),
        unmatched("Ça va", "X", 0.3, "rel dir/ça va.wav"),
        unmatched("Three", "Y", 0.3, "#3.wav"),
    };
    auto path = lists / "Ünï Mix.m3u8";
    M3U::save(path, M3U::render("Ünï Mix", "U", entries, music));

    std::string output;
    // The null outputs let this run without a sound device or display, and --no-config keeps the
    // user's own settings out. Each file stops after 0.1 of its 0.3 seconds, and the message
    // prints one PLAYED line per file for the checks below.
    int rc = test::runProgram("mpv", {"--no-config", "--ao=null", "--vo=null", "--end=0.1", "--term-playing-msg=PLAYED ${path}", "--playlist=" + path.string()},
                              &output);
    EXPECT_EQ(rc, 0) << output;
    // The newline after the name makes sure it ends a printed line, so a longer path that merely
    // contains the name does not count.
    for (const char* name : {"01 Söng.wav", "ça va.wav", "#3.wav"})
        EXPECT_NE(output.find(std::string(name) + "\n"), std::string::npos) << name << "\n"
                                                                            << output;
    size_t played = 0;
    for (size_t at = output.find("PLAYED "); at != std::string::npos; at = output.find("PLAYED ", at + 1))
        ++played;
    // The names alone would not show an entry played twice or an extra one opened, so the number
    // of PLAYED lines must match too.
    EXPECT_EQ(played, entries.size()) << output;
}
