#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <filesystem>

namespace folvia::test {

// The user's Trash in a private home inside a temporary folder, on the same volume as the
// music folder, so trashed files can be looked for and nothing reaches the real Trash. The
// home and data folder come back when it goes.
class TrashHome {
public:
    explicit TrashHome(const std::filesystem::path& temp)
        : savedHome_(qgetenv("HOME")), savedDataHome_(qgetenv("XDG_DATA_HOME")), home_(temp / "home")
    {
        std::filesystem::create_directories(home_ / ".local/share");
        qputenv("HOME", QByteArray::fromStdString(home_.string()));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((home_ / ".local/share").string()));
    }
    ~TrashHome()
    {
        qputenv("HOME", savedHome_);
        if (savedDataHome_.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", savedDataHome_);
    }
    TrashHome(const TrashHome&) = delete;
    TrashHome& operator=(const TrashHome&) = delete;

    std::filesystem::path files() const { return home_ / ".local/share/Trash/files"; }

private:
    QByteArray savedHome_, savedDataHome_;
    std::filesystem::path home_;
};

}
