/*
 * Covers the corrections a user saves and the suggestions a user dismisses. saveFix stores a
 * correction, applyRules puts the stored ones to work on tags read at import, and rules() lists
 * them newest first with a summary line for each. Later fixes are reconciled with earlier ones of
 * the same field and scope, so the order of saving decides the outcome. Each test opens its own
 * LibraryStore in a temporary directory, and nothing carries over between tests.
 */
#include "cleanup/CleanupQueries.h"
#include "cleanup/CleanupRule.h"
#include "import/ImportQueries.h"
#include "store/LibraryStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace folvia {
namespace {

struct Fix {
    std::string match, value;
};

// Artist names imported after a chain of saved fixes.
TEST(SavedFixes, NeverChainOrUndoEachOther)
{
    struct Case {
        std::string name;
        std::vector<Fix> saved;                                    // in the order saved
        std::vector<std::pair<std::string, std::string>> imports;  // artist read → artist filed
    };
    // The fix saved last has the final word. After A to B and then B to C, an imported A ends up
    // as C. Saved the other way round, A gives B, and B stays B although B to C had been saved
    // before. A fix followed by its reverse leaves A alone and turns B into A.
    const std::vector<Case> cases{
        {"a fix and its reverse", {{"A", "B"}, {"B", "A"}}, {{"A", "A"}, {"B", "A"}}},
        {"a chain", {{"A", "B"}, {"B", "C"}}, {{"A", "C"}, {"B", "C"}, {"C", "C"}}},
        {"a chain saved backwards", {{"B", "C"}, {"A", "B"}}, {{"A", "B"}, {"B", "B"}, {"C", "C"}}},
        {"a longer chain", {{"A", "B"}, {"B", "C"}, {"C", "D"}}, {{"A", "D"}, {"B", "D"}, {"C", "D"}}},
        {"unrelated fixes", {{"A", "B"}, {"X", "Y"}}, {{"A", "B"}, {"X", "Y"}, {"B", "B"}}},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        LibraryStore store(dir / "Support");
        for (const Fix& fix : c.saved)
            saveFix(store, "artist", "", fix.match, fix.value);
        for (const auto& [read, filed] : c.imports) {
            AudioTags tags;
            tags.title = "T";
            tags.artist = read;
            const auto fixed = applyRules(store, tags, false);
            // An empty result from applyRules means the tags stand as they were read, so the
            // artist is compared unchanged.
            EXPECT_EQ(fixed ? fixed->artist : read, filed) << c.name << ": " << read;
        }
        // Following a chain back to its start would give a rule such as A to A; none may remain in
        // the list.
        for (const CleanupRule& rule : rules(store))
            EXPECT_NE(rule.match, rule.value) << c.name;
    }
}

TEST(SavedFixes, ChainOnlyWithinOneFieldAndScope)
{
    test::TempDir dir;
    LibraryStore store(dir / "Support");
    // These fixes would chain or undo each other if text alone counted. The two album fixes differ
    // in scope, Ann and Bob. In the genre fixes the match is an album and the value a genre, so
    // "Jazz" as a value has nothing to do with "Jazz" as a match. All four therefore survive as
    // saved.
    saveFix(store, "album", "Ann", "Blue", "Blue Sky");
    saveFix(store, "album", "Bob", "Blue Sky", "Blue");
    saveFix(store, "genre", "Ann", "Blue Sky", "Jazz");
    saveFix(store, "genre", "Ann", "Jazz", "Blue Sky");
    std::set<std::string> summaries;
    for (const CleanupRule& rule : rules(store))
        summaries.insert(rule.summary());
    EXPECT_EQ(summaries, (std::set<std::string>{
                             "Album \u201C"
                             "Blue\u201D \u2192 \u201C"
                             "Blue Sky\u201D (Ann)",
                             "Album \u201C"
                             "Blue Sky\u201D \u2192 \u201C"
                             "Blue\u201D (Bob)",
                             "\u201C"
                             "Blue Sky\u201D by Ann \u2192 genre \u201C"
                             "Jazz\u201D",
                             "\u201C"
                             "Jazz\u201D by Ann \u2192 genre \u201C"
                             "Blue Sky\u201D",
                         }));
}

TEST(SavedFixes, SummariesReadAsOneLine)
{
    // The meaning of scope and match depends on the field. For a genre the scope is the artist and
    // the match the album, and an empty match reads "No Album"; for albumArtistForAlbum the scope
    // is the album and the match the artist. A field without wording of its own, like "year", is
    // printed as it stands.
    const std::pair<CleanupRule, std::string> cases[] = {
        {{1, "artist", "", "abba", "ABBA"}, "Artist \u201C"
                                            "abba\u201D \u2192 \u201C"
                                            "ABBA\u201D"},
        {{2, "albumArtist", "", "a", "b"}, "Album artist \u201C"
                                           "a\u201D \u2192 \u201C"
                                           "b\u201D"},
        {{3, "albumArtistForAlbum", "Gold", "Ann feat. Bo", "Ann"},
         "\u201C"
         "Gold\u201D by Ann feat. Bo \u2192 album artist \u201C"
         "Ann\u201D"},
        {{4, "genre", "Ann", "", "Folk"}, "\u201CNo Album\u201D by Ann \u2192 genre \u201C"
                                          "Folk\u201D"},
        {{5, "year", "", "1", "2"}, "year \u201C"
                                    "1\u201D \u2192 \u201C"
                                    "2\u201D"},
    };
    for (const auto& [rule, text] : cases)
        EXPECT_EQ(rule.summary(), text) << rule.field;
}

TEST(SavedFixes, RulesComeNewestFirstAndDeletingOneLeavesTheOthers)
{
    test::TempDir dir;
    LibraryStore store(dir / "Support");
    saveFix(store, "artist", "", "a", "b");
    {
        auto guard = store.lock();
        // Makes the first fix clearly older. Two fixes saved in quick succession could otherwise
        // be too close in time to order. The guard's block ends before the next saveFix.
        store.database().run("UPDATE edits SET created=created-100");
    }
    saveFix(store, "artist", "", "c", "d");
    auto all = rules(store);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].match, "c");
    deleteRule(store, all[0].id);
    // Deleting an id that doesn't exist does nothing; the fix for "a" is still there afterwards.
    deleteRule(store, 999);
    all = rules(store);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].match, "a");
}

TEST(Dismissals, AreKeptPerKindOnceEachAndSurviveARestart)
{
    test::TempDir dir;
    {
        LibraryStore store(dir / "Support");
        // The key is passed twice to show that it is kept once. The literal is split because a \x
        // escape takes in every hex digit that follows, so an unbroken "\x1FB" would be read as
        // one number.
        dismiss(store, "artist", {"A\x1F"
                                  "B",
                                  "A\x1F"
                                  "B"});
        // The same key under another kind is an entry of its own, and dismissing an empty list
        // adds nothing.
        dismiss(store, "split", {"A\x1F"
                                 "B"});
        dismiss(store, "album", {});
        EXPECT_EQ(dismissed(store, "artist"), (std::set<std::string>{"A\x1F"
                                                                     "B"}));
    }
    // The first store was closed at the end of the block, so this one has to read the dismissals
    // back from disk.
    LibraryStore store(dir / "Support");
    EXPECT_EQ(dismissed(store, "artist"), (std::set<std::string>{"A\x1F"
                                                                 "B"}));
    EXPECT_EQ(dismissed(store, "split"), (std::set<std::string>{"A\x1F"
                                                                "B"}));
    EXPECT_TRUE(dismissed(store, "album").empty());
    EXPECT_TRUE(dismissed(store, "playlist").empty());
}

}
}
