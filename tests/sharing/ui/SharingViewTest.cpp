/*
 * Checks the sharing page by the words it shows. The functions that build single sentences are
 * called directly with made-up players, songs and failures. The page itself is built over a test
 * model, given one ShareStatus after another through NetworkSharing, and then searched for text.
 * After each setStatus the events must be processed before the page is read.
 */
#include "sharing/ui/SharingView.h"

#include "app/AppTestSupport.h"
#include "app/sharing/SharingController.h"
#include "sharing/NetworkSharing.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace folvia {
namespace {

// Collects from children at every depth, hidden ones included, so a text counts as absent only
// when no label or button holds it. Titles of group boxes are not collected.
QStringList texts(const QWidget& page)
{
    QStringList out;
    for (const QLabel* label : page.findChildren<QLabel*>())
        out << label->text();
    for (const QPushButton* button : page.findChildren<QPushButton*>())
        out << button->text();
    return out;
}

// The words must stand together in one label or button; a sentence spread over two of them isn't
// found.
bool shows(const QWidget& page, const QString& words)
{
    for (const QString& text : texts(page))
        if (text.contains(words))
            return true;
    return false;
}

TEST(SharingView, namesThePlayersRoomsOnceEach)
{
    // The room doubles as the id, so the two Kitchen players below differ by host alone.
    auto player = [](QString room, QString host) { return SonosPlayer{room, room, host, 1400, {}}; };
    EXPECT_EQ(SharingView::playersLine({player("Office", "1")}), "1 Sonos player: Office");
    // Players are counted one by one but rooms are named once, in alphabetical order: three
    // players, two of them in the Kitchen, give two names.
    EXPECT_EQ(SharingView::playersLine({player("Office", "1"), player("Kitchen", "2"), player("Kitchen", "3")}),
              "3 Sonos players: Kitchen, Office");
    // Four names are the limit. The fifth room, E, gives way to an ellipsis while the count still
    // says 5.
    EXPECT_EQ(SharingView::playersLine({player("E", "1"), player("D", "2"), player("C", "3"), player("B", "4"),
                                        player("A", "5")}),
              "5 Sonos players: A, B, C, D\u2026");
}

TEST(SharingView, saysWhyEachPlayerWasLeftOutUnlessItIsListedAllTheSame)
{
    const std::vector<NetworkSharing::LeftOut> leftOut = {{"10.0.0.5", "it didn't send its description in time."},
                                                          {"10.0.0.6", "its description was too large."}};
    EXPECT_EQ(SharingView::leftOutLines(leftOut, {}),
              (QStringList{"The Sonos player at 10.0.0.5 was left out: it didn't send its description in time.",
                           "The Sonos player at 10.0.0.6 was left out: its description was too large."}));
    // Found by name after all: listed, so not left out.
    EXPECT_EQ(SharingView::leftOutLines(leftOut, {SonosPlayer{"R", "Den", "10.0.0.5", 1400, {}}}),
              (QStringList{"The Sonos player at 10.0.0.6 was left out: its description was too large."}));
}

TEST(SharingView, theFixMessageCountsTheClonesOnlyWhenThereAreSome)
{
    // The message contains a formatted size, so the number format is fixed before it is built.
    test::useEnglishNumbers();
    Track clone;
    clone.cloned = true;
    Track own;
    const QString first = "Only Folvia's own copies are rewritten, never the files they were imported from. Phones "
                          "that hold these songs fetch them again at their next sync.";
    EXPECT_EQ(SharingView::fixMessage({own}, 0), first + " Then click Update Sonos Library.");
    // Two of the three songs are clones, hence "2 of them". The size made from the 5,000,000 bytes
    // stands between the two parts checked below and isn't compared itself.
    const QString withClones = SharingView::fixMessage({clone, own, clone}, 5'000'000);
    EXPECT_TRUE(withClones.startsWith(first + " 2 of them share their disk space with the originals now, and will take "));
    EXPECT_TRUE(withClones.endsWith(" of their own. Then click Update Sonos Library."));
}

// The page is never shown here: shown, it would start looking for players.
TEST(SharingView, showsTheBoxesThatFitTheShare)
{
    test::ModelFixture f;
    NetworkSharing& sharing = *f.model->sharingController().sharing();
    SharingView page(f.model->sharingController(), f.model->libraryController());
    // Before the first status arrives the page doesn't claim that sharing is on or off.
    EXPECT_FALSE(shows(page, "File Sharing is"));

    ShareStatus status;
    status.userName = "ann";
    status.storeWritable = true;
    // One minute also checks the singular, "1 minute".
    status.sleepMinutes = 1;
    sharing.setStatus(status);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows(page, "File Sharing is off"));
    // Before the password prompt, the page says what sharing changes besides the share.
    EXPECT_TRUE(shows(page, "starts it now and whenever this computer starts, and adds you to the “sambashare” group"));
    EXPECT_TRUE(shows(page, "This computer sleeps after 1 minute without use"));
    EXPECT_FALSE(shows(page, "Let It Sleep Again"));
    EXPECT_FALSE(shows(page, "Your Sonos System"));
    EXPECT_FALSE(shows(page, "A player asks for:"));

    // The same status object is changed step by step, so fields not set again keep their earlier
    // values.
    status.fileSharingOn = true;
    // The space in the share name must appear unchanged in the addresses and in the command shown.
    status.share = ShareRecord{"folvia 2", "folvia 2", "/m", true, false, false};
    status.addresses = {"192.168.1.20", "10.0.0.7"};
    // No value means the sleep time is unknown, which is different from 0, used below for a
    // computer that doesn't sleep.
    status.sleepMinutes = std::nullopt;
    sharing.setStatus(status);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows(page, "Your Sonos System"));
    EXPECT_TRUE(shows(page, "//192.168.1.20/folvia 2"));
    EXPECT_TRUE(shows(page, "//10.0.0.7/folvia 2"));
    EXPECT_TRUE(shows(page, "Make It Read-Only"));
    EXPECT_TRUE(shows(page, "net usershare info folvia 2"));
    EXPECT_TRUE(shows(page, "The desktop doesn't say when this computer sleeps"));
    // The sleep time is still unknown, but now the page gives another reason and offers no button
    // to change it.
    status.desktopKeepsSleep = true;
    sharing.setStatus(status);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows(page, "This desktop keeps its own sleep setting, which Folvia can't read or change"));
    EXPECT_FALSE(shows(page, "Never Sleep When Plugged In"));
    // The page was not shown, so no search ran and the list of players is empty.
    EXPECT_TRUE(shows(page, "No Sonos players found on this network."));

    // Kept awake by the app: the page offers to undo it.
    status.sleepMinutes = 0;
    // The desktop flag is still set from the step before, so this also shows that a known sleep
    // time goes before it.
    status.keptAwake = true;
    sharing.setStatus(status);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows(page, "This computer never sleeps on its own while plugged in"));
    EXPECT_TRUE(shows(page, "Let It Sleep Again"));
}

}
}
