#include "sync/ManifestTree.h"

#include <gtest/gtest.h>

namespace folvia {
namespace {

using namespace ManifestTree;
using Song = ManifestLibrary::Song;

Song song(int64_t id, std::string audioID, std::string artist, std::string album, std::string title)
{
    return Song{id, std::move(audioID), std::move(title), artist, AlbumKey{artist, std::move(album)}, {}, {}, 10};
}

// Ann: Blue (Sky 1, Rain 2), "" (Untitled 3); Bob: Blue (Sun 4)
ManifestLibrary sample()
{
    return ManifestLibrary({song(1, "a1", "Ann", "Blue", "Sky"), song(2, "a2", "Ann", "Blue", "Rain"),
                            song(3, "a3", "Ann", "", ""), song(4, "b1", "Bob", "Blue", "Sun")},
                           {}, {});
}

std::vector<std::string> titles(const std::vector<std::pair<const Node*, int>>& rows)
{
    std::vector<std::string> result;
    for (const auto& [node, level] : rows)
        result.push_back(std::string(size_t(level), '-') + node->title);
    return result;
}

TEST(ManifestTree, BrowseModesReadBackFromTheirTexts)
{
    for (auto mode : allBrowseModes())
        EXPECT_EQ(browseMode(text(mode)), mode);
    EXPECT_FALSE(browseMode("artists"));
    EXPECT_EQ(text(BrowseMode::albums), "Albums");
    EXPECT_NE(NodeID(ArtistID{"Ann"}), NodeID(AlbumKey{"Ann", ""}));
}

TEST(ManifestTree, FilteringOpensRowsDownToTheMatches)
{
    const auto library = sample();
    std::set<NodeID> expanded, flipped;
    // By artist name: whole and closed.
    auto tree = rebuild(library, BrowseMode::artists, query("  an "));
    EXPECT_EQ(titles(flatten(tree, 0, {true, &expanded, &flipped})), (std::vector<std::string>{"Ann"}));
    EXPECT_TRUE(tree[0].full);
    // By song title: the artist and album open down to the song, counts of the whole.
    tree = rebuild(library, BrowseMode::artists, query("rain"));
    EXPECT_EQ(titles(flatten(tree, 0, {true, &expanded, &flipped})), (std::vector<std::string>{"Ann", "-Blue", "--Rain"}));
    EXPECT_EQ(tree[0].total, 3);
    EXPECT_EQ(tree[0].children[0].total, 2);
    EXPECT_FALSE(tree[0].full);
    flipped.insert(AlbumKey{"Ann", "Blue"});
    EXPECT_EQ(titles(flatten(tree, 0, {true, &expanded, &flipped})), (std::vector<std::string>{"Ann", "-Blue"}));
    // "Unknown Album" is found by its shown words; diacritics and case don't matter.
    tree = rebuild(library, BrowseMode::albums, query("UNKNÓWN"));
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0].title, "Unknown Album");
    EXPECT_EQ(tree[0].subtitle, "Ann");
    // Spaces only are no filter.
    EXPECT_EQ(query(" \t "), "");
}

TEST(ManifestTree, SongsViewSortsByTitleWithUntitledFirst)
{
    const auto tree = rebuild(sample(), BrowseMode::songs, "");
    ASSERT_EQ(tree.size(), 4u);
    EXPECT_EQ(tree[0].title, "Untitled");
    EXPECT_EQ(tree[0].subtitle, "Ann \u00B7 Unknown Album");
    EXPECT_EQ(tree[1].title, "Rain");
    EXPECT_EQ(tree[3].title, "Sun");
}

TEST(ManifestTree, TicksFollowTheRulesAndClicksKeepThemMinimal)
{
    const auto library = sample();
    ManifestRules rules;
    auto tree = rebuild(library, BrowseMode::artists, "");
    const Node& ann = tree[0];
    EXPECT_EQ(tickState(ann, rules), Tick::none);
    toggle(ann, rules);
    EXPECT_EQ(rules.artists, (std::map<std::string, bool>{{"Ann", true}}));
    EXPECT_EQ(tickState(ann, rules), Tick::all);
    toggle(ann.children[0].children[0], rules);  // Sky out
    EXPECT_EQ(tickState(ann, rules), Tick::some);
    toggle(ann, rules);  // partly ticked: ticks all
    EXPECT_TRUE(rules.songs.empty());
    toggle(ann, rules);
    EXPECT_TRUE(rules.artists.empty());

    // A filtered artist ticks only what is shown: the song, not the album or the artist.
    tree = rebuild(library, BrowseMode::artists, "rain");
    toggle(tree[0], rules);
    EXPECT_TRUE(rules.artists.empty());
    EXPECT_TRUE(rules.albums.empty());
    EXPECT_EQ(rules.songs, (std::map<std::string, bool>{{"a2", true}}));
    EXPECT_EQ(shownAndTicked(tree, rules), (std::pair<int, int>{1, 1}));
}

}
}
