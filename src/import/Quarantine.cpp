/*
 * Empties the quarantine song by song, either through the importer or into the Trash, and then
 * drops the rows. importSongs() makes one candidate per song, runs the import, collects the paths
 * that must stay, and removes file and row for the others. Trouble with the history or with
 * dropping rows is logged and doesn't stop the work. Both ways out deal with the file before the
 * row.
 */
#include "import/Quarantine.h"
#include "platform/Log.h"

#include "cleanup/FileMoves.h"
#include "import/ImportQueries.h"

#include <QLocale>

#include <set>

namespace folvia::Quarantine {

namespace {

std::string count(int64_t n)
{
    return QLocale().toString(qlonglong(n)).toStdString();
}

// Works on the text of the path alone, so it needs no file on disk and follows no links:
// "/Music/.Quarantine/./a.mp3" becomes "/Music/.Quarantine/a.mp3". Paths must pass through here
// before they are compared.
std::filesystem::path standardized(const std::filesystem::path& path)
{
    return path.lexically_normal();
}

void removeFiles(const MusicStore& music, const std::vector<QuarantinedSong>& songs)
{
    for (const auto& song : songs) {
        std::error_code ignored;
        // The error_code form doesn't throw, so one file that is gone or can't be removed doesn't
        // keep the rest from being handled.
        std::filesystem::remove(folder(music) / song.file, ignored);
    }
}

}

std::filesystem::path folder(const MusicStore& music)
{
    return music.root / ".Quarantine";
}

std::string summary(const ImportProgress& progress)
{
    std::string text = count(progress.added) + " song" + (progress.added == 1 ? "" : "s") + " from the quarantine";
    if (progress.failed > 0)
        text += " \u00B7 " + count(progress.failed) + " failed \u2014 see Import History";
    return text;
}

ImportResult importSongs(Importer& importer, const std::vector<QuarantinedSong>& songs,
                         const Importer::ProgressCallback& progress, std::stop_token stop)
{
    LibraryStore& store = importer.store();
    std::vector<ImportCandidate> candidates;
    for (const auto& song : songs) {
        ImportCandidate candidate;
        candidate.url = folder(importer.music()) / song.file;
        candidate.kind = SourceKind::phone;
        candidates.push_back(std::move(candidate));
    }

    std::optional<int64_t> history;
    try {
        // Stays empty when the store throws; the steps that close the run check for that.
        history = store.beginImportRun("Quarantine");
    } catch (...) {
        logFailure(lcImport(), "Couldn't start the quarantine's import history; it goes on unrecorded");
    }

    ImportResult result;
    std::set<std::filesystem::path> staying;
    try {
        const ImportPlan plan = importer.plan(candidates);
        result.progress = importer.run(plan, history, progress, stop);
        result.summary = summary(result.progress);
        if (history) {
            // Has its own handler because the songs are already imported here: an exception
            // reaching the outer one would report a failed plan and keep them all in the
            // quarantine.
            try {
                store.finishImportRun(*history, *result.summary, false);
            } catch (...) {
                logFailure(lcImport(), "Couldn't finish the quarantine's import history");
            }
        }
        for (const auto& file : result.progress.failedFiles)
            staying.insert(standardized(file));
    } catch (...) {
        // An exception from run() lands here as well as one from plan(). Either way every
        // candidate stays, so no file or row is removed below.
        result.planError = Importer::describe(std::current_exception());
        if (history) {
            try {
                store.finishImportRun(*history, "Couldn't import: " + *result.planError, true);
            } catch (...) {
                logFailure(lcImport(), "Couldn't finish the quarantine's import history");
            }
        }
        for (const auto& candidate : candidates)
            staying.insert(standardized(candidate.url));
    }

    std::vector<QuarantinedSong> leaving;
    // Relies on candidates having been built one for one from songs, so the same index means the
    // same song.
    for (size_t i = 0; i < songs.size(); ++i) {
        if (!staying.contains(standardized(candidates[i].url)))
            leaving.push_back(songs[i]);
    }
    removeFiles(importer.music(), leaving);
    std::set<int64_t> ids;
    for (const auto& song : leaving) {
        ids.insert(song.id);
        // Filled before the rows are dropped, so the caller learns which songs left even if that
        // step fails. Unlike the set, it keeps the given order.
        result.left.push_back(song.id);
    }
    try {
        removeQuarantined(store, ids);
    } catch (...) {
        logFailure(lcImport(), "Couldn't forget the quarantined songs that left");
    }
    return result;
}

std::vector<int64_t> deleteSongs(LibraryStore* store, const MusicStore& music,
                                 const std::vector<QuarantinedSong>& songs)
{
    // These songs exist nowhere else: their files go to the Trash, never straight away, and a
    // song whose file can't be trashed stays in the quarantine, file and row.
    std::set<int64_t> ids;
    std::vector<int64_t> kept;
    for (const auto& song : songs) {
        const auto file = folder(music) / song.file;
        if (cleanup::existsAt(file) && !cleanup::moveToTrash(file)) {
            qCWarning(lcImport) << "Couldn't move a quarantined song to the Trash; it stays:" << file.c_str();
            kept.push_back(song.id);
            continue;
        }
        ids.insert(song.id);
    }
    // Without a store the files have still gone to the Trash, but no row is touched.
    if (!store)
        return kept;
    try {
        removeQuarantined(*store, ids);
    } catch (...) {
        logFailure(lcImport(), "Couldn't forget the quarantined songs");
    }
    return kept;
}

}
