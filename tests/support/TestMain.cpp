#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

// Every test binary runs inside a QApplication (offscreen under CTest), so
// engine code that posts to the GUI thread or uses Qt's locale behaves as in the app.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // No test may read or change the user's own files: the home folder and every XDG folder
    // point into a temporary folder of this process. CTest also runs many processes of one
    // binary at once, and they would otherwise share one settings file (and one cache and
    // data folder): one test clearing its settings would wipe another's mid-run. The runtime
    // folder stays, so a test finds the session bus and the private sound server there.
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "No temporary folder for the tests' home: %s\n", qPrintable(home.errorString()));
        return 1;
    }
    QDir().mkpath(home.filePath(QStringLiteral("home")));
    qputenv("HOME", home.filePath(QStringLiteral("home")).toLocal8Bit());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        qputenv(name, home.filePath(QString::fromLatin1(name)).toLocal8Bit());
    // The app's Sonos searches go to loopback, never to the real network's multicast group.
    qputenv("FOLVIA_SSDP_ADDRESS", "127.0.0.1");
    QApplication app(argc, argv);
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, home.filePath(QStringLiteral("settings")));
    return RUN_ALL_TESTS();
}
