/*
 * Loads the models behind the album page, the artist page and the genre list from a small store
 * and checks what they list, how they sort it and what a search or a vanished store does to it.
 * Loads go through waitFor, which blocks until the given signal arrives, so the lines after it may
 * read the model at once. The last test covers dragging: which tiles and artist rows may be
 * dragged, and that their payload reads back as the same album or artist.
 */
#include "browse/PageModels.h"

#include "BrowseTestSupport.h"
#include "store/SongDrag.h"
#include "store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QMimeData>

using namespace folvia;
using namespace folvia::test;

namespace {

struct PageModelsTest : StoreFixture {
    USEnglish english;
    // Deletes nothing, since the fixture owns the store; it must not be used after the fixture is
    // gone.
    std::shared_ptr<LibraryStore> shared{store.get(), [](LibraryStore*) {}};

    int64_t song(std::string title, std::string group, std::string album, std::optional<int> year = {},
                 std::string genre = "Rock", std::optional<int> track = {}, double added = 1'700'000'000,
                 std::string songArtist = {})
    {
        SongSpec spec;
        spec.title = std::move(title);
        // Reads group before the next line moves it away. Without a songArtist, the song's own
        // artist and the one it is filed under are the same.
        spec.artist = songArtist.empty() ? group : songArtist;
        spec.groupArtist = std::move(group);
        spec.album = std::move(album);
        spec.year = year;
        spec.genre = std::move(genre);
        spec.track = track;
        spec.dateAdded = added;
        return add(spec);
    }

    // Starts a load and runs the event loop until `signal` arrives.
    template <typename Model, typename Signal>
    void waitFor(Model& model, Signal signal, const std::function<void()>& start)
    {
        bool done = false;
        // Listening starts before the call, because a signal sent during start itself would
        // otherwise be missed and the wait would run for its full 20 seconds.
        auto connection = QObject::connect(&model, signal, [&] { done = true; });
        start();
        EXPECT_TRUE(waitUntil([&] { return done; }));
        QObject::disconnect(connection);
    }

    static std::vector<std::string> titles(const std::vector<Track>& tracks)
    {
        std::vector<std::string> out;
        for (const auto& t : tracks)
            out.push_back(t.title);
        return out;
    }
};

using Titles = std::vector<std::string>;

}

TEST_F(PageModelsTest, AlbumPageListsEverySongOfItsAlbumWhateverTheSearch)
{
    // Inserted against track order, so the a, b expected below shows that the page sorts. The two
    // songs differ in year, and the page reports 2001, the later one.
    song("b", "Band", "Album", 2001, "Rock", 2);
    song("a", "Band", "Album", 1999, "Rock", 1);
    song("other", "Band", "Other");
    song("elsewhere", "Someone", "Album");
    AlbumSummary album;
    album.artist = "Band";
    album.title = "Album";
    AlbumPageModel page(album);
    EXPECT_EQ(page.title(), QStringLiteral("Album"));
    // Before the first load the page knows its title from the summary it was given, but has no
    // album to show.
    EXPECT_EQ(page.shown(), std::nullopt);
    waitFor(page, &AlbumPageModel::loaded, [&] { page.load(shared, {}, 1); });
    EXPECT_EQ(titles(page.tracks()), (Titles{"a", "b"}));
    ASSERT_TRUE(page.shown());
    EXPECT_EQ(page.shown()->year, 2001);
    EXPECT_EQ(page.shown()->trackCount, 2);

    // A search reloads the page but never narrows it.
    waitFor(page, &AlbumPageModel::loaded, [&] { page.load(shared, QStringLiteral("zzz"), 1); });
    EXPECT_EQ(titles(page.tracks()), (Titles{"a", "b"}));

    // The album's songs all gone: the page keeps its title and shows nothing.
    waitFor(page, &AlbumPageModel::loaded, [&] { page.load(nullptr, {}, 2); });
    EXPECT_TRUE(page.tracks().empty());
    EXPECT_EQ(page.shown(), std::nullopt);
    EXPECT_EQ(page.title(), QStringLiteral("Album"));
}

TEST_F(PageModelsTest, TheUnknownAlbumsEntryListsTheSongsWithoutAnAlbum)
{
    // A summary with neither artist nor title is the entry for songs without an album; a load that
    // finds none leaves the page empty.
    AlbumPageModel page{AlbumSummary()};
    EXPECT_EQ(page.title(), QStringLiteral("Unknown Album"));
    waitFor(page, &AlbumPageModel::loaded, [&] { page.load(shared, {}, 1); });
    EXPECT_TRUE(page.tracks().empty());  // "Every Song Has an Album"

    song("z", "Zed", "", 2010);
    song("y", "Abe", "");
    song("on an album", "Abe", "Record");
    // Songs were added since the load numbered 1, so this one carries 2.
    waitFor(page, &AlbumPageModel::loaded, [&] { page.load(shared, {}, 2); });
    EXPECT_EQ(titles(page.tracks()), (Titles{"y", "z"}));  // by Filed Under artist, then title
    ASSERT_TRUE(page.shown());
    // The header names no artist, no title and no year.
    EXPECT_TRUE(page.shown()->isUnknownAlbums());
    // z carries 2010, but the entry gathers unrelated songs and so shows no year.
    EXPECT_EQ(page.shown()->year, std::nullopt);
    EXPECT_EQ(page.shown()->trackCount, 2);

    // An album with an empty title but an artist is an ordinary album of that artist.
    AlbumSummary abe;
    abe.artist = "Abe";
    AlbumPageModel abePage(abe);
    EXPECT_EQ(abePage.title(), QStringLiteral("Unknown Album"));
    waitFor(abePage, &AlbumPageModel::loaded, [&] { abePage.load(shared, {}, 2); });
    // Only y: z is filed under Zed, and Abe's other song has an album title.
    EXPECT_EQ(titles(abePage.tracks()), (Titles{"y"}));
    EXPECT_EQ(abePage.shown()->artist, "Abe");
}

TEST_F(PageModelsTest, ArtistPageGroupsSortsAndSearches)
{
    // The last argument is the moment added; its order (300, 200, 100, 50) differs from that of
    // the years, so the two sorts below give different lists.
    song("x1", "Artist", "Xenon", 2005, "Rock", 1, 100);
    song("a1", "Artist", "alpha", std::nullopt, "Rock", 1, 300);
    song("a2", "Artist", "Alpha", 2001, "Rock", 1, 200);
    song("n1", "Artist", "", 1990, "Rock", {}, 50);
    song("other", "Someone", "Xenon");

    ArtistPageModel page;
    page.setArtist(QStringLiteral("Artist"));
    waitFor(page, &ArtistPageModel::changed, [&] { page.load(shared, {}, 1); });
    auto albumTitles = [&] {
        std::vector<std::string> out;
        for (const auto& group : page.albums())
            out.push_back(group.album.title);
        return out;
    };
    // By year: undated last; "alpha" and "Alpha" are two albums.
    EXPECT_EQ(albumTitles(), (Titles{"", "Alpha", "Xenon", "alpha"}));
    // The flat list of songs follows the order of the albums.
    EXPECT_EQ(titles(page.songs()), (Titles{"n1", "a2", "x1", "a1"}));
    // Four songs of 3 minutes and 1.0 kB each.
    EXPECT_EQ(page.summary(), QStringLiteral("4 albums · 4 songs · 12 min · 4.0 kB"));

    // Re-sorts what is already loaded, so no wait is needed: alpha was added at 300, Alpha at 200,
    // Xenon at 100 and the untitled album at 50.
    page.setSort(AlbumSort::added);
    EXPECT_EQ(albumTitles(), (Titles{"alpha", "Alpha", "Xenon", ""}));
    page.setSort(AlbumSort::title);
    // Only the end is checked, which leaves the order of alpha and Alpha open.
    EXPECT_EQ(albumTitles().back(), "Xenon");

    // The search narrows the page; nothing found reads as zero of everything.
    waitFor(page, &ArtistPageModel::changed, [&] { page.load(shared, QStringLiteral("x1"), 1); });
    EXPECT_EQ(albumTitles(), (Titles{"Xenon"}));
    EXPECT_EQ(page.summary(), QStringLiteral("1 album · 1 song · 3 min · 1.0 kB"));
    waitFor(page, &ArtistPageModel::changed, [&] { page.load(shared, QStringLiteral("nothing"), 1); });
    EXPECT_EQ(page.summary(), QStringLiteral("0 albums · 0 songs · 0 min · 0 bytes"));

    // Another artist drops the songs of the one before at once.
    song("u", "Unknown Artist", "Found");
    // Changing the artist sends changed too, but only empties the page: the song just added for
    // Unknown Artist appears after the load that follows.
    waitFor(page, &ArtistPageModel::changed, [&] { page.setArtist(QStringLiteral("Unknown Artist")); });
    EXPECT_TRUE(page.songs().empty());
    waitFor(page, &ArtistPageModel::changed, [&] { page.load(shared, {}, 2); });
    EXPECT_EQ(titles(page.songs()), (Titles{"u"}));
}

TEST_F(PageModelsTest, GenreListAndTheChosenGenre)
{
    song("a", "A", "One", {}, "Rock");
    song("b", "B", "Two", {}, "");
    song("c", "C", "Three", {}, "jazz 10");
    song("d", "C", "Three", {}, "Jazz 9");
    GenreListModel genres;
    waitFor(genres, &GenreListModel::loaded, [&] { genres.load(shared, {}, 1); });
    QStringList names;
    for (int r = 0; r < genres.rowCount(); ++r)
        names << genres.index(r, 0).data().toString() + "=" + genres.index(r, 0).data(GenreListModel::CountRole).toString();
    // Case is ignored and digits compare as numbers: as plain text, jazz 10 would come before Jazz
    // 9. The empty genre is listed as No Genre and sorted by that name.
    EXPECT_EQ(names, (QStringList{"Jazz 9=1", "jazz 10=1", "No Genre=1", "Rock=1"}));

    const std::vector<GenreSummary> listed{{"Jazz", 1}, {"Rock", 2}};
    // Each case gives the listed genres, the earlier choice and the choice that results; its name
    // is printed when it fails.
    const struct {
        const char* name;
        std::vector<GenreSummary> genres;
        std::optional<QString> chosen;
        std::optional<QString> result;
    } cases[] = {
        {"first visit chooses the first", listed, std::nullopt, QStringLiteral("Jazz")},
        {"a listed choice stays", listed, QStringLiteral("Rock"), QStringLiteral("Rock")},
        {"a choice the search excludes moves to the first", listed, QStringLiteral("Pop"), QStringLiteral("Jazz")},
        {"the name must match exactly", listed, QStringLiteral("rock"), QStringLiteral("Jazz")},
        {"nothing listed, nothing chosen", {}, QStringLiteral("Rock"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chosenGenre(c.genres, c.chosen), c.result) << c.name;

    waitFor(genres, &GenreListModel::loaded, [&] { genres.load(shared, QStringLiteral("nothing matches"), 1); });
    EXPECT_EQ(genres.rowCount(), 0);
    waitFor(genres, &GenreListModel::loaded, [&] { genres.load(nullptr, {}, 2); });
    EXPECT_EQ(genres.rowCount(), 0);
}

TEST_F(PageModelsTest, TilesAndArtistRowsDragTheirPayloads)
{
    song("a", "Band", "Record");
    song("b", "Band", "");
    AlbumGridModel grid({AlbumFilter::all(), std::nullopt, std::nullopt, true, false});
    waitFor(grid, &AlbumGridModel::loaded, [&] { grid.load(shared, {}, AlbumGridSort::artist, 1); });
    ASSERT_EQ(grid.rowCount(), 3);  // the tile of songs without an album, then both albums
    EXPECT_FALSE(grid.flags(grid.index(0)).testFlag(Qt::ItemIsDragEnabled));
    EXPECT_EQ(grid.mimeData({grid.index(0)}), nullptr);
    for (int row : {1, 2}) {
        ASSERT_TRUE(grid.flags(grid.index(row)).testFlag(Qt::ItemIsDragEnabled));
        // mimeData hands its object to the caller, so it is owned here.
        std::unique_ptr<QMimeData> data(grid.mimeData({grid.index(row)}));
        ASSERT_TRUE(data);
        const AlbumSummary album = grid.album(row);
        // An album without a title drags its artist and the empty title.
        EXPECT_EQ(SongDrag::fromMimeData(data.get()), SongDrag::album("Band", album.title));
    }

    ArtistListModel artists;
    waitFor(artists, &ArtistListModel::loaded, [&] { artists.load(shared, {}, 1); });
    // All Artists and Unknown Artist come first, so Band is row 2, the only one that drags.
    ASSERT_EQ(artists.rowCount(), 3);
    EXPECT_FALSE(artists.flags(artists.index(0)).testFlag(Qt::ItemIsDragEnabled));
    EXPECT_FALSE(artists.flags(artists.index(1)).testFlag(Qt::ItemIsDragEnabled));
    std::unique_ptr<QMimeData> data(artists.mimeData({artists.index(2)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(SongDrag::fromMimeData(data.get()), SongDrag::artist("Band"));
    EXPECT_EQ(artists.mimeData({artists.index(1)}), nullptr);
}
