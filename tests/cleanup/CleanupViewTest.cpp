/*
 * Drives the cleanup section's widgets over a test library and checks what they show and what
 * their buttons change, from the list helpers up to whole fixes. Loads and fixes finish in the
 * background, so a test that builds a CleanupView waits with loadEnds before it reads the lists in
 * found(), and again after a click that changes them. CleanupSection holds the model and clears
 * the remembered tab, and CleanupTabsTest adds songs with real files. Where a click raises
 * cleanupVersion, the test takes the version before the click, so the wait can tell the new state
 * from the old one.
 */
#include "cleanup/ui/CleanupTabs.h"
#include "app/SongChanges.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/cleanup/CleanupController.h"
#include "cleanup/ui/CleanupView.h"
#include "cleanup/ui/CleanupViews.h"
#include "cleanup/ui/FoundList.h"
#include "cleanup/ui/NameClusterDetail.h"
#include "cleanup/ui/RulesSheet.h"
#include "cleanup/ui/SplitAlbumDetail.h"

#include "app/AppTestSupport.h"
#include "cleanup/Cleaner.h"
#include "cleanup/CleanupQueries.h"
#include "playlists/PlaylistQueries.h"
#include "store/StoreTestSupport.h"
#include "support/Fixtures.h"
#include "store/LibraryStore.h"
#include "support/BackgroundWork.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>

#include <gtest/gtest.h>

#include <atomic>

namespace folvia {
namespace {

using test::waitUntil;
using Tab = CleanupView::Tab;
using Ids = std::vector<std::string>;
using Pick = std::optional<std::string>;

TEST(FoundList, NextGoesToTheFollowingItemAndWraps)
{
    struct Case {
        Pick after;
        Ids ids;
        Pick expected;
    };
    // An id that isn't in the list counts like no id at all and gives the first item, as "x" does
    // for {a, b}. With a single item the answer can be the very id that was passed in, so a caller
    // can't take a result to mean that the selection moved.
    const Case cases[] = {
        {std::nullopt, {}, std::nullopt},
        {"a", {}, std::nullopt},
        {std::nullopt, {"a", "b"}, "a"},
        {"x", {"a", "b"}, "a"},
        {"a", {"a", "b", "c"}, "b"},
        {"c", {"a", "b", "c"}, "a"},
        {"q", {"a"}, "a"},
        {"a", {"a"}, "a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(next(c.after, c.ids), c.expected) << c.after.value_or("none");
}

TEST(FoundList, KeepGoingStaysThenLooksForwardThenBack)
{
    struct Case {
        Pick from;
        Ids was;
        Ids now;
        Pick expected;
    };
    // The old order decides, not the new one. With b selected in {a, b, c, d} and {a, d} left, the
    // search goes forward past the missing c to d, although a now comes first. With d selected and
    // {a, c} left there is nothing ahead, so it goes back to the nearest one, c and not a. If no
    // old item survives, or nothing was selected, the first new item is taken.
    const Case cases[] = {
        {"b", {"a", "b", "c", "d"}, {"d", "b"}, "b"},
        {"b", {"a", "b", "c", "d"}, {"a", "d"}, "d"},
        {"b", {"a", "b", "c", "d"}, {"a"}, "a"},
        {"b", {"a", "b", "c", "d"}, {"x", "y"}, "x"},
        {"b", {"a", "b", "c", "d"}, {}, std::nullopt},
        {std::nullopt, {"a"}, {"c", "d"}, "c"},
        {std::nullopt, {}, {}, std::nullopt},
        {"z", {"a", "b"}, {"b"}, "b"},
        {"d", {"a", "b", "c", "d"}, {"a", "c"}, "c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keepGoing(c.from, c.was, c.now), c.expected) << c.from.value_or("none");
}

TEST(FoundList, ListReportsTheUsersChoiceAndKeepsItAcrossNewRows)
{
    FoundList list;
    list.setRows({{"1", "One", "3", "also uno"}, {"2", "Two", "1", "also dos"}});
    std::vector<std::optional<QString>> reported;
    QObject::connect(&list, &FoundList::selectionChanged, [&](std::optional<QString> id) { reported.push_back(id); });
    // Selecting from code has to stay silent. A tab that sets the selection itself would otherwise
    // get its own change back as if the user had clicked.
    list.setSelection(QStringLiteral("2"));
    EXPECT_TRUE(reported.empty()) << "setting the selection is not the user's choice";
    list.list()->setCurrentRow(0);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], QStringLiteral("1"));
    // Row "1" moves from the first place to the second here. The selection is kept by id and not
    // by position, and since the user chose nothing new, no second report is sent.
    list.setRows({{"0", "Zero", "1", ""}, {"1", "One", "4", ""}});
    EXPECT_EQ(list.selection(), QStringLiteral("1"));
    EXPECT_EQ(reported.size(), 1u);
}

TEST(FoundList, ChoiceIsFilledOnlyByItsCallerAndAnswersClicksAnywhere)
{
    auto* label = new QLabel(QStringLiteral("Various Artists \u2014 a compilation"));
    Choice choice(label);
    choice.resize(300, 24);
    int pressed = 0;
    QObject::connect(&choice, &QAbstractButton::clicked, [&] { ++pressed; });
    choice.click();
    EXPECT_EQ(pressed, 1);
    // The button reports the click but doesn't fill itself, so whoever owns a group of choices
    // must call setSelected on each of them to keep just one filled.
    EXPECT_FALSE(choice.selected()) << "a click leaves filling to the caller";
    choice.setSelected(true);
    EXPECT_TRUE(choice.selected());
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents)) << "clicks on the label reach the row";
}

TEST(FoundList, HeadingShowsTheSubtitleAfterADashOnlyWhenGiven)
{
    DetailHeading heading(QStringLiteral("2 spellings that look like one album"), QStringLiteral("Blue"), std::nullopt);
    EXPECT_EQ(heading.titleText(), QStringLiteral("Blue"));
    heading.set(QStringLiteral("c"), QStringLiteral("Blue"), QStringLiteral("Ann"));
    // The dash follows two spaces and is followed by one. A null subtitle leaves the bare title
    // with no dash behind it.
    EXPECT_EQ(heading.titleText(), QStringLiteral("Blue  \u2014 Ann"));
    EXPECT_EQ(heading.caption(), QStringLiteral("c"));
}

class CleanupSection : public ::testing::Test {
protected:
    // QSettings outlives a test and even the process, so a tab remembered earlier would change the
    // tab that the next view starts on.
    void SetUp() override { QSettings().remove(QLatin1String(CleanupView::tabKey)); }
    void TearDown() override
    {
        // GoogleTest calls TearDown before it destroys the fixture, so the model still exists
        // while its background work comes to an end. The views are locals of the test bodies and
        // are already gone by now.
        test::waitForBackgroundWork({fixture.model.get()});
        QSettings().remove(QLatin1String(CleanupView::tabKey));
    }
    // A view that isn't loading satisfies this at once, so on its own it can't show that a later
    // reload has taken place. Tests that expect one also wait for a higher cleanupVersion or for
    // the changed list.
    bool loadEnds(CleanupView& view)
    {
        return waitUntil([&] { return !view.loading(); });
    }

    test::ModelFixture fixture;
    LibraryModel* model() { return fixture.model.get(); }
    CleanupViewUses uses() { return CleanupViews::uses(model()); }
};

TEST_F(CleanupSection, EmptyLibraryShowsBareTitlesAndTheOverlayUntilTheFirstLoadEnds)
{
    CleanupView view(uses());
    // The constructor itself starts the load, so loading is already true here, before any event
    // has been processed.
    EXPECT_TRUE(view.loading());
    EXPECT_TRUE(view.overlayShown());
    ASSERT_TRUE(loadEnds(view));
    EXPECT_FALSE(view.overlayShown());
    EXPECT_EQ(view.tab(), Tab::artists);
    QStringList labels;
    // The titles carry no count while nothing is found. Their order matters as well, because other
    // tests pick tabs by position: 1 is Album Names and 4 is Playlists.
    for (int i = 0; i < view.picker()->count(); ++i)
        labels << view.picker()->tabText(i);
    EXPECT_EQ(labels, QStringList({"Artist Names", "Album Names", "Genres", "Duplicates", "Playlists", "Missing Art"}));
}

TEST_F(CleanupSection, RemembersTheTabAndIgnoresAStoredValueThatIsNoTab)
{
    {
        // Each view lives in its own block and is destroyed before the next one is built, so only
        // the stored setting can carry the tab across.
        CleanupView view(uses());
        view.picker()->setCurrentIndex(4);
        EXPECT_EQ(view.tab(), Tab::playlists);
        ASSERT_TRUE(loadEnds(view));
    }
    // The setting holds the tab's name and not its position or its title with a count, so a count
    // in the title doesn't disturb it.
    EXPECT_EQ(QSettings().value(QLatin1String(CleanupView::tabKey)).toString(), QStringLiteral("Playlists"));
    {
        CleanupView view(uses());
        EXPECT_EQ(view.tab(), Tab::playlists);
        EXPECT_EQ(view.picker()->currentIndex(), 4);
        ASSERT_TRUE(loadEnds(view));
    }
    // A stored name that matches no tab falls back to the first tab instead of leaving the view
    // without one.
    QSettings().setValue(QLatin1String(CleanupView::tabKey), QStringLiteral("Spelling"));
    CleanupView view(uses());
    EXPECT_EQ(view.tab(), Tab::artists);
    ASSERT_TRUE(loadEnds(view));
}

TEST_F(CleanupSection, ContentIsDisabledWhileACleanupRunsButTheTabsStillSwitch)
{
    CleanupView view(uses());
    ASSERT_TRUE(loadEnds(view));
    // No cleanup runs here; setting the work text alone is what marks the section as busy, and
    // clearing it to null ends that. Qt disables child widgets together with their parent, so the
    // picker can only stay usable if it lies outside content().
    model()->songChanges().setCleanupWork(QStringLiteral("Removing 2 copies\u2026"));
    EXPECT_FALSE(view.content()->isEnabled());
    EXPECT_TRUE(view.picker()->isEnabled());
    view.picker()->setCurrentIndex(1);
    EXPECT_EQ(view.tab(), Tab::albums);
    model()->songChanges().setCleanupWork(std::nullopt);
    EXPECT_TRUE(view.content()->isEnabled());
}

TEST_F(CleanupSection, SavedFixesSheetListsTheFixesAndDeletingOneReloads)
{
    auto store = model()->libraryController().store();
    // The fixes are saved before the view is built, so its first load already finds both.
    saveFix(*store, "artist", "", "abba", "ABBA");
    saveFix(*store, "genre", "ABBA", "", "Pop");
    CleanupView view(uses());
    ASSERT_TRUE(loadEnds(view));
    ASSERT_EQ(view.found().rules.size(), 2u);
    view.setShowingRules(true);
    RulesSheet* sheet = view.rulesSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->list()->count(), 2);
    // isHidden tells whether the note itself was hidden. isVisible would be false for any child of
    // a window that isn't on the screen, whatever the note's own state.
    EXPECT_TRUE(sheet->emptyNote()->isHidden());
    const auto deleted = model()->cleanupController().cleanupVersion();
    sheet->deleteButton(0)->click();
    // Both conditions are needed: the version shows that the deletion has happened, and the
    // loading flag that the view isn't still busy reading the list again.
    ASSERT_TRUE(waitUntil([&] { return model()->cleanupController().cleanupVersion() > deleted && !view.loading(); }));
    ASSERT_TRUE(waitUntil([&] { return view.found().rules.size() == 1; }));
    // The same sheet object must survive the reload and refresh its rows in place, as the test
    // goes on using this pointer for the second deletion.
    EXPECT_EQ(view.rulesSheet(), sheet) << "the sheet stays open";
    EXPECT_EQ(sheet->list()->count(), 1);
    sheet->deleteButton(0)->click();
    ASSERT_TRUE(waitUntil([&] { return view.found().rules.empty(); }));
    EXPECT_FALSE(sheet->emptyNote()->isHidden());
    sheet->doneButton()->click();
    EXPECT_FALSE(view.showingRules());
}

}
}

namespace folvia {
namespace {

// A section over a library with songs whose files exist, so fixes can move them.
class CleanupTabsTest : public CleanupSection {
protected:
    // Inserts a song and writes its file at the path its row names. The running number keeps
    // titles, paths and sources apart: as the first song, X with the album Gold becomes
    // X/Gold/Song 1.mp3 under the music folder. The album artist, when given, takes the artist's
    // place as the top folder.
    int64_t song(const std::string& artist, const std::string& album, const std::string& albumArtist = "")
    {
        test::SongSpec spec;
        spec.title = "Song " + std::to_string(++made_);
        spec.artist = artist;
        spec.album = album;
        spec.albumArtist = albumArtist;
        LibraryStore::NewTrack row = test::newTrack(spec);
        row.groupArtist = albumArtist.empty() ? artist : albumArtist;
        row.storePath = row.groupArtist + "/" + album + "/" + spec.title + ".mp3";
        const auto file = model()->libraryController().music().url(row.storePath);
        std::filesystem::create_directories(file.parent_path());
        test::writeFile(file, spec.title);
        return model()->libraryController().store()->insert(row, test::sourceFor("/in/" + spec.title + ".mp3"));
    }
    // Reads the row from the store again on each call, so it shows what a fix has written. The id
    // must exist, because front() on an empty result is undefined.
    std::string artistOf(int64_t id) { return tracks(*model()->libraryController().store(), "t.id=?", {id}).front().artist; }
    std::string albumArtistOf(int64_t id) { return tracks(*model()->libraryController().store(), "t.id=?", {id}).front().albumArtist; }
    // Waits for three things: the version has moved past the given one, the work text is cleared
    // and the view has loaded again. The version must be read before the click that starts the
    // fix; if it were read after the fix had raised it, the wait could not succeed.
    bool fixEnds(CleanupView& view, int64_t version)
    {
        return waitUntil([&] { return model()->cleanupController().cleanupVersion() > version && !model()->songChanges().cleanupWork() && !view.loading(); });
    }
    int made_ = 0;
};

TEST_F(CleanupTabsTest, ArtistNamesListsTheClustersAndMergingMovesOnToTheNext)
{
    // Two clusters come out of these six songs: Quiet Harbors with 2 songs against 1 with "The",
    // and Silverline with 2 against 1 misspelled.
    const int64_t a = song("Quiet Harbors", "One");
    song("Quiet Harbors", "Two");
    const int64_t b = song("The Quiet Harbors", "Three");
    song("Silverline", "X");
    song("Silverline", "Y");
    song("Silverlne", "Z");
    CleanupView view(uses());
    ASSERT_TRUE(loadEnds(view));
    auto* tab = qobject_cast<ArtistNamesTab*>(view.tabView());
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->list()->heading(), QStringLiteral("2 artists spelled more than one way"));
    EXPECT_EQ(tab->rulesButton()->text(), QStringLiteral("0 saved fixes"));
    EXPECT_EQ(view.picker()->tabText(0), QStringLiteral("Artist Names 2"));
    ASSERT_EQ(tab->list()->rows().size(), 2u);
    const FoundRow::Content first = tab->list()->rows()[0];
    EXPECT_EQ(tab->selection(), first.id) << "the first cluster is selected at once";
    auto* detail = qobject_cast<NameClusterDetail*>(tab->detail());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->heading()->titleText(), first.title);
    EXPECT_TRUE(detail->choices()[0]->selected());

    // Merge the Quiet Harbors cluster, whichever row it is.
    const bool harborsFirst = first.title.contains(QStringLiteral("Harbors"));
    if (!harborsFirst)
        tab->skip();
    // The detail is looked up again because the skip may have put another pane in its place, which
    // would leave the earlier pointer out of date.
    detail = qobject_cast<NameClusterDetail*>(tab->detail());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->reasonText(1), QStringLiteral("with \u201CThe\u201D"));
    const auto version = model()->cleanupController().cleanupVersion();
    detail->mergeButton()->click();
    // The work text counts all songs of the cluster, 2 + 1 = 3. The summary checked further down
    // counts only the 1 song whose name really changed, since two already read Quiet Harbors.
    EXPECT_EQ(model()->songChanges().cleanupWork(), QStringLiteral("Fixing 3 songs\u2026"));
    EXPECT_FALSE(view.content()->isEnabled());
    ASSERT_TRUE(fixEnds(view, version));
    ASSERT_TRUE(waitUntil([&] { return view.found().artists.size() == 1; }));
    EXPECT_EQ(artistOf(b), "Quiet Harbors");
    EXPECT_EQ(artistOf(a), "Quiet Harbors");
    EXPECT_EQ(model()->noticeBoard().lastImportSummary(), QStringLiteral("Fixed 1 song"));
    EXPECT_EQ(tab->list()->rows().size(), 1u);
    EXPECT_EQ(tab->selection(), tab->list()->rows()[0].id) << "the remaining cluster is selected";
    // A single merge took this from 0 to 2, so the number of saved fixes is not the number of
    // merges.
    EXPECT_EQ(tab->rulesButton()->text(), QStringLiteral("2 saved fixes"));
}

TEST_F(CleanupTabsTest, DismissingAClusterHidesItForGood)
{
    song("Silverline", "X");
    song("Silverlne", "Y");
    CleanupView view(uses());
    ASSERT_TRUE(loadEnds(view));
    auto* tab = qobject_cast<ArtistNamesTab*>(view.tabView());
    auto* detail = qobject_cast<NameClusterDetail*>(tab->detail());
    ASSERT_NE(detail, nullptr);
    const auto version = model()->cleanupController().cleanupVersion();
    detail->dismissButton()->click();
    // A dismissal raises cleanupVersion just as a fix does, so the wait can tell the load after
    // the click from the first one.
    ASSERT_TRUE(waitUntil([&] { return model()->cleanupController().cleanupVersion() > version && !view.loading(); }));
    ASSERT_TRUE(waitUntil([&] { return view.found().artists.empty(); }));
    // With no cluster left, the detail pane is replaced by an AllClear, so code that casts
    // detail() to the cluster pane must be ready for null.
    EXPECT_NE(qobject_cast<AllClear*>(tab->detail()), nullptr);
    EXPECT_EQ(qobject_cast<AllClear*>(tab->detail())->what(), QStringLiteral("Every artist is spelled one way."));
    EXPECT_EQ(tab->list()->heading(), QStringLiteral("No artist spelled two ways"));
    EXPECT_EQ(view.picker()->tabText(0), QStringLiteral("Artist Names"));
}

TEST_F(CleanupTabsTest, NameDetailFollowsTheChoice)
{
    // The counts are 10, 2 and 1, so 13 songs in all. changing() is that total less the songs that
    // already have the chosen spelling: 13 - 10 = 3 for A Band, and 13 - 2 = 11 for A Bnad.
    NameCluster cluster{std::nullopt, {{"A Band", 10, {"X"}}, {"A Bnad", 2, {}}, {"a band", 1, {}}}};
    NameClusterDetail detail(uses(), cluster, NameClusterDetail::Kind::artist, {});
    EXPECT_EQ(detail.heading()->caption(), QStringLiteral("3 spellings that look like one artist"));
    EXPECT_EQ(detail.chosen(), QStringLiteral("A Band"));
    EXPECT_EQ(detail.changing(), 3);
    EXPECT_EQ(detail.mergeButton()->text(), QStringLiteral("Merge 3 Spellings"));
    EXPECT_EQ(detail.explanation()->text(), QStringLiteral("3 songs will read <b>A Band</b>. Folvia rewrites the tags in its own "
                                                           "copies and files them to match; your original files are never touched."));
    detail.choices()[1]->click();
    EXPECT_EQ(detail.chosen(), QStringLiteral("A Bnad"));
    EXPECT_EQ(detail.changing(), 11);
    EXPECT_EQ(detail.heading()->titleText(), QStringLiteral("A Bnad"));
    // Typing is enough to move the choice to the custom field, even when the text is only spaces.
    // Such text counts as empty: nothing is chosen, merging is disabled, the heading falls back to
    // the first spelling, and all 13 songs count as changing.
    detail.customField()->setText(QStringLiteral("  "));
    EXPECT_TRUE(detail.customChoice()->selected());
    EXPECT_FALSE(detail.choices()[1]->selected());
    EXPECT_EQ(detail.chosen(), QString());
    EXPECT_FALSE(detail.mergeButton()->isEnabled());
    EXPECT_EQ(detail.heading()->titleText(), QStringLiteral("A Band"));
    EXPECT_EQ(detail.changing(), 13);
    // The typed text is trimmed before it is compared, so this matches the third spelling and its
    // 1 song needs no change: 13 - 1 = 12.
    detail.customField()->setText(QStringLiteral(" a band\t"));
    EXPECT_EQ(detail.chosen(), QStringLiteral("a band"));
    EXPECT_EQ(detail.changing(), 12);
    EXPECT_FALSE(detail.choices()[2]->selected()) << "a typed spelling fills only the typed choice";
    // Emptying the field doesn't hand the choice back to a listed spelling.
    detail.customField()->clear();
    EXPECT_TRUE(detail.customChoice()->selected());
    ASSERT_NE(detail.albumArtistTooBox(), nullptr);
    EXPECT_TRUE(detail.albumArtistTooBox()->isChecked());
    EXPECT_TRUE(detail.saveRulesBox()->isChecked());

    // Album clusters have no box for the album artist, and albumArtistTooBox() is null for them,
    // so a caller has to check it before use. The cluster's artist becomes the subtitle of the
    // heading.
    NameClusterDetail album(uses(), NameCluster{"X", {{"Blue", 1, {}}, {"Blu", 1, {}}}}, NameClusterDetail::Kind::album, {});
    EXPECT_EQ(album.albumArtistTooBox(), nullptr);
    EXPECT_EQ(album.heading()->titleText(), QStringLiteral("Blue  \u2014 X"));
    EXPECT_EQ(album.dismissButton()->text(), QStringLiteral("Not the Same Album"));
}

TEST_F(CleanupTabsTest, DismissKeysArePairsInSortedOrder)
{
    using Kind = NameClusterDetail::Kind;
    const NameCluster abc{std::nullopt, {{"A", 1, {}}, {"B", 1, {}}, {"C", 1, {}}}};
    const NameCluster cab{std::nullopt, {{"C", 1, {}}, {"A", 1, {}}, {"B", 1, {}}}};
    // The literals are split because a hex escape in C++ takes in every hex digit that follows.
    // Written in one piece, the letters A, B and C would be read as part of the escape.
    const std::set<std::string> expected{"A\x1F"
                                         "B",
                                         "A\x1F"
                                         "C",
                                         "B\x1F"
                                         "C"};
    auto asSet = [](std::vector<std::string> keys) { return std::set<std::string>(keys.begin(), keys.end()); };
    // Three spellings give 3 × 2 / 2 = 3 pairs. The size is checked on the plain list, because
    // turning it into a set would hide a key that came twice.
    EXPECT_EQ(NameClusterDetail::dismissKeys(abc, Kind::artist).size(), 3u);
    EXPECT_EQ(asSet(NameClusterDetail::dismissKeys(abc, Kind::artist)), expected);
    // The spellings of a pair are sorted before they are joined, so a dismissed pair keeps its key
    // when the cluster lists them in another order.
    EXPECT_EQ(asSet(NameClusterDetail::dismissKeys(cab, Kind::artist)), expected);
    NameCluster albums = abc;
    // An album key starts with the artist and a separator of its own, so dismissing a pair of
    // album names for X doesn't give the same key as that pair under another artist.
    albums.artist = "X";
    EXPECT_EQ(asSet(NameClusterDetail::dismissKeys(albums, Kind::album)),
              (std::set<std::string>{"X\x1E"
                                     "A\x1F"
                                     "B",
                                     "X\x1E"
                                     "A\x1F"
                                     "C",
                                     "X\x1E"
                                     "B\x1F"
                                     "C"}));
}

TEST_F(CleanupTabsTest, AlbumNamesListsSpellingsThenSplitAlbumsAndJoins)
{
    song("X", "Northern Lights");
    song("X", "Northern Lights");
    song("X", "Northern Lihgts");
    const int64_t main = song("Artist", "Gold");
    const int64_t guest = song("Artist feat. Guest", "Gold");
    CleanupView view(uses());
    view.setTab(Tab::albums);
    ASSERT_TRUE(loadEnds(view));
    auto* tab = qobject_cast<AlbumNamesTab*>(view.tabView());
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->list()->heading(), QStringLiteral("1 spelled more than one way \u00B7 1 split across artists"));
    // The count in the title adds both kinds of finding: 1 album spelled two ways and 1 split
    // album.
    EXPECT_EQ(view.label(Tab::albums), QStringLiteral("Album Names 2"));
    ASSERT_EQ(tab->list()->rows().size(), 2u);
    EXPECT_EQ(tab->list()->rows()[0].detail, QStringLiteral("X \u00B7 also Northern Lihgts"));
    EXPECT_EQ(tab->list()->rows()[1].detail, QStringLiteral("split across Artist \u00B7 Artist feat. Guest"));
    // The first letter of a row's id tells its kind, s for spellings and j for a split album, so
    // the two kinds can share one list without their ids clashing.
    EXPECT_TRUE(tab->list()->rows()[0].id.startsWith(QLatin1Char('s')));
    EXPECT_TRUE(tab->list()->rows()[1].id.startsWith(QLatin1Char('j')));
    tab->skip();
    auto* detail = qobject_cast<SplitAlbumDetail*>(tab->detail());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->heading()->caption(), QStringLiteral("One album filed under 2 artists"));
    EXPECT_EQ(detail->artistLines(), QStringList({"Artist: 1 song", "Artist feat. Guest: 1 song"}));
    EXPECT_EQ(detail->chosen(), QStringLiteral("Artist"));
    EXPECT_TRUE(detail->choices()[0]->selected());
    const auto version = model()->cleanupController().cleanupVersion();
    detail->joinButton()->click();
    EXPECT_EQ(model()->songChanges().cleanupWork(), QStringLiteral("Making \u201CGold\u201D one album\u2026"));
    ASSERT_TRUE(fixEnds(view, version));
    ASSERT_TRUE(waitUntil([&] { return view.found().splits.empty(); }));
    EXPECT_EQ(albumArtistOf(guest), "Artist");
    // Joining writes the album artist to both songs, including the one whose artist was already
    // right; its album artist was empty before.
    EXPECT_EQ(albumArtistOf(main), "Artist");
    // The joined album was the last row, so nothing follows it and the selection goes back to the
    // row before, as keepGoing does when it finds nothing ahead.
    EXPECT_EQ(tab->selection(), tab->list()->rows()[0].id) << "back to the cluster before it";
}

TEST_F(CleanupTabsTest, SplitDetailPutsTheSuggestionFirst)
{
    // The suggestion comes first and the other artists keep their order. "Various Artists" is
    // offered in any case: at the front when it is the suggestion, without being repeated, and
    // otherwise at the end. In the second album Bob moves ahead of Ann although she has more
    // songs.
    const SplitAlbum various{"Mix", {{"Ann", 12, ""}, {"Bob", 1, ""}}, "Various Artists", true};
    EXPECT_EQ(SplitAlbumDetail::choicesOf(various), (std::vector<std::string>{"Various Artists", "Ann", "Bob"}));
    const SplitAlbum second{"Mix", {{"Ann", 2, ""}, {"Bob", 1, ""}, {"Cy", 1, ""}}, "Bob", false};
    EXPECT_EQ(SplitAlbumDetail::choicesOf(second), (std::vector<std::string>{"Bob", "Ann", "Cy", "Various Artists"}));
    SplitAlbumDetail detail(uses(), various, {});
    EXPECT_EQ(detail.artistLines(), QStringList({"Ann: 12 songs", "Bob: 1 song"}));
    EXPECT_TRUE(detail.choices()[0]->selected());
    detail.customField()->setText(QStringLiteral("   "));
    EXPECT_TRUE(detail.customChoice()->selected());
    EXPECT_FALSE(detail.joinButton()->isEnabled());
}

TEST_F(CleanupTabsTest, PlaylistsTabShowsTwinsAndKeepsOne)
{
    const int64_t a = song("A", "X");
    auto store = model()->libraryController().store();
    const int64_t first = createPlaylist(*store, "Road Trip", PlaylistOrigin::musicApp, std::string("m:1"), std::nullopt);
    const int64_t second = createPlaylist(*store, "road trip", PlaylistOrigin::file, std::nullopt, std::nullopt);
    addTracks(*store, {a}, first, std::nullopt);
    addTracks(*store, {a}, second, std::nullopt);
    {
        // The guard is held while the database is used directly, and the block ends before the
        // view is built, so the view's load doesn't have to wait for it. The first playlist gets
        // its modified value by hand; it is the one whose id and name are kept below.
        auto guard = store->lock();
        store->database().run("UPDATE playlists SET modified=? WHERE id=?", {2'000'000'000.0, first});
    }
    CleanupView view(uses());
    view.setTab(Tab::playlists);
    ASSERT_TRUE(loadEnds(view));
    auto* tab = qobject_cast<PlaylistTwinsTab*>(view.tabView());
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->list()->heading(), QStringLiteral("Playlists sharing a name \u00B7 1"));
    ASSERT_EQ(tab->list()->rows().size(), 1u);
    EXPECT_EQ(tab->list()->rows()[0].detail, QStringLiteral("Copies \u00B7 from the Music app \u00B7 made here"));
    // The button is found by its object name, so renaming that object makes the search return
    // null.
    auto* merge = tab->detail()->findChild<QPushButton*>(QStringLiteral("fix"));
    ASSERT_NE(merge, nullptr);
    EXPECT_EQ(merge->text(), QStringLiteral("Keep One"));
    EXPECT_EQ(PlaylistTwinsTab::caption(view.found().playlists[0]),
              QStringLiteral("2 copies: one name, the same songs in the same order"));
    const auto version = model()->cleanupController().cleanupVersion();
    merge->click();
    ASSERT_TRUE(fixEnds(view, version));
    ASSERT_TRUE(waitUntil([&] { return view.found().playlists.empty(); }));
    EXPECT_EQ(model()->noticeBoard().lastImportSummary(), QStringLiteral("Merged 2 playlists called \u201CRoad Trip\u201D"));
    EXPECT_EQ(playlists(*store).size(), 1u);
    EXPECT_EQ(playlists(*store)[0].id, first);
}

TEST_F(CleanupTabsTest, OneCleanupAtATimeAndAFailureBecomesTheAlert)
{
    model()->noticeBoard().setLastImportSummary(QStringLiteral("old notice"));
    std::atomic<bool> release = false;
    int ran = 0;
    // This cleanup must run off the test's thread: it waits for a flag that the test sets only
    // after asking for the second one. The flag is atomic because two threads use it.
    model()->cleanupController().clean(QStringLiteral("First\u2026"), {}, [&](Cleaner&) {
        while (!release)
            QThread::msleep(1);
        throw std::runtime_error("the disk is full");
        // This line isn't reached, but it gives the lambda the return type QString; without it the
        // type would be void.
        return QString();
    });
    model()->cleanupController().clean(QStringLiteral("Second\u2026"), {}, [&](Cleaner&) {
        ++ran;
        return QStringLiteral("second");
    });
    // The second request is dropped and not queued, so it neither replaces the text of the running
    // cleanup nor runs later, which the count of 0 confirms.
    EXPECT_EQ(model()->songChanges().cleanupWork(), QStringLiteral("First\u2026"));
    release = true;
    ASSERT_TRUE(waitUntil([&] { return !model()->songChanges().cleanupWork(); }));
    // Cleared work text doesn't prove that the background is idle. Waiting here gives a queued
    // second cleanup the chance to show itself, and lets work that refers to this test's locals
    // end before they go.
    test::waitForBackgroundWork({model()});
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(model()->noticeBoard().alert(), QStringLiteral("Cleanup couldn't finish: the disk is full"));
    EXPECT_EQ(model()->noticeBoard().lastImportSummary(), QStringLiteral("old notice"));
}

}
}

namespace folvia {
namespace {

// A minimal tab that keeps only the number of duplicate groups last handed to setFound, enough to
// show that the view passes its results on to a tab it got from a plugin.
class PluggedTab : public CleanupTab {
public:
    using CleanupTab::CleanupTab;
    void setFound(const CleanupFound& found) override { groups = found.duplicates.size(); }
    size_t groups = 0;
};

// The Genres and Duplicates tabs plug their finders, rules and widgets into the section.
TEST_F(CleanupSection, PluggedTabsGetTheirListsAndTheDuplicatesCountFollowsTheRules)
{
    CleanupPlugins& plugins = CleanupPlugins::shared();
    // The plugins are shared by the whole process, so they are copied here and put back at the
    // end. One of the lambdas refers to a local of this test and must not be called after it
    // returns.
    const CleanupPlugins saved = plugins;
    bool rulesLoaded = false;
    plugins.duplicateGroups = [](LibraryStore&) { return std::vector<DuplicateGroup>(2); };
    plugins.genreAlbums = [](LibraryStore&) -> std::vector<GenreAlbum> { throw std::runtime_error("no genres"); };
    plugins.loadRules = [&](const CleanupViewUses&, QObject*, std::function<void()> then) {
        rulesLoaded = true;
        then();
    };
    // Reports one group fewer than was found, 2 - 1 = 1, so the title can show 1 only if its count
    // comes from this function and not from the size of the list.
    plugins.shownDuplicates = [](const CleanupViewUses&, const std::vector<DuplicateGroup>& groups) { return int(groups.size()) - 1; };
    plugins.duplicatesTab = [](const CleanupViewUses&, CleanupView*) { return new PluggedTab; };
    {
        CleanupView view(uses());
        view.setTab(Tab::duplicates);
        ASSERT_TRUE(loadEnds(view));
        EXPECT_TRUE(rulesLoaded);
        EXPECT_TRUE(view.found().genres.empty()) << "a failing finder leaves only its own list empty";
        EXPECT_EQ(view.found().duplicates.size(), 2u);
        EXPECT_EQ(view.label(Tab::duplicates), QStringLiteral("Duplicates 1"));
        // PluggedTab has no Q_OBJECT macro, which qobject_cast requires, so the cast is a
        // dynamic_cast.
        auto* tab = dynamic_cast<PluggedTab*>(view.tabView());
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->groups, 2u);
        EXPECT_FALSE(view.overlayShown());
    }
    plugins = saved;
}

}
}
