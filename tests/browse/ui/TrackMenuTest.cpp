/*
 * Builds the song menu, the playlist submenu and the favorite button on the fixture's model, then
 * reads their texts and triggers their entries. Each effect is checked on the model's controllers,
 * not on the widgets alone. A menu takes its entries from the state at its construction, so the
 * tests change the model first and then build a new menu to see the difference. Playlists are
 * loaded apart from the calling code, so those tests wait for the controller to catch up before
 * they go on.
 */
#include "browse/ui/TrackMenu.h"

#include "BrowseUiFixture.h"
#include "app/playlists/PlaylistsController.h"
#include "app/playback/PlaybackController.h"
#include "app/library/LibraryController.h"
#include "app/tagedit/TagEditController.h"
#include "browse/ui/BrowseActions.h"
#include "browse/ui/FavoriteButton.h"
#include "playback/Player.h"
#include "playlists/PlaylistQueries.h"

#include <QAction>

using namespace folvia;
using namespace folvia::test;

namespace {

struct TrackMenuTest : BrowseUiFixture {
    // Flattens a menu into strings that can be compared in one step: a separator becomes "-", and
    // an entry that opens a submenu has its text put in brackets.
    static QStringList texts(const QMenu& menu)
    {
        QStringList list;
        for (QAction* action : menu.actions())
            list << (action->isSeparator() ? QStringLiteral("-") : action->menu() ? "[" + action->text() + "]"
                                                                                  : action->text());
        return list;
    }

    // Compares the whole text, so "Play" doesn't find "Play Next". Returns null when no entry
    // matches, which lets a test check that an entry is there.
    static QAction* find(const QMenu& menu, const QString& text)
    {
        for (QAction* action : menu.actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    // The brackets are added by texts() alone; the action itself is found by its plain text.
    static QMenu* playlistMenu(const QMenu& menu) { return find(menu, "Add to Playlist")->menu(); }

    void loadPlaylists()
    {
        // The version is read before the reload starts. Read afterwards, it could already be the
        // new one, and the wait would run out.
        const int64_t before = model->playlistsController().playlistVersion();
        model->playlistsController().reloadPlaylists();
        ASSERT_TRUE(waitUntil([&] { return model->playlistsController().playlistVersion() > before; }));
    }
};

}

TEST_F(TrackMenuTest, EntriesFollowTheNumberOfSongsAndTheirFavorites)
{
    const auto songs = add({"A", "B", "C"});
    const struct {
        const char* name;
        std::vector<Track> tracks;
        bool includesPlay;
        QStringList entries;
    } cases[] = {
        {"one song with play", {songs[0]}, true, {"Play", "Shuffle", "-", "Play Next", "Add to Queue", "[Add to Playlist]", "Add to Favorites", "-", "Show in File Manager", "Write Tags into File…", "-", "Delete from Library"}},
        {"three songs without play", songs, false, {"Play Next", "Add to Queue", "[Add to Playlist]", "Add to Favorites", "-", "Show in File Manager", "Write Tags into Files…", "-", "Delete 3 Songs from Library"}},
    };
    for (const auto& c : cases) {
        TrackMenu menu(uses(), c.tracks, c.includesPlay, "Untitled Playlist");
        EXPECT_EQ(texts(menu), c.entries) << c.name;
    }

    // The count is of the entries in the vector, so 1234 copies of one song count as 1234, written
    // with a thousands separator.
    std::vector<Track> many(1234, songs[0]);
    EXPECT_EQ(texts(TrackMenu(uses(), many, false, "x")).back(), "Delete 1,234 Songs from Library");

    // A mixed group offers to add; once all are favorites the entry takes them away.
    model->libraryController().setFavorite({songs[0]}, true);
    // One of the three songs is a favorite here, so the entry still reads "Add to Favorites", and
    // triggering it must bring in the other two.
    TrackMenu mixed(uses(), songs, false, "x");
    find(mixed, "Add to Favorites")->trigger();
    EXPECT_TRUE(model->libraryController().isFavorite(songs));
    TrackMenu all(uses(), songs, false, "x");
    ASSERT_NE(find(all, "Remove from Favorites"), nullptr);
    find(all, "Remove from Favorites")->trigger();
    // The song made a favorite before the group was added goes too, so the list ends up empty.
    EXPECT_TRUE(model->libraryController().favorites().empty());
}

TEST_F(TrackMenuTest, PlayEntriesFollowThePartyAndTagWritingWaitsForARunningWrite)
{
    const auto songs = add({"A", "B"});
    TrackMenu menu(uses(), songs, true, "x");
    for (const char* text : {"Play", "Shuffle", "Play Next", "Add to Queue", "Delete 2 Songs from Library", "Show in File Manager"})
        EXPECT_TRUE(find(menu, text)->isEnabled()) << text;
    EXPECT_TRUE(find(menu, "Write Tags into Files…")->isEnabled());
    // Any value here means a write is running, whatever its numbers; std::nullopt below ends it.
    model->tagEditController().setTagWriting(TagEditController::TagWriting{false, 0, 2});
    // The temporary menu lives until the end of the full expression, so the action found in it is
    // still valid when isEnabled() is called.
    EXPECT_FALSE(find(TrackMenu(uses(), songs, true, "x"), "Write Tags into Files…")->isEnabled());
    model->tagEditController().setTagWriting(std::nullopt);

    find(menu, "Add to Queue")->trigger();
    EXPECT_EQ(titles(model->playbackController().player()->queue()), (std::vector<std::string>{"A", "B"}));

    model->playbackController().player()->startParty();
    TrackMenu party(uses(), songs, true, "x");
    // During a party two other entries take the place of "Play" and "Shuffle"; the rest of the
    // menu follows the separator as before.
    EXPECT_EQ(texts(party).mid(0, 4), (QStringList{"Play Now", "Add to Party Queue", "-", "Play Next"}));
    find(party, "Add to Party Queue")->trigger();
    EXPECT_TRUE(model->playbackController().partyToast().has_value());
    // The party's entries belong to the play group as well, so a menu without that group starts at
    // "Play Next".
    TrackMenu withoutPlay(uses(), songs, false, "x");
    EXPECT_EQ(texts(withoutPlay).front(), "Play Next");
}

TEST_F(TrackMenuTest, DeleteEntryMovesTheSongsIntoDeletedSongs)
{
    const auto songs = add({"A", "B"});
    TrackMenu menu(uses(), songs, false, "x");
    find(menu, "Delete 2 Songs from Library")->trigger();
    // Waiting for the count lets the test hold whether the songs are moved within trigger() or
    // later.
    ASSERT_TRUE(waitUntil([&] { return model->libraryController().deletedCount() == 2; }));
}

TEST_F(TrackMenuTest, PlaylistSubmenuListsNewPlaylistThenThePlaylistsByName)
{
    const auto songs = add({"A", "B"});
    {
        TrackMenu menu(uses(), songs, false, "x");
        EXPECT_EQ(texts(*playlistMenu(menu)), (QStringList{"New Playlist"})) << "no divider without playlists";
    }
    // The playlists go straight into the store, not through the controller, so loadPlaylists()
    // must follow before a submenu is built.
    createPlaylist(*model->libraryController().store(), "Mix 10", PlaylistOrigin::computer, std::nullopt, std::nullopt);
    createPlaylist(*model->libraryController().store(), "mix 9", PlaylistOrigin::computer, std::nullopt, std::nullopt);
    createPlaylist(*model->libraryController().store(), "Rock & Roll", PlaylistOrigin::computer, std::nullopt, std::nullopt);
    loadPlaylists();
    // The menu has no Qt parent to delete it, so the test owns it. The payload names the songs in
    // reverse order.
    std::unique_ptr<QMenu> made(
        BrowseActions::addToPlaylistMenu(uses(), {SongDrag::tracks({songs[1].id, songs[0].id})}, "Fresh", nullptr));
    QMenu& submenu = *made;
    // Case is ignored and digits compare as numbers, so "mix 9" precedes "Mix 10". The ampersand
    // is doubled because Qt takes a single one as the mark of a shortcut key.
    EXPECT_EQ(texts(submenu), (QStringList{"New Playlist", "-", "mix 9", "Mix 10", "Rock && Roll"}));

    // Adding appends the songs in the payload's order.
    const int64_t before = model->playlistsController().playlistVersion();
    find(submenu, "Mix 10")->trigger();
    ASSERT_TRUE(waitUntil([&] { return model->playlistsController().playlistVersion() > before; }));
    // begin() and end() come from separate calls, so playlists() has to hand out the same
    // container each time.
    const auto mix = std::find_if(model->playlistsController().playlists().begin(), model->playlistsController().playlists().end(),
                                  [](const PlaylistSummary& p) { return p.name == "Mix 10"; });
    ASSERT_NE(mix, model->playlistsController().playlists().end());
    EXPECT_EQ(mix->trackCount, 2);

    // The new playlist takes the name "Fresh" given when the submenu was built, and gets the same
    // two songs. It is the fourth after the three made above.
    find(submenu, "New Playlist")->trigger();
    ASSERT_TRUE(waitUntil([&] { return model->playlistsController().playlists().size() == 4; }));
    EXPECT_TRUE(std::any_of(model->playlistsController().playlists().begin(), model->playlistsController().playlists().end(),
                            [](const PlaylistSummary& p) { return p.name == "Fresh" && p.trackCount == 2; }));
}

TEST_F(TrackMenuTest, HeartShowsWhetherAllItsSongsAreFavoritesAndFlipsThemAll)
{
    const auto songs = add({"A", "B"});
    model->libraryController().setFavorite({songs[0]}, true);
    FavoriteButton heart(uses(), songs, 13);
    EXPECT_FALSE(heart.showsFavorite());
    EXPECT_EQ(heart.toolTip(), "Add to Favorites");
    heart.click();
    EXPECT_TRUE(model->libraryController().isFavorite(songs));
    // Unlike the menus above, the same button is asked again: it has to follow the change without
    // being rebuilt.
    EXPECT_TRUE(heart.showsFavorite());
    EXPECT_EQ(heart.toolTip(), "Remove from Favorites");
    heart.click();
    // Each song is asked about alone, so one that stayed a favorite can't go unnoticed.
    EXPECT_FALSE(model->libraryController().isFavorite({songs[0]}));
    EXPECT_FALSE(model->libraryController().isFavorite({songs[1]}));

    // "All are favorites" would hold for no songs at all, so the empty case is settled apart:
    // disabled, and not shown as a favorite.
    FavoriteButton empty(uses(), {}, 13);
    EXPECT_FALSE(empty.isEnabled());
    EXPECT_FALSE(empty.showsFavorite());
}
