/*
 * Moves songs of a fixture library to its deleted list, loads the model from there and compares
 * the titles row by row. The load runs in the background, so load and waitForLoad turn it into a
 * blocking call by listening for the loaded signal; rows may be read once they return. The last
 * two tests need no store: they hand songs made in memory to the model and to the texts of the
 * purge question.
 */
#include "browse/DeletedSongsModel.h"
#include "browse/PurgeConfirmation.h"
#include "store/LibraryFixture.h"

#include <QLocale>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

using namespace folvia;

namespace {

struct DeletedSongsModelTest : test::LibraryFixture {
    DeletedSongsModel model;

    // The aliasing constructor with an empty owner gives a pointer that never frees the store,
    // which stays with the fixture.
    std::shared_ptr<LibraryStore> shared() { return std::shared_ptr<LibraryStore>(std::shared_ptr<void>(), store.get()); }

    void deleteSong(int64_t id) { store->moveToDeleted(id, ".Deleted/" + std::to_string(id) + ".mp3"); }

    std::vector<std::string> titles()
    {
        std::vector<std::string> titles;
        for (int row = 0; row < model.rowCount(); ++row)
            titles.push_back(model.index(row, DeletedSongsModel::title).data().toString().toStdString());
        return titles;
    }

    // Runs the event loop until the model has put a list in place; false after 5 s.
    bool waitForLoad()
    {
        // The loop is the context of both the connection and the timer, so they die with it on
        // return and no late call can write to done. On a timeout done stays false.
        QEventLoop loop;
        bool done = false;
        QObject::connect(&model, &DeletedSongsModel::loaded, &loop, [&] {
            done = true;
            loop.quit();
        });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        return done;
    }

    void load(const QString& search)
    {
        // The load may finish before a wait could start listening: listen first.
        bool done = false;
        auto early = QObject::connect(&model, &DeletedSongsModel::loaded, &model, [&] { done = true; });
        model.load(shared(), search);
        // Waiting after the signal has come would run out the 5 seconds and report a failure.
        if (!done)
            done = waitForLoad();
        QObject::disconnect(early);
        // A failed assertion returns from this helper only: the test is marked failed but goes on.
        ASSERT_TRUE(done);
    }
};

}

TEST_F(DeletedSongsModelTest, ListsDeletedSongsMatchingTheSearchMostRecentFirst)
{
    const int64_t blue = addSong({.title = "Blue", .artist = "Joni"});
    const int64_t river = addSong({.title = "River", .artist = "Joni"});
    const int64_t kept = addSong({.title = "Kept", .artist = "Joni"});
    const int64_t hurt = addSong({.title = "Hurt", .artist = "Cash"});
    deleteSong(blue);
    deleteSong(river);
    deleteSong(hurt);
    // Deletion moments in whole seconds can tie; give each its own so the order is defined.
    db()->run("UPDATE deleted_tracks SET deleted = 1000 + id", {});

    load({});
    // Ids rise in the order of insertion, so Hurt has the latest moment.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Hurt", "River", "Blue"}));
    EXPECT_EQ(model.rowOf(kept), -1);

    load(QStringLiteral("joni"));
    EXPECT_EQ(titles(), (std::vector<std::string>{"River", "Blue"}));

    model.sort(DeletedSongsModel::title, Qt::AscendingOrder);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Blue", "River"}));
    // A reload keeps the order the user chose.
    load({});
    EXPECT_EQ(titles(), (std::vector<std::string>{"Blue", "Hurt", "River"}));
    // The ids name River first, yet the songs come back with Blue first, as in the sorted list.
    EXPECT_EQ(model.songsWithIDs({river, blue}).front().id(), blue);

    load(QStringLiteral("nothing like it"));
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(DeletedSongsModelTest, OnlyTheNewestLoadReplacesTheList)
{
    deleteSong(addSong({.title = "Blue"}));
    int loads = 0;
    QObject::connect(&model, &DeletedSongsModel::loaded, [&] { ++loads; });
    auto first = model.load(shared(), {});
    model.load(shared(), QStringLiteral("no match"));
    ASSERT_TRUE(waitForLoad());
    // The superseded load is run to its end so that a loaded signal from it would be counted;
    // checked earlier, loads could be 1 merely because it was still running.
    while (!first.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(DeletedSongsModelTest, WithoutAStoreTheListIsEmpty)
{
    deleteSong(addSong({.title = "Blue"}));
    load({});
    ASSERT_EQ(model.rowCount(), 1);
    // Without a store the load may finish at once, before a wait could start listening.
    bool loaded = false;
    QObject::connect(&model, &DeletedSongsModel::loaded, &model, [&] { loaded = true; });
    model.load(nullptr, {});
    ASSERT_TRUE(loaded || waitForLoad());
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(DeletedSongsModelTest, ShowsTheSongsOwnArtistButSortsByTheFiledUnderOne)
{
    DeletedTrack a, b;
    a.track.id = 1;
    a.track.title = "A";
    a.track.artist = "Zed";
    a.track.groupArtist = "Alpha";
    b.track.id = 2;
    b.track.title = "B";
    b.track.groupArtist = "Beta";
    // Given in reverse so the sort has work to do: Alpha before Beta puts A first, although its
    // own artist, Zed, is what shows. B has no artist of its own and shows Beta instead.
    model.setSongs({b, a});
    model.sort(DeletedSongsModel::artist, Qt::AscendingOrder);
    EXPECT_EQ(model.index(0, DeletedSongsModel::artist).data().toString(), QStringLiteral("Zed"));
    EXPECT_EQ(model.index(1, DeletedSongsModel::artist).data().toString(), QStringLiteral("Beta"));
}

TEST(PurgeConfirmationTest, NamesOneSongAndCountsSeveral)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    DeletedTrack song;
    song.track.title = "Blue \"Live\"";
    EXPECT_EQ(PurgeConfirmation::title({song}), QString::fromUtf8("Delete \u201CBlue \"Live\"\u201D permanently?"));
    EXPECT_EQ(PurgeConfirmation::title({song, song}), QStringLiteral("Delete 2 songs permanently?"));
    EXPECT_EQ(PurgeConfirmation::title(std::vector<DeletedTrack>(1234, song)), QStringLiteral("Delete 1,234 songs permanently?"));
    EXPECT_EQ(PurgeConfirmation::message(1),
              QStringLiteral("Folvia's copy goes to the Trash, and later imports still leave it out. The files it was "
                             "imported from aren't touched; drop one onto Folvia to bring it back."));
    EXPECT_EQ(PurgeConfirmation::message(2),
              QStringLiteral("Folvia's copies go to the Trash, and later imports still leave them out. The files they were "
                             "imported from aren't touched; drop one onto Folvia to bring it back."));
    // The default locale belongs to the whole process, so it must not stay on US English for later
    // tests.
    QLocale::setDefault(QLocale::c());
}
