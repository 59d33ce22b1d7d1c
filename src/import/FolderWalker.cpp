#include "import/FolderWalker.h"

#include "audiofiles/AudioFile.h"

#include <cstdlib>
#include <string>

namespace folvia::FolderWalker {

namespace {

std::string withSlash(const std::filesystem::path& path)
{
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text == "/" ? text : text + "/";
}

bool isHidden(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

}

std::optional<std::filesystem::path> iCloudFolder()
{
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return std::nullopt;
    const auto folder = std::filesystem::path(home) / "Library/Mobile Documents/iCloud~com~Zanth~Folvia/Documents";
    std::error_code error;
    if (!std::filesystem::exists(folder, error))
        return std::nullopt;
    return folder;
}

std::vector<std::filesystem::path> audioFiles(const std::vector<std::filesystem::path>& items,
                                              const std::filesystem::path& excluding)
{
    const std::string excludedPrefix = withSlash(excluding);
    std::vector<std::filesystem::path> found;
    for (const auto& item : items) {
        std::error_code error;
        const auto status = std::filesystem::status(item, error);
        if (error || !std::filesystem::exists(status))
            continue;
        if (!std::filesystem::is_directory(status)) {
            if (AudioFile::isAccepted(item))
                found.push_back(item);
            continue;
        }
        std::filesystem::recursive_directory_iterator walk(
            item, std::filesystem::directory_options::skip_permission_denied, error);
        if (error)
            continue;
        for (const std::filesystem::recursive_directory_iterator end; walk != end; walk.increment(error)) {
            if (error)
                break;
            const auto& path = walk->path();
            if (isHidden(path) || withSlash(path).starts_with(excludedPrefix)) {
                walk.disable_recursion_pending();
                continue;
            }
            if (!AudioFile::isAccepted(path))
                continue;
            // The link's own kind: a link to an audio file is not a regular file.
            std::error_code kindError;
            const auto kind = walk->symlink_status(kindError);
            if (!kindError && std::filesystem::is_regular_file(kind))
                found.push_back(path);
        }
    }
    return found;
}

}
