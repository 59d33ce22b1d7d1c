#include "import/FolderWalker.h"

#include "audiofiles/AudioFile.h"
#include "platform/Log.h"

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
                                              const std::filesystem::path& excluding, std::size_t* skipped)
{
    const std::string excludedPrefix = withSlash(excluding);
    std::vector<std::filesystem::path> found;
    std::size_t unlisted = 0;
    for (const auto& item : items) {
        std::error_code error;
        const auto status = std::filesystem::status(item, error);
        if (error || !std::filesystem::exists(status))
            continue;
        if (!std::filesystem::is_directory(status)) {
            // Only a regular file: reading a named pipe would wait for a writer for ever.
            if (std::filesystem::is_regular_file(status) && AudioFile::isAccepted(item))
                found.push_back(item);
            continue;
        }
        // The folders being listed, deepest last. A folder that can't be opened, or whose
        // listing breaks off, loses only what it still held: the walk goes on with the rest.
        std::vector<std::filesystem::directory_iterator> open;
        open.emplace_back(item, error);
        if (error) {
            ++unlisted;
            continue;
        }
        while (!open.empty()) {
            auto& listing = open.back();
            if (listing == std::filesystem::directory_iterator()) {
                open.pop_back();
                continue;
            }
            const std::filesystem::directory_entry entry = *listing;
            listing.increment(error);
            if (error) {
                ++unlisted;
                error.clear();
                listing = std::filesystem::directory_iterator();
            }
            const auto& path = entry.path();
            if (isHidden(path) || withSlash(path).starts_with(excludedPrefix))
                continue;
            // The entry's own kind: a link is never followed (it could leave the chosen folders
            // or run in a loop), and a link to an audio file is not a regular file.
            std::error_code kindError;
            const auto kind = entry.symlink_status(kindError);
            if (kindError) {
                ++unlisted;
                continue;
            }
            if (std::filesystem::is_directory(kind)) {
                std::filesystem::directory_iterator inside(path, kindError);
                if (kindError)
                    ++unlisted;
                else
                    open.push_back(std::move(inside));
            } else if (std::filesystem::is_regular_file(kind) && AudioFile::isAccepted(path)) {
                found.push_back(path);
            }
        }
    }
    if (unlisted > 0)
        qCWarning(lcImport).noquote() << "Couldn't list" << unlisted << "folders or items among those chosen; the rest were walked";
    if (skipped)
        *skipped = unlisted;
    return found;
}

}
