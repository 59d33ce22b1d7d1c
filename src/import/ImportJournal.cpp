/*
 * Writes the list of copies a run is about to move into the music folder, and later reads such a
 * list back to delete the ones no song names. Reading trusts no line by itself: a listed file goes
 * only after its path, the library, its type, its size and its digest have all agreed. An absent
 * or empty journal yields no lines, so nothing is deleted.
 */
#include "import/ImportJournal.h"

#include "audiofiles/AudioID.h"
#include "import/ImportStaging.h"
#include "platform/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

namespace folvia {

namespace {

void removeEmptyFolders(std::filesystem::path folder, const std::filesystem::path& root)
{
    std::error_code error;
    // The prefix test ends with a slash, so with root "/m" the folder "/m/a" qualifies but "/m2/a"
    // doesn't.
    while (folder != root && folder.native().starts_with(root.native() + "/") && std::filesystem::is_empty(folder, error) && !error) {
        if (!std::filesystem::remove(folder, error))
            return;
        folder = folder.parent_path();
    }
}

}

void removeOrphans(LibraryStore& store, const MusicStore& music, const std::filesystem::path& journal)
{
    std::ifstream in(journal, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        // A line cut short by the kill has no newline and is never read.
        const std::string_view line = std::string_view(text).substr(start, end - start);
        // Only the first two spaces split, so "4096 ab12 A/One Song.m4a" keeps the space in its
        // path.
        const size_t first = line.find(' ');
        const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second == std::string_view::npos)
            continue;
        int64_t size = -1;
        if (std::from_chars(line.data(), line.data() + first, size).ec != std::errc())
            continue;
        const std::string md5(line.substr(first + 1, second - first - 1));
        const std::string storePath(line.substr(second + 1));
        if (!MusicStore::isStorePath(storePath))
            continue;
        try {
            if (store.isStorePathTaken(storePath))
                continue;
            const auto file = music.url(storePath);
            std::error_code error;
            // The link itself is examined, not its target, so a symbolic link is never regular
            // here. The digest comes last because it reads the whole file.
            const auto status = std::filesystem::symlink_status(file, error);
            if (error || !std::filesystem::is_regular_file(status) || int64_t(std::filesystem::file_size(file, error)) != size || error)
                continue;
            if (AudioID::fileMD5(file) != md5)
                continue;
            removeQuietly(file);
            removeEmptyFolders(file.parent_path(), music.root);
        } catch (...) {
            logFailure(lcImport(), "Couldn't remove the unrecorded copy " + storePath);
        }
    }
}

void writeJournal(const std::filesystem::path& journal, const std::string& text, platform::FileCopy::PendingFlush& flush)
{
    const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw lastError("Couldn't write the import journal", journal);
    // Handed over before the first write, since nothing here closes the descriptor when a write
    // throws.
    flush.add(fd, journal);
    for (size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw lastError("Couldn't write the import journal", journal);
        }
        // A write may take fewer bytes than asked: after 4096 of 10000, the next starts at offset
        // 4096.
        done += size_t(written);
    }
    flush.addFolder(journal.parent_path());
}

}
