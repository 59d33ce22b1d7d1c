#include "app/AppTestSupport.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/import/ImportController.h"
#include "app/phones/PhonesController.h"
#include "link/LinkServer.h"
#include "link/tools/PhoneStandIn.h"
#include "link/ui/LinkViews.h"
#include "link/ui/PairPrompt.h"
#include "link/ui/PhoneTexts.h"
#include "link/ui/PhonesView.h"
#include "store/LibraryStore.h"
#include "widgets/Symbols.h"
#include "support/Fixtures.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace folvia {
namespace {

using test::waitUntil;

// How many pixels of `image` are drawn at all.
int inkOf(const QImage& image)
{
    // Counts by alpha alone, so black on transparent counts as much as any colour. A null or fully
    // transparent image gives 0.
    int pixels = 0;
    // Gives every source format an alpha channel to read. An image that had none becomes opaque,
    // so all its pixels count.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            pixels += qAlpha(argb.pixel(x, y)) != 0;
    return pixels;
}

// The model's link listens on loopback only and advertises nothing.
struct LinkModel : testing::Test, test::ModelFixture {
    // Runs once, before any fixture object of this suite is constructed, so the address is in
    // place before a model can start its link.
    static void SetUpTestSuite() { qputenv("FOLVIA_LINK_ADDRESS", "127.0.0.1"); }
};

TEST_F(LinkModel, TheLinkStartsWithTheLibraryAndKeepsItsID)
{
    ASSERT_TRUE(waitUntil([&] { return model->phonesController().link() != nullptr; }));
    // Held as a string of its own, because the link it comes from goes away with the first model.
    const std::string id = model->phonesController().link()->computerID();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(model->libraryController().store()->meta("linkMacID"), id);
    // The old model must be gone before the new one opens the same folders. Assigning over it
    // directly would build the second while the first still held them.
    model.reset();
    model = std::make_unique<LibraryModel>(LibraryFolders{dir / "support", dir / "music"}, test::nullPlayback());
    ASSERT_TRUE(waitUntil([&] { return model->phonesController().link() != nullptr; }));
    EXPECT_EQ(model->phonesController().link()->computerID(), id);
}

TEST_F(LinkModel, APhonePairsThroughThePromptShowsOnThePageAndIsForgotten)
{
    ASSERT_TRUE(waitUntil([&] { return model->phonesController().link() != nullptr; }));
    LinkServer* link = model->phonesController().link();
    // Declared before the prompt so that it is destroyed after it.
    QWidget window;
    PairPrompt prompt(model->phonesController(), &window);
    PhonesView page(model->phonesController(), model->libraryController(), LinkViews::phoneViews(model.get()));
    page.resize(800, 600);
    link->setOpenToPair(true);
    ASSERT_NE(link->pairingPort(), 0);

    PhoneStandIn phone(dir / "phone");
    // The ID is the object name the card is later found by. The model code is what the prompt
    // turns into a name: "iPhone17,1" reads "iPhone 16 Pro".
    phone.setIdentity("P-1", "iPhone17,1");
    std::string code;
    std::optional<bool> accepted;
    phone.pair(
        "127.0.0.1", link->pairingPort(), [&](std::string c) { code = c; }, [&](bool a, QString) { accepted = a; });
    // The alert and the phone's code arrive separately, and the text below can only be compared
    // once both are there.
    ASSERT_TRUE(waitUntil([&] { return prompt.alert() != nullptr && !code.empty(); }));
    EXPECT_EQ(prompt.alert()->text(), "Pair with an iPhone 16 Pro?");
    EXPECT_EQ(prompt.alert()->informativeText(), QString::fromStdString("The phone should show " + code + ". Only pair if it does."));
    QAbstractButton* pair = nullptr;
    for (auto* button : prompt.alert()->buttons())
        if (button->text() == "Pair")
            pair = button;
    ASSERT_TRUE(pair);
    pair->click();
    ASSERT_TRUE(waitUntil([&] { return accepted.has_value(); }));
    EXPECT_TRUE(*accepted);
    ASSERT_TRUE(waitUntil([&] { return page.findChild<PhoneCard*>("P-1") != nullptr; }));

    bool welcomed = false;
    phone.welcomed = [&] { welcomed = true; };
    phone.connectTo("127.0.0.1", link->pairedPort());
    // The emptiness check must come before the indexing, since the list is read again on each turn
    // of the wait.
    ASSERT_TRUE(waitUntil([&] { return welcomed && !link->phones().empty() && link->phones()[0].connected && link->phones()[0].report; }));

    QString reason;
    // Set before unpairing, so the goodbye can't arrive unheard.
    phone.saidGoodbye = [&](QString r) { reason = r; };
    link->unpair("P-1");
    ASSERT_TRUE(waitUntil([&] { return reason == "unpaired" && page.findChild<PhoneCard*>("P-1") == nullptr; }));
}

TEST_F(LinkModel, WithdrawingThePromptClosesTheAlertWithoutAnAnswer)
{
    ASSERT_TRUE(waitUntil([&] { return model->phonesController().link() != nullptr; }));
    LinkServer* link = model->phonesController().link();
    QWidget window;
    PairPrompt prompt(model->phonesController(), &window);
    link->setOpenToPair(true);
    PhoneStandIn phone(dir / "phone");
    std::optional<bool> accepted;
    phone.pair(
        "127.0.0.1", link->pairingPort(), [](std::string) {}, [&](bool a, QString) { accepted = a; });
    ASSERT_TRUE(waitUntil([&] { return prompt.alert() != nullptr; }));
    link->setOpenToPair(false);
    // Checked without a wait: the alert must be gone by the time setOpenToPair returns. The
    // phone's refusal crosses the network, so it is awaited.
    EXPECT_EQ(prompt.alert(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return accepted.has_value(); }));
    EXPECT_FALSE(*accepted);
    EXPECT_TRUE(model->libraryController().store()->devices().empty());
}

TEST_F(LinkModel, SongsFromAPhoneAreImportedWithTheirNotice)
{
    std::filesystem::create_directories(dir / "in");
    test::makeAudio(dir / "in" / "one.mp3", 0.5, {"-metadata", "title=One", "-metadata", "artist=Band"});
    PhoneReport::Song song;
    song.title = "One";
    // The outer optional says whether the import has answered, the inner one holds the failure
    // text. Success is therefore an engaged outer value with an empty inner one.
    std::optional<std::optional<QString>> done;
    auto answered = [&] { return tasks::Completion(model.get(), [&](std::optional<QString> failure) { done = failure; }); };
    std::vector<std::pair<int64_t, int64_t>> progress;
    model->importController().importFromPhone(
        {{dir / "in" / "one.mp3", song}}, "Kitchen", [&](int64_t d, int64_t t) { progress.emplace_back(d, t); },
        answered());
    ASSERT_TRUE(waitUntil([&] { return done.has_value(); }, 30000));
    EXPECT_EQ(*done, std::nullopt);
    EXPECT_EQ(model->noticeBoard().lastImportSummary(), "1 new song from Kitchen");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(int64_t(1), int64_t(1)));
    // Without this the next wait would end at once on the first import's answer.
    done.reset();
    model->importController().importFromPhone({{dir / "in" / "one.mp3", song}}, "Kitchen", {}, answered());
    ASSERT_TRUE(waitUntil([&] { return done.has_value(); }, 30000));
    EXPECT_EQ(*done, std::nullopt);
    // The same file again is counted as already here, and still completes without a failure.
    EXPECT_EQ(model->noticeBoard().lastImportSummary(), QString("0 new songs from Kitchen") + " · 1 already here");
}

// A symbol missing from the app's set draws nothing, silently: every symbol the phone pages and
// the sync sheet name must leave ink.
TEST(PhoneSymbols, EverySymbolThePhonePagesNameDraws)
{
    for (const char* name : {"iphone", "ipad", "iphone.slash", "questionmark.circle", "exclamationmark.triangle.fill",
                             "checkmark.circle", "xmark.octagon", "hourglass"})
        EXPECT_GT(inkOf(Symbols::pixmap(QString::fromLatin1(name), 26, Qt::black).toImage()), 20) << name;
}

TEST_F(LinkModel, ACardShowsItsPhonesSymbolAndTheEmptyPageItsHelpSymbol)
{
    ASSERT_TRUE(waitUntil([&] { return model->phonesController().link() != nullptr; }));
    for (const char* kind : {"iPhone17,1", "iPad14,1"}) {
        LinkServer::Phone phone;
        phone.id = "P";
        phone.model = kind;
        phone.pairedAgainAs = "iPhone";
        PhoneCard card(LinkViews::phoneViews(model.get()), phone);
        auto* symbol = card.findChild<QLabel*>("phoneSymbol");
        ASSERT_TRUE(symbol) << kind;
        EXPECT_GT(inkOf(symbol->pixmap().toImage()), 20) << kind;
    }
    PhonesView page(model->phonesController(), model->libraryController(), LinkViews::phoneViews(model.get()));
    QPushButton* howTo = nullptr;
    for (auto* button : page.findChildren<QPushButton*>())
        if (button->text() == "How to Put Music on an iPhone or iPad")
            howTo = button;
    ASSERT_TRUE(howTo);
    // Finding the button by its text doesn't prove that its icon draws, so the icon's own pixels
    // are counted.
    EXPECT_GT(inkOf(howTo->icon().pixmap(24).toImage()), 20);
}

TEST(PhoneTexts, TheCardsLinesFollowTheReport)
{
    // The expected lines group thousands with a comma, as in "1,234".
    test::useEnglishNumbers();
    LinkServer::Phone phone;
    phone.id = "P";
    phone.model = "iPad99,1";
    PhoneReport report;
    // Only the number of songs matters here, so default ones do. With notOnComputer not yet set,
    // the line stops after the count.
    report.songs.resize(1);
    EXPECT_EQ(PhoneTexts::songsLine(phone, report), "1 song");
    report.songs.resize(1234);
    // Zero is not the same as unset: it adds "all on this computer", while 3 adds "3 not on this
    // computer".
    phone.notOnComputer = 0;
    EXPECT_EQ(PhoneTexts::songsLine(phone, report), "1,234 songs · all on this computer");
    phone.notOnComputer = 3;
    report.audioIDsPending = 2;
    EXPECT_EQ(PhoneTexts::songsLine(phone, report), "1,234 songs · 3 not on this computer · still identifying 2");
    // "iPad99,1" comes out as plain "iPad".
    EXPECT_EQ(PhoneTexts::shownName(phone), "iPad");
    // The report above was only passed alongside and never stored in the phone, which has not
    // connected.
    EXPECT_EQ(PhoneTexts::status(phone), "Not connected yet");
    phone.pairedAgainAs = "iPad";
    EXPECT_TRUE(PhoneTexts::oldPairing(phone).startsWith("Probably an old pairing: another iPad paired after"));
    // A model that names no Apple device, such as "Pixel", is still announced as "an iPhone". The
    // code is text, so "0042" keeps its leading zeros in the message.
    EXPECT_EQ(PhoneTexts::promptTitle(LinkServer::PairPrompt{{}, "Pixel", "0042"}), "Pair with an iPhone?");
    EXPECT_EQ(PhoneTexts::promptMessage(LinkServer::PairPrompt{{}, "Pixel", "0042"}),
              "The phone should show 0042. Only pair if it does.");
}

}
}
