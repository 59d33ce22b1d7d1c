#include "store/LibraryStore.h"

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

const std::string backupExtension = ".sqlite";
const std::string plainStem = "library";

// "<stem>-yyyy-MM-dd.sqlite" for the calendar day of `now` in the local time zone.
std::string backupName(const std::string& stem, Date now)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return stem + "-" + date + backupExtension;
}

// Whether `name` is "<stem>-yyyy-MM-dd.sqlite": one of the backups of the library whose
// backups carry `stem`, and of no other.
bool isBackupOf(const std::string& name, const std::string& stem)
{
    const std::string pattern = "dddd-dd-dd";
    if (name.size() != stem.size() + 1 + pattern.size() + backupExtension.size() || !name.starts_with(stem + "-")
        || !name.ends_with(backupExtension))
        return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = name[stem.size() + 1 + i];
        if (pattern[i] == 'd' ? !(c >= '0' && c <= '9') : c != pattern[i])
            return false;
    }
    return true;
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

// Removes all but the newest `keptBackups` backups carrying `stem`; the dates in the names sort
// as text. Backups of other libraries are never counted nor removed. A file that cannot be
// removed is passed over.
void prune(const std::filesystem::path& folder, const std::string& stem)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (isBackupOf(name, stem))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), std::greater<>());
    for (size_t i = keptBackups; i < names.size(); ++i) {
        std::error_code ignored;
        std::filesystem::remove(folder / names[i], ignored);
    }
}

}

std::filesystem::path LibraryStore::backupFolder() const
{
    return directory_ / "Backups";
}

std::vector<std::string> LibraryStore::keptBackups(const std::filesystem::path& directory)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory / "Backups", error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.starts_with(backupPrefix))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), std::greater<>());
    return names;
}

std::string LibraryStore::backupAdvice(const std::filesystem::path& directory)
{
    const std::filesystem::path folder = directory / "Backups";
    const std::vector<std::string> names = keptBackups(directory);
    if (names.empty())
        return "No backups of the library are kept in \u201C" + folder.string() + "\u201D.";
    std::string list;
    for (const auto& name : names)
        list += (list.empty() ? "" : ", ") + name;
    return "Backups of the library are kept in \u201C" + folder.string() + "\u201D: " + list
           + ". To put one back, quit Folvia, move \u201Clibrary.sqlite\u201D out of \u201C" + directory.string()
           + "\u201D, and copy the backup into its place under the name \u201Clibrary.sqlite\u201D.";
}

void LibraryStore::nameOwnBackups()
{
    const std::vector<std::string> others = keptBackups(directory_);
    if (others.empty())
        return;
    for (int n = 2;; ++n) {
        const std::string stem = plainStem + "-" + std::to_string(n);
        if (std::none_of(others.begin(), others.end(), [&](const std::string& name) { return name.starts_with(stem + "-"); })) {
            setMeta("backupName", stem);
            return;
        }
    }
}

std::string LibraryStore::readOnlyNotice() const
{
    if (fileReadOnly_)
        return "Folvia may not write the library file \u201C" + databasePath().string()
               + "\u201D, so it opened it for reading only: you can browse and play, but changes aren't made, and no "
                 "backups are made from it. To make changes again, quit Folvia and give your user permission to "
                 "write the file. "
               + backupAdvice(directory_);
    return "The library file is damaged, so Folvia opened it for reading only: you can browse and play, but "
           "changes aren't made, and no backups are made from it. "
           + backupAdvice(directory_);
}

std::optional<std::string> LibraryStore::damage()
{
    auto guard = lock();
    if (!damaged_)
        checkIntegrity();
    return damage_;
}

std::optional<std::string> LibraryStore::checkIntegrity()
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
    if (report.empty()) {
        damage_.reset();
        return std::nullopt;
    }
    damage_ = report;
    if (!readOnly_) {
        db.refuseChanges(readOnlyNotice());
        readOnly_ = true;
    }
    return report;
}

void LibraryStore::backupIfDue(Date now)
{
    auto guard = lock();
    // A library that can't record the backup's date would be backed up again at every start.
    if (fileReadOnly_ || damage())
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
    const std::string stem = meta("backupName").value_or(plainStem);
    std::filesystem::path file = folder / backupName(stem, now);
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
    prune(folder, stem);
}

}
