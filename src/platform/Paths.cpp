/*
 * Builds the app's folder paths from the environment and Qt's standard locations, adding "Folvia"
 * to each; it creates no folder.
 */
#include "platform/Paths.h"

#include <QStandardPaths>
#include <QString>

#include <cstdlib>

namespace folvia::platform::Paths {

namespace {

std::filesystem::path home()
{
    // Without HOME the paths start at the root folder.
    const char* h = std::getenv("HOME");
    return h ? std::filesystem::path(h) : std::filesystem::path("/");
}

std::filesystem::path xdg(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    // The XDG rules ignore relative values.
    if (value && value[0] == '/')
        return value;
    // With HOME=/home/ann and XDG_CACHE_HOME unset or "cache", the caches folder becomes
    // /home/ann/.cache/Folvia.
    return home() / fallback;
}

}

std::filesystem::path supportFolder()
{
    return xdg("XDG_DATA_HOME", ".local/share") / "Folvia";
}

std::filesystem::path musicFolder()
{
    // QStandardPaths reads the user's user-dirs.dirs, so a localized music folder is honoured.
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // Qt answers an empty string when it knows no music location.
    std::filesystem::path base = music.isEmpty() ? home() / "Music" : std::filesystem::path(music.toStdString());
    return base / "Folvia";
}

std::filesystem::path cachesFolder()
{
    return xdg("XDG_CACHE_HOME", ".cache") / "Folvia";
}

}
