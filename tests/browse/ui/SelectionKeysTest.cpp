/*
 * Drives the keyboard handler for a song list in two ways: most tests build a key event by hand
 * and ask handle() whether it was used, while the last one sends presses through Qt's own event
 * delivery. The fixture puts a host widget in a shown window and gives the handler the list A, B,
 * C. The selection itself lives in the browse controller, so tests set it there, press a key and
 * read it back from there. A false answer means that the key is left for someone else.
 */
#include "browse/ui/SelectionKeys.h"

#include "app/browse/BrowseController.h"
#include "app/library/LibraryController.h"
#include "BrowseUiFixture.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace folvia;
using namespace folvia::test;

namespace {

struct SelectionKeysTest : BrowseUiFixture {
    std::vector<Track> songs;
    // Owns the host through Qt's parent link, hence the raw pointer below. As a member of the
    // derived struct it is destroyed before the base fixture and its model.
    QWidget window;
    QWidget* host;
    SelectionKeys* keys;

    SelectionKeysTest()
    {
        songs = add({"A", "B", "C"});
        auto* column = new QVBoxLayout(&window);
        host = new QWidget(&window);
        host->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(host);
        keys = new SelectionKeys(uses(), host);
        keys->setList(songs);
        window.show();
        host->setFocus();
    }

    // Presses a key where the user's focus is; answers whether the keys used it.
    bool press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget* target = nullptr)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        return keys->handle(target ? target : host, event);
    }

    std::vector<std::string> selected() { return titles(model->browseController().selection()); }
};

}

TEST_F(SelectionKeysTest, ArrowsMoveAndExtendTheSelectionWithinTheList)
{
    model->browseController().click(songs[0], songs, false, false);
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(selected(), (std::vector<std::string>{"B"}));
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(selected(), (std::vector<std::string>{"C"})) << "stays on the last song";
    // From C, Shift+Up keeps C and adds B, and the next one reaches A. The result is in list
    // order, not in the order the songs were added.
    EXPECT_TRUE(press(Qt::Key_Up, Qt::ShiftModifier));
    EXPECT_EQ(selected(), (std::vector<std::string>{"B", "C"}));
    // On macOS Qt sets this flag on ordinary arrow keys, so a strict comparison of modifiers would
    // refuse them there.
    EXPECT_TRUE(press(Qt::Key_Up, Qt::ShiftModifier | Qt::KeypadModifier)) << "the keypad flag does not count";
    EXPECT_EQ(selected(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(SelectionKeysTest, KeysWithOtherModifiersAreLetThrough)
{
    // B has a neighbour on both sides, so an arrow that was acted on would change the selection
    // whichever way it went.
    model->browseController().click(songs[1], songs, false, false);
    // Shift is accepted with an arrow but not together with Ctrl, and not with Backspace. Left and
    // Return are refused even without a modifier.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {Qt::Key_Down, Qt::ControlModifier},
        {Qt::Key_Up, Qt::AltModifier},
        {Qt::Key_Delete, Qt::MetaModifier},
        {Qt::Key_Backspace, Qt::ShiftModifier},
        {Qt::Key_Down, Qt::ShiftModifier | Qt::ControlModifier},
        {Qt::Key_Left, Qt::NoModifier},
        {Qt::Key_Return, Qt::NoModifier},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(press(c.key, c.modifiers)) << c.key << " " << c.modifiers;
    EXPECT_EQ(selected(), (std::vector<std::string>{"B"}));
    EXPECT_EQ(model->libraryController().deletedCount(), 0);
}

TEST_F(SelectionKeysTest, KeysAreLetThroughWhileTypingInPanelsAndForOtherLists)
{
    // Nothing selected: Down does not pick a first song.
    EXPECT_FALSE(press(Qt::Key_Down));
    EXPECT_TRUE(model->browseController().selection().empty());

    model->browseController().click(songs[0], songs, false, false);
    auto* field = new QLineEdit(&window);
    window.layout()->addWidget(field);
    field->show();
    field->setFocus();
    QApplication::setActiveWindow(&window);
    // Focus may arrive only after the event loop has run, so the handler is asked once the field
    // really has it.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
    EXPECT_FALSE(press(Qt::Key_Backspace, Qt::NoModifier, field));
    host->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == host; }));

    // A window of its own, without a parent. A is selected and the host has focus again, yet a key
    // aimed here is not used.
    QWidget panel(nullptr, Qt::Tool);
    panel.show();
    EXPECT_FALSE(press(Qt::Key_Down, Qt::NoModifier, &panel));

    // Its id is not in the list. One such song among the selected ones is enough for Down to be
    // refused, and both stay selected.
    Track stranger;
    stranger.id = 999;
    model->browseController().setSelection({songs[0], stranger});
    EXPECT_FALSE(press(Qt::Key_Down));
    EXPECT_EQ(model->browseController().selection().size(), 2u);
}

TEST_F(SelectionKeysTest, DeleteMovesTheSelectionIntoDeletedSongs)
{
    model->browseController().click(songs[0], songs, false, false);
    // The third argument adds C to the selection instead of replacing A, which makes two songs to
    // delete.
    model->browseController().click(songs[2], songs, true, false);
    EXPECT_TRUE(press(Qt::Key_Delete));
    EXPECT_TRUE(model->browseController().selection().empty());
    // The selection is empty as soon as the key returns, but the count may follow later and is
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return model->libraryController().deletedCount() == 2; }));
}

TEST_F(SelectionKeysTest, RealKeyPressesActOnlyWhileTheHostIsShown)
{
    model->browseController().click(songs[0], songs, false, false);
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(keys->monitoring());
    // Nothing calls handle() here, so the selection moves only because the handler is watching the
    // events.
    QTest::keyClick(host, Qt::Key_Down);
    EXPECT_EQ(selected(), (std::vector<std::string>{"B"}));
    host->hide();
    EXPECT_FALSE(keys->monitoring());
    QTest::keyClick(&window, Qt::Key_Down);
    EXPECT_EQ(selected(), (std::vector<std::string>{"B"}));
    // The latest list is the one the keys move through.
    host->show();
    // B is still selected and now stands after C. With the old list Down would have gone on to C.
    keys->setList({songs[2], songs[1]});
    QTest::keyClick(host, Qt::Key_Down);
    EXPECT_EQ(selected(), (std::vector<std::string>{"B"})) << "B is last in the new list";
    QTest::keyClick(host, Qt::Key_Up);
    EXPECT_EQ(selected(), (std::vector<std::string>{"C"}));
}
