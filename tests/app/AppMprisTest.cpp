/*
 * Runs the real model, then the whole app, with publishing on the session bus switched on, and
 * talks to it through a second bus connection, as another program would. The player and its client
 * share one process, so each call is sent asynchronously and the event loop is kept turning until
 * the reply is in. Both tests skip when there is no session bus, and each closes its named client
 * connection at the end.
 */
#include "app/LibraryModel.h"
#include "app/playback/PlaybackController.h"
#include "app/ui/FolviaApp.h"
#include "app/ui/MainWindow.h"

#include "AppTestSupport.h"
#include "platform/mpris/MprisService.h"
#include "playback/Player.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

using namespace folvia;

namespace {

const QString kService = QStringLiteral("org.mpris.MediaPlayer2.folvia");

// Keeps the null output, so nothing sounds, but turns back on the publishing that nullPlayback
// switches off.
PlaybackSetup onTheBus(const std::filesystem::path& covers)
{
    PlaybackSetup setup = test::nullPlayback();
    setup.publishOnSessionBus = true;
    setup.coverFolder = covers;
    return setup;
}

// Reads a property of the app's player over the bus, as a desktop panel would.
QVariant property(QDBusConnection& client, const QString& interface, const QString& name)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    message << interface << name;
    QDBusPendingCall pending = client.asyncCall(message);
    test::waitUntil([&] { return pending.isFinished(); });
    // If the wait ran out, the reply is an invalid message, so the caller gets an empty variant
    // and its comparison fails instead of hanging.
    QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get wraps the value in a variant of its own, which has to be opened before the value can be
    // read.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

}

TEST(AppMpris, TheModelPublishesItsPlayerOnTheSessionBus)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    test::TempDir dir;
    LibraryModel model({dir / "support", dir / "music"}, onTheBus(dir / "covers"));
    ASSERT_NE(model.playbackController().mpris(), nullptr);

    // A connection with its own name is separate from the shared sessionBus(), so the calls really
    // cross the bus.
    QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("app-mpris-client"));
    ASSERT_TRUE(client.isConnected());
    EXPECT_EQ(property(client, QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Identity")).toString(), "Folvia");
    EXPECT_EQ(property(client, QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("PlaybackStatus")).toString(),
              "Stopped");

    Track song;
    song.id = 4;
    song.title = "Four";
    song.storePath = "four.flac";
    song.duration = 60;
    model.playbackController().player()->play({song}, 0);
    // The status was Stopped before this, so reading Paused shows that the published state follows
    // the player.
    model.playbackController().player()->pause();
    EXPECT_EQ(property(client, QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("PlaybackStatus")).toString(),
              "Paused");

    // A second copy of the app finds the name taken and goes on without publishing.
    test::TempDir other;
    // The first model is still alive and holds the name. The second has its own folders, so the
    // two meet only over that name and not over a library.
    LibraryModel second({other / "support", other / "music"}, onTheBus(other / "covers"));
    EXPECT_EQ(second.playbackController().mpris(), nullptr);
    EXPECT_NE(second.playbackController().player(), nullptr);
    QDBusConnection::disconnectFromBus(QStringLiteral("app-mpris-client"));
}

TEST(AppMpris, RaiseOverTheBusBringsTheMainWindowBack)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    test::TempDir dir;
    FolviaApp app({dir / "support", dir / "music"}, onTheBus(dir / "covers"));
    ASSERT_NE(app.model()->playbackController().mpris(), nullptr);
    MainWindow* window = app.mainWindow();
    // Minimized first, so that the window state checked at the end has to come from the Raise
    // call.
    window->showMinimized();
    ASSERT_TRUE(test::waitUntil([&] { return window->isMinimized(); }));

    QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("app-raise-client"));
    ASSERT_TRUE(client.isConnected());
    EXPECT_EQ(property(client, QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("DesktopEntry")).toString(), "folvia");
    EXPECT_TRUE(property(client, QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("CanRaise")).toBool());
    QDBusPendingCall raise = client.asyncCall(QDBusMessage::createMethodCall(
        kService, QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Raise")));
    // A call also counts as finished when it ends in an error, so the window's state below is the
    // real check. It gets its own wait because the window may change after the reply.
    EXPECT_TRUE(test::waitUntil([&] { return raise.isFinished(); }));
    EXPECT_TRUE(test::waitUntil([&] { return window->isVisible() && !window->isMinimized() && window->isActiveWindow(); }));
    QDBusConnection::disconnectFromBus(QStringLiteral("app-raise-client"));
}
