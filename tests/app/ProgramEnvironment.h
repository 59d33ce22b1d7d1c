#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <filesystem>

namespace folvia::test {

// The environment the program is started in by a test: its home, data, settings and caches in
// `home`, drawn offscreen, with no leak report at its end (what is still allocated when the
// program ends is not these tests' question).
inline QProcessEnvironment programEnvironment(const std::filesystem::path& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString root = QString::fromStdString(home.string());
    environment.insert("HOME", root);
    environment.insert("XDG_DATA_HOME", root + "/data");
    environment.insert("XDG_CONFIG_HOME", root + "/config");
    environment.insert("XDG_CACHE_HOME", root + "/cache");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    return environment;
}

}
