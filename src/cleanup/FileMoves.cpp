#include "cleanup/FileMoves.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QString>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace folvia::cleanup {

namespace {

std::string quoted(const fs::path& path)
{
    return "\u201C" + path.string() + "\u201D";
}

// rename(2) that refuses to replace an existing entry. Filesystems without RENAME_NOREPLACE
// get a check before the rename; the music folder is only ever changed through the cleaner,
// one call at a time, so nothing can appear between the two.
int renameNoReplace(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (existsAt(to))
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}

void moveFile(const fs::path& from, const fs::path& to)
{
    if (int error = renameNoReplace(from, to))
        throw platform::FileError(quoted(from) + " couldn't be moved to " + quoted(to) + ": " + std::strerror(error));
}

void makeFolders(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        throw platform::FileError("The folder " + quoted(folder) + " couldn't be created: " + error.message());
}

bool existsAt(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

std::optional<fs::path> moveToTrash(const fs::path& path)
{
    QString pathInTrash;
    if (!QFile::moveToTrash(QString::fromStdString(path.string()), &pathInTrash))
        return std::nullopt;
    return fs::path(pathInTrash.toStdString());
}

bool takeBackFromTrash(const fs::path& pathInTrash, const fs::path& original)
{
    if (renameNoReplace(pathInTrash, original) != 0)
        return false;
    // The Trash keeps a "<name>.trashinfo" record in "info" beside its "files" folder.
    fs::path info = pathInTrash.parent_path().parent_path() / "info" / (pathInTrash.filename().string() + ".trashinfo");
    std::error_code ignored;
    fs::remove(info, ignored);
    return true;
}

}
