/*
 * Checks the windows for copying art between an album's songs and for finding art that is missing.
 * Some tests call static text and selection functions directly and need no library. The others
 * build a LibraryModel on a temporary folder, put songs and states straight into its store and
 * then read the widgets. The model works in the background, so those that depend on a scan wait
 * until its result is there and no art task is running before they look.
 */
#include "art/ui/AlbumArtPlansSheet.h"
#include "art/ui/MissingArtTab.h"

#include "app/AppTestSupport.h"
#include "app/LibraryModel.h"
#include "app/library/LibraryController.h"
#include "app/art/ArtController.h"
#include "art/ArtQueries.h"
#include "store/LibraryStore.h"
#include "support/BackgroundWork.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "widgets/Symbols.h"
#include "widgets/UnavailableView.h"

#include <QBuffer>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

namespace folvia {
namespace {

using Status = AlbumArtState::Status;
using test::waitUntil;

// Builds a song in memory only. Leaving out the disc keeps it unknown, which is not the same as
// disc 1.
Track song(const std::string& title, std::optional<int> track, std::optional<int> disc = {})
{
    Track s;
    s.title = title;
    s.trackNumber = track;
    s.discNumber = disc;
    return s;
}

// The songs in from already have the cover, and those in songs are to receive it. The artist is
// fixed, so plans for the same title belong to the same album.
AlbumArtPlan plan(const std::string& album, const std::string& cover, std::vector<Track> from, std::vector<Track> songs)
{
    AlbumArtPlan p;
    p.album.artist = "Ann";
    p.album.title = album;
    p.cover = cover;
    p.from = std::move(from);
    p.songs = std::move(songs);
    return p;
}

// Three songs are all named, but with four only two are, and the rest become a number: 4 - 2 = 2
// songs more.
TEST(AlbumArtPlansSheet, FromNamesUpToThreeSongsAndCountsTheRest)
{
    const Track a = song("A", 1), b = song("B", 2), c = song("C", 3), d = song("D", 4);
    const std::pair<std::vector<Track>, const char*> cases[] = {
        {{a}, "\u201C"
              "A\u201D"},
        {{a, b}, "\u201C"
                 "A\u201D and \u201C"
                 "B\u201D"},
        {{a, b, c}, "\u201C"
                    "A\u201D, \u201C"
                    "B\u201D and \u201C"
                    "C\u201D"},
        {{a, b, c, d}, "\u201C"
                       "A\u201D, \u201C"
                       "B\u201D and 2 songs more"},
    };
    for (const auto& [from, text] : cases)
        EXPECT_EQ(PlanRow::from(plan("X", "c", from, {song("T", 5)})), QString::fromUtf8(text));
}

// Track 7 is padded to 07, and a song without a number shows nothing. Once the plan holds a song
// from disc 2 the disc is shown throughout, and a song with no disc counts as disc 1, hence 1-07.
TEST(AlbumArtPlansSheet, NumbersShowTheDiscOnlyWhenThePlanTouchesALaterOne)
{
    const AlbumArtPlan oneDisc = plan("X", "c", {song("A", 1)}, {song("B", 7), song("C", std::nullopt)});
    EXPECT_EQ(PlanRow::number(oneDisc, oneDisc.songs[0]), QStringLiteral("07"));
    EXPECT_EQ(PlanRow::number(oneDisc, oneDisc.songs[1]), QString());
    const AlbumArtPlan twoDiscs = plan("X", "c", {song("A", 1, 2)}, {song("B", 7), song("C", 12, 2)});
    EXPECT_EQ(PlanRow::number(twoDiscs, twoDiscs.songs[0]), QStringLiteral("1-07"));
    EXPECT_EQ(PlanRow::number(twoDiscs, twoDiscs.songs[1]), QStringLiteral("2-12"));
}

// The folder is declared before the model so that it is destroyed after it, as the model keeps its
// files there.
struct Views : testing::Test {
    test::TempDir dir;
    std::unique_ptr<LibraryModel> model;

    void SetUp() override
    {
        // Fixes the language and number format, so that texts do not depend on the settings of the
        // machine running the tests.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        model = std::make_unique<LibraryModel>(LibraryFolders{dir / "support", dir / "music"}, test::nullPlayback());
    }
    // Background work may still be using the model, so it has to end before the members are
    // destroyed.
    void TearDown() override { test::waitForBackgroundWork({model.get()}); }

    // Adds a database entry only; no audio file is written. The album is part of audioID because
    // two albums here have a song with the same title, and their ids must differ.
    void addSong(const std::string& album, const std::string& title)
    {
        LibraryStore::NewTrack track;
        track.audioID = "audio-" + album + title;
        track.storePath = "Ann/" + album + "/" + title + ".wav";
        track.tags.title = title;
        track.tags.album = album;
        track.groupArtist = "Ann";
        track.format = "WAV";
        LibraryStore::SourceRecord source;
        source.path = "/nowhere/" + track.storePath;
        model->libraryController().store()->insert(track, source);
    }
};

// The sum is 1 + 2 + 1 = 4 songs, on two albums because two of the three plans are for "Two". Each
// tick must update the sum, and with nothing ticked there is nothing to copy.
TEST_F(Views, TheSheetSumsTheTickedPlansAndCopiesOnlyThose)
{
    std::vector<AlbumArtPlan> plans = {
        plan("One", "a", {song("A", 1)}, {song("B", 2)}),
        plan("Two", "a", {song("A", 1)}, {song("B", 2), song("C", 3)}),
        plan("Two", "b", {song("A", 1, 2)}, {song("D", 4, 2)}),
    };
    AlbumArtPlansSheet sheet(model->artController(), plans);
    EXPECT_EQ(sheet.summaryLabel()->text(), QStringLiteral("4 songs on 2 albums"));
    sheet.rows()[1]->box()->setChecked(false);
    sheet.rows()[2]->box()->setChecked(false);
    EXPECT_EQ(sheet.summaryLabel()->text(), QStringLiteral("1 song on 1 album"));
    sheet.rows()[0]->box()->setChecked(false);
    EXPECT_EQ(sheet.summaryLabel()->text(), QStringLiteral("0 songs on 0 albums"));
    EXPECT_FALSE(sheet.copyButton()->isEnabled());
    sheet.rows()[2]->box()->setChecked(true);
    ASSERT_EQ(sheet.chosen().size(), 1u);
    // The plan's id ends with its cover, which is what tells this plan from the other one for the
    // same album.
    EXPECT_EQ(sheet.chosen()[0].id(), "Ann\x1FTwo\x1F"
                                      "b");
    EXPECT_TRUE(sheet.copyButton()->isEnabled());
}

// Blue has no remembered state and Green was looked for in vain, so the two rows and their details
// must differ in wording and in the button they offer.
TEST_F(Views, TheTabListsTheAlbumsMissingArtAndExplainsTheSelectedOne)
{
    addSong("Blue", "One");
    addSong("Green", "One");
    setArtState(*model->libraryController().store(), AlbumSummary([] {
        Track t;
        t.groupArtist = "Ann";
        t.album = "Green";
        return std::vector<Track>{t};
    }()),
                {Status::notFound, ""});
    MissingArtTab tab(model->artController(), model->noticeBoard());
    // Before the tab is shown there is no result yet, and both texts must say so instead of
    // claiming that nothing is missing.
    EXPECT_EQ(tab.headerLabel()->text(), QStringLiteral("Checking\u2026"));
    EXPECT_EQ(tab.allClear()->description(), QStringLiteral("Checking which albums have art\u2026"));
    tab.show();
    // Both conditions are needed: the list of albums can be there while a task that may still
    // change it is running.
    ASSERT_TRUE(waitUntil([&] { return model->artController().missingArt().has_value() && !model->artController().artTaskRunning(); }));
    EXPECT_EQ(tab.headerLabel()->text(), QStringLiteral("2 albums with songs missing art"));
    ASSERT_EQ(tab.list()->count(), 2);
    EXPECT_EQ(tab.list()->itemWidget(tab.list()->item(0))->findChild<QLabel*>(QStringLiteral("status"))->text(),
              QStringLiteral("Not looked for yet"));
    EXPECT_EQ(tab.list()->itemWidget(tab.list()->item(1))->findChild<QLabel*>(QStringLiteral("status"))->text(),
              QStringLiteral("Nothing found"));
    EXPECT_FALSE(tab.useAllButton()->isEnabled());
    EXPECT_FALSE(tab.copyButton()->isEnabled());
    ASSERT_TRUE(tab.selection());
    // The tab selects the first album by itself, so a detail is there without a click.
    EXPECT_EQ(*tab.selection(), "Ann\x1F"
                                "Blue");
    ASSERT_TRUE(tab.detail());
    EXPECT_TRUE(tab.detail()->button(QStringLiteral("Look for It")));
    // The caption starts with the state and not with a number of songs, because .wav files are
    // left out of the art counts.
    EXPECT_TRUE(tab.detail()->findChild<QLabel*>(QStringLiteral("caption"))->text().startsWith(QStringLiteral("Not looked for yet.")));
    // Skip moves on; on the last album it goes back to the first.
    tab.detail()->button(QStringLiteral("Skip"))->click();
    // The detail is fetched from the tab again after each click, as it follows the selection.
    EXPECT_EQ(*tab.selection(), "Ann\x1F"
                                "Green");
    EXPECT_TRUE(tab.detail()->button(QStringLiteral("Look Again")));
    tab.detail()->button(QStringLiteral("Skip"))->click();
    EXPECT_EQ(*tab.selection(), "Ann\x1F"
                                "Blue");
}

// Compares the drawn thumbnail with the symbol itself, pixel by pixel. An album without a state
// shows "photo", and one looked for in vain shows "questionmark".
TEST_F(Views, ThePlaceholdersDrawTheirSymbols)
{
    AlbumSummary album;
    album.artist = "Ann";
    album.title = "Blue";
    const int side = 160;
    for (const auto& state : {std::optional<AlbumArtState>(), std::optional(AlbumArtState{Status::notFound, ""})}) {
        const QString name = ArtThumb::placeholderSymbol(state);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(name, state ? "questionmark" : "photo");
        ArtThumb thumb(model->artController(), album, state, side);
        // The grab can hold more pixels than the widget's size on a dense screen, so it is scaled
        // back to match the coordinates used below.
        const QImage shot = thumb.grab().toImage().scaled(side, side);
        // The ink: what differs from the square's own fill, in the middle where the mark goes.
        const QColor fill = shot.pixelColor(side / 2, 4);
        // With a side of 160 the mark is 56 pixels wide and begins at (160 - 56) / 2 = 52.
        const int mark = int(0.35 * side);
        const QRect middle((side - mark) / 2, (side - mark) / 2, mark, mark);
        const QImage symbol = Symbols::pixmap(name, mark, Qt::black).toImage().scaled(mark, mark);
        int both = 0;
        int either = 0;
        for (int y = 0; y < mark; ++y) {
            for (int x = 0; x < mark; ++x) {
                const QColor drawn = shot.pixelColor(middle.x() + x, middle.y() + y);
                // The margin of 12 keeps faint differences in shade from counting as ink.
                const bool inked = std::abs(drawn.lightness() - fill.lightness()) > 12;
                const bool meant = symbol.pixelColor(x, y).alphaF() > 0.5;
                both += inked && meant;
                either += inked || meant;
            }
        }
        // Guards the division below: with no ink on either side there would be nothing to compare.
        ASSERT_GT(either, 0);
        // Drawn as the symbol, not as a missing glyph's box.
        EXPECT_GT(double(both) / either, 0.6);
    }
}

TEST_F(Views, TheDetailKeepsItsActionsInViewUnderATallPicture)
{
    addSong("Blue", "One");
    AlbumSummary album;
    album.artist = "Ann";
    album.title = "Blue";
    setArtState(*model->libraryController().store(), album, {Status::found, "itunes"});
    // The state was written straight into the store, so the controller has to scan before it knows
    // of it.
    model->artController().scanMissingArt();
    ASSERT_TRUE(waitUntil([&] { return model->artController().artStates().count(album.id()) && !model->artController().artTaskRunning(); }));
    ArtDetail detail(model->artController(), model->noticeBoard(), album, [] {});
    detail.resize(900, 440);
    detail.show();
    for (const QString& text : {QStringLiteral("Use This Art"), QStringLiteral("Skip")}) {
        QPushButton* button = detail.button(text);
        ASSERT_NE(button, nullptr) << text.toStdString();
        // Moves the button's corner into the detail's own coordinates, so that the whole button,
        // not just its position in a nested parent, is compared with the visible area.
        const QRect at(button->mapTo(&detail, QPoint()), button->size());
        EXPECT_TRUE(detail.rect().contains(at)) << text.toStdString() << " at " << at.y();
    }
}

TEST(MissingArtTab, TextsAndSelectionRules)
{
    EXPECT_EQ(MissingArtTab::header(std::nullopt), QStringLiteral("Checking\u2026"));
    EXPECT_EQ(MissingArtTab::header(std::vector<AlbumSummary>{}), QStringLiteral("0 albums with songs missing art"));
    EXPECT_EQ(MissingArtTab::header(std::vector<AlbumSummary>(1)), QStringLiteral("1 album with songs missing art"));
    EXPECT_EQ(MissingArtTab::status(AlbumArtState{Status::failed, ""}), QStringLiteral("Look didn't finish \u2014 will try again"));
    EXPECT_EQ(MissingArtTab::status(AlbumArtState{Status::found, "folder"}), QStringLiteral("Found beside the album's files"));
    // An album still on the list with its art applied is worded like one that was never looked
    // for.
    EXPECT_EQ(MissingArtTab::status(AlbumArtState{Status::applied, "chosen"}), QStringLiteral("Not looked for yet"));

    using Ids = std::vector<std::string>;
    // The arguments are the selected id, the ids before and the ids after. A selection that is
    // still there stays; if b is gone, c, which followed it, takes over; if the last one is gone,
    // the new last one does. With no selection the first is chosen.
    EXPECT_EQ(MissingArtTab::keepGoing("b", Ids{"a", "b", "c"}, Ids{"a", "b", "c"}), "b");
    EXPECT_EQ(MissingArtTab::keepGoing("b", Ids{"a", "b", "c"}, Ids{"a", "c"}), "c");
    EXPECT_EQ(MissingArtTab::keepGoing("c", Ids{"a", "b", "c"}, Ids{"a", "b"}), "b");
    EXPECT_EQ(MissingArtTab::keepGoing("c", Ids{"c"}, Ids{}), std::nullopt);
    EXPECT_EQ(MissingArtTab::keepGoing(std::nullopt, Ids{}, Ids{"x", "y"}), "x");
    EXPECT_EQ(MissingArtTab::next("c", Ids{"a", "b", "c"}), "a");
    EXPECT_EQ(MissingArtTab::next("a", Ids{"a", "b", "c"}), "b");
    // An id that is not in the list leads to the first one, as stepping past the end does.
    EXPECT_EQ(MissingArtTab::next("z", Ids{"a", "b"}), "a");

    // Each pair is the number of songs and how many have art, so 12 and 9 give 3 without. A single
    // song needs "has" and "file" in the singular.
    const std::pair<std::optional<ArtCount>, const char*> counts[] = {
        {ArtCount{12, 9}, "3 of its 12 songs have no art in their files. "},
        {ArtCount{4, 3}, "1 of its 4 songs has no art in its file. "},
        {ArtCount{4, 0}, ""},
        {std::nullopt, ""},
    };
    for (const auto& [count, start] : counts)
        EXPECT_TRUE(ArtDetail::caption(count, AlbumArtState{Status::notFound, ""}).startsWith(QString::fromUtf8(start)));
    EXPECT_EQ(ArtDetail::caption(std::nullopt, AlbumArtState{Status::found, "itunes"}),
              QStringLiteral("Found on Apple Music. Using it writes it into the album's songs \u2014 Folvia's copies \u2014 "
                             "and phones get them at their next sync."));
}

// Fitting the longer side to 2000 turns 3000 by 1500 into 2000 by 1000, which keeps the
// proportions. The result is a JPEG although the file chosen was a PNG.
TEST(MissingArtTab, AChosenImageIsScaledAsADroppedOneIs)
{
    test::TempDir dir;
    QImage large(3000, 1500, QImage::Format_RGB32);
    large.fill(Qt::darkCyan);
    const auto file = dir / "large.png";
    ASSERT_TRUE(large.save(QString::fromStdString(file.string()), "PNG"));
    const auto cover = ArtDetail::chosenCover(file);
    // Stops the test here if there is no cover, as the lines below read its value.
    ASSERT_TRUE(cover);
    QBuffer buffer;
    buffer.setData(*cover);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(2000, 1000));

    // The name ends like a picture's, so the refusal has to come from the content.
    test::writeFile(dir / "notes.png", "not a picture");
    EXPECT_EQ(ArtDetail::chosenCover(dir / "notes.png"), std::nullopt);
}

}
}
