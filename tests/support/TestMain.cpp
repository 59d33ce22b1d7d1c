#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

// Every test binary runs inside a QApplication (offscreen under CTest), so
// engine code that posts to the GUI thread or uses Qt's locale behaves as in the app.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // CTest runs many processes of one binary at once, and they would otherwise share
    // one settings file (and one cache and data folder): one test clearing its settings
    // would wipe another's mid-run. Each process gets folders of its own.
    QTemporaryDir home;
    if (home.isValid()) {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            qputenv(name, home.filePath(QString::fromLatin1(name)).toLocal8Bit());
    }
    QApplication app(argc, argv);
    if (home.isValid()) {
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, home.filePath(QStringLiteral("settings")));
    }
    return RUN_ALL_TESTS();
}
