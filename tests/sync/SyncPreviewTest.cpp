/*
 * Checks how the tracks a manifest resolves to are compared with the songs a phone reports, and
 * how much space the phone would have afterwards. Small builders make the two kinds of songs, and
 * the results are reduced to lists of IDs or MD5s, so that a failure shows which song went to the
 * wrong list. Most tests pass makePreview a lookup that calls every phone song new, so they need
 * no database. The last one goes through previewSync and a store, because there the library itself
 * decides what is worth salvaging.
 */
#include "store/StoreTestSupport.h"
#include "sync/SyncPreview.h"
#include "sync/SyncQueries.h"

namespace folvia::test {
namespace {

Track track(int64_t id, std::string audioID, std::optional<std::string> md5, int64_t size = 100)
{
    Track t;
    t.id = id;
    t.audioID = std::move(audioID);
    t.fileMD5 = std::move(md5);
    t.size = size;
    return t;
}

PhoneReport::Song phoneSong(std::optional<std::string> audioID, std::string md5, int64_t size = 100)
{
    return PhoneReport::Song{.audioID = std::move(audioID), .md5 = std::move(md5), .size = size};
}

// Keeps the order of the input, so comparing the result also checks the order in which the preview
// lists its tracks.
std::vector<int64_t> ids(const std::vector<Track>& tracks)
{
    std::vector<int64_t> result;
    for (const auto& t : tracks)
        result.push_back(t.id);
    return result;
}

std::vector<std::string> md5s(const std::vector<PhoneReport::Song>& songs)
{
    std::vector<std::string> result;
    for (const auto& s : songs)
        result.push_back(s.md5);
    return result;
}

// Every phone song is new to the library.
const NotHere nothingHere = [](const std::vector<PhoneReport::Song>& songs) { return songs; };

TEST(SyncPreview, SortsTheSongsIntoAddUpdateRemoveAndKeep)
{
    PhoneReport report;
    // One song per outcome: an unchanged one, an outdated one with a second copy, one outside the
    // manifest, one without an audio ID and one whose track has no MD5.
    report.songs = {phoneSong("aaaa", "same"), phoneSong("bbbb", "old"), phoneSong("zzzz", "gone"),
                    phoneSong(std::nullopt, "pending"), phoneSong("bbbb", "second copy"),
                    phoneSong("cccc", "other")};
    ResolvedManifest manifest{{track(1, "aaaa", "same"), track(2, "bbbb", "new"), track(3, "cccc", std::nullopt),
                               track(4, "dddd", "d"), track(5, "dddd", "d")},
                              {}};
    const auto preview = makePreview(manifest, report, nothingHere);
    // Tracks 4 and 5 share an audio ID and both are added: missing tracks aren't merged by audio
    // ID.
    EXPECT_EQ(ids(preview.add), (std::vector<int64_t>{4, 5}));
    // Compared with the first copy on the phone only; a song without a known MD5 is never updated.
    EXPECT_EQ(ids(preview.update), (std::vector<int64_t>{2}));
    EXPECT_EQ(md5s(preview.remove), (std::vector<std::string>{"gone", "pending"}));
    EXPECT_EQ(md5s(preview.salvage), md5s(preview.remove));
    // Six phone songs less two removed and one updated leaves three: "aaaa", the second "bbbb" and
    // "cccc". A second copy is kept, not removed.
    EXPECT_EQ(preview.keep, 6 - 2 - 1);

    const auto empty = makePreview(manifest, PhoneReport{}, nothingHere);
    EXPECT_EQ(empty.add.size(), 5u);
    EXPECT_TRUE(empty.remove.empty() && empty.update.empty() && empty.salvage.empty());
    EXPECT_EQ(empty.keep, 0);

    // An empty manifest removes everything, both copies of "bbbb" included.
    const auto nothing = makePreview(ResolvedManifest{}, report, nothingHere);
    EXPECT_EQ(nothing.remove.size(), report.songs.size());
    EXPECT_EQ(nothing.keep, 0);
}

TEST(SyncPreview, AFamilyMemberMatchesThePhonesFormOfItsAudioID)
{
    // The library keeps "aaaa#2" for a second song of the audio; the phone knows it as "aaaa".
    PhoneReport report;
    report.songs = {phoneSong("aaaa", "m")};
    // Comparing the full IDs would add the track and remove the phone's song, a needless transfer
    // of the same audio.
    const auto preview = makePreview(ResolvedManifest{{track(1, "aaaa#2", "m")}, {}}, report, nothingHere);
    EXPECT_TRUE(preview.add.empty());
    EXPECT_TRUE(preview.remove.empty());
    EXPECT_EQ(preview.keep, 1);
}

TEST(SyncPreview, SpaceCountsWhatUpdatesGrowBy)
{
    struct Case {
        std::string name;
        int64_t free;
        int64_t updateSize;  // the Mac copy of a song the phone holds at 1,000,000 bytes
        // What is free, plus 300 for the removed song, less 200 for the added one, less any
        // growth. A cover that takes 1,000,000 bytes to 1,500,000 costs 500,000.
        int64_t after;
    };
    const std::vector<Case> cases{
        {"no growth", 600'000'000, 1'000'000, 600'000'000 + 300 - 200},
        {"grown by a cover", 600'000'000, 1'500'000, 600'000'000 + 300 - 200 - 500'000},
        {"shrunk counts nothing", 600'000'000, 900'000, 600'000'000 + 300 - 200},
    };
    for (const auto& c : cases) {
        PhoneReport report;
        report.freeBytes = c.free;
        report.songs = {phoneSong("uuuu", "old", 1'000'000), phoneSong("gone", "g", 300)};
        const auto preview = makePreview(
            ResolvedManifest{{track(1, "uuuu", "new", c.updateSize), track(2, "nnnn", "n", 200)}, {}}, report,
            nothingHere);
        // The figure below means nothing unless "uuuu" was taken as an update, so the test stops
        // here if it wasn't.
        ASSERT_EQ(preview.update.size(), 1u) << c.name;
        EXPECT_EQ(freeAfterSync(preview, report), c.after) << c.name;
    }
    // The limit itself still fits; one byte less doesn't.
    EXPECT_TRUE(syncFits(500'000'000));
    EXPECT_FALSE(syncFits(499'999'999));

    // A phone's absurd numbers don't overflow.
    PhoneReport huge;
    huge.freeBytes = std::numeric_limits<int64_t>::max();
    huge.songs = {phoneSong("x", "x", std::numeric_limits<int64_t>::max())};
    const auto preview = makePreview(ResolvedManifest{}, huge, nothingHere);
    // Removing the song would add its bytes to a count already at the maximum. The sum stays at
    // the maximum, since signed overflow is undefined in C++.
    EXPECT_EQ(freeAfterSync(preview, huge), std::numeric_limits<int64_t>::max());
}

struct PreviewFromStore : StoreFixture {};

TEST_F(PreviewFromStore, SalvagesOnlySongsTheLibraryNeverHad)
{
    add({.title = "Here", .artist = "Ann", .audioID = "aaaa", .fileMD5 = "ma"});
    add({.title = "Family", .artist = "Ann", .audioID = "ffff#3", .fileMD5 = "mf"});
    const int64_t m = createManifest(*store, "M");
    saveManifestRules(*store, ManifestRules{.songs = {{"aaaa", true}}}, m);
    PhoneReport report;
    // Only "aaaa" is in the manifest, so the other four are removed. The library knows "ffff"
    // through its family member "ffff#3", even with another MD5, and knows "mf" by MD5 alone. That
    // leaves "ma2" and "n" to salvage.
    report.songs = {phoneSong("aaaa", "ma"), phoneSong("ffff", "other"), phoneSong(std::nullopt, "ma2"),
                    phoneSong(std::nullopt, "mf"), phoneSong("new1", "n")};
    const auto preview = previewSync(*store, m, report);
    EXPECT_EQ(md5s(preview.remove), (std::vector<std::string>{"other", "ma2", "mf", "n"}));
    EXPECT_EQ(md5s(preview.salvage), (std::vector<std::string>{"ma2", "n"}));
    EXPECT_EQ(preview.keep, 1);
    EXPECT_TRUE(preview.add.empty());
}

}
}
