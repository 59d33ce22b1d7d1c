// Every statement an import or a look at one song runs must search an index: a statement that
// scans a library table makes each song cost more as the library grows, so an import's cost
// grows with the square of the library.

#include "ImportFixture.h"
#include "cleanup/CleanupQueries.h"
#include "import/ImportQueries.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <set>

using namespace folvia;
using namespace folvia::test;

namespace {

// Tables that hold a row per song, source, deleted song, duplicate decision or logged file: never
// scanned per song.
const std::set<std::string> libraryTables = {
    "tracks",
    "sources",
    "deleted_tracks",
    "deleted_audio",
    "deleted_sources",
    "dup_decisions",
    "import_events",
    "playlist_items",
    "favorites",
    "quarantine",
};

struct ImportQueryPlanTest : ImportFixture {
    std::set<std::string> statements;
    // How many times each statement ran.
    std::map<std::string, int> runs;

    static int collect(unsigned, void* context, void* statement, void*)
    {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        // A trigger's body is reported as a comment naming it; its statements are planned with
        // the statement that fires it.
        if (sql && std::string_view(sql).substr(0, 2) != "--") {
            static_cast<ImportQueryPlanTest*>(context)->statements.insert(sql);
            ++static_cast<ImportQueryPlanTest*>(context)->runs[sql];
        }
        return 0;
    }

    // The times statements that contain every one of `parts` ran.
    int ran(const std::vector<std::string>& parts) const
    {
        int times = 0;
        for (const auto& [sql, n] : runs) {
            if (std::all_of(parts.begin(), parts.end(), [&](const std::string& part) { return sql.find(part) != std::string::npos; }))
                times += n;
        }
        return times;
    }

    void startCollecting()
    {
        auto guard = store->lock();
        sqlite3_trace_v2(store->database().handle(), SQLITE_TRACE_STMT, &ImportQueryPlanTest::collect, this);
    }

    void stopCollecting()
    {
        auto guard = store->lock();
        sqlite3_trace_v2(store->database().handle(), 0, nullptr, nullptr);
    }

    // The plan's lines that read a library table whole, with the statement they belong to.
    std::vector<std::string> scans()
    {
        auto guard = store->lock();
        std::vector<std::string> found;
        for (const auto& sql : statements) {
            // Aliases: a plan names a table by the alias the statement gives it.
            std::map<std::string, std::string> names;
            for (const auto& table : libraryTables)
                names[table] = table;
            for (const auto& [alias, table] : std::vector<std::pair<std::string, std::string>>{
                     {"t", "tracks"}, {"s", "sources"}, {"d", "deleted_tracks"}, {"d", "dup_decisions"}, {"i", "playlist_items"}, {"e", "import_events"}}) {
                if (sql.find(table + " " + alias) != std::string::npos)
                    names[alias] = table;
            }
            store->database().stepAll("EXPLAIN QUERY PLAN " + sql, {}, [&](const SQLiteDatabase::Row& row) {
                const std::string detail = row.text(3);
                if (detail.rfind("SCAN ", 0) != 0)
                    return;
                const std::string name = detail.substr(5, detail.find(' ', 5) - 5);
                if (names.contains(name))
                    found.push_back(detail + "  <-  " + sql);
            });
        }
        return found;
    }
};

}

TEST_F(ImportQueryPlanTest, TheFamilyIsEveryIDThatBeginsWithTheIDAndAHash)
{
    // IDs around the edges of the family's key range: bytes just below and above "#", "$" and
    // "#" again, longer and shorter IDs, and text past ASCII.
    const std::vector<std::string> ids = {
        "b",
        "b#",
        "b#2",
        "b#10",
        "b#2#3",
        "b!",
        "b\"",
        "b$",
        "b$2",
        "b ",
        "b\x7f",
        "b\xc3\xa9",
        "bc",
        "b2",
        "a#b",
        "c#2",
        "",
        "#",
        "#2",
        "\xc3\xa9",
        "\xc3\xa9#2",
        "\xc3\xa9$",
    };
    int n = 0;
    for (const auto& id : ids) {
        LibraryStore::NewTrack track;
        track.audioID = id;
        track.storePath = std::to_string(++n);
        track.groupArtist = "A";
        store->insert(track, {SourceKind::folder, "/" + std::to_string(n), 0, Date{}, std::nullopt});
    }
    for (const auto& family : std::vector<std::string>{"b", "b#2", "", "#", "\xc3\xa9", "c", "z"}) {
        std::vector<std::string> found;
        for (const auto& song : songs(*store, family))
            found.push_back(song.audioID);
        std::vector<std::string> expected;
        for (const auto& id : ids) {
            if (id == family || id.rfind(family + "#", 0) == 0)
                expected.push_back(id);
        }
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << family;
    }
}

TEST_F(ImportQueryPlanTest, NoStatementOfAnImportOrOfOneSongScansTheLibrary)
{
    // A library of a few hundred songs, with deleted audio and a duplicate decision, so that the
    // planner has something to choose between.
    for (int n = 0; n < 300; ++n) {
        LibraryStore::NewTrack track;
        track.audioID = "audio" + std::to_string(n) + (n % 3 ? "" : "#2");
        track.storePath = "A/B/" + std::to_string(n) + ".mp3";
        track.tags.title = "Song " + std::to_string(n);
        track.tags.album = "Album " + std::to_string(n / 10);
        track.groupArtist = "A";
        LibraryStore::SourceRecord source;
        source.path = "/elsewhere/" + std::to_string(n) + ".mp3";
        store->insert(track, source);
    }
    {
        auto guard = store->lock();
        store->database().run("INSERT INTO deleted_audio (audio_id, deleted, album) VALUES ('gone', 1, 'G')");
        store->database().run("INSERT INTO dup_decisions VALUES ('audio7#5', 1, 1)");
    }

    const auto first = song("one.mp3", "One", "Album", 300);
    const auto sameAudio = song("other/one.mp3", "One", "Other Album", 300);
    const auto sameAlbum = song("again/one.mp3", "One", "Album", 300);
    std::filesystem::copy_file(sameAudio, sources / "misnamed.m4a");

    startCollecting();
    std::optional<int64_t> history;
    const auto done = import(candidates({first, sameAudio, sameAlbum, sources / "misnamed.m4a"}), &history);
    const auto songs = store->tracks(std::vector<int64_t>{1, 2});
    for (const auto& song : songs) {
        store->details(song, false);
        store->details(song, true);
        store->recordPlay(song.id, Date{});
        store->setFavorite({song.audioID}, true, Date{});
    }
    isKnown(*store, LibraryStore::SourceRecord{SourceKind::drop, first.string(), 1, Date{}, std::nullopt}, true);
    // Deleting a song that a duplicate decision keeps.
    store->moveToDeleted(1, ".Deleted/1.mp3");
    stopCollecting();

    ASSERT_EQ(done.added, 2);
    ASSERT_EQ(done.alreadyHad, 2);
    ASSERT_GT(statements.size(), 10u);
    EXPECT_EQ(scans(), std::vector<std::string>{});
}

// What the library holds of an audio family and its saved fixes are read once a run, not once a
// file: a recording on many albums brings its family in again with each file, and each reading
// waits for the store behind the run's commits.
TEST_F(ImportQueryPlanTest, ARecordingOnManyAlbumsIsLookedUpOnceARun)
{
    const auto home = song("blue.mp3", "Blue", "Home", 300);
    ASSERT_EQ(import({candidate(home)}).added, 1);
    saveFix(*store, "genre", "Ann Lee", "Home", "Jazz");
    constexpr int albums = 10;
    std::vector<ImportCandidate> copies;
    for (int n = 0; n < albums; ++n) {
        const auto copy = sources / std::to_string(n) / "blue.mp3";
        std::filesystem::create_directories(copy.parent_path());
        std::filesystem::copy_file(home, copy);
        ImportCandidate c = candidate(copy, SourceKind::folder);
        c.metadata = AudioTags{.album = "Album " + std::to_string(n)};
        copies.push_back(c);
    }
    const ImportPlan plan = importer.plan(copies);
    ASSERT_EQ(plan.candidates.size(), size_t(albums));
    // Every file is read ahead before the first is taken, so each reading ahead looks it up.
    std::atomic<int> read = 0;
    std::promise<void> allRead;
    importer.setReadAheadObserver([&](const std::filesystem::path&) {
        if (++read == albums)
            allRead.set_value();
    });
    auto everyFileRead = allRead.get_future();

    startCollecting();
    const ImportProgress p = importer.run(plan, std::nullopt, [&](const ImportProgress& r) {
        if (r.processed == 0 && !r.current.empty())
            everyFileRead.wait();
    });
    stopCollecting();

    EXPECT_EQ(p.added, albums);
    // Once by the reading ahead, once by the run.
    EXPECT_LE(ran({"FROM tracks", "|| '$'"}), 2);
    EXPECT_EQ(ran({"FROM edits"}), 1);
}
