/*
 * Checks over a real session bus that revealing files asks the file manager to show them, and
 * opens their folder when no file manager is registered. A fake service and a handler for file
 * URLs record the requests, which arrive while waitUntil runs the event loop. The second test
 * needs the service name free, so the first gives it back.
 */
#include "widgets/FileReveal.h"

#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

namespace folvia {

namespace {

// A file manager on the bus, as Nautilus, Dolphin or Nemo offer it.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry per call, so files revealed together must share an entry.
    std::vector<QStringList> shown;

public slots:
    // Qt exports the slot by its name and parameter types, so the unused string has to stay.
    void ShowItems(const QStringList& uris, const QString&) { shown.push_back(uris); }
};

// Takes the place of the desktop's default program for files.
class OpenedFolders : public QObject {
    Q_OBJECT
public:
    OpenedFolders() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // The handler is process-wide and would otherwise still apply to later tests.
    ~OpenedFolders() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    std::vector<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

// Gives up after 10 seconds, then asks the condition once more for the result.
template <typename Condition>
bool waitUntil(Condition done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

const QString kService = QStringLiteral("org.freedesktop.FileManager1");

}

TEST(FileReveal, TheFileManagerShowsTheFilesSelected)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    QDBusConnection manager = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("file-manager"));
    FakeFileManager fake;
    // The object comes before the name, so whoever sees the service finds it ready.
    ASSERT_TRUE(manager.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(manager.registerService(kService));
    OpenedFolders opened;

    revealFiles({"/music/Ann/Sky/01 Blue.mp3", "/music/Ann/Sky/02 Gr\u00FCn.mp3"});
    ASSERT_TRUE(waitUntil([&] { return !fake.shown.empty(); }));
    // Spaces become %20, and ü its two UTF-8 bytes, %C3%BC.
    EXPECT_EQ(fake.shown.front(), (QStringList{QStringLiteral("file:///music/Ann/Sky/01%20Blue.mp3"),
                                               QStringLiteral("file:///music/Ann/Sky/02%20Gr%C3%BCn.mp3")}));
    EXPECT_TRUE(opened.urls.empty());

    manager.unregisterService(kService);
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
}

TEST(FileReveal, WithoutAFileManagerTheFolderOpens)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    // A file manager already on this bus would take the request, and no folder would open.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kService));
    OpenedFolders opened;
    revealFiles({"/music/Ann/Sky/01 Blue.mp3"});
    ASSERT_TRUE(waitUntil([&] { return !opened.urls.empty(); }));
    EXPECT_EQ(opened.urls.front(), QUrl::fromLocalFile(QStringLiteral("/music/Ann/Sky")));
}

}

#include "FileRevealTest.moc"
