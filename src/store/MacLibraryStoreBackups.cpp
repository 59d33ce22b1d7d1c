#include "store/MacLibraryStore.h"

#include "platform/AtomicFile.h"
#include "store/NumberText.h"

#include <algorithm>
#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace folvia {

namespace {

constexpr double backupInterval = 72000;  // 20 hours
constexpr size_t keptBackups = 7;
const std::string backupPrefix = "library-";

// "library-yyyy-MM-dd.sqlite" for the calendar day of `now` in the local time zone.
std::string backupName(Date now)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return backupPrefix + date + ".sqlite";
}

// VACUUM INTO does not flush the file it writes; the copy must be on disk before it replaces
// the day's previous backup.
void flushFile(const std::filesystem::path& file)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw platform::FileError("Couldn't open the new backup " + file.string() + ": " + std::generic_category().message(errno));
    int rc = ::fsync(fd);
    int error = errno;
    ::close(fd);
    if (rc != 0)
        throw platform::FileError("Couldn't write the new backup " + file.string() + ": " + std::generic_category().message(error));
}

// Removes all but the newest `keptBackups` files whose names begin with "library-"; the dates
// in the names sort as text. A file that cannot be removed is passed over.
void prune(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(backupPrefix))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), std::greater<>());
    for (size_t i = keptBackups; i < names.size(); ++i) {
        std::error_code ignored;
        std::filesystem::remove(folder / names[i], ignored);
    }
}

}

std::filesystem::path MacLibraryStore::backupFolder() const
{
    return directory_ / "Backups";
}

std::optional<std::string> MacLibraryStore::checkIntegrity()
{
    auto guard = lock();
    std::string report;
    try {
        db.stepAll("PRAGMA quick_check", {}, [&](const SQLiteDatabase::Row& row) {
            std::string line = row.text(0);
            if (line != "ok")
                report += (report.empty() ? "" : "\n") + line;
        });
    } catch (const SQLiteError& e) {
        // Damage bad enough to stop the check ends its report.
        report += (report.empty() ? "" : "\n") + e.message();
    }
    damaged_ = !report.empty();
    if (report.empty())
        return std::nullopt;
    return report;
}

void MacLibraryStore::backupIfDue(Date now)
{
    auto guard = lock();
    if (!damaged_)
        checkIntegrity();
    if (*damaged_)
        return;
    auto stored = meta("lastBackup");
    double last = stored ? parseDecimal(*stored).value_or(0) : 0;
    double nowSeconds = secondsSince1970(now);
    if (!(nowSeconds - last > backupInterval))
        return;

    std::filesystem::path folder = backupFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw platform::FileError("Couldn't create the backup folder " + folder.string() + ": " + error.message());

    // The copy is made under a name that does not count as a backup and swapped in whole, so a
    // failed copy (a full disk) leaves the day's earlier backup as it was.
    std::filesystem::path file = folder / backupName(now);
    std::filesystem::path partial = folder / (".partial-" + file.filename().string());
    std::filesystem::remove(partial, error);
    try {
        db.run("VACUUM INTO ?", {partial.string()});
        flushFile(partial);
        std::filesystem::rename(partial, file);
    } catch (...) {
        std::filesystem::remove(partial, error);
        throw;
    }
    platform::syncFolder(folder);

    setMeta("lastBackup", decimalText(nowSeconds));
    prune(folder);
}

}
