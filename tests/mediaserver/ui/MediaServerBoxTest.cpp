/*
 * Runs the settings box for the media server as a real widget and checks what a user would see.
 * Each test builds a Box, which ties a temporary store, a server and the widget together, then
 * acts on the widget or the server and reads the result from the other side. Visibility is asked
 * relative to the box, so it doesn't depend on the window really being on screen.
 */
#include "mediaserver/ui/MediaServerBox.h"

#include "mediaserver/MediaServer.h"
#include "store/LibraryStore.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace folvia;

namespace {

// A server that never starts listening: it has no content to serve, so switching it on
// leaves it starting.
struct Box {
    // The order of these members matters: they are destroyed from last to first, so the widget
    // goes before the server it points to, and the directory goes after the store that uses it.
    test::TempDir dir;
    std::shared_ptr<LibraryStore> store = std::make_shared<LibraryStore>(dir / "Support");
    MediaServer server;
    std::unique_ptr<MediaServerBox> box;

    Box()
    {
        // Configuring comes first, so the widget is built over a server that already has its name
        // and settings.
        server.configure({.store = store, .watchSystem = false, .computerName = "Den"});
        box = std::make_unique<MediaServerBox>(&server);
        box->show();
    }

    QStringList texts() const
    {
        // Widgets added to a shown box are shown from the event loop.
        QCoreApplication::processEvents();
        QStringList out;
        // Labels that are hidden still exist as children, so they are filtered out here.
        for (const QLabel* label : box->findChildren<QLabel*>())
            if (label->isVisibleTo(box.get()))
                out << label->text();
        return out;
    }
};

}

TEST(MediaServerBox, OffShowsOnlyTheSwitchAndOnShowsTheRest)
{
    Box b;
    EXPECT_FALSE(b.box->serveSwitch()->isChecked());
    EXPECT_FALSE(b.box->nameField()->isVisibleTo(b.box.get()));
    EXPECT_FALSE(b.texts().contains(QString::fromUtf8("Starting\u2026")));
    b.box->serveSwitch()->setChecked(true);
    EXPECT_TRUE(b.server.enabled());
    EXPECT_TRUE(b.box->nameField()->isVisibleTo(b.box.get()));
    EXPECT_EQ(b.box->nameField()->text(), "Folvia on Den");
    EXPECT_TRUE(b.texts().contains(QString::fromUtf8("Starting\u2026")));
    EXPECT_FALSE(b.texts().contains("Recently connected"));
    // The hint names the menu VLC has on this desktop.
    const QStringList shown = b.texts();
    // filter looks for the text inside each label, and exactly one label may hold it. The joined
    // texts are printed if the check fails.
    EXPECT_EQ(shown.filter(QString::fromUtf8("In VLC: View \u25B8 Playlist")).size(), 1) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown.filter(QString::fromUtf8("Window \u25B8 Playlist")).isEmpty());
}

TEST(MediaServerBox, RenamingShowsTheButtonUntilTheNameTakesEffect)
{
    Box b;
    b.box->serveSwitch()->setChecked(true);
    EXPECT_FALSE(b.box->renameButton()->isVisibleTo(b.box.get()));
    b.box->nameField()->setText("  Kitchen ");
    // The button appears as soon as the field's text differs from the name in force, before
    // anything is committed.
    EXPECT_TRUE(b.box->renameButton()->isVisibleTo(b.box.get()));
    QTest::keyClick(b.box->nameField(), Qt::Key_Return);
    EXPECT_EQ(b.server.name(), "Kitchen");
    // The field takes over the trimmed name. Had it kept the blanks, field and name would still
    // differ.
    EXPECT_EQ(b.box->nameField()->text(), "Kitchen");
    EXPECT_FALSE(b.box->renameButton()->isVisibleTo(b.box.get()));
    // An empty field can be committed too: the server falls back to its default name and the field
    // shows it.
    b.box->nameField()->clear();
    b.box->renameButton()->click();
    EXPECT_EQ(b.box->nameField()->text(), "Folvia on Den");
}

TEST(MediaServerBox, PlayersAreListedWithWhatTheyPlayed)
{
    Box b;
    b.box->serveSwitch()->setChecked(true);
    // With no agent to take a name from, this player is listed by its address. It has played
    // nothing, so it adds no "Last played" line.
    b.server.note("192.0.2.4", "", std::nullopt, false);
    b.server.note("192.0.2.5", "BubbleUPnP/3.6 (Android)", QString::fromUtf8("Song \u2014 Band"), false);
    const QStringList texts = b.texts();
    EXPECT_TRUE(texts.contains("Recently connected"));
    EXPECT_TRUE(texts.contains("BubbleUPnP"));
    EXPECT_TRUE(texts.contains("192.0.2.4"));
    EXPECT_TRUE(texts.contains(QString::fromUtf8("Last played Song \u2014 Band")));
    EXPECT_EQ(texts.count(QString::fromUtf8("Last played Song \u2014 Band")), 1);
}
