#include "import/ImportRunner.h"

#include "audiofiles/AudioFile.h"
#include "audiofiles/EmbeddedArt.h"
#include "audiofiles/TagReader.h"
#include "cleanup/FileMoves.h"
#include "import/AlbumKey.h"
#include "import/ImportJournal.h"
#include "import/ImportReadAhead.h"
#include "import/ImportStaging.h"
#include "platform/Log.h"
#include "platform/media/MediaAsset.h"
#include "store/LibraryText.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <system_error>

namespace folvia {

namespace {

const std::string alreadyHadOpen = "Already in the library as \u201C";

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

ImportRunner::ImportRunner(LibraryStore& store, const MusicStore& music, const ImportPlan& plan, std::optional<int64_t> history,
                           const Importer::ProgressCallback& progress, std::function<void(const std::filesystem::path&)> readAheadObserver)
    : store_(store), music_(music), plan_(plan), history_(history), progress_(progress),
      readAheadObserver_(std::move(readAheadObserver))
{
    Importer::sweepLeftovers(store_, music_);
    // Without a staging folder no file can be taken: each fails with the reason it couldn't be made.
    try {
        ImportStaging opened = openStaging(music_.root);
        staging_ = opened.folder;
        stagingLock_.emplace(std::move(opened.lock));
    } catch (const std::exception&) {
        cannotStage_ = std::current_exception();
    }
    state_.total = int64_t(plan.candidates.size());
}

ImportRunner::~ImportRunner()
{
    if (placer_.joinable())
        placer_.join();
    releaseReservations();
    if (!cannotStage_)
        closeStaging(staging_);
}

void ImportRunner::report()
{
    if (!progress_)
        return;
    try {
        progress_(state_);
    } catch (...) {
        logFailure(lcImport(), "Couldn't report the import's progress");
    }
}

void ImportRunner::count(const Entry& entry, int sign)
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

ImportProgress ImportRunner::takeAll(const std::stop_token& stop)
{
    const auto& candidates = plan_.candidates;
    // Later files are read while this one is copied and recorded. Readings nobody takes are
    // simply dropped.
    std::optional<ImportReadAhead> ahead;
    if (!candidates.empty() && !stop.stop_requested() && !cannotStage_)
        ahead.emplace(candidates, readAheadObserver_, store_, staging_);

    for (size_t index = 0; index < candidates.size(); ++index) {
        if (stop.stop_requested()) {
            state_.cancelled = true;
            break;
        }
        state_.current = Importer::title(candidates[index]);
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

ImportRunner::Entry ImportRunner::take(size_t index, std::optional<ImportReading> ahead)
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
std::optional<ImportRunner::Examined> ImportRunner::examine(Entry& entry, std::optional<ImportReading> ahead)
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
        throw Importer::StepError("Reading the file's size and dates",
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
        throw Importer::StepError("Reading the audio", std::make_exception_ptr(std::runtime_error(
                                                           "It isn't a regular file (a named pipe, a device or a socket), so it wasn't read.")));
    if (ahead ? ahead->protectedAudio : AudioFile::isProtected(url))
        return std::nullopt;
    if (ahead && ahead->refusal)
        throw Importer::StepError("Reading the audio", std::make_exception_ptr(std::runtime_error(*ahead->refusal)));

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
        throw Importer::StepError("Reading the audio", std::current_exception());
    }
    return examined;
}

// The song's tags as filed: the file's, then the source's, then the saved fixes. A misnamed
// file is staged first under the extension its content calls for, so its tags are read as
// what it is; `ext` is the extension the copy gets.
AudioTags ImportRunner::readTags(Entry& entry, const Examined& examined, std::string& ext)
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
        throw Importer::StepError("Reading the audio", std::make_exception_ptr(std::runtime_error(*refusal)));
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
void ImportRunner::forgetIfChanged()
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
const std::vector<SavedFix>& ImportRunner::fixes()
{
    auto guard = store_.lock();
    forgetIfChanged();
    if (!fixes_)
        fixes_ = savedFixes(store_);
    return *fixes_;
}

// The songs of the audio family, stored and added earlier in this group, in audio ID order as
// the library lists them.
ImportRunner::Family ImportRunner::family(const std::string& audioID)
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
void ImportRunner::rememberAdded(const std::vector<Entry>& group)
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
bool ImportRunner::alreadyHere(Entry& entry, const Family& found, const AudioTags& tags)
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
void ImportRunner::stage(Entry& entry, const std::string& ext)
{
    const auto path = stagedPath(staging_, ext);
    try {
        entry.cloned = stageCopy(plan_.candidates[entry.index].url, path, *flush_);
    } catch (...) {
        throw Importer::StepError("Copying into Folvia", std::current_exception());
    }
    entry.staged = path;
}

void ImportRunner::dropStaged(Entry& entry)
{
    if (entry.staged)
        removeQuietly(*entry.staged);
    entry.staged.reset();
}

// Stages the copy and gives the song its audio ID and place, both held for it until the group
// is recorded, and the facts its row is made of.
void ImportRunner::prepareSong(Entry& entry, const Examined& examined, const AudioTags& tags, const Family& found,
                               const std::string& ext)
{
    const std::vector<Member>& members = found.members;
    const ImportCandidate& candidate = plan_.candidates[entry.index];
    const std::string group = Importer::groupArtist(tags, candidate.compilation);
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

void ImportRunner::fail(Entry& entry, const std::string& detail)
{
    entry.kind = Kind::failed;
    entry.event.outcome = ImportEvent::Outcome::failed;
    entry.event.detail = detail;
    entry.event.storePath.reset();
    entry.event.trackID.reset();
}

// Hands the group taken to a thread of its own that flushes and places its copies, once the
// group before it is recorded; the next group is taken meanwhile.
void ImportRunner::handOver()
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
void ImportRunner::settle()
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
void ImportRunner::placeGroup(std::vector<Entry>& group, platform::FileCopy::PendingFlush& flush)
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

LibraryStore::ImportEventRecord ImportRunner::eventOf(const Entry& entry) const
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
void ImportRunner::recordEntry(std::vector<Entry>& group, Entry& entry)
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
const ImportRunner::Entry& ImportRunner::earlier(const std::vector<Entry>& group, size_t index) const
{
    const std::vector<Entry>& holder = !group.empty() && group.front().index <= index ? group : recorded_;
    return *std::lower_bound(holder.begin(), holder.end(), index,
                             [](const Entry& entry, size_t at) { return entry.index < at; });
}

// The group's new songs in one insert, which the search index takes in one write: a song each
// would make it write out what it holds each time. When the library refuses any of them, none
// is inserted here, and each is added alone, so that only the one refused fails.
void ImportRunner::insertSongs(std::vector<Entry>& group)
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

void ImportRunner::recordGroup(std::vector<Entry>& group)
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
void ImportRunner::releaseReservations(const std::vector<Entry>& group)
{
    std::lock_guard guard(reservedMutex);
    for (const Entry& entry : group) {
        if (!entry.track.storePath.empty() && myPaths_.erase(entry.track.storePath))
            reservedPaths.erase(entry.track.storePath);
        if (!entry.track.audioID.empty() && myAudioIDs_.erase(entry.track.audioID))
            reservedAudioIDs.erase(entry.track.audioID);
    }
}

void ImportRunner::releaseReservations()
{
    std::lock_guard guard(reservedMutex);
    for (const auto& path : myPaths_)
        reservedPaths.erase(path);
    for (const auto& id : myAudioIDs_)
        reservedAudioIDs.erase(id);
    myPaths_.clear();
    myAudioIDs_.clear();
}

}
