/*
 * Checks which songs count as copies of one another and which copy of a group is kept. Most tests
 * fill a library, run duplicateGroups() over it and compare the groups as audio IDs joined into
 * one string, such as "a,b". Playlists, extra sources and dismissed groups are written with plain
 * SQL, as the grouping reads them from the library. The keeper test needs no library and works on
 * groups built in memory.
 */
#include "cleanup/ClearWinnerRules.h"
#include "cleanup/CleanupQueries.h"
#include "store/StoreTestSupport.h"

#include <gmock/gmock.h>

#include <QByteArray>
#include <QDir>

#include <set>

namespace folvia::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// One song of a case: its audio ID names it in the expected groups.
struct Copy {
    // The cases fill these fields by position, so a new field belongs at the end; one in the
    // middle would shift the values after it. The defaults make two copies alike, which leaves a
    // case to spell out what differs.
    std::string id;
    std::string album = "Album";
    std::optional<int> track;
    std::optional<int> disc;
    double duration = 200;
    std::string title = "Song";
    std::string artist = "Artist";
    std::string format = "MP3";
    int bitrate = 256;
};

struct Case {
    std::string name;
    std::vector<Copy> songs;
    std::vector<std::string> groups;  // each group's audio IDs in copy order, joined by ","
};

class DuplicateGroupsTest : public StoreFixture {
protected:
    // Without a source path the song gets one made from its audio ID, such as "/in/a.mp3", so
    // copies with different IDs don't share a source.
    int64_t addCopy(const Copy& copy, const std::string& sourcePath = "", SourceKind kind = SourceKind::folder)
    {
        SongSpec spec;
        spec.title = copy.title;
        spec.artist = copy.artist;
        spec.album = copy.album;
        spec.track = copy.track;
        spec.disc = copy.disc;
        spec.duration = copy.duration;
        spec.format = copy.format;
        spec.audioID = copy.id;
        auto row = newTrack(spec);
        row.bitrate = copy.bitrate;
        auto source = sourceFor(sourcePath.empty() ? "/in/" + copy.id + ".mp3" : sourcePath);
        source.kind = kind;
        return store->insert(row, source);
    }

    void exec(const std::string& sql, const SQLiteDatabase::Values& values = {})
    {
        // Holds the store's lock for the length of the statement and lets go on return, before
        // duplicateGroups() needs the store.
        auto locked = store->locked();
        locked.db.run(sql, values);
    }

    static std::string ids(const DuplicateGroup& group)
    {
        std::string text;
        for (const auto& copy : group.copies)
            text += (text.empty() ? "" : ",") + copy.track.audioID;
        return text;
    }
};

// Grouping chains: lengths of 180, 181.9 and 183.8 s form one group although the ends are 3.8 s
// apart, because each neighbour is within 2 s. Two different tracks of one disc still can't be
// joined that way: the unnumbered song at 201 s is close to both track 3 and track 4, and goes
// with track 3 alone.
TEST_F(DuplicateGroupsTest, FindsTheCopiesOfOneSong)
{
    // The cases bracket the limits. With the same track and disc, 11 s apart is still one song and
    // 12 s isn't; otherwise exactly 2 s passes and 2.5 s doesn't. A missing disc number counts as
    // disc 1, so it matches disc 1 but not disc 2. Copies on one album are settled first: of a, b
    // and c the FLAC copy b is kept, and it alone is then compared with d on the other album,
    // giving "a,b,c" and "b,d".
    const std::vector<Case> cases = {
        {"same track, discs absent and 2, 10 s apart: two songs",
         {{"a", "Album", 3, {}, 200}, {"b", "Album", 3, 2, 210}},
         {}},
        {"same track, discs absent and 1, 10 s apart: one song",
         {{"a", "Album", 3, {}, 200}, {"b", "Album", 3, 1, 210}},
         {"a,b"}},
        {"tracks 3 and 4 on one disc, 1.5 s apart: two songs",
         {{"a", "Album", 3, {}, 200}, {"b", "Album", 4, {}, 201.5}},
         {}},
        {"an interlude as tracks 4 and 9 of one disc, equal lengths: two songs",
         {{"a", "Album", 4, 1, 60, "Interlude"}, {"b", "Album", 9, 1, 60, "Interlude"}},
         {}},
        {"tracks 3 and 4 on two discs, 1.5 s apart: one song",
         {{"a", "Album", 3, 1, 200}, {"b", "Album", 4, 2, 201.5}},
         {"a,b"}},
        {"no track numbers, exactly 2 s apart: one song",
         {{"a", "Album", {}, {}, 200}, {"b", "Album", {}, {}, 202}},
         {"a,b"}},
        {"same track and disc, 100 s and 112 s: two songs",
         {{"a", "Album", 5, {}, 100}, {"b", "Album", 5, {}, 112}},
         {}},
        {"same track and disc, 100 s and 111 s: one song",
         {{"a", "Album", 5, {}, 100}, {"b", "Album", 5, {}, 111}},
         {"a,b"}},
        {"an unnumbered song between two numbered tracks of one disc joins only one of them",
         {{"a", "Album", 3, {}, 200}, {"b", "Album", {}, {}, 201}, {"c", "Album", 4, {}, 202}},
         {"a,b"}},
        {"three albums chained by lengths within 2 s",
         {{"a", "One", 1, {}, 180}, {"b", "Two", 1, {}, 181.9}, {"c", "Three", 1, {}, 183.8}},
         {"a,b,c"}},
        {"two albums 2.5 s apart: no group",
         {{"a", "One", 1, {}, 180}, {"b", "Two", 1, {}, 182.5}},
         {}},
        {"three copies on one album: one group, and only its keeper goes across albums",
         {{"a", "One", 1, {}, 200, "Song", "Artist", "MP3", 128},
          {"b", "One", 1, {}, 200.5, "Song", "Artist", "FLAC", 900},
          {"c", "One", 1, {}, 201, "Song", "Artist", "MP3", 320},
          {"d", "Two", 1, {}, 201.2}},
         {"a,b,c", "b,d"}},
        {"names folded: case, diacritics and width",
         {{"a", "Déjà Vu", 1, {}, 200, "Ｓｏｎｇ", "ARTIST"}, {"b", "deja vu", 1, {}, 200, "song", "Artist"}},
         {"a,b"}},
        {"titles of punctuation only match their own spelling, not each other",
         {{"a", "Album", {}, {}, 200, "?!"}, {"b", "Album", {}, {}, 200, "..."}, {"c", "Album", {}, {}, 200, "?!"}},
         {"a,c"}},
        {"other artist: no group",
         {{"a", "Album", 1, {}, 200, "Song", "One"}, {"b", "Album", 1, {}, 200, "Song", "Two"}},
         {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Songs left from an earlier case would join this one's groups. The new store is opened
        // before the assignment closes the old one, so each case also needs a folder of its own.
        store = std::make_unique<LibraryStore>(dir.path() / ("case" + std::to_string(i)));
        for (const Copy& copy : c.songs)
            addCopy(copy);
        std::vector<std::string> found;
        for (const DuplicateGroup& group : duplicateGroups(*store))
            found.push_back(ids(group));
        // The order of the groups is left open here, but the order of copies within a group is
        // checked, being part of the string.
        EXPECT_THAT(found, UnorderedElementsAreArray(c.groups));
    }
}

TEST_F(DuplicateGroupsTest, ACopyKnowsItsPlaylistsSourceAndPlaces)
{
    QDir().mkpath(QDir::homePath() + "/Rips");
    const std::string home = QDir::homePath().toStdString();
    store->addFolder(home + "/Rips");
    const int64_t a = addCopy({"a", "Album", 1}, home + "/Rips/Sub/a.mp3");
    const int64_t b = addCopy({"b", "Album", 1, {}, 200.5, "Song", "Artist", "FLAC", 900}, "/lib/b.m4a", SourceKind::musicApp);
    // A second source of `b`, seen later: the first one seen names the source.
    exec("INSERT INTO sources (kind, path, track_id, size, modified, seen) VALUES ('drop', '/Drops/b.flac', ?, 1, 1, 9e9)",
         {b});
    exec("INSERT INTO playlists (uuid, name, created, modified) VALUES ('u1', 'Road', 0, 0), ('u2', 'Gym', 0, 0)");
    // The playlist IDs 1 and 2 are those the new library gives "Road" and "Gym" in the order
    // inserted. The song is in "Gym" twice, yet the name is expected once, and the names come
    // sorted.
    exec("INSERT INTO playlist_items (playlist_id, position, track_id) VALUES (1, 0, ?), (2, 0, ?), (2, 1, ?)",
         {a, a, a});

    auto groups = duplicateGroups(*store);
    ASSERT_EQ(groups.size(), 1u);
    const DuplicateGroup& group = groups.front();
    ASSERT_EQ(ids(group), "a,b");
    EXPECT_THAT(group.copies[0].playlists, ElementsAre("Gym", "Road"));
    // The source shows the file's own folder with the home folder shortened to "~", while the
    // place below names the added folder that contains it, "Rips" and not "Rips/Sub".
    EXPECT_EQ(group.copies[0].source, "~/Rips/Sub");
    EXPECT_THAT(group.copies[0].places, ElementsAre("folder:" + home + "/Rips"));
    EXPECT_THAT(group.copies[1].playlists, IsEmpty());
    EXPECT_EQ(group.copies[1].source, "Music app");
    // Unlike the source, which names one, the places cover both sources of the song.
    EXPECT_THAT(group.copies[1].places, ElementsAre("drop", "musicApp"));
    // The literal is split because a hex escape takes in as many hex digits as follow: written
    // together, "\x1Fb" would be read as one character.
    EXPECT_EQ(group.id(), "a\x1F"
                          "b");
    EXPECT_EQ(group.keeper()->track.audioID, "b");
    EXPECT_TRUE(group.hasRemovable());
    // Both copies are on one album, so the MP3 is marked for removal in favour of the FLAC.
    EXPECT_TRUE(group.removedByDefault(group.copies[0]));
    EXPECT_FALSE(group.removedByDefault(group.copies[1]));
}

TEST_F(DuplicateGroupsTest, ASongWithoutASourceHasADashAndNoPlaces)
{
    addCopy({"a", "Album", 1});
    addCopy({"b", "Album", 1});
    // Removes the source rows and leaves the songs, which must still be grouped.
    exec("DELETE FROM sources");
    auto groups = duplicateGroups(*store);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].copies[0].source, "\u2014");
    EXPECT_THAT(groups[0].copies[0].places, IsEmpty());
}

TEST_F(DuplicateGroupsTest, DismissedGroupsStayHidden)
{
    // On one album: hidden only by exactly its IDs. Across albums: by any key holding them all.
    addCopy({"a", "One", 1, {}, 200, "Alpha"});
    addCopy({"b", "One", 1, {}, 200, "Alpha"});
    addCopy({"p", "One", 1, {}, 200, "Beta"});
    addCopy({"r", "Two", 1, {}, 200, "Beta"});
    addCopy({"x", "One", 1, {}, 200, "Gamma"});
    addCopy({"y", "Two", 1, {}, 200, "Gamma"});
    addCopy({"z", "Three", 1, {}, 200, "Gamma"});
    // "a,b" stays because its key also names c, and one album needs an exact match. "p,r" is
    // hidden, as its key holds both IDs besides q. "x,y,z" stays because its key lacks z.
    exec("INSERT INTO cleanup_dismissed (kind, key) VALUES ('duplicate', ?), ('duplicate', ?), ('duplicate', ?)",
         {std::string("a\x1F"
                      "b\x1F"
                      "c"),
          std::string("p\x1F"
                      "q\x1F"
                      "r"),
          std::string("x\x1F"
                      "y")});
    std::vector<std::string> found;
    for (const DuplicateGroup& group : duplicateGroups(*store))
        found.push_back(ids(group));
    EXPECT_THAT(found, UnorderedElementsAreArray({"a,b", "x,y,z"}));
}

TEST_F(DuplicateGroupsTest, GroupsWithACopyToRemoveComeFirstThenByArtist)
{
    addCopy({"c1", "One", 1, {}, 200, "Song", "Zed"});
    addCopy({"c2", "One", 1, {}, 200, "Song", "Zed"});
    addCopy({"x1", "One", 1, {}, 200, "Song", "Abe"});
    addCopy({"x2", "Two", 1, {}, 200, "Song", "Abe"});
    addCopy({"m1", "One", 1, {}, 200, "Song", "Mia"});
    addCopy({"m2", "One", 1, {}, 200, "Song", "Mia"});
    std::vector<std::string> found;
    for (const DuplicateGroup& group : duplicateGroups(*store))
        found.push_back(ids(group));
    // Abe would come first by name, but his copies are on two albums and none is marked for
    // removal, so his group follows Mia's and Zed's.
    EXPECT_THAT(found, ElementsAre("m1,m2", "c1,c2", "x1,x2"));
}

TEST(DuplicateKeeperTest, LosslessThenBitrateThenEarlierAdded)
{
    // One number serves as both the ID and the date added, so the expected ID also tells which
    // date won.
    auto copy = [](std::string format, int bitrate, double added) {
        DuplicateGroup::Copy c;
        c.track.id = int64_t(added);
        c.track.format = std::move(format);
        c.track.bitrate = bitrate;
        c.track.dateAdded = dateFromSeconds(added);
        return c;
    };
    struct KeeperCase {
        std::vector<DuplicateGroup::Copy> copies;
        int64_t kept;
    };
    // The first two cases hold the same copies in opposite order, so the position in the list
    // can't decide. WAV at 1411 beats FLAC at 900 because both are lossless and the bitrate
    // decides next. The last case shows that lossless wins even at a lower bitrate, 100 against
    // 320, and that format names match in lower case.
    const std::vector<KeeperCase> cases = {
        {{copy("MP3", 320, 1), copy("ALAC", 600, 2)}, 2},
        {{copy("ALAC", 600, 2), copy("MP3", 320, 1)}, 2},
        {{copy("FLAC", 900, 1), copy("WAV", 1411, 2)}, 2},
        {{copy("MP3", 320, 5), copy("MP3", 320, 3)}, 3},
        {{copy("MP3", 320, 3), copy("MP3", 320, 3)}, 3},
        {{copy("mp3", 320, 1), copy("flac", 100, 2)}, 2},
    };
    for (const KeeperCase& c : cases)
        EXPECT_EQ(DuplicateGroup{c.copies}.keeper()->track.id, c.kept);
    // A group without copies answers with no keeper and an empty artist instead of reading a first
    // copy that isn't there.
    EXPECT_FALSE(DuplicateGroup{}.keeper().has_value());
    EXPECT_EQ(DuplicateGroup{}.artist(), "");
}

}
}
