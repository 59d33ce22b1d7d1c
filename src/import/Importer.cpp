#include "import/Importer.h"

#include "audiofiles/AudioFile.h"
#include "audiofiles/AudioID.h"
#include "audiofiles/AudioInfo.h"
#include "audiofiles/TagReader.h"
#include "audiofiles/TagWriter.h"
#include "cleanup/Cleaner.h"
#include "cleanup/FileMoves.h"
#include "import/ImportQueries.h"
#include "platform/FileCopy.h"
#include "platform/FileFacts.h"
#include "platform/Log.h"
#include "platform/Volume.h"
#include "store/LibraryText.h"

#include <QString>
#include <QUuid>

#include <cerrno>
#include <map>
#include <set>
#include <system_error>

#include <unistd.h>

namespace folvia {

namespace {

std::string nfc(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).normalized(QString::NormalizationForm_C).toStdString();
}

// Two albums are one when their names agree after composing, trimming and lower-casing.
QString albumKey(const std::string& album)
{
    return QString::fromUtf8(album.data(), qsizetype(album.size()))
        .normalized(QString::NormalizationForm_C)
        .trimmed()
        .toLower();
}

MacLibraryStore::SourceRecord sourceRecord(const ImportCandidate& candidate,
                                           const std::optional<platform::FileFacts>& facts)
{
    MacLibraryStore::SourceRecord record;
    record.kind = candidate.kind;
    record.path = nfc(candidate.url.string());
    record.size = facts ? facts->size : 0;
    record.modified = facts ? facts->modified : Date{};
    record.externalID = candidate.externalID;
    return record;
}

std::filesystem::filesystem_error lastError(const std::string& what, const std::filesystem::path& path)
{
    return std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

std::string stagedName(const std::string& ext)
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() + "." + ext;
}

void removeQuietly(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// The staging folders of the runs under way in this process. A run clears what other runs
// (crashed ones) left in ".staging", but never a folder in this set.
std::mutex stagingMutex;
std::set<std::filesystem::path> activeStaging;

std::filesystem::path openStaging(const std::filesystem::path& root)
{
    const auto shared = root / ".staging";
    const auto mine = shared / QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    std::lock_guard guard(stagingMutex);
    std::error_code error;
    for (std::filesystem::directory_iterator it(shared, error), end; !error && it != end; it.increment(error)) {
        if (!activeStaging.contains(it->path())) {
            std::error_code ignored;
            std::filesystem::remove_all(it->path(), ignored);
        }
    }
    std::filesystem::create_directories(mine, error);
    if (error)
        throw std::filesystem::filesystem_error("Couldn't create the staging folder", mine, error);
    activeStaging.insert(mine);
    return mine;
}

void closeStaging(const std::filesystem::path& mine)
{
    std::lock_guard guard(stagingMutex);
    activeStaging.erase(mine);
    std::error_code ignored;
    std::filesystem::remove_all(mine, ignored);
    // Only when no other run still stages there.
    std::filesystem::remove(mine.parent_path(), ignored);
}

const std::string alreadyHadOpen = "Already in the library as \u201C";

}

void merge(AudioTags& into, const AudioTags& from)
{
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

Importer::StepError::StepError(std::string step, std::exception_ptr underlying)
    : std::runtime_error([&] {
          std::string text = step + ": ";
          try {
              std::rethrow_exception(underlying);
          } catch (const SQLiteError& error) {
              text += error.what();
          } catch (const std::system_error& error) {
              text += error.code().message() + " (" + error.code().category().name() + " " +
                      std::to_string(error.code().value()) + ")";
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

Importer::Importer(std::shared_ptr<MacLibraryStore> store, MusicStore music)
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
        if (isKnown(*store_, sourceRecord(candidate, facts), candidate.kind != SourceKind::drop)) {
            ++plan.alreadyKnown;
            continue;
        }
        plan.candidates.push_back(candidate);
        plan.totalBytes += facts->size;
        if (clones && facts->volume == *musicVolume)
            continue;
        plan.copyBytes += facts->size;
        auto name = volumeNames.find(facts->volume);
        if (name == volumeNames.end())
            name = volumeNames.emplace(facts->volume, platform::Volume::name(candidate.url).value_or("another disk")).first;
        volumes.insert(name->second);
    }
    plan.copyVolumes.assign(volumes.begin(), volumes.end());
    return plan;
}

void Importer::recordSource(const MacLibraryStore::SourceRecord& source, int64_t trackID)
{
    try {
        folvia::recordSource(*store_, source, trackID);
    } catch (...) {
        throw StepError("Recording where the song was found", std::current_exception());
    }
}

std::future<Importer::Reading> Importer::readAhead(std::filesystem::path url)
{
    // Where no thread can be made, the reading is done when it is taken.
    return std::async(std::launch::async | std::launch::deferred, [url = std::move(url)] {
        // Only what `take` would read: opening a pipe or device could wait forever.
        const auto facts = platform::FileFacts::read(url);
        if (!facts || !facts->regular || !AudioFile::sniffedExtension(url))
            throw std::runtime_error("The file's content isn't audio Folvia can read.");
        return Reading{facts->size, facts->modified, AudioID::identify(url)};
    });
}

Importer::Taken Importer::take(const ImportCandidate& candidate, const std::filesystem::path& staging,
                               std::future<Reading> reading, const std::function<void(const Taken&)>& logAdded)
{
    const std::filesystem::path& url = candidate.url;
    const auto facts = platform::FileFacts::read(url);
    if (!facts)
        throw StepError("Reading the file's size and dates",
                        std::make_exception_ptr(lastError("Couldn't read the file", url)));
    const auto source = sourceRecord(candidate, facts);

    if (AudioFile::isProtected(url))
        return Taken::of(Taken::Kind::protectedFile);

    AudioIdentity identity;
    try {
        // A file whose content is no audio we know would otherwise come in as a song that
        // can't play.
        if (!facts->regular || !AudioFile::sniffedExtension(url))
            throw std::runtime_error("The file's content isn't audio Folvia can read.");
        std::optional<Reading> ahead;
        try {
            if (reading.valid())
                ahead = reading.get();
        } catch (...) {
            logQuietFailure(lcImport(), "The reading ahead of " + url.string() + " failed; it is read again now");
        }
        // Failed or changed since it was read ahead: read it now, so the digests are the copy's
        // and a failure is this reading's own.
        identity = ahead && ahead->size == facts->size && ahead->modified == facts->modified ? ahead->identity
                                                                                              : AudioID::identify(url);
    } catch (...) {
        throw StepError("Reading the audio", std::current_exception());
    }

    std::optional<std::filesystem::path> staged;
    bool stagedAsClone = false;
    auto stage = [&](const std::string& ext) {
        const auto path = staging / stagedName(AudioFile::lowerExtension("x." + ext));
        try {
            stagedAsClone = platform::FileCopy::copy(url, path) == platform::FileCopy::Method::cloned;
        } catch (...) {
            throw StepError("Copying into Folvia", std::current_exception());
        }
        staged = path;
        try {
            TagWriter::makeWritable(path);
        } catch (...) {
            logFailure(lcImport(), "Couldn't make the copy of " + url.string() + " writable");
        }
    };
    auto dropStaged = [&] {
        if (staged)
            removeQuietly(*staged);
        staged.reset();
    };

    std::string ext = url.extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    if (auto sniffed = AudioFile::misnamed(url)) {
        ext = *sniffed;
        stage(ext);
    }

    AudioTags tags = TagReader::read(staged ? *staged : url, url.stem().string());
    if (candidate.metadata)
        merge(tags, *candidate.metadata);
    // Names are matched by rules and filed into folders in their composed form, so that
    // "Chloé" spelt either way lands in one artist and one folder.
    LibraryText::compose(tags);
    if (auto ruled = applyRules(*store_, tags, candidate.compilation)) {
        tags = *ruled;
        LibraryText::compose(tags);
    }
    const std::string group = groupArtist(tags, candidate.compilation);
    const QString newAlbum = albumKey(tags.album);

    const auto family = songs(*store_, identity.audioID);
    for (const MacTrack& song : family) {
        if (albumKey(song.album) == newAlbum) {
            dropStaged();
            recordSource(source, song.id);
            return Taken::of(Taken::Kind::alreadyHad, song.id);
        }
    }
    if (auto keeper = duplicateKeeper(*store_, identity.audioID)) {
        dropStaged();
        recordSource(source, *keeper);
        return Taken::of(Taken::Kind::alreadyHad, *keeper);
    }
    for (const auto& deleted : deletedAudio(*store_, identity.audioID)) {
        if (deleted.album && albumKey(*deleted.album) != newAlbum)
            continue;
        if (candidate.kind == SourceKind::drop && !deleted.waiting) {
            store_->forgetDeletedAudio(deleted.audioID);
            continue;
        }
        dropStaged();
        return Taken::of(Taken::Kind::deletedHere);
    }

    const std::string audioID = freeAudioID(*store_, identity.audioID);
    if (!staged)
        stage(ext);

    const std::string storePath = music_.uniquePath(
        MusicStore::relativePath(tags, group, ext), [&](const std::string& path) { return store_->isStorePathTaken(path); });
    const auto destination = music_.root / storePath;
    std::filesystem::create_directories(destination.parent_path());
    try {
        cleanup::moveFile(*staged, destination);
    } catch (...) {
        dropStaged();
        throw StepError("Moving the copy to " + storePath, std::current_exception());
    }
    staged.reset();

    MacLibraryStore::NewTrack track;
    track.audioID = audioID;
    track.fileMD5 = identity.fileMD5;
    track.storePath = storePath;
    track.tags = tags;
    track.groupArtist = group;
    track.compilation = candidate.compilation;
    std::error_code sizeError;
    const auto placedSize = std::filesystem::file_size(destination, sizeError);
    track.size = sizeError ? 0 : int64_t(placedSize);
    const AudioInfo info = AudioInfo::read(destination, tags.duration, track.size);
    track.format = info.format;
    track.bitrate = info.bitrate;
    track.sampleRate = info.sampleRate;
    // A clone shares its blocks with the source: the copy costs no room.
    track.cloned = stagedAsClone;
    track.dateAdded = candidate.dateAdded ? *candidate.dateAdded
                                          : facts->created.value_or(std::chrono::system_clock::now());
    track.playCount = candidate.playCount;

    std::string note;
    if (!family.empty()) {
        note = "The same recording is also on ";
        for (size_t i = 0; i < family.size(); ++i)
            note += (i ? ", \u201C" : "\u201C") + family[i].album + "\u201D";
        note += "; this album keeps its own copy.";
    }
    Taken added = Taken::of(Taken::Kind::added);
    added.storePath = storePath;
    added.tags = tags;
    added.note = note;
    try {
        // The song and its history line are one commit: one flush to disk, and the history
        // never lacks a song the library has.
        store_->transaction([&] {
            added.trackID = store_->insert(track, source);
            if (logAdded)
                logAdded(added);
        });
    } catch (...) {
        removeQuietly(destination);
        throw StepError("Adding the song to the library", std::current_exception());
    }
    return added;
}

namespace {

void describeAdded(MacLibraryStore::ImportEventRecord& event, const Importer::Taken& taken)
{
    event.outcome = ImportEvent::Outcome::added;
    event.storePath = taken.storePath;
    event.trackID = taken.trackID;
    event.title = taken.tags.title;
    event.artist = taken.tags.artist;
    event.album = taken.tags.album;
    event.detail = taken.note;
}

}

ImportProgress Importer::run(const ImportPlan& plan, std::optional<int64_t> history,
                             const ProgressCallback& progress, std::stop_token stop)
{
    std::lock_guard guard(mutex_);
    // Without a staging folder no file can be taken: each fails with the reason it couldn't be made.
    std::filesystem::path staging;
    std::exception_ptr cannotStage;
    try {
        staging = openStaging(music_.root);
    } catch (const std::exception&) {
        cannotStage = std::current_exception();
    }
    ImportProgress state;
    state.total = int64_t(plan.candidates.size());
    auto report = [&] {
        if (!progress)
            return;
        try {
            progress(state);
        } catch (...) {
            logFailure(lcImport(), "Couldn't report the import's progress");
        }
    };

    // The next file's digests are read while this one is copied and flushed to disk, which
    // otherwise leaves the processor idle. A reading nobody takes is simply dropped.
    std::future<Reading> next;
    if (!plan.candidates.empty() && !stop.stop_requested())
        next = readAhead(plan.candidates[0].url);

    for (size_t index = 0; index < plan.candidates.size(); ++index) {
        const ImportCandidate& candidate = plan.candidates[index];
        if (stop.stop_requested()) {
            state.cancelled = true;
            break;
        }
        std::future<Reading> reading = std::move(next);
        if (index + 1 < plan.candidates.size())
            next = readAhead(plan.candidates[index + 1].url);
        state.current = title(candidate);
        report();

        MacLibraryStore::ImportEventRecord event;
        event.outcome = ImportEvent::Outcome::failed;
        event.sourcePath = candidate.url.string();
        event.title = state.current;
        if (candidate.metadata) {
            event.artist = candidate.metadata->artist;
            event.album = candidate.metadata->album;
        }
        // An added song's line is written in the song's own commit; a failed write of the
        // line alone is undone by itself and doesn't keep the song out.
        auto logAdded = [&](const Taken& taken) {
            if (!history)
                return;
            MacLibraryStore::ImportEventRecord line = event;
            describeAdded(line, taken);
            try {
                store_->transaction([&] { store_->logImport(line, *history); });
            } catch (...) {
                logFailure(lcImport(), "Couldn't record an added song in the import history");
            }
        };
        bool logged = false;
        try {
            if (cannotStage)
                std::rethrow_exception(cannotStage);
            const Taken taken = take(candidate, staging, std::move(reading), logAdded);
            switch (taken.kind) {
            case Taken::Kind::added:
                ++state.added;
                describeAdded(event, taken);
                logged = history.has_value();
                break;
            case Taken::Kind::alreadyHad: {
                ++state.alreadyHad;
                event.outcome = ImportEvent::Outcome::alreadyHad;
                event.trackID = taken.trackID;
                std::vector<MacTrack> songs;
                try {
                    songs = store_->tracks(std::vector<int64_t>{taken.trackID});
                } catch (...) {
                    logFailure(lcImport(), "Couldn't read the song the library already had");
                }
                if (!songs.empty()) {
                    const MacTrack& song = songs.front();
                    event.storePath = song.storePath;
                    if (!candidate.metadata) {
                        event.title = song.title;
                        event.artist = song.artist;
                        event.album = song.album;
                    }
                    event.detail = alreadyHadOpen + song.title + "\u201D \u2014 " +
                                   (song.artist.empty() ? song.groupArtist : song.artist) + ", \u201C" + song.album +
                                   "\u201D.";
                }
                break;
            }
            case Taken::Kind::deletedHere:
                ++state.leftOut;
                event.outcome = ImportEvent::Outcome::deleted;
                event.detail = "This song was deleted here; Deleted Songs can put it back.";
                break;
            case Taken::Kind::protectedFile:
                ++state.protectedCount;
                event.outcome = ImportEvent::Outcome::protectedFile;
                event.detail = "Protected by Apple's DRM: only the Music app can play it.";
                break;
            }
        } catch (...) {
            logFailure(lcImport(), "Couldn't import " + candidate.url.string());
            ++state.failed;
            state.failedFiles.push_back(candidate.url);
            event.detail = describe(std::current_exception());
        }
        if (history && !logged) {
            try {
                store_->logImport(event, *history);
            } catch (...) {
                logFailure(lcImport(), "Couldn't record a file in the import history");
            }
        }
        ++state.processed;
        report();
    }

    if (!cannotStage)
        closeStaging(staging);
    state.current.clear();
    report();
    return state;
}

ImportPlan::Decision ImportPlan::decision() const
{
    if (candidates.empty())
        return Decision::finishAtOnce;
    if (freeBytes && copyBytes >= *freeBytes)
        return Decision::notEnoughSpace;
    if (copyBytes <= 0)
        return Decision::runAtOnce;
    return Decision::confirm;
}

}
