/*
 * Finds, writes and clears album pictures while keeping the song files, the saved and candidate
 * pictures and the stored art states in step. missing() lists albums that lack art, look() leaves
 * a candidate for one of them, and apply() or reject() settles it. albumArtPlans() instead spreads
 * pictures that some songs of an album already carry, and fill() carries out one such plan. These
 * operations hold mutex_ while they work on files and states, and helpers such as write(),
 * recordWrite() and offerSaved() run under their caller's lock.
 */
#include "art/ArtFinder.h"

#include "art/AlbumArtFile.h"
#include "art/ArtLookup.h"
#include "art/ArtQueries.h"
#include "art/ArtworkCache.h"
#include "art/DroppedImage.h"
#include "audiofiles/AudioFile.h"
#include "audiofiles/AudioID.h"
#include "audiofiles/EmbeddedArt.h"
#include "audiofiles/TagWriter.h"
#include "platform/Log.h"
#include "store/LibraryStore.h"

#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

namespace folvia {

namespace fs = std::filesystem;
using Status = AlbumArtState::Status;

namespace {

std::string lowered(std::string text)
{
    // The unsigned char parameter matters: tolower() is undefined for the negative values that
    // bytes of non-ASCII names can have as plain char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

void removeFile(const fs::path& file)
{
    std::error_code ignored;
    fs::remove(file, ignored);
}

// A cover file beside the songs: "folder", "cover", "front" or "albumart" at the start of its
// name and a JPEG or PNG extension, in any case.
bool isCoverFileName(const std::string& name)
{
    const std::string lower = lowered(name);
    // The last dot splits the name, so "Cover.front.JPG" gives "cover.front" and "jpg" and passes,
    // while "back-cover.jpg" fails because the word must come first.
    const size_t dot = lower.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string ext = lower.substr(dot + 1);
    const std::string rest = lower.substr(0, dot);
    if (ext != "jpg" && ext != "jpeg" && ext != "png")
        return false;
    for (const char* start : {"folder", "cover", "front", "albumart"})
        if (rest.starts_with(start))
            return true;
    return false;
}

}

ArtFinder::ArtFinder(std::shared_ptr<LibraryStore> store, MusicStore music, AlbumArtStore art,
                     std::shared_ptr<ArtLookup> lookup)
    : store_(std::move(store)), music_(std::move(music)), art_(std::move(art)), lookup_(std::move(lookup))
{
}

bool ArtFinder::takesPictures(const std::string& storePath)
{
    const std::string ext = AudioFile::lowerExtension(storePath);
    return ext == "mp3" || ext == "flac" || ext == "m4a";
}

// A failed read gives an empty list, so callers cannot tell it from an album without songs. Code
// that deletes on the strength of the answer must read the store itself, as clearArt() does.
std::vector<Track> ArtFinder::albumTracks(const AlbumSummary& album)
{
    return attempt(lcArt(), "Reading an album's songs", [&] { return store_->tracks(album.artist, album.title, ""); })
        .value_or(std::vector<Track>{});
}

// First brings the has-art flags of unchecked songs up to date, then compares each album's counts
// with its stored state, and returns the incomplete albums in order. The flags must be stored
// before the counts are read, or the counts would miss this scan.
std::vector<AlbumSummary> ArtFinder::missing(const Progress& progress)
{
    std::lock_guard lock(mutex_);
    const auto unchecked = attempt(lcArt(), "Reading the songs to check for art", [&] {
                               return songsUncheckedForArt(*store_);
                           }).value_or(std::vector<UncheckedSong>{});
    const auto n = int64_t(unchecked.size());
    progress(0, n);
    // The files are read off the store's lock, and their flags go in a chunk at a time in one
    // transaction: one commit per song would make a first scan of a large library wait on
    // the disk for minutes.
    constexpr int64_t chunk = 256;
    for (int64_t begin = 0; begin < n; begin += chunk) {
        const int64_t end = std::min(n, begin + chunk);
        std::vector<std::optional<bool>> flags;
        flags.reserve(size_t(end - begin));
        for (int64_t i = begin; i < end; ++i) {
            // A path leading out of the music folder names no file that could hold a picture.
            const auto file = music_.file(unchecked[size_t(i)].path);
            // An empty flag records a song that cannot hold a picture, so a protected file does
            // not keep its album on the list for good.
            flags.push_back(!file || AudioFile::isProtected(*file) ? std::nullopt
                                                                   : std::optional<bool>(EmbeddedArt::hasArt(*file)));
            // The last song is left to the call after the loop: 40 songs report 0, 20 and then 40
            // once, when their flags have been handed to the store.
            if (i + 1 < n && (i + 1) % 20 == 0)
                progress(i + 1, n);
        }
        attempt(lcArt(), "Recording whether songs have art", [&] {
            auto locked = store_->locked();
            locked.db.transaction([&] {
                for (int64_t i = begin; i < end; ++i) {
                    const UncheckedSong& song = unchecked[size_t(i)];
                    setHasArt(*store_, flags[size_t(i - begin)], song.id, song.md5);
                }
            });
        });
    }
    if (n > 0)
        progress(n, n);

    const auto albums = attempt(lcArt(), "Reading the albums", [&] {
                            return store_->albums(AlbumFilter::all(), "");
                        }).value_or(std::vector<AlbumSummary>{});
    const auto states = attempt(lcArt(), "Reading the albums' art states", [&] {
                            return artStates(*store_);
                        }).value_or(std::map<std::string, AlbumArtState>{});
    const auto counts = attempt(lcArt(), "Counting the albums' art", [&] {
                            return artCounts(*store_);
                        }).value_or(std::map<std::string, ArtCount>{});

    // New states go in together at the end, and only those that differ from the stored ones.
    std::vector<std::pair<AlbumSummary, AlbumArtState>> changed;
    auto store = [&](const AlbumSummary& album, const std::optional<AlbumArtState>& was, AlbumArtState state) {
        if (!was || *was != state)
            changed.emplace_back(album, std::move(state));
    };
    std::vector<AlbumSummary> listed;
    for (const AlbumSummary& album : albums) {
        const std::string key = album.id();
        const auto stateAt = states.find(key);
        const std::optional<AlbumArtState> state =
            stateAt == states.end() ? std::nullopt : std::optional<AlbumArtState>(stateAt->second);
        const auto count = counts.find(key);
        std::error_code ignored;
        // Songs that cannot hold a picture do not count against an album: 9 of 10 is incomplete, 0
        // of 0 complete. An album without any count is judged by whether it has a saved picture.
        const bool complete = count != counts.end() ? count->second.have >= count->second.canHold
                                                    : fs::exists(art_.url(album.artist, album.title), ignored);
        if (complete) {
            // An applied state is kept, because it also records where the picture came from. Any
            // other state gives way to "has", and a candidate still waiting is no longer needed.
            if (!state || (state->status != Status::has && state->status != Status::applied)) {
                removeFile(candidateURL(album.artist, album.title));
                store(album, state, {Status::has, ""});
            }
            continue;
        }
        listed.push_back(album);
        // The album stays listed, but a waiting candidate is not replaced and a refusal is not
        // undone by offering the saved picture again.
        if (state && (state->status == Status::found || (state->status == Status::notFound && state->source == "rejected")))
            continue;
        // Comes before the test for earlier failed looks, so a saved picture is offered even after
        // the web had nothing. offerSaved() stores the state itself, hence no entry in the changed
        // list.
        if (count != counts.end() && offerSaved(album))
            continue;
        // The outcome of an earlier look is kept, as resetting it to "missing" would forget that
        // the album has already been searched for.
        if (state && (state->status == Status::notFound || state->status == Status::failed))
            continue;
        store(album, state, {Status::missing, ""});
    }
    attempt(lcArt(), "Recording the albums' art states", [&] {
        auto locked = store_->locked();
        locked.db.transaction([&] {
            for (const auto& [album, state] : changed)
                setArtState(*store_, album, state);
        });
    });
    std::stable_sort(listed.begin(), listed.end(), [](const AlbumSummary& a, const AlbumSummary& b) {
        return a.artist != b.artist ? a.artist < b.artist : a.title < b.title;
    });
    return listed;
}

// Copies the saved picture to the candidates and marks it found with source "saved". The saved
// file stays where it is; false means there was none to read, and nothing was changed.
bool ArtFinder::offerSaved(const AlbumSummary& album)
{
    const auto saved = AlbumArtStore::read(art_.url(album.artist, album.title));
    if (!saved)
        return false;
    art_.saveCandidate(*saved, album.artist, album.title);
    attempt(lcArt(), "Recording an album's art state", [&] { setArtState(*store_, album, {Status::found, "saved"}); });
    return true;
}

// Looks in the folders the songs were imported from, not in the music folder, and returns the
// first picture that passes the checks, or none.
std::optional<QByteArray> ArtFinder::folderImage(const AlbumSummary& album)
{
    const auto paths = attempt(lcArt(), "Reading where an album's songs came from", [&] {
                           return sourcePaths(*store_, album);
                       }).value_or(std::vector<std::string>{});
    // The set lists each folder once, however many songs came from it, and gives a fixed search
    // order.
    std::set<fs::path> folders;
    for (const std::string& path : paths)
        folders.insert(fs::path(path).parent_path());
    for (const fs::path& folder : folders) {
        std::error_code error;
        std::vector<std::string> names;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            names.push_back(it->path().filename().string());
        // A folder that fails to open or breaks off part-way is passed over, and the names
        // gathered from it are dropped.
        if (error)
            continue;
        // Directory order is unspecified, so sorting makes the choice repeatable. It goes by
        // bytes: "Folder.jpg" is tried before "cover.jpg", since capitals sort first.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (!isCoverFileName(name))
                continue;
            // Whatever lies beside the songs is held to the bounds of a picture from the web: a
            // huge file is never read whole, and a picture of vast dimensions never decoded.
            const auto bytes = AlbumArtStore::read(folder / name, ArtLookup::maxPictureBytes);
            // A file of 1000 bytes or fewer is passed over, and the search goes on with the next
            // name.
            if (!bytes || bytes->size() <= 1000 || !ArtLookup::isUsablePicture(*bytes))
                continue;
            // A large one is scaled down as a dropped picture is.
            if (auto cover = DroppedImage::cover(*bytes))
                return cover;
        }
    }
    return std::nullopt;
}

AlbumArtState ArtFinder::recordFound(const AlbumSummary& album, const QByteArray& picture, const std::string& source)
{
    // Written before the state is recorded, so that an interruption between the two leaves an
    // unannounced file and not a found state without its picture.
    art_.saveCandidate(picture, album.artist, album.title);
    const AlbumArtState state{Status::found, source};
    attempt(lcArt(), "Recording an album's art state", [&] { setArtState(*store_, album, state); });
    return state;
}

// Tries the saved picture, the import folders, Apple and MusicBrainz in that order and ends at the
// first find. The future yields the state recorded, or nothing when there is no web lookup or the
// look was stopped. Pass savedRejected once the saved picture has been turned down, or it would be
// offered again.
QFuture<std::optional<AlbumArtState>> ArtFinder::look(const AlbumSummary& album, bool savedRejected,
                                                      std::stop_token stop)
{
    using Result = std::optional<AlbumArtState>;
    // QPromise can only be moved, while the callbacks below each need a copy of finish; sharing it
    // lets whichever step ends the search complete the one future. Each path must call finish once
    // and then return.
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();
    auto finish = [promise](Result result) {
        promise->addResult(std::move(result));
        promise->finish();
    };
    // The local places are read on the pool, the web answers on the lookup's thread, and each
    // next step runs on the pool again, holding the finder alive: no thread waits for the web.
    QThreadPool::globalInstance()->start([self = shared_from_this(), album, savedRejected, stop, finish] {
        {
            // The inner block releases the lock before the web is asked, so other operations can
            // run during the wait. Each continuation takes it again before recording.
            std::lock_guard lock(self->mutex_);
            if (!savedRejected && self->offerSaved(album)) {
                finish(AlbumArtState{Status::found, "saved"});
                return;
            }
            if (auto image = self->folderImage(album)) {
                finish(self->recordFound(album, *image, "folder"));
                return;
            }
        }
        if (!self->lookup_) {
            // With the web places not asked, "none" would claim too much, so the stored state is
            // left alone.
            finish(std::nullopt);
            return;
        }
        self->lookup_->apple(album.artist, album.title, stop)
            .then(QtFuture::Launch::Async, [self, album, stop, finish](ArtLookup::Lookup apple) {
                if (apple.kind == ArtLookup::Lookup::Kind::found) {
                    // A picture that has arrived is recorded even if a stop was requested
                    // meanwhile.
                    std::lock_guard lock(self->mutex_);
                    finish(self->recordFound(album, apple.data, "itunes"));
                    return;
                }
                // A failed request does not end the search; it is remembered for the verdict after
                // MusicBrainz has answered.
                const bool appleFailed = apple.kind == ArtLookup::Lookup::Kind::failed;
                self->lookup_->musicBrainz(album.artist, album.title, stop)
                    .then(QtFuture::Launch::Async, [self, album, stop, finish, appleFailed](ArtLookup::Lookup brainz) {
                        std::lock_guard lock(self->mutex_);
                        if (brainz.kind == ArtLookup::Lookup::Kind::found) {
                            finish(self->recordFound(album, brainz.data, "musicbrainz"));
                            return;
                        }
                        // A stopped look says nothing about the album, so neither "none" nor
                        // "failed" is stored.
                        if (stop.stop_requested()) {
                            finish(std::nullopt);
                            return;
                        }
                        // "None" needs a clear answer from both places: if Apple failed and
                        // MusicBrainz had nothing, the album counts as failed.
                        const bool failed = appleFailed || brainz.kind == ArtLookup::Lookup::Kind::failed;
                        const AlbumArtState state{failed ? Status::failed : Status::notFound, ""};
                        attempt(lcArt(), "Recording an album's art state",
                                [&] { setArtState(*self->store_, album, state); });
                        finish(state);
                    });
            });
    });
    return future;
}

// Puts the picture into one song file and returns nothing on success, otherwise the reason to
// show. An existing picture is not checked for here; callers that want to keep it must test first.
std::optional<std::string> ArtFinder::write(const QByteArray& image, const Track& song)
{
    const auto joined = music_.file(song.storePath);
    if (!joined)
        return StorePathError(song.storePath).what();
    const fs::path& file = *joined;
    const std::string md5 = song.fileMD5.value_or("");
    // Takes the song out of its album's canHold count, so it no longer makes the album look
    // incomplete.
    auto cannotHold = [&] {
        attempt(lcArt(), "Marking a song as one that cannot hold art", [&] { setHasArt(*store_, std::nullopt, song.id, md5); });
    };
    if (AudioFile::isProtected(file)) {
        cannotHold();
        return protectedReason;
    }
    TagChanges changes;
    changes.artwork = image.toStdString();
    try {
        TagWriter::write(changes, file);
    } catch (const TagWriterError& error) {
        // Only a file the writer cannot put a picture into is marked; a broken tag or a full
        // disk may be gone next time, and the song should still count as missing its art.
        if (error.kind() == TagWriterError::Kind::unsupported)
            cannotHold();
        return error.what();
    } catch (const std::exception& error) {
        logFailure(lcArt(), "Writing a picture into " + song.storePath);
        return error.what();
    }
    // The rewrite has changed the file, so its stored MD5 and size are out of date. The result is
    // ignored: the picture is in the file even if recording that fails.
    recordWrite(song, true);
    return std::nullopt;
}

// Reads the file's new identity and stores it with the new size and art flag. Returns false when
// the identity cannot be read, in which case nothing is recorded, or when the store refuses.
bool ArtFinder::recordWrite(const Track& song, bool hasArt)
{
    const fs::path file = music_.url(song.storePath);
    const auto identity = attempt(lcArt(), "Reading a rewritten song's identity", [&] { return AudioID::identify(file); });
    if (!identity)
        return false;
    std::error_code error;
    const auto size = fs::file_size(file, error);
    const int64_t bytes = error ? 0 : int64_t(size);
    // True only if the rewrite left the length exactly as stored: 5,000,000 bytes before and after
    // passes, 5,000,001 does not, and an M4A never does. An unreadable size counts as 0.
    const bool keepClone = AudioFile::lowerExtension(song.storePath) != "m4a" && bytes == song.size;
    return attempt(lcArt(), "Recording a rewritten song's identity",
                   [&] { recordFileWrite(*store_, song.id, identity->fileMD5, bytes, keepClone, hasArt); });
}

// Saves the picture, then writes it into those songs of the album that take pictures and have
// none. Songs that fail are returned with their reasons and do not stop the rest.
ArtFinder::Applied ArtFinder::apply(const QByteArray& image, const AlbumSummary& album, const std::string& source)
{
    std::lock_guard lock(mutex_);
    // Saved first, so it outlasts failed writes: while some song still lacks art, missing() can
    // offer this copy again.
    art_.save(image, album.artist, album.title);
    Applied applied;
    for (const Track& song : albumTracks(album)) {
        if (!takesPictures(song.storePath))
            continue;
        // A refused path goes on to the write, which says why it fails.
        if (const auto file = music_.file(song.storePath); file && EmbeddedArt::hasArt(*file)) {
            // The song keeps the picture it has and only its flag is corrected; it counts as
            // neither added nor failed.
            attempt(lcArt(), "Recording that a song has art",
                    [&] { setHasArt(*store_, true, song.id, song.fileMD5.value_or("")); });
            continue;
        }
        if (auto why = write(image, song))
            applied.failed.push_back({song.title, *why});
        else
            ++applied.added;
    }
    removeFile(candidateURL(album.artist, album.title));
    // Recorded even if some songs failed; the song flags, not this state, decide whether missing()
    // lists the album.
    attempt(lcArt(), "Recording an album's art state", [&] { setArtState(*store_, album, {Status::applied, source}); });
    return applied;
}

// Writes to this one song whether or not it already has a picture, and leaves the album's saved
// picture, candidate and state alone.
bool ArtFinder::apply(const QByteArray& image, const Track& song)
{
    std::lock_guard lock(mutex_);
    return takesPictures(song.storePath) && !write(image, song);
}

// Works in two passes: the first takes the pictures out of the files, the second resets albums
// that were cleared completely. Returns the number of files rewritten, even where recording the
// new identity failed.
int ArtFinder::clearArt(const std::vector<Track>& songs)
{
    std::lock_guard lock(mutex_);
    int cleared = 0;
    std::set<int64_t> failed;
    for (const Track& song : songs) {
        if (!takesPictures(song.storePath))
            continue;
        TagChanges changes;
        // An empty string asks for the pictures to be removed, whereas artwork left unset is no
        // change to them.
        changes.artwork = std::string();
        try {
            TagWriter::write(changes, music_.url(song.storePath));
        } catch (const std::exception&) {
            logFailure(lcArt(), "Taking the pictures out of " + song.storePath);
            failed.insert(song.id);
            continue;
        }
        recordWrite(song, false);
        ++cleared;
    }

    std::map<std::string, std::vector<Track>> albums;
    // The separator keeps artist "AB" with album "C" apart from artist "A" with album "BC".
    for (const Track& song : songs)
        albums[song.groupArtist + "\x1F" + song.album].push_back(song);
    for (const auto& [key, given] : albums) {
        const AlbumSummary album(given);
        // Read directly and not through albumTracks(): a failed read would look like an empty
        // album there, all_of() is true for an empty list, and the saved picture would be deleted.
        const auto all = attempt(lcArt(), "Reading an album's songs",
                                 [&] { return store_->tracks(album.artist, album.title, ""); });
        if (!all)
            continue;
        std::set<int64_t> ids;
        bool anyFailed = false;
        for (const Track& song : given) {
            ids.insert(song.id);
            anyFailed = anyFailed || failed.count(song.id) > 0;
        }
        // Clearing 9 of an album's 10 songs is not whole. Songs of other file types count too, so
        // they must be among those given.
        const bool whole = std::all_of(all->begin(), all->end(), [&](const Track& song) { return ids.count(song.id) > 0; });
        // An album whose pictures are still in a song file keeps its saved picture and state.
        if (!whole || anyFailed)
            continue;
        // Were the saved picture left behind, missing() would soon offer it again for the album
        // just cleared.
        removeFile(art_.url(album.artist, album.title));
        removeFile(candidateURL(album.artist, album.title));
        attempt(lcArt(), "Recording an album's art state", [&] { setArtState(*store_, album, {Status::missing, ""}); });
    }
    return cleared;
}

void ArtFinder::reject(const AlbumSummary& album)
{
    std::lock_guard lock(mutex_);
    removeFile(candidateURL(album.artist, album.title));
    // The source "rejected" makes missing() leave the album's state alone. The saved picture is
    // not deleted.
    attempt(lcArt(), "Recording an album's art state", [&] { setArtState(*store_, album, {Status::notFound, "rejected"}); });
}

// Proposes, without writing anything, how songs lacking art can share the pictures of others on
// their album. An album gives one plan per picture chosen, so discs with different covers stay
// apart. A stop returns the plans made so far.
std::vector<AlbumArtPlan> ArtFinder::albumArtPlans(const std::vector<AlbumSummary>& albums, const Progress& progress,
                                                   std::stop_token stop)
{
    std::lock_guard lock(mutex_);
    const auto total = int64_t(albums.size());
    std::vector<AlbumArtPlan> plans;
    for (int64_t i = 0; i < total; ++i) {
        if (stop.stop_requested())
            break;
        progress(i, total);
        const AlbumSummary& album = albums[size_t(i)];
        const std::vector<Track> songs = albumTracks(album);
        // An index into songs and the MD5 of the picture found there; equal pictures share one MD5
        // and so vote together.
        struct Carrier {
            size_t song;
            std::string cover;
        };
        std::vector<Carrier> carriers;
        std::vector<size_t> takers;
        std::map<std::string, QByteArray> pictures;
        for (size_t s = 0; s < songs.size(); ++s) {
            if (!takesPictures(songs[s].storePath))
                continue;
            const auto joined = music_.file(songs[s].storePath);
            if (!joined || AudioFile::isProtected(*joined))
                continue;
            const fs::path& file = *joined;
            // A song whose picture cannot be extracted though hasArt() reports one is neither
            // carrier nor taker: it has nothing to give and must not be overwritten.
            if (auto picture = ArtworkCache::embeddedPicture(file)) {
                QByteArray bytes = std::move(*picture);
                const std::string cover = md5Hex(std::string_view(bytes.constData(), size_t(bytes.size())));
                pictures[cover] = std::move(bytes);
                carriers.push_back({s, cover});
            } else if (!EmbeddedArt::hasArt(file)) {
                takers.push_back(s);
            }
        }
        // A plan needs both a song that gives and one that takes.
        if (carriers.empty() || takers.empty())
            continue;

        // A song without a disc number belongs to disc 1.
        auto disc = [&](size_t s) { return songs[s].discNumber.value_or(1); };
        // Each taker takes the picture most carriers on its disc have (the whole album's when
        // its disc has none); a tie goes to the picture whose first carrier comes first.
        std::vector<std::pair<std::string, std::vector<size_t>>> groups;
        for (size_t taker : takers) {
            std::vector<const Carrier*> candidates;
            for (const Carrier& c : carriers)
                if (disc(c.song) == disc(taker))
                    candidates.push_back(&c);
            if (candidates.empty())
                for (const Carrier& c : carriers)
                    candidates.push_back(&c);
            std::map<std::string, int> votes;
            for (const Carrier* c : candidates)
                ++votes[c->cover];
            std::string chosen;
            int best = 0;
            for (const Carrier* c : candidates) {
                // Only a strictly higher count replaces the choice: for covers A, B, B, A both
                // have 2 votes, and A stays because it was met first.
                if (votes[c->cover] > best) {
                    best = votes[c->cover];
                    chosen = c->cover;
                }
            }
            auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == chosen; });
            if (group == groups.end())
                groups.push_back({chosen, {taker}});
            else
                group->second.push_back(taker);
        }
        auto order = [&](size_t s) {
            // Disc 1 track 12 gives 1012 and disc 2 track 5 gives 2005, so discs come before
            // tracks. Widening before the multiplication keeps extreme tag values from
            // overflowing.
            const __int128 key = __int128(disc(s)) * 1000 + songs[s].trackNumber.value_or(0);
            return key;
        };
        // Plans follow the first song each would fill, not the song its picture comes from.
        std::stable_sort(groups.begin(), groups.end(),
                         [&](const auto& a, const auto& b) { return order(a.second.front()) < order(b.second.front()); });
        for (const auto& [cover, group] : groups) {
            AlbumArtPlan plan;
            plan.album = album;
            plan.image = pictures[cover];
            plan.cover = cover;
            for (const Carrier& c : carriers)
                if (c.cover == cover)
                    plan.from.push_back(songs[c.song]);
            for (size_t s : group)
                plan.songs.push_back(songs[s]);
            plans.push_back(std::move(plan));
        }
    }
    progress(total, total);
    return plans;
}

// Writes the plan's picture into its songs, as apply() does, but sets no album state and leaves
// any candidate in place; the next missing() works the state out from the song flags.
ArtFinder::Applied ArtFinder::fill(const AlbumArtPlan& plan)
{
    std::lock_guard lock(mutex_);
    std::error_code ignored;
    // A picture already saved for the album is kept, since a plan may cover only one disc.
    if (!fs::exists(art_.url(plan.album.artist, plan.album.title), ignored))
        art_.save(plan.image, plan.album.artist, plan.album.title);
    Applied applied;
    for (const Track& song : plan.songs) {
        // A refused path goes on to the write, which says why it fails.
        if (const auto file = music_.file(song.storePath); file && EmbeddedArt::hasArt(*file)) {
            // The song may have gained a picture since the plan was made, so the file is asked
            // again and only the flag is updated.
            attempt(lcArt(), "Recording that a song has art",
                    [&] { setHasArt(*store_, true, song.id, song.fileMD5.value_or("")); });
            continue;
        }
        if (auto why = write(plan.image, song))
            applied.failed.push_back({song.title, *why});
        else
            ++applied.added;
    }
    return applied;
}

}
