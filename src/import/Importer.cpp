/*
 * Plans an import and hands it to a runner, and clears up after runs that were killed. A plan
 * drops the candidates already known and works out how many bytes must really be copied; a run
 * then gives that plan to an ImportRunner, which does the taking. Planning, running and setting
 * the observer share one mutex, while the sweep is static and relies on the locks of the staging
 * folders instead.
 */
#include "import/Importer.h"

#include "cleanup/Cleaner.h"
#include "import/ImportJournal.h"
#include "import/ImportQueries.h"
#include "import/ImportReading.h"
#include "import/ImportRunner.h"
#include "import/ImportStaging.h"
#include "platform/FileCopy.h"
#include "platform/FileFacts.h"
#include "platform/FileLock.h"
#include "platform/Log.h"
#include "platform/Volume.h"
#include "store/SQLiteDatabase.h"

#include <sys/types.h>
#include <unistd.h>

#include <map>
#include <set>
#include <system_error>

namespace folvia {

void merge(AudioTags& into, const AudioTags& from)
{
    // Pointers to members let one loop treat the fields alike. An empty text in `from` leaves the
    // one in `into` as it was.
    for (auto field : {&AudioTags::title, &AudioTags::artist, &AudioTags::albumArtist, &AudioTags::album,
                       &AudioTags::genre}) {
        if (!(from.*field).empty())
            into.*field = from.*field;
    }
    for (auto field : {&AudioTags::trackNumber, &AudioTags::discNumber, &AudioTags::year}) {
        if (from.*field)
            into.*field = from.*field;
    }
    if (from.duration > 0 && into.duration == 0)
        into.duration = from.duration;
}

// The base class is built before the members, so the lambda reads `step` and `underlying` before
// they are moved from. The system_error branch must stand before the one for std::exception, its
// base, which would otherwise catch it.
Importer::StepError::StepError(std::string step, std::exception_ptr underlying)
    : std::runtime_error([&] {
          std::string text = step + ": ";
          try {
              std::rethrow_exception(underlying);
          } catch (const SQLiteError& error) {
              text += error.what();
          } catch (const std::system_error& error) {
              // Built from the code and not from what(): a missing file in the generic category
              // ends in "(generic 2)".
              text += error.code().message() + " (" + error.code().category().name() + " " + std::to_string(error.code().value()) + ")";
          } catch (const std::exception& error) {
              text += error.what();
          } catch (...) {
              text += "unknown error";
          }
          return text;
      }()),
      step_(std::move(step)),
      underlying_(std::move(underlying))
{
}

Importer::Importer(std::shared_ptr<LibraryStore> store, MusicStore music)
    : store_(std::move(store)), music_(std::move(music))
{
}

std::string Importer::groupArtist(const AudioTags& tags, bool compilation)
{
    return filedUnderArtist(tags, compilation);
}

std::string Importer::title(const ImportCandidate& candidate)
{
    if (candidate.metadata)
        return candidate.metadata->title;
    return candidate.url.stem().string();
}

std::string Importer::describe(const std::exception_ptr& error)
{
    // The pointer must not be null, as rethrow_exception requires.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

ImportPlan Importer::plan(const std::vector<ImportCandidate>& candidates)
{
    std::lock_guard guard(mutex_);
    // Made first, because the access check below fails on a folder that doesn't exist.
    std::filesystem::create_directories(music_.root);
    // Every file goes through the music folder: one that can't be written to (a read-only
    // mount) would fail each file alike, so the import is refused once, with the reason.
    if (::access(music_.root.c_str(), W_OK) != 0)
        throw lastError("Can't write to the music folder", music_.root);
    const auto musicVolume = platform::Volume::identifier(music_.root);
    if (!musicVolume)
        throw lastError("Couldn't read the music folder's volume", music_.root);
    const bool clones = platform::FileCopy::supportsCloning(music_.root);

    ImportPlan plan;
    plan.freeBytes = platform::Volume::availableBytes(music_.root);
    std::set<std::string> volumes;
    std::map<dev_t, std::string> volumeNames;
    for (const ImportCandidate& candidate : candidates) {
        const auto facts = platform::FileFacts::read(candidate.url);
        if (!facts)
            continue;
        const auto record = sourceRecord(candidate, facts);
        // Playlist files name songs the library may hold already, so those candidates get a second
        // test; either way the file counts as already known.
        if (isKnown(*store_, record, candidate.kind != SourceKind::drop)
            || (candidate.namedByPlaylist && isInLibrary(*store_, record))) {
            ++plan.alreadyKnown;
            continue;
        }
        plan.candidates.push_back(candidate);
        plan.totalBytes += facts->size;
        // A clone on the music folder's own volume shares its data. A 30 MB file there adds 30 MB
        // to totalBytes and nothing to copyBytes; from another volume it adds to both.
        if (clones && facts->volume == *musicVolume)
            continue;
        plan.copyBytes += facts->size;
        // The name is looked up once per volume. The set holds names, so several volumes without
        // one appear as a single "another disk".
        auto name = volumeNames.find(facts->volume);
        if (name == volumeNames.end())
            name = volumeNames.emplace(facts->volume, platform::Volume::name(candidate.url).value_or("another disk")).first;
        volumes.insert(name->second);
    }
    plan.copyVolumes.assign(volumes.begin(), volumes.end());
    return plan;
}

void Importer::sweepLeftovers(LibraryStore& store, const MusicStore& music)
{
    platform::FileCopy::sweepProbes(music.root);
    const auto shared = music.root / ".staging";
    std::error_code error;
    // A missing ".staging" sets `error` at once, and the loop is skipped.
    for (std::filesystem::directory_iterator it(shared, error), end; !error && it != end; it.increment(error)) {
        // Declared inside the loop so that the lock is held until the entry has been removed.
        // Plain files and symbolic links are removed without a lock; for a link, remove_all takes
        // the link and not its target.
        std::optional<platform::FileLock> lock;
        std::error_code kindError;
        if (it->is_directory(kindError) && !it->is_symlink(kindError)) {
            try {
                lock = platform::FileLock::take(it->path(), false);
            } catch (const std::exception&) {
                logFailure(lcImport(), "Couldn't lock the staging folder " + it->path().string());
                continue;
            }
            // A live run's, in this process or another.
            if (!lock)
                continue;
            // The journal lies in the folder, so it must be used before the folder is removed.
            removeOrphans(store, music, it->path() / journalName);
        }
        std::error_code ignored;
        std::filesystem::remove_all(it->path(), ignored);
    }
    std::error_code ignored;
    // Fails harmlessly while a live run's folder is still inside.
    std::filesystem::remove(shared, ignored);
}

void Importer::setReadAheadObserver(std::function<void(const std::filesystem::path&)> observer)
{
    std::lock_guard guard(mutex_);
    readAheadObserver_ = std::move(observer);
}

ImportProgress Importer::run(const ImportPlan& plan, std::optional<int64_t> history,
                             const ProgressCallback& progress, std::stop_token stop)
{
    std::lock_guard guard(mutex_);
    // Declared after the guard, so the runner is destroyed first, with the mutex still held.
    ImportRunner run(*store_, music_, plan, history, progress, readAheadObserver_);
    return run.takeAll(stop);
}
}
