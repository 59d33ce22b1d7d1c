/*
 * Checks the menu model: the lists of items with title, shortcut and enabled flag that Commands
 * builds from the state of the controllers. The lists are plain values, so a test changes the
 * state through a setter and asks for a new list instead of watching an old one. ModelFixture
 * supplies an open library, a path beneath a regular file supplies a model without one, and
 * HomeFolder moves HOME so that the iCloud folder can be made to appear. Rules for enabling are
 * tested on their own and again through items that follow them.
 */
#include "app/Commands.h"
#include "app/ui/MainWindow.h"
#include "app/playback/PlaybackController.h"
#include "app/library/LibraryController.h"
#include "app/import/ImportController.h"

#include "AppTestSupport.h"
#include "app/tagedit/TagEditController.h"
#include "support/Fixtures.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace folvia;
using folvia::test::ModelFixture;

namespace {

// Dividers are passed over because they carry a command field too, which could match by accident.
// The pointer leads into the caller's vector, so with a temporary list it is good until the end of
// that expression. A missing command gives null, which the check of the party queue item relies
// on.
const MenuItem* find(const std::vector<MenuItem>& items, Command command)
{
    for (const auto& item : items) {
        if (!item.divider && item.command == command)
            return &item;
    }
    return nullptr;
}

// Points HOME at a folder for the length of a test.
class HomeFolder {
public:
    // The old value is read in the initializer list, before the body replaces it.
    explicit HomeFolder(const std::filesystem::path& home) : old_(qgetenv("HOME"))
    {
        qputenv("HOME", QByteArray::fromStdString(home.string()));
    }
    ~HomeFolder() { qputenv("HOME", old_); }

private:
    QByteArray old_;
};

}

TEST(Commands, ImportsNeedAnOpenLibraryAnIdleImportAndNoWaitingPlan)
{
    ModelFixture f;
    auto& model = *f.model;
    EXPECT_TRUE(Commands::importsAllowed(model.libraryController(), model.importController()));
    model.importController().setImportState(ImportState::preparing("x"));
    EXPECT_FALSE(Commands::importsAllowed(model.libraryController(), model.importController()));
    model.importController().setImportState(ImportState::running("x", {}));
    EXPECT_FALSE(Commands::importsAllowed(model.libraryController(), model.importController()));
    model.importController().setImportState(ImportState::idle());
    // The import state is idle again here, so the refusal can come from the waiting plan alone.
    model.importController().setPendingPlan(ImportController::PendingPlan{"x", {}});
    EXPECT_FALSE(Commands::importsAllowed(model.libraryController(), model.importController()));
    model.importController().setPendingPlan(std::nullopt);
    EXPECT_TRUE(Commands::importsAllowed(model.libraryController(), model.importController()));
}

TEST(Commands, WithoutALibraryEveryFileItemIsDisabledButControlsStayUsable)
{
    folvia::test::TempDir dir;
    folvia::test::writeFile(dir / "file", "x");
    // The support folder is placed beneath a regular file, where no folder can be made, so the
    // store can't open.
    LibraryModel model(LibraryFolders{dir / "file" / "support", dir / "music"});
    ASSERT_FALSE(model.libraryController().hasStore());
    EXPECT_FALSE(Commands::importsAllowed(model.libraryController(), model.importController()));
    for (const auto& item : Commands::fileItems(windowUses(model)))
        EXPECT_FALSE(item.enabled && !item.divider) << item.title.toStdString();

    const auto controls = Commands::controlsItems(PlayerState{}, model.playbackController().showingNowPlaying());
    EXPECT_TRUE(find(controls, Command::toggleNowPlaying)->enabled);
}

TEST(Commands, ImportItemsInOrderWithTheICloudItemOnlyWhileItsFolderExists)
{
    ModelFixture f;
    HomeFolder home(f.dir / "home");
    std::filesystem::create_directories(f.dir / "home");
    auto items = Commands::importItems(f.model->libraryController(), f.model->importController());
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].title, "Import Music Library");
    EXPECT_EQ(items[0].shortcut, "Ctrl+Shift+I");
    EXPECT_EQ(items[1].title, QString::fromUtf8("Add Folder\u2026"));
    EXPECT_EQ(items[1].shortcut, "Ctrl+O");
    EXPECT_EQ(items[2].title, QString::fromUtf8("Import Playlist\u2026"));
    EXPECT_TRUE(items[3].divider);
    EXPECT_EQ(items[4].title, "Rescan Folders");

    // A list asked for after the folder appears takes it into account: the new item goes in at
    // index 2, and five entries become six.
    std::filesystem::create_directories(f.dir / "home/Library/Mobile Documents/iCloud~com~Zanth~Folvia/Documents");
    items = Commands::importItems(f.model->libraryController(), f.model->importController());
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[2].title, "Import Folvia Folder in iCloud");
    EXPECT_TRUE(items[2].shortcut.isEmpty());
}

TEST(Commands, FileMenuOrderAndTagWritingRule)
{
    ModelFixture f;
    auto& model = *f.model;
    const auto items = Commands::fileItems(windowUses(model));
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(items.front().title, "New Playlist");
    EXPECT_EQ(items.front().shortcut, "Ctrl+N");
    EXPECT_TRUE(items[1].divider);
    // Counted from the end, since the test fixes just a lower bound on the length of the menu.
    EXPECT_EQ(items[items.size() - 2].title, QString::fromUtf8("Write Tags into All Files\u2026"));
    EXPECT_EQ(items.back().title, QString::fromUtf8("Export Library as CSV\u2026"));

    model.tagEditController().setTagWriting(TagEditController::TagWriting{false, 0, 10});
    EXPECT_FALSE(find(Commands::fileItems(windowUses(model)), Command::writeAllTags)->enabled);
}

TEST(Commands, WritingTagsIsAllowedOnlyWithALibraryAndTheWriterAndNoWriteUnderWay)
{
    struct Case {
        bool hasStore, canWriteTags, writing, allowed;
    };
    // The first row is the allowed one and each row after it flips a single input, so a rule that
    // left out one of the three would fail on one row.
    const Case cases[] = {
        {true, true, false, true},
        {true, true, true, false},
        {false, true, false, false},
        {true, false, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Commands::writeAllTagsAllowed(c.hasStore, c.canWriteTags, c.writing), c.allowed)
            << c.hasStore << c.canWriteTags << c.writing;

    // The menu item follows that rule, with or without a write under way.
    ModelFixture f;
    auto& model = *f.model;
    for (const auto& writing : {std::optional<TagEditController::TagWriting>(), std::optional(TagEditController::TagWriting{false, 0, 10})}) {
        model.tagEditController().setTagWriting(writing);
        // The expectation is computed from the model's own answers, so the check holds whether or
        // not tags can be written where the test runs.
        EXPECT_EQ(find(Commands::fileItems(windowUses(model)), Command::writeAllTags)->enabled,
                  Commands::writeAllTagsAllowed(model.libraryController().hasStore(), model.libraryController().canWriteTags(), writing.has_value()));
    }
}

TEST(Commands, ControlsTitlesNameWhatEachItemWillDo)
{
    using Repeat = PlayerState::Repeat;
    struct Case {
        PlayerState player;
        bool nowPlaying;
        const char* play;
        const char* shuffle;
        const char* repeat;
        const char* nowPlayingTitle;
        const char* party;
        bool songItemsEnabled;
        bool shuffleEnabled;
        bool showsPartyQueue;
    };
    // Titles tell the next step, not the present one: with repeat off the item reads Repeat All,
    // with all it reads Repeat One, and with one it reads Turn Repeat Off. In the third row a
    // party is on, so shuffle and repeat are disabled while play, next and previous stay enabled.
    const std::vector<Case> cases{
        {{true, false, false, false, Repeat::off, false}, false, "Play", "Turn Shuffle On", "Repeat All", "Show Now Playing", "Start Party", false, true, false},
        {{true, true, true, true, Repeat::all, false}, true, "Pause", "Turn Shuffle Off", "Repeat One", "Hide Now Playing", "Start Party", true, true, false},
        {{true, true, true, false, Repeat::one, true}, false, "Pause", "Turn Shuffle On", "Turn Repeat Off", "Show Now Playing", "End Party\u2026", true, false, true},
    };
    for (const auto& c : cases) {
        const auto items = Commands::controlsItems(c.player, c.nowPlaying);
        EXPECT_EQ(find(items, Command::playPause)->title, QString::fromUtf8(c.play));
        EXPECT_EQ(find(items, Command::toggleShuffle)->title, QString::fromUtf8(c.shuffle));
        EXPECT_EQ(find(items, Command::cycleRepeat)->title, QString::fromUtf8(c.repeat));
        EXPECT_EQ(find(items, Command::toggleNowPlaying)->title, QString::fromUtf8(c.nowPlayingTitle));
        EXPECT_EQ(find(items, Command::party)->title, QString::fromUtf8(c.party));
        for (Command command : {Command::playPause, Command::next, Command::previous})
            EXPECT_EQ(find(items, command)->enabled, c.songItemsEnabled);
        EXPECT_EQ(find(items, Command::toggleShuffle)->enabled, c.shuffleEnabled);
        EXPECT_EQ(find(items, Command::cycleRepeat)->enabled, c.shuffleEnabled);
        // Outside a party the queue item is left out of the list, not disabled, hence the
        // comparison with null.
        EXPECT_EQ(find(items, Command::showPartyQueue) != nullptr, c.showsPartyQueue);
        EXPECT_TRUE(find(items, Command::toggleNowPlaying)->enabled);
        EXPECT_TRUE(find(items, Command::party)->enabled);
    }
    const auto items = Commands::controlsItems(PlayerState{true}, false);
    EXPECT_EQ(find(items, Command::next)->shortcut, "Ctrl+Right");
    EXPECT_EQ(find(items, Command::previous)->shortcut, "Ctrl+Left");
    EXPECT_EQ(find(items, Command::toggleNowPlaying)->shortcut, "Ctrl+Shift+N");
    EXPECT_EQ(find(items, Command::party)->shortcut, "Ctrl+Shift+P");
}
