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

namespace {

// The Trash keeps a "<name>.trashinfo" record in "info" beside its "files" folder.
fs::path trashRecord(const fs::path& pathInTrash)
{
    return pathInTrash.parent_path().parent_path() / "info" / (pathInTrash.filename().string() + ".trashinfo");
}

}

std::optional<fs::path> moveToTrash(const fs::path& path)
{
    QString moved;
    if (!QFile::moveToTrash(QString::fromStdString(path.string()), &moved))
        return std::nullopt;
    fs::path pathInTrash = moved.toStdString();
    if (pathInTrash.is_absolute())
        return pathInTrash;

    // When no Trash folder can be made, Qt (6.4) files the song under "files" and "info" in the
    // process's working folder and reports success with a relative path. That is no Trash: put
    // the file back and tidy what Qt made.
    const fs::path strayFile = fs::absolute(pathInTrash);
    const fs::path strayFiles = strayFile.parent_path();
    const fs::path strayRecord = trashRecord(strayFile);
    if (renameNoReplace(strayFile, path) == 0) {
        std::error_code ignored;
        fs::remove(strayRecord, ignored);
        fs::remove(strayFiles, ignored);  // only when empty
        fs::remove(strayRecord.parent_path(), ignored);
    }
    return std::nullopt;
}

bool takeBackFromTrash(const fs::path& pathInTrash, const fs::path& original)
{
    if (renameNoReplace(pathInTrash, original) != 0)
        return false;
    std::error_code ignored;
    fs::remove(trashRecord(pathInTrash), ignored);
    return true;
}

}
