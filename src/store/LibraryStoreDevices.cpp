/*
 * Keeps the paired phones and the watched folders in the database, and works out which of a
 * phone's songs the library doesn't have. A phone's row is made by addDevice; deviceSeen and
 * renameDevice only update, so for an unknown phone they change nothing. The methods that touch
 * the database hold the store's lock while they do, and the others reach it through an overload or
 * eachNotHere. Folder paths are normalized before they are written or matched, so both spellings
 * of an accented name reach one row.
 */
#include "store/LibraryStore.h"

#include <QString>

#include <unordered_set>

namespace folvia {

namespace {

using Row = SQLiteDatabase::Row;

// Folders are stored and compared in precomposed form.
std::string precomposed(const std::filesystem::path& folder)
{
    return QString::fromStdString(folder.string()).normalized(QString::NormalizationForm_C).toUtf8().toStdString();
}

}

std::vector<LibraryStore::DeviceRow> LibraryStore::devices(bool withReports)
{
    auto guard = lock();
    // Both statements have six columns, with NULL standing in for the report, so one row reader
    // serves them and the stored JSON isn't loaded or parsed unless asked for.
    return db.query(withReports ? "SELECT phone_id, model, label, paired, last_seen, report FROM devices ORDER BY paired"
                                : "SELECT phone_id, model, label, paired, last_seen, NULL FROM devices ORDER BY paired",
                    {}, [](const Row& row) {
                        DeviceRow device{row.text(0), row.text(1), row.text(2), dateFromSeconds(row.real(3)),
                                         std::nullopt, std::nullopt};
                        if (!row.isNull(4))
                            device.lastSeen = dateFromSeconds(row.real(4));
                        if (std::string report = row.text(5); !report.empty())
                            device.report = PhoneReport::fromJSON(report);
                        return device;
                    });
}

std::optional<PhoneReport> LibraryStore::deviceReport(const std::string& phoneID)
{
    auto guard = lock();
    std::optional<PhoneReport> report;
    db.stepAll("SELECT report FROM devices WHERE phone_id=? AND report IS NOT NULL AND report != ''", {phoneID},
               [&](const Row& row) { report = PhoneReport::fromJSON(row.text(0)); });
    return report;
}

void LibraryStore::addDevice(const std::string& phoneID, const std::string& model)
{
    auto guard = lock();
    // Where the phone already has a conflicting row, REPLACE drops it whole: label, last_seen and
    // report go back to their column defaults.
    db.run("INSERT OR REPLACE INTO devices (phone_id, model, paired) VALUES (?, ?, ?)", {phoneID, model, nowSeconds()});
}

void LibraryStore::removeDevice(const std::string& phoneID)
{
    auto guard = lock();
    db.run("DELETE FROM devices WHERE phone_id=?", {phoneID});
}

void LibraryStore::renameDevice(const std::string& phoneID, const std::string& label)
{
    auto guard = lock();
    db.run("UPDATE devices SET label=? WHERE phone_id=?", {label, phoneID});
}

void LibraryStore::deviceSeen(const std::string& phoneID, const std::optional<PhoneReport>& report)
{
    // The pointer type picks the other overload, which takes the lock; an empty optional becomes
    // null and means "seen, but no report".
    deviceSeen(phoneID, report ? &*report : nullptr);
}

void LibraryStore::deviceSeen(const std::string& phoneID, const PhoneReport* report)
{
    auto guard = lock();
    // A report also refreshes the model. Without one, the last stored report and model stay as
    // they are and just the time moves.
    if (report) {
        db.run("UPDATE devices SET last_seen=?, report=?, model=? WHERE phone_id=?",
               {nowSeconds(), report->toJSON(), report->modelIdentifier, phoneID});
    } else {
        db.run("UPDATE devices SET last_seen=? WHERE phone_id=?", {nowSeconds(), phoneID});
    }
}

std::vector<PhoneReport::Song> LibraryStore::notHere(const std::vector<PhoneReport::Song>& songs)
{
    std::vector<PhoneReport::Song> kept;
    eachNotHere(songs, [&](const PhoneReport::Song& song) { kept.push_back(song); });
    return kept;
}

int64_t LibraryStore::countNotHere(const std::vector<PhoneReport::Song>& songs)
{
    int64_t count = 0;
    eachNotHere(songs, [&](const PhoneReport::Song&) { ++count; });
    return count;
}

// A song is here if its audio family or its file digest is known, and deleted audio counts as
// known, so songs the user removed aren't offered again. With "ab#2" in tracks, a phone song with
// ID "ab" or "ab#3" is passed over. `take` runs with the lock held, in the order of `songs`, and
// gets repeated songs each time they occur.
void LibraryStore::eachNotHere(const std::vector<PhoneReport::Song>& songs,
                               const std::function<void(const PhoneReport::Song&)>& take)
{
    auto guard = lock();
    std::unordered_set<std::string> families;
    db.stepAll("SELECT audio_id FROM tracks UNION SELECT audio_id FROM deleted_audio", {},
               [&](const Row& row) { families.insert(audioFamily(row.text(0))); });
    std::unordered_set<std::string> digests;
    db.stepAll("SELECT file_md5 FROM tracks WHERE file_md5 IS NOT NULL\n"
               "UNION SELECT file_md5 FROM deleted_audio WHERE file_md5 IS NOT NULL",
               {}, [&](const Row& row) { digests.insert(row.text(0)); });
    for (const auto& song : songs) {
        // A song without an audio ID is judged by its digest alone.
        if (song.audioID && families.contains(audioFamily(*song.audioID)))
            continue;
        if (digests.contains(song.md5))
            continue;
        take(song);
    }
}

std::vector<std::filesystem::path> LibraryStore::folders()
{
    auto guard = lock();
    return db.query("SELECT path FROM folders ORDER BY path", {},
                    [](const Row& row) { return std::filesystem::path(row.text(0)); });
}

void LibraryStore::addFolder(const std::filesystem::path& folder)
{
    auto guard = lock();
    // IGNORE leaves a folder that is already listed with its first `added` time and its last scan.
    db.run("INSERT OR IGNORE INTO folders (path, added) VALUES (?, ?)", {precomposed(folder), nowSeconds()});
}

void LibraryStore::markScanned(const std::filesystem::path& folder)
{
    auto guard = lock();
    db.run("UPDATE folders SET last_scanned=? WHERE path=?", {nowSeconds(), precomposed(folder)});
}

}
