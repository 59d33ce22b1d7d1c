/*
 * Checks the lookups an import makes in the library store: whether a source is known, which songs
 * and deleted audio belong to an audio family, and which audio ID is free. Songs go in through the
 * store's own insert, while deleted sources, deleted audio and duplicate decisions are written as
 * plain SQL in a block that holds the store's lock. The block ends before the lookup under test is
 * called. Most tests then walk a table of cases that sit close to the edge of a rule.
 */
#include "import/ImportQueries.h"
#include "store/StoreTestSupport.h"

#include <algorithm>

using namespace folvia;
using namespace folvia::test;

namespace {

using ImportQueriesTest = StoreFixture;

}

// The kind, the path and the size must be equal, and the two times must lie less than one second
// apart. A deleted source counts only when the caller asks for deleted ones.
TEST_F(ImportQueriesTest, IsKnownComparesSizeAndTimeWithinASecond)
{
    store->insert(newTrack({}), sourceFor("/a.mp3", 100, 1000));
    {
        auto guard = store->lock();
        store->database().run("INSERT INTO deleted_sources VALUES ('folder', '/gone.mp3', 'x', 100, 1000, NULL, 1)");
        // The SELECT takes the id of the one song inserted above, so the new source points at a
        // real song. Its time is -1, and the last case offers the same kind, path, size and time.
        store->database().run("INSERT INTO sources SELECT 'drop', '/again.mp3', id, 100, -1, NULL, 1 FROM tracks");
    }
    struct Case {
        const char* path;
        SourceKind kind;
        int64_t size;
        double modified;
        bool includingDeleted;
        bool known;
    };
    // The stored time is 1000: 1000.9 and 999.1 are 0.9 s away and match, 1001 is a whole second
    // away and doesn't. "/gone.mp3" flips from false to true with includingDeleted alone.
    // "/again.mp3" has a difference of 0 and is still not known, so a stored time of -1 matches
    // nothing.
    const Case cases[] = {
        {"/a.mp3", SourceKind::folder, 100, 1000, false, true},
        {"/a.mp3", SourceKind::folder, 100, 1000.9, false, true},
        {"/a.mp3", SourceKind::folder, 100, 999.1, false, true},
        {"/a.mp3", SourceKind::folder, 100, 1001, false, false},
        {"/a.mp3", SourceKind::folder, 101, 1000, false, false},
        {"/a.mp3", SourceKind::drop, 100, 1000, false, false},
        {"/gone.mp3", SourceKind::folder, 100, 1000, false, false},
        {"/gone.mp3", SourceKind::folder, 100, 1000, true, true},
        {"/again.mp3", SourceKind::drop, 100, -1, true, false},
    };
    for (const auto& c : cases) {
        LibraryStore::SourceRecord source{c.kind, c.path, c.size, dateFromSeconds(c.modified), std::nullopt};
        EXPECT_EQ(isKnown(*store, source, c.includingDeleted), c.known) << c.path << " " << c.modified;
    }
}

// Unlike isKnown, this lookup ignores the kind: the one stored source answers for folder, drop and
// phone alike. Size and time still count.
TEST_F(ImportQueriesTest, IsInLibraryTakesASongOfAnyKindButNotADeletedOne)
{
    store->insert(newTrack({}), sourceFor("/a.mp3", 100, 1000));
    {
        auto guard = store->lock();
        // The deleted source has the same kind, path, size and time as the case that asks for it,
        // so nothing but its being deleted can make the answer false.
        store->database().run("INSERT INTO deleted_sources VALUES ('drop', '/gone.mp3', 'x', 100, 1000, NULL, 1)");
    }
    struct Case {
        const char* path;
        SourceKind kind;
        int64_t size;
        double modified;
        bool here;
    };
    const Case cases[] = {
        {"/a.mp3", SourceKind::folder, 100, 1000, true},
        {"/a.mp3", SourceKind::drop, 100, 1000.5, true},
        {"/a.mp3", SourceKind::phone, 100, 1000, true},
        {"/a.mp3", SourceKind::drop, 100, 1002, false},
        {"/a.mp3", SourceKind::drop, 99, 1000, false},
        {"/gone.mp3", SourceKind::drop, 100, 1000, false},
        {"/b.mp3", SourceKind::drop, 100, 1000, false},
    };
    for (const auto& c : cases) {
        LibraryStore::SourceRecord source{c.kind, c.path, c.size, dateFromSeconds(c.modified), std::nullopt};
        EXPECT_EQ(isInLibrary(*store, source), c.here) << c.path << " " << c.modified;
    }
}

TEST_F(ImportQueriesTest, TheFamilyConditionMatchesMembersOnly)
{
    // "bc" and "b2" begin with the letter but have no "#" after it, and "c#2" has the suffix but
    // another ID before it; a plain prefix or suffix match would let them in.
    for (const char* id : {"b", "b#2", "b#10", "bc", "b2", "c#2"}) {
        SongSpec spec;
        spec.audioID = id;
        add(spec);
    }
    std::vector<std::string> family;
    for (const auto& song : songs(*store, "b"))
        family.push_back(song.audioID);
    // Sorted as text, "b#10" comes before "b#2". The order in which the lookup returns songs is
    // not checked.
    std::sort(family.begin(), family.end());
    EXPECT_EQ(family, (std::vector<std::string>{"b", "b#10", "b#2"}));
    // The family ends at the first "#": cutting at the last one would give "b#2".
    EXPECT_EQ(LibraryStore::audioFamily("b#2#3"), "b");
    EXPECT_EQ(LibraryStore::audioFamily("b"), "b");
}

TEST_F(ImportQueriesTest, FreeAudioIDTakesTheFirstFreeMember)
{
    struct Case {
        std::vector<std::string> inTracks;
        std::vector<std::string> elsewhere;  // "table:id"
        std::string expected;
    };
    // A gap is filled before the end is extended: with "b" and "b#3" taken the answer is "b#2". An
    // ID counts as taken in the deleted tables and among the duplicate decisions too, so "b" in
    // one and "b#2" in another lead to "b#3". "bb" is another family and leaves "b" free.
    const std::vector<Case> cases = {
        {{}, {}, "b"},
        {{"b"}, {}, "b#2"},
        {{"b", "b#3"}, {}, "b#2"},
        {{"b", "b#2", "b#3"}, {}, "b#4"},
        {{}, {"deleted_tracks:b"}, "b#2"},
        {{}, {"deleted_audio:b", "dup_decisions:b#2"}, "b#3"},
        {{"bb"}, {}, "b"},
    };
    for (const auto& c : cases) {
        // A new library for each case keeps the IDs of one case from filling the gaps of the next.
        // The folder is declared first, so the store is destroyed before it.
        TempDir fresh;
        LibraryStore s(fresh.path());
        int n = 0;
        for (const auto& id : c.inTracks) {
            SongSpec spec;
            spec.audioID = id;
            spec.storePath = "p" + std::to_string(++n);
            s.insert(newTrack(spec), sourceFor("/s" + std::to_string(n)));
        }
        {
            auto guard = s.lock();
            auto& db = s.database();
            // The duplicate decision needs the id of a song to keep. This one's audio ID lies
            // outside the family "b", so it doesn't change the answer.
            int64_t keeper = db.run("INSERT INTO tracks (audio_id, store_path, title, group_artist, date_added) "
                                    "VALUES ('keeper', 'keeper', 'k', '', 1)");
            for (const auto& entry : c.elsewhere) {
                // "deleted_audio:b" splits at the colon into the table "deleted_audio" and the ID
                // "b".
                auto table = entry.substr(0, entry.find(':'));
                auto id = entry.substr(entry.find(':') + 1);
                if (table == "deleted_tracks")
                    db.run("INSERT INTO deleted_tracks (id, audio_id, store_path, original_path, title, group_artist, "
                           "date_added, deleted) VALUES (999, ?, 'd', 'o', 't', '', 1, 1)",
                           {id});
                else if (table == "deleted_audio")
                    db.run("INSERT INTO deleted_audio (audio_id, deleted) VALUES (?, 1)", {id});
                else
                    db.run("INSERT INTO dup_decisions VALUES (?, ?, 1)", {id, keeper});
            }
        }
        EXPECT_EQ(freeAudioID(s, "b"), c.expected) << c.expected;
    }
}

TEST_F(ImportQueriesTest, DuplicateKeeperAndDeletedAudioLookUpTheFamily)
{
    int64_t keeper = add({});
    {
        auto guard = store->lock();
        auto& db = store->database();
        // The decision is stored under "b#2" but asked for as "b" below, so it is found only when
        // the whole family is searched.
        db.run("INSERT INTO dup_decisions VALUES ('b#2', ?, 1)", {keeper});
        db.run("INSERT INTO deleted_audio (audio_id, track_id, deleted, album, group_artist) VALUES ('b', 5, 1, 'A', 'G')");
        db.run("INSERT INTO deleted_audio (audio_id, track_id, deleted) VALUES ('b#3', NULL, 1)");
        db.run("INSERT INTO deleted_audio (audio_id, track_id, deleted) VALUES ('c', 6, 1)");
    }
    EXPECT_EQ(duplicateKeeper(*store, "b"), keeper);
    EXPECT_EQ(duplicateKeeper(*store, "c"), std::nullopt);
    auto deleted = deletedAudio(*store, "b");
    std::sort(deleted.begin(), deleted.end(), [](const auto& x, const auto& y) { return x.audioID < y.audioID; });
    // The flag is true for the row with a track_id and false for the one where it is NULL. A
    // missing album or group artist comes back as no value, not as empty text. The row for "c"
    // stays out.
    EXPECT_EQ(deleted, (std::vector<DeletedAudio>{{"b", true, "A", "G"},
                                                  {"b#3", false, std::nullopt, std::nullopt}}));
}
