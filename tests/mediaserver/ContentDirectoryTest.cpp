/*
 * Browses and searches a ContentDirectory over a store that each test fills itself, and checks the
 * contents, order, paging and caching of the lists it answers with. Requests carry a version
 * chosen by the test: a list is made once for a version, so a song added later is missing from it
 * until the version changes or the lists are released. Some tests hold the store's lock while
 * other threads ask, which shows what is answered without a query and who waits for whom. The last
 * test goes through LibraryContent instead and measures SQLite's own cache.
 */
#include "mediaserver/ContentDirectory.h"
#include "mediaserver/LibraryContent.h"

#include "../store/StoreTestSupport.h"
#include "playlists/PlaylistQueries.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

namespace folvia {
namespace {

using CD = ContentDirectory;
using Node = CD::Node;
using Top = CD::Top;
using test::SongSpec;

// Members are constructed in the order they are declared, so directory has to stay below music and
// art, which it is built from.
struct ContentDirectoryTest : test::StoreFixture {
    MusicStore music{dir.path() / "Music"};
    AlbumArtStore art{dir.path() / "Artwork"};
    CD directory{*store, art, music};

    // Fields not set here keep the defaults of SongSpec. The genre is one of them, and the genre
    // test relies on its being "Rock".
    test::SongSpec song(std::string title, std::string artist, std::string album, std::optional<int> year = {})
    {
        SongSpec s;
        s.title = std::move(title);
        s.artist = std::move(artist);
        s.album = std::move(album);
        s.year = year;
        return s;
    }

    // Without a sort the IDs come straight from children. Only browseChildren takes a sort, so
    // otherwise they are cut out of its XML, where the leading space in the search text keeps
    // longer attribute names ending in "id" from matching. The unsorted path dereferences the
    // parsed ID, so id must be one that parses.
    std::vector<std::string> childIDs(const std::string& id, int64_t version = 1, const std::string& sort = "")
    {
        std::vector<std::string> ids;
        if (sort.empty()) {
            const auto parsed = CD::parse(id);
            for (const DLNAEntry& e : directory.children(parsed->node, id, version))
                ids.push_back(e.id());
            return ids;
        }
        const std::string text = directory.browseChildren(id, 0, 0, SortCriteria(sort), "http://h", version).result;
        for (size_t at = text.find(" id=\""); at != std::string::npos; at = text.find(" id=\"", at + 1))
            ids.push_back(text.substr(at + 5, text.find('"', at + 5) - at - 5));
        return ids;
    }

    // An entry holds either a container or a song, and container() is null for a song, which
    // decides where the title is read.
    std::vector<std::string> childTitles(const std::string& id, int64_t version = 1)
    {
        std::vector<std::string> titles;
        const auto parsed = CD::parse(id);
        for (const DLNAEntry& e : directory.children(parsed->node, id, version))
            titles.push_back(e.container() ? e.container()->title : e.item()->track.title);
        return titles;
    }

    // Writes the entries straight into the table, with the index in songs as the position. A
    // nullopt becomes an entry with no track, as for a song the library does not have, and it
    // still uses up its position.
    int64_t playlistOf(const std::string& name, const std::vector<std::optional<int64_t>>& songs)
    {
        const int64_t id = createPlaylist(*store, name, PlaylistOrigin::computer, std::nullopt, std::nullopt);
        auto locked = store->locked();
        for (size_t i = 0; i < songs.size(); ++i)
            locked.db.run("INSERT INTO playlist_items (playlist_id, position, track_id, title) VALUES (?, ?, ?, 'x')",
                          {id, int64_t(i), SQLiteDatabase::Value::optional(songs[i])});
        return id;
    }
};

TEST_F(ContentDirectoryTest, AnEmptyLibraryHasSevenEmptyListsAndNoArtists)
{
    const auto root = directory.children(Node::root(), "0", 1);
    ASSERT_EQ(root.size(), 7u);
    const std::vector<std::string> titles = {"Artists", "Albums", "Songs", "Genres", "Playlists", "Recently Added", "Years"};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(root[i].container()->title, titles[i]);
        EXPECT_EQ(root[i].container()->childCount, 0);
        EXPECT_EQ(root[i].container()->parentID, "0");
    }
    EXPECT_TRUE(childIDs("artists").empty());
    // An artist exists only through its songs, so a well-formed ID with an unknown name fails
    // instead of giving an empty container.
    EXPECT_THROW(directory.browseMetadata("ar/" + CD::encode("Nobody"), "http://h", 1), CD::Failure);
    const auto page = directory.browseMetadata("0", "http://h", 1);
    EXPECT_NE(page.result.find("<dc:title>Folvia</dc:title>"), std::string::npos);
    EXPECT_NE(page.result.find("parentID=\"-1\""), std::string::npos);
}

TEST_F(ContentDirectoryTest, AnArtistListsAllSongsThenItsAlbumsInOrder)
{
    add(song("b1", "Band", "B", 1999));
    add(song("a1", "Band", "A"));
    add(song("c1", "Band", "C", 1999));
    add(song("c2", "Band", "C", 1999));
    add(song("u1", "Band", ""));
    const std::string A = CD::encode("Band");
    const DLNAContainer artist = directory.container(Node::artistNode("Band"), std::nullopt, 1);
    // Five is All Songs plus the albums A, B, C and the untitled one. That it equals the number of
    // songs is chance: B and C hold three songs between them, but All Songs is an entry too.
    EXPECT_EQ(artist.childCount, 5);
    EXPECT_EQ(artist.upnpClass, "object.container.person.musicArtist");
    EXPECT_EQ(childTitles("ar/" + A), (std::vector<std::string>{"All Songs", "A", "B", "C", "Unknown Album"}));
    EXPECT_EQ(childIDs("ar/" + A)[1], "ar/" + A + "/al/" + CD::encode("A"));
    EXPECT_EQ(childIDs("ar/" + A)[4], "ar/" + A + "/al/~");
    // All Songs in the artist's album order, songs of one album together.
    EXPECT_EQ(childTitles("ar/" + A + "/all"), (std::vector<std::string>{"a1", "b1", "c1", "c2", "u1"}));
    EXPECT_EQ(directory.container(Node::artistSongs("Band"), std::nullopt, 1).childCount, 5);
    EXPECT_EQ(directory.container(Node::album(std::nullopt, "Band", ""), std::nullopt, 1).title, "Unknown Album");
    // Album names are matched by exact case, so "c" does not find "C".
    EXPECT_THROW(directory.container(Node::album(std::nullopt, "Band", "c"), std::nullopt, 1), CD::Failure);
}

TEST_F(ContentDirectoryTest, AlbumListsOrderUntitledFirstThenByTitleThenArtistWithoutThe)
{
    add(song("1", "The Zebras", "Gold", 2001));
    add(song("2", "Apples", "Gold", 1990));
    add(song("3", "Theory", "Zed", 2001));
    add(song("4", "Apples", "", 2001));
    // Both albums called Gold tie on the title and are then ordered by artist. The untitled album
    // leads this list, although it comes last among the albums of a single artist.
    EXPECT_EQ(childIDs("albums"),
              (std::vector<std::string>{"al/" + CD::encode("Apples") + "/~", "al/" + CD::encode("Apples") + "/" + CD::encode("Gold"),
                                        "al/" + CD::encode("The Zebras") + "/" + CD::encode("Gold"),
                                        "al/" + CD::encode("Theory") + "/" + CD::encode("Zed")}));
    // Years: newest first, each year's albums by artist key ("zebras" after "theory"); untitled albums
    // are in no recent list.
    EXPECT_EQ(childTitles("years"), (std::vector<std::string>{"2001", "1990"}));
    // This order shows that the article is dropped: with it, "the zebras" would come before
    // "theory", because a space sorts below "o". The Gold of Apples is missing since it is from
    // 1990.
    EXPECT_EQ(childIDs("yr/2001"), (std::vector<std::string>{"yr/2001/" + CD::encode("Apples") + "/~",
                                                             "yr/2001/" + CD::encode("Theory") + "/" + CD::encode("Zed"),
                                                             "yr/2001/" + CD::encode("The Zebras") + "/" + CD::encode("Gold")}));
    EXPECT_EQ(childTitles("recent").size(), 3u);
    // No song has the year 0, and a year without songs is a failure, not an empty list.
    EXPECT_THROW(directory.children(Node::year(0), "yr/0", 1), CD::Failure);
    // An album ID under any genre or year resolves whenever the album exists.
    const std::string anyGenre = "ge/" + CD::encode("Polka") + "/" + CD::encode("Apples") + "/" + CD::encode("Gold");
    EXPECT_EQ(directory.browseChildren(anyGenre, 0, 0, {}, "http://h", 1).numberReturned, 1);
    // The year in an album's ID only records the way to it. The album is from 1990 and is still
    // found under 1800.
    EXPECT_EQ(directory.browseChildren("yr/1800/" + CD::encode("Apples") + "/" + CD::encode("Gold"), 0, 0, {}, "http://h", 1)
                  .numberReturned,
              1);
}

TEST_F(ContentDirectoryTest, PlaylistsListMatchedEntriesWithTheirPositions)
{
    const int64_t x = add(song("x", "A", "B"));
    const int64_t z = add(song("z", "A", "B"));
    const int64_t id = playlistOf("Mix", {x, std::nullopt, z});
    const int64_t none = playlistOf("Gone", {std::nullopt});
    const std::string pl = "pl/" + std::to_string(id);
    // A song's ID is its container, "*", the track's row id, "." and the position. The unmatched
    // entry at position 1 is left out but the rest are not renumbered, so z keeps 2. With the
    // position in the ID, a song that occurs twice in a playlist has two different IDs.
    EXPECT_EQ(childIDs(pl), (std::vector<std::string>{pl + "*" + std::to_string(x) + ".0", pl + "*" + std::to_string(z) + ".2"}));
    EXPECT_EQ(directory.container(Node::playlist(id), std::nullopt, 1).childCount, 2);
    // A playlist in which no entry matches a track is not listed, and browsing it by its ID fails
    // as well.
    EXPECT_EQ(childIDs("playlists"), (std::vector<std::string>{pl}));
    EXPECT_THROW(directory.browseChildren("pl/" + std::to_string(none), 0, 0, {}, "http://h", 1), CD::Failure);
}

TEST_F(ContentDirectoryTest, SongsWithoutAGenreAreUnderNoGenre)
{
    SongSpec s = song("s", "A", "B");
    s.genre = "";
    add(s);
    s = song("t", "C", "D");
    s.genre = "No Genre";
    add(s);
    add(song("u", "E", "F"));
    // The song with the empty genre and the one whose genre is spelled "No Genre" share a single
    // title in the list. The "Rock" comes from the song whose genre was left at its default.
    EXPECT_EQ(childTitles("genres"), (std::vector<std::string>{"No Genre", "Rock"}));
    EXPECT_EQ(directory.container(Node::genreNode("No Genre"), std::nullopt, 1).childCount, 2);
    const std::string G = CD::encode("No Genre");
    EXPECT_EQ(childIDs("ge/" + G), (std::vector<std::string>{"ge/" + G + "/" + CD::encode("A") + "/" + CD::encode("B")}));
    const auto found = directory.search("ge/" + G, SearchCriteria::parse("upnp:class = \"object.item.audioItem.musicTrack\""),
                                        0, 0, {}, "http://h", 1);
    EXPECT_EQ(found.totalMatches, 1);  // the song whose genre is empty
}

TEST_F(ContentDirectoryTest, PagesAreBoundedAndStartAnywhere)
{
    // 5010 songs are ten more than the largest page. One transaction around them all saves a
    // commit for each song.
    store->transaction([&] {
        for (int i = 0; i < 5010; ++i)
            add(song("Song " + std::to_string(i), "Artist", "Album"));
    });
    struct Case {
        int64_t start, count, returned;
    };
    // A count of zero or less asks for as much as a page may hold, and a negative start counts as
    // 0. A start at or near the end returns what is left: from 5005, five songs remain of the 50
    // asked for. The total stays 5010 whatever the page.
    for (const Case& c : {Case{0, 0, 5000}, Case{0, 7000, 5000}, Case{0, 4999, 4999}, Case{-3, 2, 2}, Case{5010, 10, 0},
                          Case{5005, 50, 5}, Case{0, -5, 5000}}) {
        const auto p = directory.browseChildren("songs", c.start, c.count, {}, "http://h", 1);
        EXPECT_EQ(p.numberReturned, c.returned) << c.start << " " << c.count;
        EXPECT_EQ(p.totalMatches, 5010);
    }
    // Index 5009 is the last one, so descending by title it must hold the smallest title, "Song
    // 0". Asking for 50 from there also runs past the end.
    const auto last = directory.browseChildren("songs", 5009, 50, SortCriteria("-dc:title"), "http://h", 1);
    EXPECT_NE(last.result.find("<dc:title>Song 0</dc:title>"), std::string::npos);
    const auto first = directory.browseChildren("songs", 0, 1, {}, "http://h", 1);
    EXPECT_NE(first.result.find("<dc:title>Song 0</dc:title>"), std::string::npos);
}

TEST_F(ContentDirectoryTest, BrowseMetadataOfSongIDs)
{
    const int64_t id = add(song("Mine", "A", "B"));
    const std::string n = std::to_string(id);
    // The part before "*" only has to parse: there is no playlist 999, yet the ID is answered. The
    // position may be missing, and a dot directly before the row id is accepted. The answer
    // repeats the ID as it was asked and gives the part before "*" as the parent.
    for (const std::string& good : {"songs*" + n, "songs*" + n + ".7", "songs*." + n, "pl/999*" + n, "ar/QQ*" + n}) {
        const auto p = directory.browseMetadata(good, "http://h", 1);
        EXPECT_NE(p.result.find("id=\"" + good + "\""), std::string::npos) << good;
        EXPECT_NE(p.result.find("parentID=\"" + good.substr(0, good.find('*')) + "\""), std::string::npos) << good;
    }
    // In turn: no row id, a row id that is no number, a container that does not parse, a track
    // that does not exist, and characters left over after the number.
    for (const std::string& bad : std::vector<std::string>{"songs*", "songs*x", "nope*" + n, "songs*999999", "songs*" + n + "x"})
        EXPECT_THROW(directory.browseMetadata(bad, "http://h", 1), CD::Failure) << bad;
}

TEST_F(ContentDirectoryTest, BrowseMetadataOfASongInTheMadeSongListWaitsForNoStoreQuery)
{
    const int64_t listed = add(song("Listed", "A", "B"));
    // This request makes the songs list of version 1, which the answer below is to come from.
    EXPECT_EQ(directory.browseChildren("songs", 0, 0, {}, "http://h", 1).totalMatches, 1);
    const int64_t later = add(song("Later", "A", "B"));  // in the library, not in the list of version 1
    // Another thread holds the store: a song of the made list is answered all the same.
    std::optional held(store->lock());
    auto answer = std::async(std::launch::async, [&] { return directory.browseMetadata("songs*" + std::to_string(listed), "http://h", 1); });
    // The wait is limited so that an answer which does need the store fails the test instead of
    // hanging it.
    const bool answered = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The store has to be let go before the assertion. A failed ASSERT returns at once, and the
    // future from std::async waits in its destructor for the task, which would still be blocked on
    // the lock.
    held.reset();
    ASSERT_TRUE(answered);
    EXPECT_NE(answer.get().result.find("<dc:title>Listed</dc:title>"), std::string::npos);
    // A song the list does not hold is read from the library.
    EXPECT_NE(directory.browseMetadata("songs*" + std::to_string(later), "http://h", 1).result.find("<dc:title>Later</dc:title>"),
              std::string::npos);
}

TEST_F(ContentDirectoryTest, MadeSongMetadataAnswersFromMadeListsAloneAndAsBrowseMetadataDoes)
{
    const int64_t listed = add(song("Listed", "A", "B"));
    const std::string n = std::to_string(listed);
    EXPECT_FALSE(directory.madeSongMetadata("songs*" + n, "http://h", 1)) << "nothing is made yet";
    EXPECT_EQ(directory.browseChildren("songs", 0, 0, {}, "http://h", 1).totalMatches, 1);
    const int64_t later = add(song("Later", "A", "B"));     // in the library, not in the list of version 1
    directory.browseMetadata("songs*" + n, "http://h", 1);  // the first makes the index by row id
    // Another thread holds the store: the answers come all the same, and are browseMetadata's.
    std::optional held(store->lock());
    // The pages are only collected here and compared after the lock is gone, because the
    // comparison calls browseMetadata, which may read the store. The IDs are listed in the same
    // order in both loops, so the index at pairs each page with its ID.
    auto answers = std::async(std::launch::async, [&] {
        std::vector<std::optional<CD::Page>> pages;
        for (const std::string& id : {"songs*" + n, "songs*" + n + ".7", "pl/999*" + n, "ar/QQ*" + n})
            pages.push_back(directory.madeSongMetadata(id, "http://h", 1));
        return pages;
    });
    const bool answered = answers.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    held.reset();
    ASSERT_TRUE(answered);
    const auto pages = answers.get();
    size_t at = 0;
    for (const std::string& id : {"songs*" + n, "songs*" + n + ".7", "pl/999*" + n, "ar/QQ*" + n}) {
        ASSERT_TRUE(pages[at]) << id;
        const auto expected = directory.browseMetadata(id, "http://h", 1);
        EXPECT_EQ(pages[at]->result, expected.result) << id;
        EXPECT_EQ(pages[at]->numberReturned, 1) << id;
        EXPECT_EQ(pages[at]->totalMatches, 1) << id;
        ++at;
    }
    // None for what is not in the made list, for other versions, and for what browseMetadata refuses.
    for (const std::string& other : std::vector<std::string>{"songs*" + std::to_string(later), "songs", "0", "songs*", "songs*x",
                                                             "nope*" + n, "songs*999999", "songs*" + n + std::string(2000, '0')})
        EXPECT_FALSE(directory.madeSongMetadata(other, "http://h", 1)) << other;
    // Only version 1 has a made list. The track is the same, but nothing made for version 2 can
    // answer for it.
    EXPECT_FALSE(directory.madeSongMetadata("songs*" + n, "http://h", 2));
}

TEST_F(ContentDirectoryTest, DamagedLengthsAndBitratesAreWrittenAsNone)
{
    const int64_t id = add(song("Damaged", "A", "B"));
    // The values are pasted into the statement, not bound, so SQLite reads the literals itself and
    // 9e999 becomes infinity. Besides negative and huge numbers, 2147483647 is here because it
    // still fits a signed 32-bit integer and must be left out all the same.
    for (const char* value : {"1e300", "-1e300", "9e999", "-5", "1e10", "2147483647"}) {
        {
            auto locked = store->locked();
            locked.db.run(std::string("UPDATE tracks SET duration = ") + value + ", bitrate = " + value
                              + ", sample_rate = " + value + " WHERE id = ?",
                          {id});
        }
        // This test never makes a songs list, so the row is read from the library each time and
        // the damage just written is seen.
        const std::string text = directory.browseMetadata("songs*" + std::to_string(id), "http://h", 1).result;
        EXPECT_EQ(text.find("duration="), std::string::npos) << value;
        EXPECT_EQ(text.find("bitrate="), std::string::npos) << value;
        EXPECT_EQ(text.find("sampleFrequency="), std::string::npos) << value;
        EXPECT_NE(text.find("<dc:title>Damaged</dc:title>"), std::string::npos);
    }
}

TEST_F(ContentDirectoryTest, LongIDsAreRefusedUnread)
{
    add(song("s", std::string(700, 'a'), "B"));
    // 800 bytes encode to 1067 characters, 1070 with "ar/". The 700-byte name further down gives
    // 937 and is accepted, its two children being All Songs and the album.
    const std::string longArtist = "ar/" + CD::encode(std::string(800, 'a'));  // over 1 KiB once encoded
    EXPECT_GT(longArtist.size(), CD::maxIDLength);
    EXPECT_THROW(directory.browseMetadata(longArtist, "http://h", 1), CD::Failure);
    EXPECT_THROW(directory.browseChildren(longArtist, 0, 0, {}, "http://h", 1), CD::Failure);
    EXPECT_THROW(directory.search(longArtist, SearchCriteria::all(), 0, 0, {}, "http://h", 1), CD::Failure);
    EXPECT_THROW(directory.browseMetadata("songs*1" + std::string(2000, '0'), "http://h", 1), CD::Failure);
    EXPECT_EQ(directory.browseChildren("ar/" + CD::encode(std::string(700, 'a')), 0, 0, {}, "http://h", 1).numberReturned, 2);
}

TEST_F(ContentDirectoryTest, SortedListsAreKeptOnlyForSupportedKeysAndBounded)
{
    add(song("b", "A", "B"));
    add(song("a", "A", "B"));
    // An unsupported key sorts nothing; repeats and case do not make another list.
    EXPECT_EQ(childIDs("songs", 1, "+res@size"), childIDs("songs", 1, "+dc:title"));
    // Of several entries for the same property the first one counts, so the "+dc:title" after
    // "-DC:TITLE" changes nothing.
    EXPECT_EQ(childIDs("songs", 1, "-DC:TITLE,+dc:title,-upnp:album"), childIDs("songs", 1, "-dc:title,-upnp:album"));
    // Forty different texts that all come down to "+dc:title" once the unsupported key is dropped,
    // so they must share one list.
    for (int i = 0; i < 40; ++i)
        directory.browseChildren("songs", 0, 1, SortCriteria("+dc:title,+res@size" + std::to_string(i)), "http://h", 1);
    // Peer-made spellings of one container share its list: padded names and a "+" year.
    directory.browseChildren("al/QQ==/Qg==", 0, 1, SortCriteria("+dc:title"), "http://h", 1);
    directory.browseChildren("al/QQ/Qg", 0, 1, SortCriteria("+dc:title"), "http://h", 1);
    // The three are songs by title, songs by descending title and album, and the songs of one
    // album by title. The request sorted by "+res@size" alone keeps no list.
    EXPECT_EQ(directory.sortedListCount(), 3u);
    // Asks for each supported property in both directions on two containers. However many lists
    // that makes, the number kept may not pass the limit.
    for (const std::string id : {"songs", "albums"})
        for (const std::string& property : SortCriteria::supported())
            for (const char* direction : {"+", "-"})
                directory.browseChildren(id, 0, 1, SortCriteria(direction + property), "http://h", 1);
    EXPECT_LE(directory.sortedListCount(), CD::maxSortedLists);
}

TEST_F(ContentDirectoryTest, SearchesTheirSpaces)
{
    add(song("One", "Band", "Old", 1990));
    add(song("Two", "Band", "New", 2000));
    SongSpec other = song("Three", "Other", "Old", 1990);
    other.genre = "Jazz";
    add(other);
    // A count of 0 bounds only the page returned; totalMatches covers all that was found, which is
    // what the checks compare.
    const auto count = [&](const std::string& id, const std::string& criteria) {
        return directory.search(id, SearchCriteria::parse(criteria), 0, 0, SortCriteria("+dc:title"), "http://h", 1).totalMatches;
    };
    // artists 2, albums 3, genres 2, playlists 0, songs 3
    EXPECT_EQ(count("0", "*"), 10);
    EXPECT_EQ(count("years", "*"), 10);
    EXPECT_EQ(count("0", "upnp:class derivedfrom \"object.item\""), 3);
    // Four is Band's two albums and two songs. Neither the artist itself nor All Songs is among
    // the matches.
    EXPECT_EQ(count("ar/" + CD::encode("Band"), "*"), 4);
    // Text is compared without regard to case: "three" finds the song "Three".
    EXPECT_EQ(count("ge/" + CD::encode("Jazz"), "dc:title = \"three\""), 1);
    EXPECT_EQ(count("yr/1990", "upnp:class = \"object.item.audioItem.musicTrack\""), 2);
    EXPECT_THROW(count("ar/" + CD::encode("Nobody"), "*"), CD::Failure);
    const auto p = directory.search("0", SearchCriteria::parse("dc:title = \"Two\""), 0, 0, {}, "http://h", 1);
    // A song found by searching from the root gets its album as parent, in the "al/" form, and not
    // the container that was searched.
    EXPECT_NE(p.result.find("parentID=\"al/" + CD::encode("Band") + "/" + CD::encode("New") + "\""), std::string::npos);
}

TEST_F(ContentDirectoryTest, ListsAreComputedOncePerVersion)
{
    add(song("One", "A", "B"));
    EXPECT_EQ(directory.browseChildren("songs", 0, 0, {}, "http://h", 1).totalMatches, 1);
    add(song("Two", "A", "B"));
    // Still 1: the library has two songs by now, but the version has not changed, so the list made
    // before is used.
    EXPECT_EQ(directory.browseChildren("songs", 0, 0, {}, "http://h", 1).totalMatches, 1);
    EXPECT_EQ(directory.browseChildren("songs", 0, 0, {}, "http://h", 2).totalMatches, 2);
    // The sorted list has to be built from the list of version 2 as well, not from the one kept
    // for version 1.
    EXPECT_EQ(directory.browseChildren("songs", 0, 0, SortCriteria("+dc:title"), "http://h", 2).totalMatches, 2);
}

TEST_F(ContentDirectoryTest, ListsLetGoAtRestAreMadeAgainByTheNextRequest)
{
    add(song("One", "A", "B"));
    EXPECT_EQ(directory.browseChildren("songs", 0, 0, {}, "http://h", 1).totalMatches, 1);
    EXPECT_EQ(directory.browseChildren("artists", 0, 0, SortCriteria("+dc:title"), "http://h", 1).totalMatches, 1);
    EXPECT_EQ(directory.sortedListCount(), 1u);
    // Without the release below, version 1 would go on answering with one song and one artist.
    add(song("Two", "A", "B"));
    add(song("Three", "C", "D"));
    directory.release();
    EXPECT_EQ(directory.sortedListCount(), 0u);
    // The same version, read anew from the library.
    EXPECT_EQ(directory.browseChildren("songs", 0, 0, {}, "http://h", 1).totalMatches, 3);
    EXPECT_EQ(directory.browseChildren("artists", 0, 0, SortCriteria("+dc:title"), "http://h", 1).totalMatches, 2);
}

TEST_F(ContentDirectoryTest, RequestsOfSeveralVersionsAtOnceEachSeeAWholeList)
{
    store->transaction([&] {
        // 7 and 30 have no common factor, so artist and album pair up in 7 * 30 = 210 ways before
        // repeating, and 300 songs reach them all. That is the number of albums expected below.
        for (int i = 0; i < 300; ++i)
            add(song("Song " + std::to_string(i), "Artist " + std::to_string(i % 7), "Album " + std::to_string(i % 30)));
    });
    std::vector<std::thread> threads;
    std::atomic<int> wrong = 0;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // At the same step, neighbouring threads ask for different versions: at i = 0,
                // threads 0, 1 and 2 use versions 1, 2 and 3.
                const int64_t version = 1 + (i + t) % 3;  // the cache keeps moving between versions
                const auto songs = directory.browseChildren("songs", i, 20, SortCriteria(t % 2 ? "-dc:title" : ""),
                                                            "http://h", version);
                const auto albums = directory.browseChildren("albums", 0, 0, {}, "http://h", version);
                const auto found = directory.search("0", SearchCriteria::parse("dc:title contains \"song 1\""), 0, 5,
                                                    {}, "http://h", version);
                // "song 1" is in Song 1, Song 10 to 19 and Song 100 to 199, which makes 1 + 10 +
                // 100 = 111. A total from a half-made list would differ. The start never exceeds
                // 39, so a page of 20 is always full.
                if (songs.totalMatches != 300 || songs.numberReturned != 20 || albums.totalMatches != 210
                    || found.totalMatches != 111)
                    ++wrong;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(ContentDirectoryTest, RequestsMissingAListBeingMadeWaitForItInsteadOfMakingItAgain)
{
    store->transaction([&] {
        for (int i = 0; i < 40; ++i)
            add(song("Song " + std::to_string(i), "Artist", "Album"));
    });
    std::vector<std::thread> threads;
    std::atomic<int> wrong = 0;
    {
        // With the store held, the first request to miss the songs list cannot finish making it.
        const auto held = store->lock();
        // All eight ask for the same list of the same version. One of them makes it, which leaves
        // seven to be counted as waiting.
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                if (directory.browseChildren("songs", 0, 10, {}, "http://h", 5).totalMatches != 40)
                    ++wrong;
            });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polls until the seven are waiting, with a deadline so that a directory which never
        // reaches that number fails the check below instead of looping forever.
        while (directory.waitingForLists() < 7 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // This has to be EXPECT: an ASSERT would return while the threads are still joinable, and
        // destroying such a thread ends the program.
        EXPECT_EQ(directory.waitingForLists(), 7u);
    }
    // The store was let go at the end of the block above. Joining inside it would never return,
    // since the thread making the list needs the store.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(directory.waitingForLists(), 0u);
}

TEST_F(ContentDirectoryTest, AlbumsWithArtComeFromSongsSavedPicturesAndAtMost300Files)
{
    const int64_t known = add(song("k", "A", "Known"));
    add(song("s", "A", "Saved"));
    {
        auto locked = store->locked();
        // Clears the mark on both songs and sets it again for one, so that Known has art by its
        // song alone and Saved only by the picture file written below.
        locked.db.run("UPDATE tracks SET has_art = 0");
        locked.db.run("UPDATE tracks SET has_art = 1 WHERE id = ?", {known});
    }
    std::filesystem::create_directories(art.directory);
    std::ofstream(art.url("A", "Saved")) << "picture";
    EXPECT_EQ(*directory.withArt(1), (std::set<std::string>{albumKey("A", "Known"), albumKey("A", "Saved")}));

    store->transaction([&] {
        for (int i = 0; i < 301; ++i)
            add(song("u", "U", "Unchecked " + std::to_string(i)));
    });
    // 300 files are opened (none exists); the 301st album is presumed to have art.
    EXPECT_EQ(directory.withArt(2)->size(), 3u);
}

}

// A server at rest also lets go of the library pages SQLite keeps for it.
TEST_F(ContentDirectoryTest, AServerAtRestLeavesNoLibraryPagesInMemory)
{
    // Each title is over 200 bytes long, so the titles alone come to more than 600,000 bytes,
    // above the 500,000 the cache must exceed once they are read.
    store->transaction([&] {
        for (int i = 0; i < 3000; ++i)
            add(song("Song " + std::to_string(i) + std::string(200, 'x'), "Artist", "Album"));
    });
    // LibraryContent shares ownership of the store, so it is moved out of the fixture, whose own
    // pointer is empty from here on.
    const std::shared_ptr<LibraryStore> shared = std::move(store);
    // Asks SQLite for the bytes its page cache uses on this connection. The lock ends with the
    // call, so the store is free again for the requests in between.
    auto cached = [&] {
        auto locked = shared->locked();
        int used = 0;
        int highest = 0;
        sqlite3_db_status(locked.db.handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
        return used;
    };
    LibraryContent content(shared, music, std::nullopt);
    EXPECT_EQ(content.browseChildren("songs", 0, 0, "", "http://h", 1).totalMatches, 3000);
    // Without this check the last one would prove nothing, as a cache that was never filled is
    // small too.
    ASSERT_GT(cached(), 500'000) << "the songs were read";
    content.rest();
    EXPECT_LT(cached(), 100'000);
}

}
