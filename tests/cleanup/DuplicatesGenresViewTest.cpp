/*
 * Drives the duplicates and genres tabs with made-up lists and reads back their labels, counts,
 * ticks and selection. Lists enter a tab through setFound(), while choices and rules go through
 * the model's cleanup controller, which the tabs follow without a new list. The rules are also
 * saved in the library in the background, so tests that check the saved text wait for it first.
 * Tests about rows, positions or drawn pixels show the widget, because those depend on layout and
 * painting.
 */
#include "cleanup/ui/DuplicatesTab.h"
#include "cleanup/ui/CleanupViews.h"
#include "app/NoticeBoard.h"
#include "app/library/LibraryController.h"
#include "app/cleanup/CleanupController.h"
#include "cleanup/ui/GenresTab.h"
#include "cleanup/ui/NameClusterDetail.h"
#include "cleanup/ui/SplitAlbumDetail.h"

#include "app/AppTestSupport.h"
#include "cleanup/CleanupQueries.h"
#include "store/LibraryStore.h"
#include "store/StoreTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QSettings>
#include <QTabBar>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <set>

namespace folvia {
namespace {

using test::waitUntil;

// Derives the audio ID, title and date added from the ID, so copies with different IDs give their
// group a distinct key, and a higher ID means added later. The default size of 5,000,000 bytes is
// what the labels show as "5.0 MB".
DuplicateGroup::Copy copy(int64_t id, std::string format, int bitrate, std::string album = "Album",
                          std::vector<std::string> playlists = {}, int64_t size = 5'000'000, bool cloned = false)
{
    DuplicateGroup::Copy c;
    c.track.id = id;
    c.track.audioID = "audio" + std::to_string(id);
    c.track.title = "Song " + std::to_string(id);
    c.track.artist = "Artist";
    c.track.format = std::move(format);
    c.track.bitrate = bitrate;
    c.track.album = std::move(album);
    c.track.size = size;
    c.track.cloned = cloned;
    c.track.dateAdded = dateFromSeconds(double(id));
    c.playlists = std::move(playlists);
    c.source = "\u2014";
    return c;
}

class CleanupTabsOfMine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The chosen phase is kept in the settings, which outlive a single test. Without this, a
        // tab would open on the phase an earlier test had picked.
        QSettings().remove(CleanupView::duplicatesPhaseKey);
        QSettings().remove(CleanupView::genresPhaseKey);
    }
    LibraryModel& model() { return *fixture.model; }
    CleanupViewUses uses() { return CleanupViews::uses(&model()); }
    // A member, so each test starts with a new model and a controller without left-out pairs,
    // swaps or edited rules.
    test::ModelFixture fixture;
};

TEST_F(CleanupTabsOfMine, DuplicatesSplitIntoClearWinnersAndOneByOne)
{
    // One group for each way of sorting: a pair on one album can be decided by the rules, three
    // copies need a look by hand, and a pair across two albums waits behind the "Different albums"
    // box. That is why each phase starts with a count of 1 although three groups were found.
    const DuplicateGroup decided{{copy(1, "MP3", 320), copy(2, "FLAC", 900)}};
    const DuplicateGroup three{{copy(3, "MP3", 320), copy(4, "FLAC", 900), copy(5, "AAC", 256)}};
    const DuplicateGroup across{{copy(6, "MP3", 320, "One"), copy(7, "FLAC", 900, "Two")}};
    CleanupFound found;
    found.duplicates = {decided, three, across};

    DuplicatesTab tab(uses());
    tab.setFound(found);
    EXPECT_TRUE(tab.header()->isVisibleTo(&tab));
    EXPECT_EQ(tab.phasePicker()->tabText(0), QStringLiteral("Clear Winners 1"));
    EXPECT_EQ(tab.phasePicker()->tabText(1), QStringLiteral("One by One 1"));
    EXPECT_EQ(tab.shownPhase(), tab.clearWinners());
    ASSERT_EQ(tab.clearWinners()->shown().size(), 1u);
    // Copy 2 is kept for being lossless, which leaves the MP3 of 5,000,000 bytes to free.
    EXPECT_EQ(tab.clearWinners()->shown()[0].pair.keep.track.id, 2);
    EXPECT_EQ(tab.clearWinners()->summaryLabel()->text(), QStringLiteral("1 to remove, freeing 5.0 MB"));
    EXPECT_EQ(tab.clearWinners()->removeButton()->text(), QStringLiteral("Remove 1 Copy\u2026"));
    EXPECT_EQ(tab.oneByOne()->acrossAlbumsBox()->text(), QStringLiteral("Different albums (1)"));

    // Leaving the decided pair out moves it to One by One at once.
    model().cleanupController().setClearWinnersLeftOut({decided.id()});
    EXPECT_EQ(tab.phasePicker()->tabText(0), QStringLiteral("Clear Winners 0"));
    // The pair left out joins the group of three, so 1 becomes 2; the pair across albums is still
    // not counted.
    EXPECT_EQ(tab.phasePicker()->tabText(1), QStringLiteral("One by One 2"));
    EXPECT_FALSE(tab.clearWinners()->removeButton()->isEnabled());
    EXPECT_EQ(tab.clearWinners()->summaryLabel()->text(), QStringLiteral("0 to remove \u00B7 1 left for One by One"));

    // Across albums: the rules take them in when asked.
    model().cleanupController().setClearWinnersLeftOut({});
    // Ticking the box in One by One changes the rules both phases share. The pair across albums
    // then counts as decided beside the first pair; the group of three stays out.
    tab.oneByOne()->acrossAlbumsBox()->setChecked(true);
    EXPECT_TRUE(model().cleanupController().rulesInForce().acrossAlbums);
    EXPECT_EQ(tab.phasePicker()->tabText(0), QStringLiteral("Clear Winners 2"));

    // Between a change and the reload nothing can be removed from the stale lists.
    model().noticeBoard().bumpLibraryVersion();
    // The tab notices the new library version by itself and stays disabled until setFound() is
    // called, here with the same lists as before.
    EXPECT_FALSE(tab.clearWinners()->isEnabled());
    EXPECT_FALSE(tab.oneByOne()->isEnabled());
    tab.setFound(found);
    EXPECT_TRUE(tab.clearWinners()->isEnabled());

    tab.setPhase(DuplicatesTab::Phase::oneByOne);
    EXPECT_EQ(tab.shownPhase(), tab.oneByOne());
    // Stored as a word rather than a number, so the order of the phases can change without
    // altering what a saved setting means.
    EXPECT_EQ(QSettings().value(CleanupView::duplicatesPhaseKey).toString(), QStringLiteral("oneByOne"));
}

TEST_F(CleanupTabsOfMine, AHandSwapHoldsWhateverTheRulesSayLater)
{
    // The formats are equal, so under the standard order the bitrate decides and copy 2 is kept.
    // The places given below matter only once the source rule comes first.
    DuplicateGroup pair{{copy(1, "MP3", 128), copy(2, "MP3", 320)}};
    pair.copies[0].places = {"musicApp"};
    pair.copies[1].places = {"drop"};
    CleanupFound found;
    found.duplicates = {pair};
    DuplicatesTab tab(uses());
    tab.setFound(found);
    ASSERT_EQ(tab.clearWinners()->shown().at(0).pair.keep.track.id, 2);

    // The user keeps copy 1.
    model().cleanupController().setClearWinnersSwapped({{pair.id(), 1}});
    auto shown = tab.clearWinners()->shown();
    // The swap is recorded as the group's key with the ID of the copy to keep, not as a wish to
    // reverse the rules' pick.
    EXPECT_EQ(shown.at(0).pair.keep.track.id, 1);
    EXPECT_EQ(shown.at(0).pair.reason, "Swapped by hand");
    EXPECT_EQ(tab.clearWinners()->summaryLabel()->text(), QStringLiteral("1 to remove, freeing 5.0 MB \u00B7 1 swapped"));

    // Rules that now pick copy 1 themselves (source first): the pair still keeps copy 1, and a
    // batch removes copy 2, the one the user chose to remove.
    ClearWinnerRules sourceFirst;
    sourceFirst.order = {ClearWinnerRules::Rule::source, ClearWinnerRules::Rule::format, ClearWinnerRules::Rule::bitrate};
    model().cleanupController().setClearWinnerRules(sourceFirst);
    // Because the swap names copy 1, it still holds when the rules choose copy 1 too. A plain
    // reversal would now turn the pick round again and remove the copy the user wanted.
    ASSERT_EQ(tab.clearWinners()->included().size(), 1u);
    EXPECT_EQ(tab.clearWinners()->included()[0].keep.track.id, 1);
    EXPECT_EQ(tab.clearWinners()->included()[0].remove.track.id, 2);
    // Choice and rules now agree, so the pair no longer counts as swapped and shows the rules' own
    // reason.
    EXPECT_FALSE(tab.clearWinners()->shown()[0].swapped);
    EXPECT_EQ(tab.clearWinners()->shown()[0].pair.reason, "Music app over Dropped in");
}

TEST_F(CleanupTabsOfMine, ClearWinnerRowsAreMadeAsTheyComeIntoViewAndActOnTheirOwnPair)
{
    CleanupFound found;
    // IDs run in pairs, 1 and 2 up to 119 and 120, so the 60 groups have distinct keys. That is
    // far more rows than a window 500 pixels high can show.
    for (int64_t i = 0; i < 60; ++i)
        found.duplicates.push_back({{copy(2 * i + 1, "MP3", 320), copy(2 * i + 2, "FLAC", 900)}});
    DuplicatesTab tab(uses());
    tab.setFound(found);
    tab.resize(1000, 500);
    tab.show();
    QListWidget* list = tab.clearWinners()->list();
    // The list items are all there at once; what is made later is the widget inside a row.
    ASSERT_EQ(list->count(), 60);
    // Row widgets appear while events are processed, so the test waits rather than looking right
    // after show().
    ASSERT_TRUE(waitUntil([&] { return list->itemWidget(list->item(0)) != nullptr; }));

    // Scrolled to its end, the list makes the last rows, and the last row's box acts on the last pair.
    list->scrollToBottom();
    ASSERT_TRUE(waitUntil([&] { return list->itemWidget(list->item(59)) != nullptr; }));
    auto* include = list->itemWidget(list->item(59))->findChild<QCheckBox*>();
    ASSERT_NE(include, nullptr);
    include->setChecked(false);
    // Comparing the whole set proves that the box left out the last pair and no other.
    EXPECT_EQ(model().cleanupController().clearWinnersLeftOut(), std::set<std::string>{found.duplicates[59].id()});
}

TEST_F(CleanupTabsOfMine, OneByOnePreTicksTheCopiesOnTheKeepersAlbum)
{
    // The FLAC copy is kept and the other two are ticked. Their sizes, 5,000,000 and 4,400,000
    // bytes, add up to the 9.4 MB in the text, and their playlists are named in the order of the
    // copies.
    const DuplicateGroup group{{copy(1, "MP3", 320, "Album", {"Road Trip"}), copy(2, "FLAC", 900, "Album"),
                                copy(3, "MP3", 256, "Album", {"Running"}, 4'400'000)}};
    DuplicateDetail detail(uses(), group, [] {});
    EXPECT_EQ(detail.removing(), (std::set<int64_t>{1, 3}));
    EXPECT_EQ(detail.removeButton()->text(), QStringLiteral("Remove 2 Copies"));
    EXPECT_EQ(detail.explanationLabel()->text(),
              QStringLiteral("Removing them frees 9.4 MB in Folvia's store (the files go to the Trash). Their playlists, "
                             "Road Trip, Running, switch to the FLAC copy. If they turn up in a later import, Folvia will "
                             "recognize them and leave them out. The original files stay where they are."));
    // Cards stand in the order of the copies, so index 1 is the FLAC copy, ID 2.
    EXPECT_EQ(detail.cards()[1]->badge()->text(), QStringLiteral("Keep"));
    // At least one copy stays unticked.
    detail.setRemoving(1, false);
    detail.setRemoving(2, true);
    // Copies 2 and 3 are ticked now, so the keeper is the one copy left, even though the rules
    // prefer the FLAC. Its box is disabled because ticking it would remove the whole group.
    EXPECT_EQ(detail.keeper()->track.id, 1);
    EXPECT_FALSE(detail.cards()[0]->removeBox()->isEnabled());
    detail.setRemoving(2, false);
    detail.setRemoving(3, false);
    // With no copy ticked there is nothing to do, so the button is disabled and the text says so.
    EXPECT_FALSE(detail.removeButton()->isEnabled());
    EXPECT_EQ(detail.explanationLabel()->text(), QStringLiteral("Nothing's ticked, so nothing changes."));

    EXPECT_EQ(OneByOneDuplicates::heading({group}), QStringLiteral("Probably the same song \u00B7 1 to tidy"));
    EXPECT_EQ(OneByOneDuplicates::heading({}), QStringLiteral("No duplicates"));
    EXPECT_EQ(DuplicateDetail::caption(group), QStringLiteral("3 copies on one album \u00B7 same artist and title"));
    Track flac = group.copies[1].track;
    // A lossless copy is described by its sample rate, 96000 Hz as "96.0 kHz", and the MP3 by its
    // bitrate.
    flac.sampleRate = 96000;
    EXPECT_EQ(CopyCard::kind(flac), QStringLiteral("FLAC \u00B7 96.0 kHz"));
    flac.sampleRate = 44100;
    EXPECT_EQ(CopyCard::kind(flac), QStringLiteral("FLAC \u00B7 44.1 kHz"));
    EXPECT_EQ(CopyCard::kind(group.copies[0].track), QStringLiteral("MP3 \u00B7 320 kbps"));
}

TEST_F(CleanupTabsOfMine, ClonesFreeNothing)
{
    // Both copies to be removed are clones. The third isn't, but it stays, so its blocks don't
    // count towards what is freed.
    const DuplicateGroup group{{copy(1, "MP3", 320, "Album", {}, 10, true), copy(2, "MP3", 320, "Album", {}, 10, true),
                                copy(3, "FLAC", 900)}};
    // Both texts are cut to 110 characters, so what the explanation says after that isn't
    // compared.
    EXPECT_EQ(DuplicateDetail::explanation(group, {1, 2}).left(110),
              QStringLiteral("Removing them frees no disk space: they share their blocks with the originals. Folvia's "
                             "copies go to the Trash.")
                  .left(110));
}

TEST_F(CleanupTabsOfMine, RulesPaneStoresEveryEditAtOnce)
{
    ClearWinnerRulesPane pane(uses());
    ASSERT_EQ(pane.rulesList()->count(), 3);
    EXPECT_TRUE(pane.rulesList()->item(0)->text().startsWith(QStringLiteral("1. Better format")));
    EXPECT_EQ(pane.formatsList()->item(0)->text(), QStringLiteral("1. Lossless (ALAC, FLAC, WAV, AIFF)"));
    EXPECT_EQ(pane.formatsList()->item(3)->text(), QStringLiteral("4. Anything else"));
    // Clearing a tick is enough: the pane has no separate save step, and the controller has the
    // change by the next line.
    pane.rulesList()->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(model().cleanupController().rulesInForce().off, (std::set<ClearWinnerRules::Rule>{ClearWinnerRules::Rule::format}));

    ClearWinnerRules stored;
    // "phone" appears in no group below, which tests how the pane treats a place it has rules for
    // but no songs from.
    stored.places = {"drop", "phone"};
    model().cleanupController().setClearWinnerRules(stored);
    DuplicateGroup pair{{copy(1, "MP3", 320), copy(2, "MP3", 320)}};
    pair.copies[0].places = {"musicApp"};
    pair.copies[1].places = {"drop"};
    pane.setGroups({pair});
    // Lists the two places the groups hold, the known "drop" before "musicApp", which the rules
    // don't mention yet. "phone" isn't shown.
    ASSERT_EQ(pane.placesList()->count(), 2);
    EXPECT_EQ(pane.placesList()->item(0)->text(), QStringLiteral("1. Dropped in"));
    // Reordering the visible places keeps the hidden "phone" at the end, so its entry isn't lost
    // by an edit made while it is out of sight. The call returns new rules and leaves `stored` as
    // it was, which the last check relies on.
    EXPECT_EQ(ClearWinnerRulesPane::withPlaces(stored, {"musicApp", "drop"}).places,
              (std::vector<std::string>{"musicApp", "drop", "phone"}));

    // The rules are in the library for the next start.
    ASSERT_TRUE(waitUntil([&] { return model().libraryController().store()->meta("clearWinnerRules") == stored.toJSON(); }));
}

TEST_F(CleanupTabsOfMine, RulesPaneDrawsItsTicksAndShowsEachListWhole)
{
    ClearWinnerRules rules;
    // In the standard order bitrate is the second rule, so row 0 is drawn ticked and row 1 empty.
    rules.off = {ClearWinnerRules::Rule::bitrate};
    model().cleanupController().setClearWinnerRules(rules);
    ClearWinnerRulesPane pane(uses());
    DuplicateGroup pair{{copy(1, "MP3", 320), copy(2, "MP3", 320)}};
    // Five different places give the last list more rows, a harder test of whether it is shown
    // whole.
    pair.copies[0].places = {"musicApp", "folder:/a", "folder:/b"};
    pair.copies[1].places = {"drop", "phone"};
    pane.setGroups({pair});
    pane.resize(300, 520);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));

    // The tick box of a rule that is on and of one that is off, as the list draws them.
    QListWidget* list = pane.rulesList();
    // The states are confirmed first, so that a failed picture comparison points to the drawing
    // and not to the rules.
    ASSERT_EQ(list->item(0)->checkState(), Qt::Checked);
    ASSERT_EQ(list->item(1)->checkState(), Qt::Unchecked);
    const QImage drawn = list->viewport()->grab().toImage();
    // Asks the style where it puts a row's tick box. The option has to claim the same parts as the
    // row, a box, an icon and text, because they share the space. The picture is in device pixels,
    // so the position and size are multiplied by its pixel ratio: a box at 4 lies at 8 on a screen
    // with ratio 2.
    auto box = [&](int row) {
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.rect = list->visualItemRect(list->item(row));
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
        option.decorationSize = list->iconSize();
        const QRect at = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
        return drawn.copy(QRect(at.topLeft() * drawn.devicePixelRatio(), at.size() * drawn.devicePixelRatio()));
    };
    const QImage on = box(0);
    const QImage off = box(1);
    ASSERT_FALSE(on.isNull());
    int differ = 0;
    int dark = 0;
    // Stops at the smaller of the two pictures, so no pixel is read outside either of them.
    for (int y = 0; y < std::min(on.height(), off.height()); ++y) {
        for (int x = 0; x < std::min(on.width(), off.width()); ++x) {
            const QColor a = on.pixelColor(x, y);
            const QColor b = off.pixelColor(x, y);
            differ += std::abs(a.lightness() - b.lightness()) > 60;
            dark += b.lightness() < 60;
        }
    }
    // For a box of 16 by 16 pixels the area is 256: more than 12 pixels must differ clearly
    // between on and off, and fewer than 128 of the empty box may be dark. The wide margins leave
    // room for the look of different styles.
    const int area = off.width() * off.height();
    EXPECT_GT(differ, area / 20) << "on and off look alike";
    EXPECT_LT(dark, area / 2) << "the empty box is filled in";

    // Each list is as tall as its rows: none scrolls in a slot of its own.
    for (QListWidget* section : {pane.rulesList(), pane.formatsList(), pane.placesList()}) {
        ASSERT_GT(section->count(), 0);
        // A scroll bar whose maximum is 0 has nowhere to go, which means the rows fit.
        EXPECT_EQ(section->verticalScrollBar()->maximum(), 0);
        const QRect last = section->visualItemRect(section->item(section->count() - 1));
        EXPECT_LE(last.bottom(), section->viewport()->height());
    }
}

TEST_F(CleanupTabsOfMine, QuickEditsLeaveTheLastRulesStored)
{
    // Each edit is stored off the GUI thread; however those writes are ordered, the last rules
    // set are the ones the library keeps.
    ClearWinnerRules rules;
    // Neighbouring rounds differ in both fields, so a write landing out of turn would leave text
    // unlike that of the last round, which has acrossAlbums off and the place "199".
    for (int i = 0; i < 200; ++i) {
        rules.acrossAlbums = i % 2 == 0;
        rules.places = {std::to_string(i)};
        model().cleanupController().setClearWinnerRules(rules);
    }
    // Waits up to 30 seconds for the background writes; reading before they finish could find an
    // earlier round's rules.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    EXPECT_EQ(model().libraryController().store()->meta("clearWinnerRules"), rules.toJSON());
}

TEST_F(CleanupTabsOfMine, StoredRulesComeBackAfterARestart)
{
    ClearWinnerRules rules;
    rules.acrossAlbums = true;
    rules.order = {ClearWinnerRules::Rule::source, ClearWinnerRules::Rule::format, ClearWinnerRules::Rule::bitrate};
    // Written straight to the library, past the controller, so the rules can reach it only by
    // being loaded.
    model().libraryController().store()->setMeta("clearWinnerRules", rules.toJSON());
    bool loaded = false;
    // The result arrives through the callback, so the rules aren't compared until it has run.
    model().cleanupController().loadClearWinnerRules(&model(), [&] { loaded = true; });
    ASSERT_TRUE(waitUntil([&] { return loaded; }));
    EXPECT_EQ(model().cleanupController().clearWinnerRules(), rules);

    // A second model, because the first already holds rules that would hide whether the fallback
    // works.
    test::ModelFixture other;
    other.model->libraryController().store()->setMeta("clearWinnerRules", "{not json");
    bool fallback = false;
    other.model->cleanupController().loadClearWinnerRules(other.model.get(), [&] { fallback = true; });
    ASSERT_TRUE(waitUntil([&] { return fallback; }));
    EXPECT_EQ(other.model->cleanupController().clearWinnerRules(), ClearWinnerRules{});
    // Unreadable rules give the standard ones for this run, but loading leaves the stored text
    // alone.
    EXPECT_EQ(other.model->libraryController().store()->meta("clearWinnerRules"), "{not json");
}

// Makes one song per entry, where an empty entry is a song without a genre. Values in braces are
// evaluated from left to right, so the ID is raised before the title and track number use it: the
// first song is "Song 1", track 1.
GenreAlbum album(const std::string& title, std::vector<std::string> genres, std::vector<GenreAlbum::GenreCount> artist = {})
{
    GenreAlbum a;
    a.groupArtist = "Artist A";
    a.album = title;
    int64_t id = 0;
    for (const std::string& genre : genres)
        a.songs.push_back({++id, "Song " + std::to_string(id), "Artist A", std::nullopt, int(id), genre});
    a.artistGenres = std::move(artist);
    return a;
}

TEST_F(CleanupTabsOfMine, GenresSortIntoPhasesAndLeftOutWinnersWaitByHand)
{
    // One album for each phase: two of three songs say Rock, so the one without a genre can be
    // set; one Rock against one Pop has no winner; and the last has nothing to go by.
    const GenreAlbum winner = album("Nine", {"Rock", "Rock", ""});
    const GenreAlbum mixed = album("Torn", {"Rock", "Pop"});
    const GenreAlbum bare = album("Bare", {"", ""});
    CleanupFound found;
    found.genres = {winner, mixed, bare};
    found.allGenres = {"Pop", "Rock", "Zydeco"};
    GenresTab tab(uses());
    tab.setFound(found);
    EXPECT_EQ(tab.phasePicker()->tabText(0), QStringLiteral("Clear Winners 1"));
    EXPECT_EQ(tab.phasePicker()->tabText(1), QStringLiteral("Mixed Genres 1"));
    EXPECT_EQ(tab.phasePicker()->tabText(2), QStringLiteral("No Genre 1"));
    EXPECT_EQ(tab.winnersView()->summaryLabel()->text(), QStringLiteral("1 album, 1 song to set"));
    EXPECT_EQ(tab.winnersView()->fixButton()->text(), QStringLiteral("Set 1 Album's Genre"));

    model().cleanupController().setGenreWinnersLeftOut({winner.id()});
    EXPECT_EQ(tab.phasePicker()->tabText(0), QStringLiteral("Clear Winners 0"));
    // The album left out joins the tied one under Mixed Genres, although its own songs name just
    // one genre.
    EXPECT_EQ(tab.phasePicker()->tabText(1), QStringLiteral("Mixed Genres 2"));
    EXPECT_EQ(tab.winnersView()->summaryLabel()->text(),
              QStringLiteral("0 albums, 0 songs to set \u00B7 1 left to do one by one"));
    EXPECT_FALSE(tab.winnersView()->fixButton()->isEnabled());

    tab.setPhase(GenresTab::Phase::mixed);
    EXPECT_EQ(tab.list()->heading(), QStringLiteral("2 albums whose songs disagree"));
    EXPECT_EQ(tab.selection(), QString::fromStdString(winner.id()));
    // Spaces around and between words don't matter, nor does case. The two words match in
    // different fields, "torn" in the album title and "artist" in the artist's name.
    tab.filterField()->setText(QStringLiteral("  torn   artist "));
    EXPECT_EQ(tab.list()->heading(), QStringLiteral("1 album whose songs disagree"));
    // The album selected before is filtered out, so the selection moves to one that is still
    // listed.
    EXPECT_EQ(tab.selection(), QString::fromStdString(mixed.id()));
    tab.filterField()->setText(QStringLiteral("nothing"));
    EXPECT_EQ(tab.list()->heading(), QStringLiteral("No album with mixed genres"));
    // The number on the phase counts the albums found; the filter changes the list and its heading
    // but not this.
    EXPECT_EQ(tab.phasePicker()->tabText(1), QStringLiteral("Mixed Genres 2"));
    EXPECT_EQ(QSettings().value(CleanupView::genresPhaseKey).toString(), QStringLiteral("mixed"));

    EXPECT_EQ(GenresTab::detailLine(album("X", {"Ambient", "Ambient", "17", "", ""})),
              QStringLiteral("Artist A \u00B7 Ambient 2 \u00B7 17 1 \u00B7 No Genre 2"));
    EXPECT_EQ(GenresTab::detailLine(bare), QStringLiteral("Artist A \u00B7 no genre to go by"));
    // Accents are ignored too: "ambient" finds the title spelled with an accented e.
    EXPECT_TRUE(GenresTab::passes(album("Ambi\u00E9nt Hours", {"Rock"}), QStringLiteral("ambient")));
}

TEST_F(CleanupTabsOfMine, GenreWinnerRowsAreMadeAsTheyComeIntoViewAndActOnTheirOwnAlbum)
{
    CleanupFound found;
    for (int i = 0; i < 60; ++i)
        found.genres.push_back(album("Album " + std::to_string(i), {"Rock", "Rock"}));
    GenresTab tab(uses());
    tab.setFound(found);
    tab.resize(1000, 500);
    tab.show();
    QListWidget* list = tab.winnersView()->list();
    ASSERT_EQ(list->count(), 60);
    ASSERT_TRUE(waitUntil([&] { return list->itemWidget(list->item(0)) != nullptr; }));
    // Gives pending events a chance to run first. Otherwise the missing widget below might just
    // mean that nothing had been made yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(list->itemWidget(list->item(59)), nullptr) << "a row out of view is not made yet";

    list->scrollToBottom();
    ASSERT_TRUE(waitUntil([&] { return list->itemWidget(list->item(59)) != nullptr; }));
    auto* include = list->itemWidget(list->item(59))->findChild<QCheckBox*>();
    ASSERT_NE(include, nullptr);
    include->setChecked(false);
    EXPECT_EQ(model().cleanupController().genreWinnersLeftOut(), std::set<std::string>{found.genres[59].id()});
}

TEST_F(CleanupTabsOfMine, GenreDetailOffersLikelyGenresAndCountsWhatChanges)
{
    // The numbers after a genre are its songs and albums elsewhere by the same artists: Ambient
    // has 23 songs on 3 albums. Two of this album's three songs already have it.
    GenreAlbum comp = album("Mix", {"Ambient", "Ambient", "17"}, {{"Ambient", 23, 3}, {"Rock", 4, 1}});
    comp.isCompilation = true;
    const auto options = GenreAlbumDetail::options(comp);
    ASSERT_GE(options.size(), 8u);
    EXPECT_EQ(options[0].name, "Ambient");
    // The album's own genres lead, the most frequent first, and the note joins the count on this
    // album with the one from other albums.
    EXPECT_EQ(options[0].note, QStringLiteral("2 songs on this album \u00B7 23 songs on 3 other albums by its artists"));
    EXPECT_EQ(options[1].name, "17");
    EXPECT_EQ(options[2].name, "Rock");
    // Rock is offered for two reasons at once: 17 is its number in the ID3 genre list, and the
    // artists use it on one other album.
    EXPECT_EQ(options[2].note, QStringLiteral("what ID3 numbered \u201C17\u201D \u00B7 4 songs on another album by its artists"));
    EXPECT_EQ(options.back().name, "Miscellaneous");
    EXPECT_EQ(GenreAlbumDetail::caption(album("C", {"Rock", "", "Pop"})),
              QStringLiteral("2 genres on one album, and 1 song with none"));
    EXPECT_EQ(GenreAlbumDetail::caption(album("C", {"", ""})), QStringLiteral("No genre on any of its 2 songs"));

    GenreAlbumDetail detail(uses(), comp, {"Blues", "Rock"}, [] {});
    EXPECT_EQ(detail.chosen(), "Ambient");
    // Counts the songs that would change: two of the three are Ambient already, so one is left.
    EXPECT_EQ(detail.setButton()->text(), QStringLiteral("Set 1 song to Ambient"));
    detail.type(QStringLiteral("   "));
    EXPECT_EQ(detail.setButton()->text(), QStringLiteral("Set Genre"));
    // Typed text is trimmed, so blanks alone count as no genre and can't be set.
    EXPECT_FALSE(detail.setButton()->isEnabled());
    detail.type(QStringLiteral(" Trip Hop "));
    // No song has this genre yet, so the count is the full 3, and the name appears without the
    // spaces typed around it.
    EXPECT_EQ(detail.setButton()->text(), QStringLiteral("Set 3 songs to Trip Hop"));
    EXPECT_EQ(detail.menu()->count(), 2) << "Rock is an option already";
    detail.pickFromMenu("Blues");
    EXPECT_EQ(detail.chosen(), "Blues");
    EXPECT_TRUE(detail.correctButton()->isVisibleTo(&detail));

    GenreAlbum holey = album("Holey", {"Rock", ""});
    GenreAlbumDetail bareDetail(uses(), holey, {}, [] {});
    EXPECT_FALSE(bareDetail.correctButton()->isVisibleTo(&bareDetail));
    GenreAlbum::Song song{1, "T", "A", 2, 5, ""};
    EXPECT_EQ(GenreAlbumDetail::number(song), QStringLiteral("2-5"));
    song.disc = 3;
    // Without a track number nothing is shown, even though the song still has a disc.
    song.track.reset();
    EXPECT_EQ(GenreAlbumDetail::number(song), QString());
}

TEST_F(CleanupTabsOfMine, TheSongTablesNumbersSitOnTheLineOfTheirTitles)
{
    GenreAlbumDetail detail(uses(), album("Torn", {"Rock", "Pop"}), {"Pop", "Rock"}, [] {});
    detail.resize(900, 700);
    detail.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&detail));
    QWidget* table = detail.songTable();
    const QImage drawn = table->grab().toImage();
    // The picture may have more pixels than the widget has units, so positions are multiplied by
    // this ratio to read it and divided by it to report back.
    const qreal ratio = drawn.devicePixelRatio();
    // The table's own ground, inside its frame above the first row.
    const QColor paper = drawn.pixelColor(drawn.width() / 2, int(2 * ratio));
    // The first row of ink of a label, in the table's pixels.
    auto inkTop = [&](const QString& text) {
        for (QLabel* label : table->findChildren<QLabel*>()) {
            if (label->text() != text)
                continue;
            // Looks inside the label's own rectangle, row by row from the top. A pixel counts as
            // ink when its lightness is more than 40 away from the table's ground, which passes
            // over faint smoothing at the edges of letters.
            const QRect at(label->mapTo(table, QPoint()) * ratio, label->size() * ratio);
            for (int y = at.top(); y <= at.bottom(); ++y) {
                for (int x = at.left(); x <= at.right(); ++x) {
                    if (std::abs(drawn.pixelColor(x, y).lightness() - paper.lightness()) > 40)
                        return int(y / ratio);
                }
            }
        }
        // Reached when no label has the text or the label shows no ink; the ASSERT_GE checks below
        // catch that before the rows are compared.
        return -1;
    };
    for (int n : {1, 2}) {
        const int number = inkTop(QString::number(n));
        const int title = inkTop("Song " + QString::number(n));
        ASSERT_GE(number, 0);
        ASSERT_GE(title, 0);
        // Compares the drawn ink and not the label boxes, since boxes can line up while the text
        // inside them sits higher or lower. Two pixels allow for a digit and a capital letter of
        // slightly different height.
        EXPECT_LE(std::abs(number - title), 2) << "row " << n;
    }
}

TEST_F(CleanupTabsOfMine, EveryDetailKeepsItsFixInViewHoweverLongItGrows)
{
    // Details far taller than the room a window of the default height gives them.
    SplitAlbum split{"Mix", {}, "Various Artists", true};
    NameCluster names;
    std::vector<std::string> genres;
    // Sixteen entries make each of the three details long. The genres alternate, giving eight
    // songs of Rock and eight of Pop.
    for (int i = 0; i < 16; ++i) {
        split.artists.push_back({"Artist " + std::to_string(i), 1, ""});
        names.spellings.push_back({"Spelling " + std::to_string(i), 1, {"Album"}});
        genres.push_back(i % 2 ? "Rock" : "Pop");
    }
    // Holds a function rather than a finished widget, so a detail is built when its turn comes. It
    // returns the detail together with the button that applies its fix.
    struct Case {
        const char* name;
        std::function<std::pair<QWidget*, QPushButton*>()> make;
    };
    // Owns the details and sits outside the loop, so they live until the test ends.
    std::vector<std::unique_ptr<QWidget>> kept;
    const Case cases[] = {
        {"split album",
         [&] {
             auto* detail = new SplitAlbumDetail(uses(), split, {});
             return std::pair<QWidget*, QPushButton*>(detail, detail->joinButton());
         }},
        {"name spellings",
         [&] {
             auto* detail = new NameClusterDetail(uses(), names, NameClusterDetail::Kind::artist, {});
             return std::pair<QWidget*, QPushButton*>(detail, detail->mergeButton());
         }},
        {"genres",
         [&] {
             auto* detail = new GenreAlbumDetail(uses(), album("Long", genres), {"Pop", "Rock"}, [] {});
             return std::pair<QWidget*, QPushButton*>(detail, detail->setButton());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [detail, fix] = c.make();
        // Takes ownership straight away, because a failed ASSERT further down leaves the test and
        // would otherwise leak the widget.
        kept.emplace_back(detail);
        detail->resize(900, 560);
        detail->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(detail));
        // The button can be nested several widgets deep, so its corner is mapped into the detail's
        // coordinates before the two rectangles are compared.
        const QRect at(fix->mapTo(detail, QPoint()), fix->size());
        EXPECT_TRUE(detail->rect().contains(at)) << at.y() << " in " << detail->height();
        // Lying inside the rectangle isn't enough: a parent could still clip the button. An empty
        // visible region would show that.
        EXPECT_FALSE(fix->visibleRegion().isEmpty());
    }
}

}
}
