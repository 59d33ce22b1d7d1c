#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <filesystem>
#include <fstream>

namespace folvia::test {

// Puts an environment variable back as it was, unset included.
inline void restoreEnvironment(const char* name, const QByteArray& saved)
{
    if (saved.isNull())
        qunsetenv(name);
    else
        qputenv(name, saved);
}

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
        restoreEnvironment("XDG_DATA_HOME", savedDataHome_);
    }
    TrashHome(const TrashHome&) = delete;
    TrashHome& operator=(const TrashHome&) = delete;

    std::filesystem::path files() const { return home_ / ".local/share/Trash/files"; }

private:
    QByteArray savedHome_, savedDataHome_;
    std::filesystem::path home_;
};

// While it lives, the user's Trash refuses every file: the data folder that would hold it lies
// under a plain file, and the working folder is an empty one of its own (`work()`), so a test can
// see that no Trash was made there instead. The data folder and working folder come back when it
// goes.
class RefusingTrash {
public:
    explicit RefusingTrash(const std::filesystem::path& temp)
        : savedDataHome_(qgetenv("XDG_DATA_HOME")), savedWorkingFolder_(std::filesystem::current_path()), work_(temp / "work")
    {
        std::ofstream(temp / "blocker").put('\n');
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((temp / "blocker/share").string()));
        std::filesystem::create_directories(work_);
        std::filesystem::current_path(work_);
    }
    ~RefusingTrash()
    {
        std::filesystem::current_path(savedWorkingFolder_);
        restoreEnvironment("XDG_DATA_HOME", savedDataHome_);
    }
    RefusingTrash(const RefusingTrash&) = delete;
    RefusingTrash& operator=(const RefusingTrash&) = delete;

    const std::filesystem::path& work() const { return work_; }

private:
    QByteArray savedDataHome_;
    std::filesystem::path savedWorkingFolder_, work_;
};

}
