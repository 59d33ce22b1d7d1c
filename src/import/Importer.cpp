#include "import/Importer.h"

#include "audiofiles/AudioFile.h"
#include "audiofiles/AudioID.h"
#include "audiofiles/AudioInfo.h"
#include "audiofiles/EmbeddedArt.h"
#include "audiofiles/TagReader.h"
#include "audiofiles/TagWriter.h"
#include "bytes/ReadFile.h"
#include "cleanup/Cleaner.h"
#include "cleanup/FileMoves.h"
#include "import/ImportQueries.h"
#include "platform/FileCopy.h"
#include "platform/FileFacts.h"
#include "platform/FileLock.h"
#include "platform/Log.h"
#include "platform/Volume.h"
#include "platform/media/MediaAsset.h"
#include "store/LibraryText.h"

#include <QString>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace folvia {

namespace {

std::string nfc(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).normalized(QString::NormalizationForm_C).toStdString();
}

bool plainASCII(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
}

// Plain ASCII text without the white space around it.
std::string_view trimmedASCII(const std::string& text)
{
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    auto first = std::find_if_not(text.begin(), text.end(), space);
    auto last = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(first), space).base();
    return std::string_view(text.data() + (first - text.begin()), size_t(last - first));
}

char lowerASCII(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Two albums are one when their names agree after composing, trimming and lower-casing.
std::string albumKey(const std::string& album)
{
    // Most names are plain ASCII, which composing leaves as it is: each file of an import
    // compares its album with every album its audio is on.
    if (plainASCII(album)) {
        std::string key(trimmedASCII(album));
        std::transform(key.begin(), key.end(), key.begin(), lowerASCII);
        return key;
    }
    return QString::fromUtf8(album.data(), qsizetype(album.size()))
        .normalized(QString::NormalizationForm_C)
        .trimmed()
        .toLower()
        .toStdString();
}

// Whether `album` has the key `key`, without making its key where it is plain ASCII: a file is
// compared with every album its audio is on.
bool hasAlbumKey(const std::string& album, const std::string& key)
{
    if (!plainASCII(album))
        return albumKey(album) == key;
    const std::string_view trimmed = trimmedASCII(album);
    return std::equal(trimmed.begin(), trimmed.end(), key.begin(), key.end(),
                      [](char c, char k) { return lowerASCII(c) == k; });
}

LibraryStore::SourceRecord sourceRecord(const ImportCandidate& candidate,
                                        const std::optional<platform::FileFacts>& facts)
{
    LibraryStore::SourceRecord record;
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

// A fresh place in `staging` for a copy of a file with the extension `ext`.
std::filesystem::path stagedPath(const std::filesystem::path& staging, const std::string& ext)
{
    return staging / (QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() + "." + AudioFile::lowerExtension("x." + ext));
}

// Copies `from` to the staging place `to`, writable by its owner as every library file is; the
// copy reaches the disk with `later`. Whether it is a clone; throws when it can't be copied.
bool stageCopy(const std::filesystem::path& from, const std::filesystem::path& to,
               platform::FileCopy::PendingFlush& later)
{
    const bool cloned = platform::FileCopy::copy(from, to, &later) == platform::FileCopy::Method::cloned;
    try {
        TagWriter::makeWritable(to);
    } catch (...) {
        logFailure(lcImport(), "Couldn't make the copy of " + from.string() + " writable");
    }
    return cloned;
}

void removeQuietly(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// A run's own folder in ".staging", locked for as long as the run goes on. A sweep, in this
// process or in another copy of the app on the same music folder, removes only the folders
// whose lock it can take: those of runs that ended or were killed (the kernel lets a dead
// process's lock go), never one a live run holds.
struct Staging {
    std::filesystem::path folder;
    platform::FileLock lock;
};

Staging openStaging(const std::filesystem::path& root)
{
    const auto shared = root / ".staging";
    // A sweep may take a new folder's lock between its making and its locking, and remove it:
    // the run then makes another.
    for (int attempt = 0;; ++attempt) {
        const auto mine = shared / QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        std::error_code error;
        std::filesystem::create_directories(mine, error);
        if (error)
            throw std::filesystem::filesystem_error("Couldn't create the staging folder", mine, error);
        std::optional<platform::FileLock> lock;
        try {
            lock = platform::FileLock::take(mine, true);
        } catch (const std::filesystem::filesystem_error& failure) {
            if (failure.code() != std::errc::no_such_file_or_directory || attempt == 8)
                throw;
            continue;
        }
        struct stat named {};
        struct stat held {};
        if (::stat(mine.c_str(), &named) == 0 && ::fstat(lock->descriptor(), &held) == 0
            && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            return {mine, std::move(*lock)};
        if (attempt == 8)
            throw std::filesystem::filesystem_error("Couldn't keep the staging folder", mine,
                                                    std::make_error_code(std::errc::no_such_file_or_directory));
    }
}

// Removes the folder while its lock is still held, so no sweep meets it half removed.
void closeStaging(const std::filesystem::path& mine)
{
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
        const auto record = sourceRecord(candidate, facts);
        if (isKnown(*store_, record, candidate.kind != SourceKind::drop)
            || (candidate.namedByPlaylist && isInLibrary(*store_, record))) {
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

namespace {

// The journal a run writes into its staging folder, and flushes, before it moves a group's
// copies into place: one line per copy, "<size> <file MD5> <store path>". A run killed between
// those moves and the commit that records them leaves it behind, and the next sweep removes
// exactly the listed copies that no song names. A recorded group's journal stays until the next
// group's replaces it or the run ends, since the sweep leaves the copies songs name: removing it
// at each commit made the run wait on the disk's flush under way.
const char* const journalName = "journal";

// Store paths and audio IDs given to copies that are staged but not yet recorded, by every run
// in this process: each is handed out once, also to runs that overlap.
std::mutex reservedMutex;
std::set<std::string> reservedPaths;
std::set<std::string> reservedAudioIDs;

// Groups of copies are flushed and recorded together, bounded by these: small files mostly by
// the time (or the end of the placing of the group before), so that one flush and one commit
// serve as many of them as come in it.
constexpr size_t groupFiles = 256;
constexpr int64_t groupBytes = int64_t(64) << 20;
constexpr auto groupTime = std::chrono::milliseconds(100);

void removeEmptyFolders(std::filesystem::path folder, const std::filesystem::path& root)
{
    std::error_code error;
    while (folder != root && folder.native().starts_with(root.native() + "/") && std::filesystem::is_empty(folder, error) && !error) {
        if (!std::filesystem::remove(folder, error))
            return;
        folder = folder.parent_path();
    }
}

// Removes the copies a killed run's journal lists that no song names: only a file of the
// listed size and digest, which is the copy itself (its source is still where it was).
void removeOrphans(LibraryStore& store, const MusicStore& music, const std::filesystem::path& journal)
{
    std::ifstream in(journal, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        // A line cut short by the kill has no newline and is never read.
        const std::string_view line = std::string_view(text).substr(start, end - start);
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

// Writes the group's journal; its descriptor joins `flush`, which flushes it with the copies.
void writeJournal(const std::filesystem::path& journal, const std::string& text, platform::FileCopy::PendingFlush& flush)
{
    const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw lastError("Couldn't write the import journal", journal);
    flush.add(fd, journal);
    for (size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw lastError("Couldn't write the import journal", journal);
        }
        done += size_t(written);
    }
    flush.addFolder(journal.parent_path());
}

void recordFound(LibraryStore& store, const LibraryStore::SourceRecord& source, int64_t trackID)
{
    try {
        recordSource(store, source, trackID);
    } catch (...) {
        throw Importer::StepError("Recording where the song was found", std::current_exception());
    }
}

std::string stepText(const std::string& step, const std::exception_ptr& error)
{
    return Importer::StepError(step, error).what();
}

}

void Importer::sweepLeftovers(LibraryStore& store, const MusicStore& music)
{
    platform::FileCopy::sweepProbes(music.root);
    const auto shared = music.root / ".staging";
    std::error_code error;
    for (std::filesystem::directory_iterator it(shared, error), end; !error && it != end; it.increment(error)) {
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
            removeOrphans(store, music, it->path() / journalName);
        }
        std::error_code ignored;
        std::filesystem::remove_all(it->path(), ignored);
    }
    std::error_code ignored;
    std::filesystem::remove(shared, ignored);
}

namespace {

// What a take reads of a file that the library has no part in, read ahead of the file's turn,
// with the size and date it was read at: it stands for the file only while they still hold.
struct Reading {
    int64_t size = 0;
    std::chrono::system_clock::time_point modified;
    bool protectedAudio = false;
    AudioIdentity identity;
    // For a file whose name fits its content: its own tags, and its stream facts as a copy
    // under its extension gives them, for the tags' duration and the file's size.
    std::optional<AudioTags> tags;
    std::optional<AudioInfo> info;
    std::optional<bool> hasArt;
    // Why the file was given up as media, for what reading it would have cost.
    std::optional<std::string> refusal;
    // The copy made in the staging folder ahead of the file's turn, for a file that looked new
    // to the library, and its pending flush.
    std::optional<std::filesystem::path> staged;
    bool cloned = false;
    std::shared_ptr<platform::FileCopy::PendingFlush> flush;
};

// None when the file is no audio a take would read (the take then says why) or can't be read.
std::optional<Reading> readFile(const std::filesystem::path& url)
{
    // Only what a take would read: opening a pipe or device could wait forever.
    const auto facts = platform::FileFacts::read(url);
    if (!facts || !facts->regular)
        return std::nullopt;
    // One opening of the file serves every reading of it.
    const auto file = bytes::ReadFile::tryOpen(url);
    if (!file)
        return std::nullopt;
    Reading reading;
    reading.size = facts->size;
    reading.modified = facts->modified;
    if (AudioFile::isProtected(*file, url)) {
        reading.protectedAudio = true;
        return reading;
    }
    const auto sniffed = AudioFile::sniffedExtension(*file, url);
    if (!sniffed)
        return std::nullopt;
    reading.identity = AudioID::identify(*file, url);
    if (!AudioFile::misnamed(url, sniffed)) {
        // The tags, the duration and the stream facts.
        platform::MediaAsset asset(url, *file, AudioFile::demuxerFor(sniffed));
        reading.tags = TagReader::read(asset, url, url.stem().string());
        reading.info = AudioInfo::read(asset, AudioFile::lowerExtension(url), reading.tags->duration, reading.size);
        reading.hasArt = EmbeddedArt::hasArt(asset, url);
        reading.refusal = asset.refusal();
    }
    return reading;
}

}

// The files of a run, read in plan order a little ahead of the run on a few threads, so that
// hashing, tag reading and stream probing overlap with the filing and recording of earlier
// files. The run takes the readings in plan order; one it reaches before any thread has begun
// it is not read ahead at all.
//
// A file that will most likely be a new song is copied into the staging folder there too, so
// that the run, which takes one file at a time, only decides and records: one whose audio on its
// album is neither in the library as it was when the run began, nor claimed by a file copied
// ahead before it. The guess leaves out the saved fixes and the songs others add meanwhile; the
// run decides afresh, and a file that turns out to be here already drops its copy. Only the
// library's songs of the file's family are looked at, as they were before the run and once a
// run: those the run adds are known here by the files copied ahead.
class Importer::ReadAhead {
public:
    ReadAhead(const std::vector<ImportCandidate>& candidates, std::function<void(const std::filesystem::path&)> observer,
              LibraryStore& store, std::filesystem::path staging)
        : candidates_(candidates), observer_(std::move(observer)), store_(store), staging_(std::move(staging)),
          slots_(candidates.size())
    {
        try {
            lastSong_ = lastSongID(store);
        } catch (...) {
            // Every file then looks new: a song here already only costs its copy.
            logQuietFailure(lcImport(), "Couldn't read the library's newest song");
        }
        // Reading is most of an import's work: all cores but the two of the run and its placing.
        const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 3, 8) - 2;
        try {
            for (size_t i = 0; i < threads && i < candidates.size(); ++i)
                workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Without threads every file is read when it is taken.
            logQuietFailure(lcImport(), "Couldn't start the threads that read files ahead");
        }
    }

    ~ReadAhead()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }

    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The reading of the file at `index`, waited for; none when it failed or wasn't begun.
    // Asked for in plan order.
    std::optional<Reading> take(size_t index)
    {
        std::unique_lock lock(mutex_);
        taken_ = index;
        changed_.notify_all();
        Slot& slot = slots_[index];
        if (slot.state == State::waiting) {
            // No thread has begun it: every file before it was handed out, so it is the next.
            slot.state = State::done;
            next_ = std::max(next_, index + 1);
            return std::nullopt;
        }
        changed_.wait(lock, [&] { return slot.state == State::done; });
        return std::move(slot.reading);
    }

private:
    // Files read ahead at most: their readings are small, but a stopped run wastes them.
    static constexpr size_t window = 32;

    enum class State { waiting,
                       reading,
                       done };
    struct Slot {
        State state = State::waiting;
        std::optional<Reading> reading;
    };

    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || (next_ < slots_.size() && next_ < taken_ + window); });
            if (stopping_)
                return;
            const size_t index = next_++;
            slots_[index].state = State::reading;
            lock.unlock();
            const std::filesystem::path& url = candidates_[index].url;
            std::optional<Reading> reading;
            try {
                reading = readFile(url);
            } catch (...) {
                logQuietFailure(lcImport(), "The reading ahead of " + url.string() + " failed; it is read again when taken");
            }
            if (reading)
                copyIfNew(candidates_[index], *reading);
            lock.lock();
            slots_[index].reading = std::move(reading);
            slots_[index].state = State::done;
            changed_.notify_all();
            if (observer_) {
                lock.unlock();
                observer_(url);
                lock.lock();
            }
        }
    }

    // Copies the file into the staging folder when it looks new (see the class); a file that
    // can't be copied now is copied in its turn, which then says why it can't.
    void copyIfNew(const ImportCandidate& candidate, Reading& reading)
    {
        // Only a file whose name fits its content, which is copied under its own extension.
        if (!reading.tags || reading.refusal)
            return;
        const std::string& family = reading.identity.audioID;
        const std::string album = albumKey(candidate.metadata && !candidate.metadata->album.empty()
                                               ? candidate.metadata->album
                                               : reading.tags->album);
        {
            std::lock_guard guard(guessMutex_);
            if (lastSong_ > 0) {
                // A family that couldn't be looked up is copied in its files' turns.
                const HeldFamily* held = heldFamily(family);
                if (!held || held->anyAlbum || held->albums.contains(album))
                    return;
            }
            if (!claimed_.insert(family + '\n' + album).second)
                return;
        }
        std::string ext = candidate.url.extension().string();
        if (!ext.empty())
            ext.erase(0, 1);
        const auto path = stagedPath(staging_, ext);
        auto flush = std::make_shared<platform::FileCopy::PendingFlush>();
        try {
            reading.cloned = stageCopy(candidate.url, path, *flush);
        } catch (...) {
            logQuietFailure(lcImport(), "Couldn't copy " + candidate.url.string() + " ahead of its turn");
            return;
        }
        reading.staged = path;
        reading.flush = std::move(flush);
    }

    // What the library held of an audio family when the run began: the album keys of its songs,
    // and whether a decision or deleted audio speaks for it on every album.
    struct HeldFamily {
        std::unordered_set<std::string> albums;
        bool anyAlbum = false;
    };

    // Read once a run (`guessMutex_` is held): the files of one recording on many albums come
    // in many times, and each lookup would wait for the store behind the run's commits. None
    // when it can't be read.
    const HeldFamily* heldFamily(const std::string& family)
    {
        auto known = held_.find(family);
        if (known == held_.end()) {
            std::optional<HeldFamily> read;
            try {
                FamilyAlbums stored = familyAlbums(store_, family, lastSong_);
                read.emplace();
                read->anyAlbum = stored.anyAlbum;
                for (const std::string& album : stored.albums)
                    read->albums.insert(albumKey(album));
            } catch (...) {
                logQuietFailure(lcImport(), "Couldn't read what the library holds of an audio family");
            }
            known = held_.emplace(family, std::move(read)).first;
        }
        return known->second ? &*known->second : nullptr;
    }

    const std::vector<ImportCandidate>& candidates_;
    const std::function<void(const std::filesystem::path&)> observer_;
    LibraryStore& store_;
    const std::filesystem::path staging_;
    // The library's newest song when the run began, what it held then of the families looked up,
    // and the audio of the files copied ahead with their album keys, as "<family>\n<key>".
    int64_t lastSong_ = 0;
    std::mutex guessMutex_;
    std::unordered_map<std::string, std::optional<HeldFamily>> held_;
    std::unordered_set<std::string> claimed_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    size_t next_ = 0;   // the next file to hand to a thread
    size_t taken_ = 0;  // the file the run takes now; those before it are done with
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

void Importer::setReadAheadObserver(std::function<void(const std::filesystem::path&)> observer)
{
    std::lock_guard guard(mutex_);
    readAheadObserver_ = std::move(observer);
}

class Importer::Run {
public:
    Run(Importer& importer, const ImportPlan& plan, std::optional<int64_t> history, const ProgressCallback& progress)
        : store_(*importer.store_), music_(importer.music_), plan_(plan), history_(history), progress_(progress),
          readAheadObserver_(importer.readAheadObserver_)
    {
        sweepLeftovers(store_, music_);
        // Without a staging folder no file can be taken: each fails with the reason it couldn't be made.
        try {
            Staging opened = openStaging(music_.root);
            staging_ = opened.folder;
            stagingLock_.emplace(std::move(opened.lock));
        } catch (const std::exception&) {
            cannotStage_ = std::current_exception();
        }
        state_.total = int64_t(plan.candidates.size());
    }

    ~Run()
    {
        if (placer_.joinable())
            placer_.join();
        releaseReservations();
        if (!cannotStage_)
            closeStaging(staging_);
    }

    ImportProgress takeAll(const std::stop_token& stop);

private:
    enum class Kind { added,
                      alreadyHad,
                      deletedHere,
                      protectedFile,
                      failed };

    // One taken file, waiting in the group for the group's flush and commit.
    struct Entry {
        size_t index = 0;  // in the plan
        Kind kind = Kind::failed;
        Kind counted = Kind::failed;            // the kind the progress counts it as
        LibraryStore::ImportEventRecord event;  // as logged, but for what the commit settles
        LibraryStore::SourceRecord source;
        // alreadyHad: the song, stored or added earlier in this group or the one before it (its
        // index in the plan then)
        int64_t trackID = 0;
        std::optional<size_t> sameAs;
        // added
        std::optional<std::filesystem::path> staged;
        bool cloned = false;
        LibraryStore::NewTrack track;
        std::string note;
        bool placed = false;
    };

    // A file examined before it is filed.
    struct Examined {
        platform::FileFacts facts;
        AudioIdentity identity;
        // Read ahead, for a file whose name fits its content: its own tags and stream facts.
        std::optional<AudioTags> tags;
        std::optional<AudioInfo> info;
        std::optional<bool> hasArt;
    };

    // A song of an audio family: stored, or added by a file not yet recorded (its index in the plan).
    struct Member {
        const FamilySong* song;
        std::optional<size_t> pending;
    };
    // An audio family as the library holds it: its songs, and what else has a say in filing a
    // file of its audio, each read when first asked for.
    struct KnownFamily {
        std::vector<FamilySong> songs;
        std::optional<std::optional<int64_t>> keeper;
        std::optional<std::vector<DeletedAudio>> deleted;
        std::optional<std::set<std::string>> idsBesideSongs;
    };
    // An audio family's songs in audio ID order, as the library lists them, with those added by
    // the files not yet recorded. Valid until the next file's family is read.
    struct Family {
        std::string audioID;
        KnownFamily* known = nullptr;
        std::vector<FamilySong> pendingSongs;
        std::vector<Member> members;
    };

    void report();
    void count(const Entry& entry, int sign);

    Entry take(size_t index, std::optional<Reading> ahead);
    std::optional<Examined> examine(Entry& entry, std::optional<Reading> ahead);
    AudioTags readTags(Entry& entry, const Examined& examined, std::string& ext);
    void forgetIfChanged();
    const std::vector<SavedFix>& fixes();
    Family family(const std::string& audioID);
    void rememberAdded(const std::vector<Entry>& group);
    bool alreadyHere(Entry& entry, const Family& found, const AudioTags& tags);
    void stage(Entry& entry, const std::string& ext);
    void prepareSong(Entry& entry, const Examined& examined, const AudioTags& tags, const Family& found,
                     const std::string& ext);
    void dropStaged(Entry& entry);

    void handOver();
    void settle();
    void placeGroup(std::vector<Entry>& group, platform::FileCopy::PendingFlush& flush);
    void recordGroup(std::vector<Entry>& group);
    void insertSongs(std::vector<Entry>& group);
    void recordEntry(std::vector<Entry>& group, Entry& entry);
    const Entry& earlier(const std::vector<Entry>& group, size_t index) const;
    void fail(Entry& entry, const std::string& detail);
    LibraryStore::ImportEventRecord eventOf(const Entry& entry) const;
    void releaseReservations(const std::vector<Entry>& group);
    void releaseReservations();

    LibraryStore& store_;
    const MusicStore& music_;
    const ImportPlan& plan_;
    std::optional<int64_t> history_;
    const ProgressCallback& progress_;
    std::function<void(const std::filesystem::path&)> readAheadObserver_;
    std::filesystem::path staging_;
    std::optional<platform::FileLock> stagingLock_;
    std::exception_ptr cannotStage_;
    ImportProgress state_;
    std::map<size_t, std::filesystem::path> failedFiles_;

    // The group being taken, and its copies.
    std::vector<Entry> group_;
    int64_t groupBytes_ = 0;
    std::chrono::steady_clock::time_point groupStart_;
    std::unique_ptr<platform::FileCopy::PendingFlush> flush_ = std::make_unique<platform::FileCopy::PendingFlush>();
    // The group before it: flushed and placed on a thread of its own while this one is taken,
    // then recorded here. Its songs as handed over (positions in it) are read here meanwhile,
    // only for what that thread never changes.
    std::vector<Entry> placing_;
    std::unique_ptr<platform::FileCopy::PendingFlush> placingFlush_;
    std::vector<size_t> placingAdded_;
    std::thread placer_;
    std::atomic<bool> placed_ = true;  // the group handed over is placed (or there is none)
    // The group recorded last, for the songs of the next group that are the same as one of its.
    std::vector<Entry> recorded_;
    // The audio families and the saved fixes read from the library in this run, and the
    // library's count of changes they hold for.
    std::map<std::string, KnownFamily> families_;
    std::optional<std::vector<SavedFix>> fixes_;
    std::optional<int64_t> familiesAt_;
    std::set<std::string> myPaths_;
    std::set<std::string> myAudioIDs_;
};

void Importer::Run::report()
{
    if (!progress_)
        return;
    try {
        progress_(state_);
    } catch (...) {
        logFailure(lcImport(), "Couldn't report the import's progress");
    }
}

void Importer::Run::count(const Entry& entry, int sign)
{
    switch (entry.counted) {
    case Kind::added:
        state_.added += sign;
        break;
    case Kind::alreadyHad:
        state_.alreadyHad += sign;
        break;
    case Kind::deletedHere:
        state_.leftOut += sign;
        break;
    case Kind::protectedFile:
        state_.protectedCount += sign;
        break;
    case Kind::failed:
        state_.failed += sign;
        if (sign > 0)
            failedFiles_[entry.index] = plan_.candidates[entry.index].url;
        else
            failedFiles_.erase(entry.index);
        state_.failedFiles.clear();
        for (const auto& [index, url] : failedFiles_)
            state_.failedFiles.push_back(url);
        break;
    }
}

ImportProgress Importer::Run::takeAll(const std::stop_token& stop)
{
    const auto& candidates = plan_.candidates;
    // Later files are read while this one is copied and recorded. Readings nobody takes are
    // simply dropped.
    std::optional<ReadAhead> ahead;
    if (!candidates.empty() && !stop.stop_requested() && !cannotStage_)
        ahead.emplace(candidates, readAheadObserver_, store_, staging_);

    for (size_t index = 0; index < candidates.size(); ++index) {
        if (stop.stop_requested()) {
            state_.cancelled = true;
            break;
        }
        state_.current = title(candidates[index]);
        report();

        if (group_.empty())
            groupStart_ = std::chrono::steady_clock::now();
        Entry entry = take(index, ahead ? ahead->take(index) : std::nullopt);
        entry.counted = entry.kind;
        count(entry, +1);
        ++state_.processed;
        if (entry.kind == Kind::added)
            groupBytes_ += entry.track.size;
        group_.push_back(std::move(entry));
        report();

        // A group whose time is up still takes files while the group before it is being placed:
        // handing it over would only wait for that, and a slow flush (a busy disk) then makes
        // every group small and every file wait for one.
        if (group_.size() >= groupFiles || groupBytes_ >= groupBytes
            || (std::chrono::steady_clock::now() - groupStart_ >= groupTime && placed_))
            handOver();
    }
    handOver();
    settle();
    state_.current.clear();
    report();
    return state_;
}

Importer::Run::Entry Importer::Run::take(size_t index, std::optional<Reading> ahead)
{
    const ImportCandidate& candidate = plan_.candidates[index];
    Entry entry;
    entry.index = index;
    entry.event.outcome = ImportEvent::Outcome::failed;
    entry.event.sourcePath = candidate.url.string();
    entry.event.title = state_.current;
    if (candidate.metadata) {
        entry.event.artist = candidate.metadata->artist;
        entry.event.album = candidate.metadata->album;
    }
    try {
        if (cannotStage_)
            std::rethrow_exception(cannotStage_);
        const auto examined = examine(entry, std::move(ahead));
        if (!examined) {
            dropStaged(entry);
            entry.kind = Kind::protectedFile;
            entry.event.outcome = ImportEvent::Outcome::protectedFile;
            entry.event.detail = "Protected by Apple's DRM: only the Music app can play it.";
            return entry;
        }
        std::string ext;
        const AudioTags tags = readTags(entry, *examined, ext);
        const Family found = family(examined->identity.audioID);
        if (alreadyHere(entry, found, tags)) {
            dropStaged(entry);
            return entry;
        }
        prepareSong(entry, *examined, tags, found, ext);
    } catch (...) {
        logFailure(lcImport(), "Couldn't import " + candidate.url.string());
        dropStaged(entry);
        entry.kind = Kind::failed;
        entry.event.outcome = ImportEvent::Outcome::failed;
        entry.event.detail = Importer::describe(std::current_exception());
    }
    return entry;
}

// The file's facts and audio identity; none for a copy-protected file.
std::optional<Importer::Run::Examined> Importer::Run::examine(Entry& entry, std::optional<Reading> ahead)
{
    const ImportCandidate& candidate = plan_.candidates[entry.index];
    const std::filesystem::path& url = candidate.url;
    // A copy made ahead is the entry's from here on: whatever ends the take drops it unless the
    // song is added.
    if (ahead && ahead->staged) {
        entry.staged = std::move(ahead->staged);
        entry.cloned = ahead->cloned;
        flush_->adopt(*ahead->flush);
    }
    const auto facts = platform::FileFacts::read(url);
    if (!facts)
        throw StepError("Reading the file's size and dates",
                        std::make_exception_ptr(lastError("Couldn't read the file", url)));
    entry.source = sourceRecord(candidate, facts);

    // Not read ahead, failed, or changed since: read now, so that what is filed is what is
    // copied and a failure is this reading's own.
    if (ahead && (ahead->size != facts->size || ahead->modified != facts->modified)) {
        ahead.reset();
        dropStaged(entry);
    }
    // Opening a named pipe would wait for a writer for ever; a device or a socket is no song either.
    if (!facts->regular)
        throw StepError("Reading the audio", std::make_exception_ptr(std::runtime_error(
                                                 "It isn't a regular file (a named pipe, a device or a socket), so it wasn't read.")));
    if (ahead ? ahead->protectedAudio : AudioFile::isProtected(url))
        return std::nullopt;
    if (ahead && ahead->refusal)
        throw StepError("Reading the audio", std::make_exception_ptr(std::runtime_error(*ahead->refusal)));

    Examined examined{*facts, {}, {}, {}, {}};
    if (ahead) {
        examined.identity = std::move(ahead->identity);
        examined.tags = std::move(ahead->tags);
        examined.info = std::move(ahead->info);
        examined.hasArt = ahead->hasArt;
        return examined;
    }
    try {
        // A file whose content is no audio we know would otherwise come in as a song that
        // can't play.
        if (!AudioFile::sniffedExtension(url))
            throw std::runtime_error("The file's content isn't audio Folvia can read.");
        examined.identity = AudioID::identify(url);
    } catch (...) {
        throw StepError("Reading the audio", std::current_exception());
    }
    return examined;
}

// The song's tags as filed: the file's, then the source's, then the saved fixes. A misnamed
// file is staged first under the extension its content calls for, so its tags are read as
// what it is; `ext` is the extension the copy gets.
AudioTags Importer::Run::readTags(Entry& entry, const Examined& examined, std::string& ext)
{
    const ImportCandidate& candidate = plan_.candidates[entry.index];
    const std::filesystem::path& url = candidate.url;
    ext = url.extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    // Tags read ahead come only from a file whose name fits its content.
    if (auto sniffed = examined.tags ? std::nullopt : AudioFile::misnamed(url)) {
        ext = *sniffed;
        stage(entry, ext);
    }
    const std::filesystem::path& from = entry.staged ? *entry.staged : url;
    platform::MediaAsset asset(from);
    AudioTags tags = examined.tags ? *examined.tags : TagReader::read(asset, from, url.stem().string());
    // A file given up as media would come in as a song without tags or length.
    if (const auto& refusal = asset.refusal())
        throw StepError("Reading the audio", std::make_exception_ptr(std::runtime_error(*refusal)));
    if (candidate.metadata)
        merge(tags, *candidate.metadata);
    // Names are matched by rules and filed into folders in their composed form, so that
    // "Chloé" spelt either way lands in one artist and one folder.
    LibraryText::compose(tags);
    if (auto ruled = applyRules(fixes(), tags, candidate.compilation)) {
        tags = *ruled;
        LibraryText::compose(tags);
    }
    return tags;
}

// Forgets the families and saved fixes read in this run when somebody else wrote to the
// library since (the store's lock is held).
void Importer::Run::forgetIfChanged()
{
    const int64_t changes = store_.database().totalChanges();
    if (familiesAt_ != changes) {
        families_.clear();
        fixes_.reset();
        familiesAt_ = changes;
    }
}

// The saved fixes, read once for all the files the run takes while nobody else writes to the
// library.
const std::vector<SavedFix>& Importer::Run::fixes()
{
    auto guard = store_.lock();
    forgetIfChanged();
    if (!fixes_)
        fixes_ = savedFixes(store_);
    return *fixes_;
}

// The songs of the audio family, stored and added earlier in this group, in audio ID order as
// the library lists them.
Importer::Run::Family Importer::Run::family(const std::string& audioID)
{
    Family found;
    found.audioID = audioID;
    const std::vector<FamilySong>* stored = nullptr;
    {
        // The families read earlier in the run, with what else the library said of them, stand
        // while nobody else has written to the library: each file of a family would otherwise
        // read all of it again.
        auto guard = store_.lock();
        forgetIfChanged();
        auto known = families_.find(audioID);
        if (known == families_.end())
            known = families_.emplace(audioID, KnownFamily{familySongs(store_, audioID), {}, {}, {}}).first;
        found.known = &known->second;
        stored = &known->second.songs;
    }
    auto inFamily = [&](const Entry& earlier) {
        return LibraryStore::audioFamily(earlier.track.audioID) == audioID;
    };
    std::vector<const Entry*> pending;
    for (size_t at : placingAdded_) {
        if (inFamily(placing_[at]))
            pending.push_back(&placing_[at]);
    }
    for (const Entry& entry : group_) {
        if (entry.kind == Kind::added && inFamily(entry))
            pending.push_back(&entry);
    }
    // Members point into the pending songs: they are never moved once made.
    found.pendingSongs.reserve(pending.size());
    found.members.reserve(stored->size() + pending.size());
    for (const FamilySong& song : *stored)
        found.members.push_back({&song, std::nullopt});
    for (const Entry* earlier : pending) {
        FamilySong& song = found.pendingSongs.emplace_back();
        song.audioID = earlier->track.audioID;
        song.storePath = earlier->track.storePath;
        song.title = earlier->track.tags.title;
        song.artist = earlier->track.tags.artist;
        song.album = earlier->track.tags.album;
        song.groupArtist = earlier->track.groupArtist;
        found.members.push_back({&song, earlier->index});
    }
    // The stored songs come in audio ID order: only the few pending ones are sorted in.
    auto byID = [](const Member& a, const Member& b) { return a.song->audioID < b.song->audioID; };
    const auto middle = found.members.begin() + std::ptrdiff_t(stored->size());
    if (!std::is_sorted(found.members.begin(), middle, byID))
        std::stable_sort(found.members.begin(), middle, byID);
    std::stable_sort(middle, found.members.end(), byID);
    std::inplace_merge(found.members.begin(), middle, found.members.end(), byID);
    return found;
}

// Keeps the families read in this run up to date with the group just recorded, when nobody
// else wrote to the library meanwhile (the store's lock is held).
void Importer::Run::rememberAdded(const std::vector<Entry>& group)
{
    for (const Entry& entry : group) {
        if (entry.kind != Kind::added)
            continue;
        auto known = families_.find(LibraryStore::audioFamily(entry.track.audioID));
        if (known == families_.end())
            continue;
        const LibraryStore::NewTrack& track = entry.track;
        FamilySong song{entry.trackID, track.audioID, track.storePath, track.tags.title, track.tags.artist,
                        track.tags.album, track.groupArtist};
        auto& songs = known->second.songs;
        songs.insert(std::upper_bound(songs.begin(), songs.end(), song,
                                      [](const FamilySong& a, const FamilySong& b) { return a.audioID < b.audioID; }),
                     std::move(song));
    }
}

// Whether the library has the song already (the same audio on the same album, or the
// duplicate kept for its audio) or had it and the user deleted it; fills in the entry then.
bool Importer::Run::alreadyHere(Entry& entry, const Family& found, const AudioTags& tags)
{
    const std::vector<Member>& members = found.members;
    KnownFamily& known = *found.known;
    const ImportCandidate& candidate = plan_.candidates[entry.index];
    const std::string album = albumKey(tags.album);
    auto had = [&](const FamilySong& song, std::optional<size_t> pending) {
        entry.kind = Kind::alreadyHad;
        entry.event.outcome = ImportEvent::Outcome::alreadyHad;
        entry.trackID = song.id;
        entry.sameAs = pending;
        entry.event.storePath = song.storePath;
        if (!candidate.metadata) {
            entry.event.title = song.title;
            entry.event.artist = song.artist;
            entry.event.album = song.album;
        }
        entry.event.detail = alreadyHadOpen + song.title + "\u201D \u2014 " + (song.artist.empty() ? song.groupArtist : song.artist) + ", \u201C" + song.album + "\u201D.";
        return true;
    };
    for (const Member& member : members) {
        if (hasAlbumKey(member.song->album, album))
            return had(*member.song, member.pending);
    }
    const std::string& audioID = found.audioID;
    if (!known.keeper)
        known.keeper = duplicateKeeper(store_, audioID);
    if (const auto& keeper = *known.keeper) {
        std::vector<Track> songs;
        try {
            songs = store_.tracks(std::vector<int64_t>{*keeper});
        } catch (...) {
            logFailure(lcImport(), "Couldn't read the song the library already had");
        }
        if (!songs.empty()) {
            const Track& song = songs.front();
            return had({song.id, song.audioID, song.storePath, song.title, song.artist, song.album, song.groupArtist},
                       std::nullopt);
        }
        entry.kind = Kind::alreadyHad;
        entry.event.outcome = ImportEvent::Outcome::alreadyHad;
        entry.trackID = *keeper;
        return true;
    }
    if (!known.deleted)
        known.deleted = deletedAudio(store_, audioID);
    for (const auto& deleted : *known.deleted) {
        if (deleted.album && albumKey(*deleted.album) != album)
            continue;
        if (candidate.kind == SourceKind::drop && !deleted.waiting) {
            store_.forgetDeletedAudio(deleted.audioID);
            continue;
        }
        entry.kind = Kind::deletedHere;
        entry.event.outcome = ImportEvent::Outcome::deleted;
        entry.event.detail = "This song was deleted here; Deleted Songs can put it back.";
        return true;
    }
    return false;
}

// Copies the file into the staging folder; its flush waits for the group's.
void Importer::Run::stage(Entry& entry, const std::string& ext)
{
    const auto path = stagedPath(staging_, ext);
    try {
        entry.cloned = stageCopy(plan_.candidates[entry.index].url, path, *flush_);
    } catch (...) {
        throw StepError("Copying into Folvia", std::current_exception());
    }
    entry.staged = path;
}

void Importer::Run::dropStaged(Entry& entry)
{
    if (entry.staged)
        removeQuietly(*entry.staged);
    entry.staged.reset();
}

// Stages the copy and gives the song its audio ID and place, both held for it until the group
// is recorded, and the facts its row is made of.
void Importer::Run::prepareSong(Entry& entry, const Examined& examined, const AudioTags& tags, const Family& found,
                                const std::string& ext)
{
    const std::vector<Member>& members = found.members;
    const ImportCandidate& candidate = plan_.candidates[entry.index];
    const std::string group = groupArtist(tags, candidate.compilation);
    LibraryStore::NewTrack& track = entry.track;
    {
        // The family's songs are known: the rest of the library is asked only about the IDs that
        // deleted songs and decisions hold.
        KnownFamily& known = *found.known;
        if (!known.idsBesideSongs)
            known.idsBesideSongs = familyIDsBesideSongs(store_, found.audioID);
        const std::set<std::string>& besides = *known.idsBesideSongs;
        // The numbers the family's songs use ("<family>#<n>", the family itself being 1), so that
        // only numbers no song has are looked up.
        const std::string& family = found.audioID;
        auto number = [&](const std::string& id) -> size_t {
            if (id == family)
                return 1;
            size_t n = 0;
            if (id.size() > family.size() + 1 && id.compare(0, family.size(), family) == 0 && id[family.size()] == '#') {
                const char* digits = id.data() + family.size() + 1;
                // Only the spelling IDs are made in: no leading zero, no "#1".
                if (*digits == '0' || std::from_chars(digits, id.data() + id.size(), n).ptr != id.data() + id.size() || n < 2)
                    n = 0;
            }
            return n;
        };
        std::vector<bool> used(members.size() + 2);
        for (const Member& member : members) {
            if (const size_t n = number(member.song->audioID); n > 0 && n < used.size())
                used[n] = true;
        }
        std::lock_guard guard(reservedMutex);
        track.audioID = firstFreeAudioID(family, [&](const std::string& id) {
            if (const size_t n = number(id); n < used.size() && used[n])
                return true;
            // The members are in audio ID order.
            auto member = std::lower_bound(members.begin(), members.end(), id,
                                           [](const Member& m, const std::string& key) { return m.song->audioID < key; });
            return reservedAudioIDs.contains(id) || besides.contains(id) || (member != members.end() && member->song->audioID == id);
        });
        reservedAudioIDs.insert(track.audioID);
        myAudioIDs_.insert(track.audioID);
    }
    if (!entry.staged)
        stage(entry, ext);
    {
        std::lock_guard guard(reservedMutex);
        track.storePath = music_.uniquePath(MusicStore::relativePath(tags, group, ext), [&](const std::string& path) {
            return reservedPaths.contains(path) || store_.isStorePathTaken(path);
        });
        reservedPaths.insert(track.storePath);
        myPaths_.insert(track.storePath);
    }
    track.fileMD5 = examined.identity.fileMD5;
    track.tags = tags;
    track.groupArtist = group;
    track.compilation = candidate.compilation;
    std::error_code sizeError;
    const auto stagedSize = std::filesystem::file_size(*entry.staged, sizeError);
    track.size = sizeError ? 0 : int64_t(stagedSize);
    // The facts read ahead hold for the copy when they were worked out from its size and duration.
    const bool readAhead = examined.info && examined.tags->duration == tags.duration && examined.facts.size == track.size;
    const AudioInfo info = readAhead ? *examined.info : AudioInfo::read(*entry.staged, tags.duration, track.size);
    track.format = info.format;
    track.bitrate = info.bitrate;
    track.sampleRate = info.sampleRate;
    // A clone shares its blocks with the source: the copy costs no room.
    track.cloned = entry.cloned;
    track.dateAdded = candidate.dateAdded ? *candidate.dateAdded
                                          : examined.facts.created.value_or(std::chrono::system_clock::now());
    track.playCount = candidate.playCount;
    // Known from the start, an album's art is offered to players only when its songs carry it.
    track.hasArt = examined.hasArt ? *examined.hasArt : EmbeddedArt::hasArt(*entry.staged);

    if (!members.empty()) {
        entry.note = "The same recording is also on ";
        for (size_t i = 0; i < members.size(); ++i)
            entry.note += (i ? ", \u201C" : "\u201C") + members[i].song->album + "\u201D";
        entry.note += "; this album keeps its own copy.";
    }
    entry.kind = Kind::added;
}

void Importer::Run::fail(Entry& entry, const std::string& detail)
{
    entry.kind = Kind::failed;
    entry.event.outcome = ImportEvent::Outcome::failed;
    entry.event.detail = detail;
    entry.event.storePath.reset();
    entry.event.trackID.reset();
}

// Hands the group taken to a thread of its own that flushes and places its copies, once the
// group before it is recorded; the next group is taken meanwhile.
void Importer::Run::handOver()
{
    if (group_.empty())
        return;
    settle();
    placing_ = std::move(group_);
    group_.clear();
    groupBytes_ = 0;
    placingFlush_ = std::move(flush_);
    flush_ = std::make_unique<platform::FileCopy::PendingFlush>();
    for (size_t at = 0; at < placing_.size(); ++at) {
        if (placing_[at].kind == Kind::added)
            placingAdded_.push_back(at);
    }
    placed_ = false;
    try {
        placer_ = std::thread([this] {
            placeGroup(placing_, *placingFlush_);
            placed_ = true;
        });
    } catch (const std::system_error&) {
        logQuietFailure(lcImport(), "Couldn't start the thread that places copies");
        placeGroup(placing_, *placingFlush_);
        placed_ = true;
    }
}

// Waits for the group handed over to be placed, records it, and settles the counters of the
// files whose placing or recording failed.
void Importer::Run::settle()
{
    if (placer_.joinable())
        placer_.join();
    placingAdded_.clear();
    if (placing_.empty())
        return;
    recordGroup(placing_);
    bool changed = false;
    for (Entry& entry : placing_) {
        if (entry.kind != entry.counted) {
            count(entry, -1);
            entry.counted = entry.kind;
            count(entry, +1);
            changed = true;
        }
    }
    releaseReservations(placing_);
    recorded_ = std::move(placing_);
    placing_.clear();
    placingFlush_.reset();
    if (changed)
        report();
}

// Journal, flush, move, flush: the copies and the journal reach the disk before any copy takes
// its place, and the moves reach it before the commit that records them.
void Importer::Run::placeGroup(std::vector<Entry>& group, platform::FileCopy::PendingFlush& flush)
{
    std::string journal;
    for (const Entry& entry : group) {
        if (entry.kind == Kind::added)
            journal += std::to_string(entry.track.size) + " " + entry.track.fileMD5 + " " + entry.track.storePath + "\n";
    }
    auto failAll = [&](const std::string& step, const std::exception_ptr& error) {
        for (Entry& entry : group) {
            if (entry.kind != Kind::added)
                continue;
            dropStaged(entry);
            if (entry.placed)
                removeQuietly(music_.url(entry.track.storePath));
            entry.placed = false;
            fail(entry, stepText(step, error));
        }
    };
    try {
        if (!journal.empty())
            writeJournal(staging_ / journalName, journal, flush);
        flush.flush();
    } catch (...) {
        failAll("Copying into Folvia", std::current_exception());
        return;
    }
    if (journal.empty())
        return;

    for (Entry& entry : group) {
        if (entry.kind != Kind::added)
            continue;
        std::filesystem::path destination;
        try {
            destination = music_.url(entry.track.storePath);
            std::filesystem::create_directories(destination.parent_path());
            cleanup::moveFile(*entry.staged, destination);
        } catch (...) {
            dropStaged(entry);
            fail(entry, stepText("Moving the copy to " + entry.track.storePath, std::current_exception()));
            continue;
        }
        entry.staged.reset();
        entry.placed = true;
        // The album's folder, and the folders that may have been made for it.
        for (auto folder = destination.parent_path(); folder.native().size() >= music_.root.native().size();
             folder = folder.parent_path()) {
            flush.addFolder(folder);
            if (folder == music_.root)
                break;
        }
    }
    try {
        flush.flush();
    } catch (...) {
        failAll("Copying into Folvia", std::current_exception());
    }
}

LibraryStore::ImportEventRecord Importer::Run::eventOf(const Entry& entry) const
{
    LibraryStore::ImportEventRecord event = entry.event;
    if (entry.kind == Kind::added) {
        event.outcome = ImportEvent::Outcome::added;
        event.storePath = entry.track.storePath;
        event.trackID = entry.trackID;
        event.title = entry.track.tags.title;
        event.artist = entry.track.tags.artist;
        event.album = entry.track.tags.album;
        event.detail = entry.note;
    } else if (entry.kind == Kind::alreadyHad) {
        event.trackID = entry.trackID;
    }
    return event;
}

// One transaction for the group: each song with its history line, each known file's source,
// each other file's line, in the order they were taken. A song the library refuses is undone
// alone; a line that can't be written is left out alone.
void Importer::Run::recordEntry(std::vector<Entry>& group, Entry& entry)
{
    // Unless the group's songs went in together.
    if (entry.kind == Kind::added && entry.trackID == 0) {
        try {
            entry.trackID = store_.insert(entry.track, entry.source);
        } catch (...) {
            removeQuietly(music_.url(entry.track.storePath));
            entry.placed = false;
            fail(entry, stepText("Adding the song to the library", std::current_exception()));
        }
    } else if (entry.kind == Kind::alreadyHad) {
        if (entry.sameAs) {
            const Entry& first = earlier(group, *entry.sameAs);
            if (first.kind == Kind::added)
                entry.trackID = first.trackID;
            else
                fail(entry, first.event.detail);
        }
        if (entry.kind == Kind::alreadyHad) {
            try {
                // One statement, undone alone when it fails: it needs no savepoint of its own,
                // which would also make the library's search index write out what it holds.
                recordFound(store_, entry.source, entry.trackID);
            } catch (...) {
                fail(entry, Importer::describe(std::current_exception()));
            }
        }
    }
    if (history_) {
        try {
            // One statement as well.
            store_.logImport(eventOf(entry), *history_);
        } catch (...) {
            logFailure(lcImport(), "Couldn't record a file in the import history");
        }
    }
}

// The entry of the file at `index` in the plan, in `group` or the group recorded before it.
const Importer::Run::Entry& Importer::Run::earlier(const std::vector<Entry>& group, size_t index) const
{
    const std::vector<Entry>& holder = !group.empty() && group.front().index <= index ? group : recorded_;
    return *std::lower_bound(holder.begin(), holder.end(), index,
                             [](const Entry& entry, size_t at) { return entry.index < at; });
}

// The group's new songs in one insert, which the search index takes in one write: a song each
// would make it write out what it holds each time. When the library refuses any of them, none
// is inserted here, and each is added alone, so that only the one refused fails.
void Importer::Run::insertSongs(std::vector<Entry>& group)
{
    std::vector<std::pair<const LibraryStore::NewTrack*, const LibraryStore::SourceRecord*>> songs;
    for (const Entry& entry : group) {
        if (entry.kind == Kind::added)
            songs.emplace_back(&entry.track, &entry.source);
    }
    if (songs.size() < 2)
        return;
    std::vector<int64_t> ids;
    try {
        ids = store_.insertAll(songs);
    } catch (...) {
        logQuietFailure(lcImport(), "Couldn't add a group's songs together; each is added alone");
        return;
    }
    auto id = ids.begin();
    for (Entry& entry : group) {
        if (entry.kind == Kind::added)
            entry.trackID = *id++;
    }
}

void Importer::Run::recordGroup(std::vector<Entry>& group)
{
    // The store's lock is held from before the group's first write to after its last, so that
    // the families read in this run follow what the group wrote, and stand only when nobody else
    // wrote since they were read.
    auto guard = store_.lock();
    const bool familiesHold = familiesAt_ == store_.database().totalChanges();
    try {
        store_.transaction([&] {
            insertSongs(group);
            for (Entry& entry : group)
                recordEntry(group, entry);
        });
        if (familiesHold) {
            rememberAdded(group);
            familiesAt_ = store_.database().totalChanges();
        }
        return;
    } catch (...) {
        // Nothing of the group was recorded.
        const auto error = std::current_exception();
        for (Entry& entry : group) {
            if (entry.kind == Kind::added) {
                if (entry.placed)
                    removeQuietly(music_.url(entry.track.storePath));
                entry.placed = false;
                fail(entry, stepText("Adding the song to the library", error));
            } else if (entry.kind == Kind::alreadyHad) {
                fail(entry, stepText("Recording where the song was found", error));
            }
        }
    }
    removeQuietly(staging_ / journalName);
    if (!history_)
        return;
    for (const Entry& entry : group) {
        try {
            store_.logImport(eventOf(entry), *history_);
        } catch (...) {
            logFailure(lcImport(), "Couldn't record a file in the import history");
        }
    }
}

// Once the group is recorded, its songs' rows hold their places and audio IDs.
void Importer::Run::releaseReservations(const std::vector<Entry>& group)
{
    std::lock_guard guard(reservedMutex);
    for (const Entry& entry : group) {
        if (!entry.track.storePath.empty() && myPaths_.erase(entry.track.storePath))
            reservedPaths.erase(entry.track.storePath);
        if (!entry.track.audioID.empty() && myAudioIDs_.erase(entry.track.audioID))
            reservedAudioIDs.erase(entry.track.audioID);
    }
}

void Importer::Run::releaseReservations()
{
    std::lock_guard guard(reservedMutex);
    for (const auto& path : myPaths_)
        reservedPaths.erase(path);
    for (const auto& id : myAudioIDs_)
        reservedAudioIDs.erase(id);
    myPaths_.clear();
    myAudioIDs_.clear();
}

ImportProgress Importer::run(const ImportPlan& plan, std::optional<int64_t> history,
                             const ProgressCallback& progress, std::stop_token stop)
{
    std::lock_guard guard(mutex_);
    Run run(*this, plan, history, progress);
    return run.takeAll(stop);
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
