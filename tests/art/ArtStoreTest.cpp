/*
 * Checks where album pictures are kept on disk and what the database remembers about them. The
 * store tests cover the file names, the saved and candidate pictures and reading them back; the
 * state test covers the words and captions. The query tests work on a fixture database: they add
 * songs, record what was seen in each file, and check which songs are due for a look, the counts
 * per album and the remembered states. The last test joins both sides, as files and state must
 * move together when songs change album.
 */
#include "art/AlbumArtFile.h"
#include "art/AlbumArtState.h"
#include "art/AlbumArtStore.h"
#include "art/ArtQueries.h"

#include "store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace folvia {
namespace {

using test::SongSpec;
using Status = AlbumArtState::Status;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so this cannot
// tell a missing file from an empty one; AlbumArtStore::read can.
std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The digests are written out in full because they are file names on disk: a change in how they
// are made would leave saved pictures under names no longer looked for.
TEST(AlbumArtStore, NamesAlbumsByTheDigestOfTheirComposedNames)
{
    const AlbumArtStore art{"/lib/Artwork"};
    EXPECT_EQ(art.url("abc", "def"), std::filesystem::path("/lib/Artwork/521bed30e0c0d1ac38c978aff29681f1"));
    EXPECT_EQ(art.candidateURL("abc", "def"),
              std::filesystem::path("/lib/Artwork/candidates/521bed30e0c0d1ac38c978aff29681f1"));
    // The MD5 of the single character U+001F.
    EXPECT_EQ(art.url("", "").filename(), std::filesystem::path("ad1e41cebd43e64af1a28d4d70dc9e30"));
    // The right side spells each é as a plain e followed by the combining accent U+0301. Both
    // spellings must lead to one file, while a difference in case, as in the next check, must not.
    EXPECT_EQ(art.url("Chloé", "Café"), art.url("Chloe\xCC\x81", "Cafe\xCC\x81"));
    EXPECT_NE(art.url("Chloé", "Café"), art.url("Chloé", "café"));
}

// Neither Support nor Artwork exists at first, so the first save has to make both. A file that was
// never saved reads as no value, not as empty bytes.
TEST(AlbumArtStore, SavingMakesTheFolderAndReplacesThePictureWhole)
{
    test::TempDir dir;
    const AlbumArtStore art{dir.path() / "Support" / "Artwork"};
    art.save("first", "A", "B");
    EXPECT_EQ(contents(art.url("A", "B")), "first");
    art.save("second, longer", "A", "B");
    EXPECT_EQ(contents(art.url("A", "B")), "second, longer");
    art.saveCandidate("found", "A", "B");
    EXPECT_EQ(AlbumArtStore::read(art.candidateURL("A", "B")), QByteArray("found"));
    EXPECT_EQ(AlbumArtStore::read(art.url("X", "Y")), std::nullopt);
}

// The words are matched exactly: "NONE" in capitals is unknown, and so is "notFound", since that
// status is written as "none".
TEST(AlbumArtState, WordsAndCaptions)
{
    const std::pair<const char*, std::optional<Status>> words[] = {
        {"has", Status::has},
        {"missing", Status::missing},
        {"found", Status::found},
        {"none", Status::notFound},
        {"applied", Status::applied},
        {"failed", Status::failed},
        {"NONE", std::nullopt},
        {"notFound", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [word, status] : words) {
        EXPECT_EQ(AlbumArtState::statusOf(word), status) << word;
        // Only a known word has a status to turn back, so the round trip is skipped for the
        // others.
        if (status) {
            EXPECT_EQ(AlbumArtState::word(*status), word);
        }
    }
    const std::pair<const char*, const char*> captions[] = {
        {"folder", "Found beside the album's files"},
        {"itunes", "Found on Apple Music"},
        {"musicbrainz", "Found on MusicBrainz"},
        {"chosen", "Chosen by you"},
        {"saved", "Saved, but not yet in every song's file"},
        {"rejected", ""},
        {"", ""},
        {"elsewhere", ""},
    };
    // A source without a caption of its own, such as "rejected" or an unknown one, gives empty
    // text.
    for (const auto& [source, caption] : captions)
        EXPECT_EQ((AlbumArtState{Status::found, source}.sourceLabel()), caption) << source;
}

struct ArtQueriesTest : test::StoreFixture {
    AlbumSummary album(const std::string& artist, const std::string& title)
    {
        AlbumSummary a;
        a.artist = artist;
        a.title = title;
        return a;
    }
    // Changes the database directly to set up what the functions under test would not write. The
    // lock lasts until the function returns.
    void setRaw(const std::string& sql)
    {
        auto locked = store->locked();
        locked.db.execute(sql);
    }
};

// Four of the six songs are due. The .FLAC in capitals counts as taggable, while .wav and .aiff do
// not, which also keeps album W out of the counts.
TEST_F(ArtQueriesTest, CountsOnlyTaggableSongsAndListsTheUncheckedOnes)
{
    const int64_t mp3 = add({.album = "A", .storePath = "x/1.mp3", .fileMD5 = "m1"});
    const int64_t flac = add({.album = "A", .storePath = "x/2.FLAC", .fileMD5 = "m2"});
    const int64_t m4a = add({.album = "A", .storePath = "x/3.m4a"});
    add({.album = "A", .storePath = "x/4.wav"});
    add({.album = "W", .storePath = "x/5.aiff"});
    const int64_t protectedSong = add({.album = "P", .storePath = "x/6.m4a"});

    auto unchecked = songsUncheckedForArt(*store);
    ASSERT_EQ(unchecked.size(), 4u);
    EXPECT_EQ(unchecked[0].path, "x/1.mp3");
    EXPECT_EQ(unchecked[0].md5, "m1");
    EXPECT_EQ(unchecked[2].md5, "");

    // Each call stores the flag along with the digest it was found for. The song without a value
    // has been looked at, yet it enters neither number of its album's count.
    setHasArt(*store, true, mp3, "m1");
    setHasArt(*store, false, flac, "m2");
    setHasArt(*store, std::nullopt, protectedSong, "");
    setHasArt(*store, false, m4a, "");
    // A song without a digest, once looked at, is not due again until it has one.
    EXPECT_TRUE(songsUncheckedForArt(*store).empty());

    const auto counts = artCounts(*store);
    EXPECT_EQ(counts.size(), 2u);
    // The literal is split because a hex escape takes in all hex digits that follow, and the A
    // would become part of it. The count means three songs, one of them with art.
    EXPECT_EQ(counts.at("Artist\x1F"
                        "A"),
              (ArtCount{3, 1}));
    EXPECT_EQ(counts.at("Artist\x1F"
                        "P"),
              (ArtCount{0, 0}));

    // A changed digest makes the song due again, whatever it was flagged.
    setRaw("UPDATE tracks SET file_md5='new' WHERE id=" + std::to_string(mp3));
    unchecked = songsUncheckedForArt(*store);
    ASSERT_EQ(unchecked.size(), 1u);
    EXPECT_EQ(unchecked[0].id, mp3);
}

// The second state for album C replaces the first, leaving three entries from four writes. The raw
// row carries a word that no status has, and must still be listed.
TEST_F(ArtQueriesTest, StatesReadBackAndUnknownWordsReadAsMissing)
{
    setArtState(*store, album("A", "B"), {Status::notFound, "rejected"});
    setArtState(*store, album("A", "C"), {Status::found, "itunes"});
    setArtState(*store, album("A", "C"), {Status::applied, "chosen"});
    setRaw("INSERT INTO album_art (artist, album, status, checked) VALUES ('X', 'Y', 'NONE', 0)");
    const auto states = artStates(*store);
    EXPECT_EQ(states.size(), 3u);
    EXPECT_EQ(states.at("A\x1F"
                        "B"),
              (AlbumArtState{Status::notFound, "rejected"}));
    EXPECT_EQ(states.at("A\x1F"
                        "C"),
              (AlbumArtState{Status::applied, "chosen"}));
    EXPECT_EQ(states.at("X\x1FY"), (AlbumArtState{Status::missing, ""}));
}

TEST_F(ArtQueriesTest, SourcePathsLeaveOutTheMusicAppsOwnFiles)
{
    const int64_t a = add({.album = "A", .storePath = "x/1.mp3"});
    add({.album = "A", .storePath = "x/2.mp3"});
    add({.album = "B", .storePath = "x/3.mp3"});
    {
        // The block gives up the lock before sourcePaths uses the store. The song now has two
        // sources, and only the one of kind musicApp is left out.
        auto locked = store->locked();
        locked.db.run("INSERT INTO sources (track_id, kind, path, size, modified, seen) VALUES (?, 'musicApp', '/m/1.mp3', 1, 0, 0)",
                      {a});
    }
    EXPECT_EQ(sourcePaths(*store, album("Artist", "A")), (std::vector<std::string>{"/source/x/1.mp3", "/source/x/2.mp3"}));
}

// The songs are renamed in the database before each call, since whether the old album keeps its
// art depends on whether songs still bear its name.
TEST_F(ArtQueriesTest, AnAlbumsArtFollowsItsSongsToTheirNewName)
{
    const AlbumArtStore art{dir.path() / "Support" / "Artwork"};
    add({.artist = "Ann", .album = "Old"});
    const int64_t second = add({.artist = "Ann", .album = "Old"});
    art.save("picture", "Ann", "Old");
    art.saveCandidate("candidate", "Ann", "Old");
    setArtState(*store, album("Ann", "Old"), {Status::applied, "chosen"});

    // One song moves: the new album gets copies, the old keeps its own.
    setRaw("UPDATE tracks SET album='New' WHERE id=" + std::to_string(second));
    carryAlbumArt(*store, art, "Ann", "Old", "Ann", "New");
    EXPECT_EQ(AlbumArtStore::read(art.url("Ann", "New")), QByteArray("picture"));
    EXPECT_EQ(AlbumArtStore::read(art.candidateURL("Ann", "New")), QByteArray("candidate"));
    EXPECT_EQ(AlbumArtStore::read(art.url("Ann", "Old")), QByteArray("picture"));
    EXPECT_EQ(artStates(*store).at("Ann\x1FNew"), (AlbumArtState{Status::applied, "chosen"}));
    EXPECT_EQ(artStates(*store).count("Ann\x1FOld"), 1u);

    // The last song moves: the old name's files and state go; what the new name has stays.
    art.save("newer", "Ann", "New");
    // Without a condition this renames both songs, which leaves the old album with none.
    setRaw("UPDATE tracks SET album='New'");
    carryAlbumArt(*store, art, "Ann", "Old", "Ann", "New");
    EXPECT_EQ(AlbumArtStore::read(art.url("Ann", "New")), QByteArray("newer"));
    EXPECT_FALSE(std::filesystem::exists(art.url("Ann", "Old")));
    EXPECT_FALSE(std::filesystem::exists(art.candidateURL("Ann", "Old")));
    EXPECT_EQ(artStates(*store).count("Ann\x1FOld"), 0u);
    EXPECT_EQ(artStates(*store).at("Ann\x1FNew"), (AlbumArtState{Status::applied, "chosen"}));
}

}
}
