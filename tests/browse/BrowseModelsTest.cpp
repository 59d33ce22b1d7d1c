/*
 * Fills a store with a few songs, loads a browsing model from it and compares the rows, role by
 * role, with spelled-out lists. Loads report through the loaded signal and may need the event
 * loop, so they run inside waitLoaded; filters and setTracks act at once and are checked straight
 * after the call. The album grid and the artist list can lead with fixed rows that filters and
 * searches leave standing, which shifts the row numbers used below.
 */
#include "browse/BrowseModels.h"

#include "BrowseTestSupport.h"
#include "store/StoreTestSupport.h"

#include <gtest/gtest.h>

using namespace folvia;
using namespace folvia::test;

namespace {

struct BrowseModelsTest : StoreFixture {
    USEnglish english;
    // The fixture's store keeps the ownership: the empty deleter lets models hold a shared_ptr
    // without the store being freed a second time.
    std::shared_ptr<LibraryStore> shared{store.get(), [](LibraryStore*) {}};

    void song(std::string title, std::string artist, std::string album, std::optional<int> year = {},
              std::optional<int> disc = {}, std::optional<int> track = {}, std::string songArtist = {})
    {
        SongSpec spec;
        spec.title = std::move(title);
        spec.artist = songArtist.empty() ? artist : songArtist;
        spec.groupArtist = std::move(artist);
        spec.album = std::move(album);
        spec.year = year;
        spec.disc = disc;
        spec.track = track;
        add(spec);
    }

    template <typename Model>
    void waitLoaded(Model& model, const std::function<void()>& start)
    {
        bool done = false;
        // Connected before start runs, so a load that answers at once still counts. The lambda
        // writes to a local, hence the disconnect below before that local goes out of scope.
        auto connection = QObject::connect(&model, &Model::loaded, [&] { done = true; });
        start();
        EXPECT_TRUE(waitUntil([&] { return done; }));
        QObject::disconnect(connection);
    }

    static QStringList column(const QAbstractItemModel& model, int role = Qt::DisplayRole)
    {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.index(r, 0).data(role).toString();
        return out;
    }
};

}

TEST_F(BrowseModelsTest, AlbumsGridLoadsSortsAndFilters)
{
    song("a", "The Beatles", "Abbey Road", 1969);
    song("b", "Beatles", "Help", 1965);
    song("c", "Adele", "25", 2015);
    // An empty album title shows up twice: in the leading tile of songs without an album, and as
    // an ordinary untitled album of Adele's in row 3.
    song("d", "Adele", "", {});
    song("e", "Adele", "19", 2008);

    AlbumGridModel grid({AlbumFilter::all(), std::nullopt, std::nullopt, true, false});
    waitLoaded(grid, [&] { grid.load(shared, {}, AlbumGridSort::artist, 1); });
    // The songs-without-album tile leads; then artist order, with "The Beatles" under B.
    EXPECT_EQ(column(grid), (QStringList{"Unknown Album", "19", "25", "Unknown Album", "Help", "Abbey Road"}));
    EXPECT_EQ(grid.index(0, 0).data(AlbumGridModel::SubtitleRole).toString(), QStringLiteral("1 song with no album"));
    EXPECT_TRUE(grid.isUnknownTile(0));
    EXPECT_TRUE(grid.album(0).isUnknownAlbums());
    EXPECT_TRUE(grid.index(3, 0).data(AlbumGridModel::PlaceholderCoverRole).toBool());

    // The filter trims its text, ignores case and looks at artists too. The leading tile stays but
    // isn't counted, so three rows give a shownCount of 2.
    grid.setNameFilter(QStringLiteral("  beatles  "));
    EXPECT_EQ(column(grid), (QStringList{"Unknown Album", "Help", "Abbey Road"}));
    EXPECT_EQ(grid.shownCount(), 2);
    grid.setNameFilter({});

    // The same key does not load again; a new sort does, and reorders.
    waitLoaded(grid, [&] { grid.load(shared, {}, AlbumGridSort::year, 1); });
    EXPECT_EQ(column(grid), (QStringList{"Unknown Album", "Help", "Abbey Road", "19", "25", "Unknown Album"}));
}

TEST_F(BrowseModelsTest, RecentlyAddedKeepsTheNewest)
{
    for (int i = 0; i < 5; ++i) {
        SongSpec spec;
        spec.album = "Album " + std::to_string(i);
        spec.dateAdded = 1'700'000'000 + i;
        add(spec);
    }
    // The fixed order by date added beats the title sort handed to load: of five albums added a
    // second apart, the limit of 3 leaves 4, 3 and 2.
    AlbumGridModel recent({AlbumFilter::all(), AlbumSort::added, 3, false, false});
    waitLoaded(recent, [&] { recent.load(shared, {}, AlbumGridSort::title, 1); });
    EXPECT_EQ(column(recent), (QStringList{"Album 4", "Album 3", "Album 2"}));
    EXPECT_EQ(recent.unknownSongs(), std::nullopt);
}

TEST_F(BrowseModelsTest, ArtistList)
{
    song("a", "Cure", "Disintegration");
    song("b", "Cure", "Wish");
    song("c", "ABBA", "Gold");
    song("d", "Unknown Artist", "x");
    song("e", "ABBA", "Gold");
    song("f", "ABBA", "Arrival");

    ArtistListModel artists;
    waitLoaded(artists, [&] { artists.load(shared, {}, 1); });
    EXPECT_EQ(column(artists), (QStringList{"All Artists", "Unknown Artist", "ABBA", "Cure"}));
    // All Artists counts Gold once and leaves out x, the album under Unknown Artist:
    // Disintegration, Wish, Gold and Arrival make 4.
    EXPECT_EQ(column(artists, ArtistListModel::SubtitleRole),
              (QStringList{"4 albums", "1 song with no artist", "2 albums · 3 songs", "2 albums · 2 songs"}));
    EXPECT_EQ(artists.rowOf(ArtistListModel::allArtistsTag), 0);
    EXPECT_EQ(artists.rowOf(QStringLiteral("Cure")), 3);

    // The filter empties the artists and the album count, but not the Unknown Artist row or its
    // song count.
    artists.setFilter(QStringLiteral("zzz"));
    EXPECT_EQ(column(artists, ArtistListModel::SubtitleRole),
              (QStringList{"0 albums", "1 song with no artist"}));
    artists.setFilter({});

    waitLoaded(artists, [&] { artists.load(shared, QStringLiteral("Wish"), 2); });
    EXPECT_EQ(column(artists), (QStringList{"All Artists", "Unknown Artist", "Cure"}));
    EXPECT_TRUE(artists.has(QStringLiteral("Cure")));
    EXPECT_FALSE(artists.has(QStringLiteral("ABBA")));
    EXPECT_EQ(artists.index(1, 0).data(ArtistListModel::SubtitleRole).toString(), QStringLiteral("Every song has an artist"));
}

TEST_F(BrowseModelsTest, EmptyLibraryArtistList)
{
    ArtistListModel artists;
    waitLoaded(artists, [&] { artists.load(nullptr, {}, 1); });
    EXPECT_EQ(column(artists, ArtistListModel::SubtitleRole), (QStringList{"0 albums", "Every song has an artist"}));
}

TEST_F(BrowseModelsTest, TrackRowsWithDiscHeadersAndArtistLines)
{
    song("one", "Band", "Double", {}, 1, 1);
    song("two", "Band", "Double", {}, std::nullopt, 2, "Band feat. Guest");
    song("three", "Band", "Double", {}, 2, 1);
    AlbumSummary album;
    album.artist = "Band";
    album.title = "Double";
    TrackRowsModel rows;
    rows.setTracks(BrowseQueries::albumTracks(shared, album), false);
    EXPECT_EQ(column(rows), (QStringList{"Disc 1", "one", "two", "Disc 2", "three"}));
    EXPECT_TRUE(rows.index(0, 0).data(TrackRowsModel::FirstHeaderRole).toBool());
    EXPECT_FALSE(rows.index(3, 0).data(TrackRowsModel::FirstHeaderRole).toBool());
    EXPECT_EQ(column(rows, TrackRowsModel::ArtistLineRole), (QStringList{"", "", "Band feat. Guest", "", ""}));
    // Offsets count songs only, so the third song (offset 2) lies below two disc headers, in row
    // 4.
    EXPECT_EQ(rows.rowOfOffset(2), 4);

    // One disc (a missing disc counts as 1): no headers.
    auto tracks = rows.tracks();
    tracks.pop_back();
    // With true the artist line is filled on both rows; with false, above, only where it differs
    // from the album's artist.
    rows.setTracks(tracks, true);
    EXPECT_EQ(column(rows), (QStringList{"one", "two"}));
    EXPECT_EQ(column(rows, TrackRowsModel::ArtistLineRole), (QStringList{"Band", "Band feat. Guest"}));
    EXPECT_EQ(rows.index(0, 0).data(TrackRowsModel::TimeRole).toString(), QStringLiteral("3:00"));
}
