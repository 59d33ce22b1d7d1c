// The M4A repair of the sharing service: finding the library's M4A songs Sonos can't read,
// rewriting them in place with their audio proven unchanged, and writing test copies.

#include "audiofiles/AudioID.h"
#include "audiofiles/FastStart.h"
#include "audiofiles/SongFile.h"
#include "audiofiles/SongFileWriteGate.h"
#include "audiofiles/TagWriter.h"
#include "platform/Tasks.h"
#include "sharing/NetworkSharing.h"
#include "sharing/SampleCheck.h"
#include "sharing/SharingLog.h"
#include "sharing/SharingQueries.h"
#include "store/LibraryStore.h"
#include "store/MusicStore.h"

#include <QLocale>
#include <QPromise>

#include <algorithm>
#include <sys/stat.h>
#include <variant>

namespace fs = std::filesystem;

namespace folvia {

namespace {

// The song was rewritten and swapped in, but the library couldn't record it: it is reported
// with the failures, and no longer listed as unreadable.
class NotRecorded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Size and modification time of a song file, taken before and after the slow rewrite so that an
// edit made in between is noticed.
struct FileState {
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileState& other) const
    {
        // The time is compared field by field because timespec has no equality of its own. The
        // nanoseconds matter: a tag edit that keeps the size and lands in the same second still
        // differs there.
        return size == other.size && modified.tv_sec == other.modified.tv_sec
               && modified.tv_nsec == other.modified.tv_nsec;
    }
};

FileState fileState(const fs::path& file)
{
    // Failure throws with the path attached, which failureText later uses to name the file.
    struct stat info {};
    if (stat(file.c_str(), &info) != 0)
        throw fs::filesystem_error("Couldn't read", file, std::error_code(errno, std::system_category()));
    return {info.st_size, info.st_mtim};
}

// Either layout alone is enough to list the file. When a probe gives no answer it counts as false,
// so a file that can't be judged is left off the list.
bool isUnreadable(const fs::path& file)
{
    if (FastStart::moovIsLast(file).value_or(false))
        return true;
    return FastStart::hasWideMdat(file).value_or(false);
}

QString failureText(const std::exception& error)
{
    // A filesystem error is shortened to the system's message and the bare file name, such as "No
    // such file or directory: Song.m4a", rather than the full path. Other errors give their own
    // text.
    if (const auto* fsError = dynamic_cast<const fs::filesystem_error*>(&error))
        return QString::fromStdString(fsError->code().message()) + ": " + QString::fromStdString(fsError->path1().filename().string());
    return QString::fromStdString(error.what());
}

}

// State of one repair run, shared by the GUI-thread steps and the worker tasks, so it lives until
// the last of them lets go.
struct FixRun {
    std::vector<Track> songs;
    // Index of the song being worked on; it never passes songs.size().
    size_t next = 0;
    // Songs that stay listed after the run: those that failed, followed by those not reached.
    std::vector<Track> keep;
    std::shared_ptr<LibraryStore> store;
    fs::path root;
    std::shared_ptr<SongFileWriteGate> gate;
    // Owns nothing; its deleter finishes the caller's future once the last reference to it is
    // dropped.
    std::shared_ptr<void> finish;
};

void NetworkSharing::setUnreadable(std::optional<std::vector<Track>> value)
{
    unreadable_ = std::move(value);
    emit unreadableChanged();
}

void NetworkSharing::setStopFixing(bool value)
{
    if (stopFixing_ == value)
        return;
    stopFixing_ = value;
    emit stopFixingChanged();
}

void NetworkSharing::setFixProblem(std::optional<QString> value)
{
    if (fixProblem_ == value)
        return;
    fixProblem_ = std::move(value);
    emit fixProblemChanged();
}

int64_t NetworkSharing::cloneBytes() const
{
    // Stays 0 until a search has produced a list. A 30 MB clone and a 50 MB song that isn't one
    // give 30 MB.
    int64_t total = 0;
    if (unreadable_)
        for (const Track& song : *unreadable_)
            if (song.cloned)
                total += song.size;
    return total;
}

QFuture<void> NetworkSharing::findUnreadable(std::shared_ptr<LibraryStore> store, const fs::path& root)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    if (!store) {
        promise->finish();
        return future;
    }
    // The worker gets its own copies of the store pointer and root and touches no member; the
    // result is assigned in the second callback.
    tasks::run(
        &pool_, this,
        [store, root]() -> std::optional<std::vector<Track>> {
            std::vector<Track> songs;
            try {
                songs = store->allTracks("");
            } catch (const std::exception& error) {
                qCWarning(lcSharing) << "Couldn't read the library to look for M4A files:" << error.what();
                // No value means the library couldn't be read, which is different from an empty
                // list, meaning nothing needs repair.
                return std::nullopt;
            }
            std::vector<Track> kept;
            for (const Track& song : songs) {
                // Lower-cased so that "Song.M4A" is matched as well.
                const QString path = QString::fromStdString(song.storePath).toLower();
                if (!path.endsWith(".m4a"))
                    continue;
                if (const auto file = MusicStore{root}.file(song.storePath); file && isUnreadable(*file))
                    kept.push_back(song);
            }
            return kept;
        },
        [this, promise](std::optional<std::vector<Track>> found) {
            // After a failed read the previous list stays in place; the future finishes either
            // way.
            if (found)
                setUnreadable(std::move(found));
            promise->finish();
        });
    return future;
}

QFuture<void> NetworkSharing::fixUnreadable(std::shared_ptr<LibraryStore> store, const fs::path& root,
                                            std::shared_ptr<SongFileWriteGate> gate)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // A shared_ptr built with a deleter runs it even for a null pointer. Each early return below
    // therefore finishes the future just by dropping this, and a started run keeps it alive
    // through FixRun.
    auto finish = std::shared_ptr<void>(nullptr, [promise](void*) { promise->finish(); });
    if (!unreadable_ || unreadable_->empty() || fixing_ || !store || !gate)
        return future;

    // Rewriting a clone gives it disk blocks of its own, and every rewrite needs room for one
    // copy of its song beside it: a full disk must stop the run before it starts.
    int64_t largest = 0;
    for (const Track& song : *unreadable_)
        largest = std::max(largest, song.size);
    // Clones of 30 and 20 MB beside a plain song of 80 MB need 50 + 80 = 130 MB. Exactly that much
    // free is accepted, and an unknown amount refuses nothing.
    const uint64_t needed = uint64_t(cloneBytes()) + uint64_t(largest);
    if (auto free = setup_.freeSpace(root); free && *free < needed) {
        setFixProblem("There isn't enough free space to rewrite these files: they need "
                      + QLocale().formattedDataSize(qint64(needed)) + ", and "
                      + QLocale().formattedDataSize(qint64(*free)) + " is free.");
        return future;
    }
    setFixProblem(std::nullopt);

    auto run = std::make_shared<FixRun>();
    // A copy, because a search finishing meanwhile may replace unreadable_ while the run still
    // walks its own list by index.
    run->songs = *unreadable_;
    run->store = std::move(store);
    run->root = root;
    run->gate = std::move(gate);
    run->finish = finish;
    // Cleared before the first step; a stop left over from an earlier run would end this one at
    // once.
    setStopFixing(false);
    // Besides showing progress, a set fixing_ is what turns away a second run, so it is set before
    // any work is queued.
    fixing_ = Progress{0, int64_t(run->songs.size())};
    emit fixingChanged();
    fixFailures_.clear();
    emit fixFailuresChanged();
    fixNext(run);
    return future;
}

// Handles one song and calls itself again from the completion callback, so songs are rewritten
// strictly one after another.
void NetworkSharing::fixNext(std::shared_ptr<FixRun> run)
{
    // A stop is looked at only between songs; the one in progress is completed first. With five
    // songs, the second failed and a stop after it, the new list is songs 2, 3, 4 and 5.
    if (run->next >= run->songs.size() || stopFixing_) {
        run->keep.insert(run->keep.end(), run->songs.begin() + ptrdiff_t(run->next), run->songs.end());
        fixing_.reset();
        emit fixingChanged();
        setUnreadable(std::move(run->keep));
        return;
    }
    const Track song = run->songs[run->next];
    // The outcome pairs an error text, none on success, with whether the song was swapped in all
    // the same. The settings are copied so the worker doesn't read the member.
    tasks::run(
        &pool_, this,
        [song, run, setup = setup_]() -> std::pair<std::optional<QString>, bool> {
            try {
                fastStart(song, run->root, *run->store, *run->gate, setup);
                return {std::nullopt, false};
            } catch (const NotRecorded& error) {
                // Caught ahead of std::exception, its base; the general handler would put an
                // already repaired song back on the list.
                return {QString::fromStdString(error.what()), true};
            } catch (const std::exception& error) {
                return {failureText(error), false};
            }
        },
        [this, run, song](std::pair<std::optional<QString>, bool> outcome) {
            if (outcome.first) {
                qCWarning(lcSharing) << "Couldn't fix" << QString::fromStdString(song.storePath) << "for Sonos:"
                                     << *outcome.first;
                fixFailures_.push_back({song, *outcome.first});
                emit fixFailuresChanged();
                if (!outcome.second)
                    run->keep.push_back(song);
            }
            // Failed songs count as done too, so the progress reaches the total unless the run is
            // stopped.
            ++run->next;
            fixing_ = Progress{int64_t(run->next), int64_t(run->songs.size())};
            emit fixingChanged();
            fixNext(run);
        });
}

// Runs on a worker: builds a rewritten copy beside the song, proves its audio equal, then swaps it
// in. Any exception before the swap leaves the song file as it was.
NetworkSharing::Rewritten NetworkSharing::fastStart(const Track& song, const fs::path& root, LibraryStore& store,
                                                    SongFileWriteGate& gate, const SharingSetup& setup)
{
    const fs::path file = MusicStore{root}.url(song.storePath);
    // No tag write, cleanup or other repair changes a song while it is rewritten.
    const SongFileWriteGate::Hold hold = gate.enter("a repair for Sonos");
    // Taken after entering the gate, so that waiting for another writer isn't mistaken for a
    // change during the rewrite.
    const FileState before = fileState(file);
    // Asked again for each song, since the disk may have filled since the run began.
    if (auto free = setup.freeSpace(file.parent_path()); free && *free < uint64_t(before.size))
        throw std::runtime_error("There isn't room on the disk to rewrite it.");
    const fs::path temporary = TagWriter::temporary(file);
    AudioIdentity after;
    try {
        const AudioIdentity original = AudioID::identify(file);
        setup.rewrite(file, temporary);
        after = AudioID::identify(temporary);
        // The audio ID covers the media data's bytes only: the sample tables must also point
        // at the same samples, or the rewrite would pass the check and never play.
        bool sameSamples = false;
        try {
            sameSamples = SampleCheck::sameSamples(file, temporary);
        } catch (const FastStart::Failure&) {
            sameSamples = false;  // a table that can't be read proves nothing
        }
        // Both proofs are required: equal media bytes and sample tables that lead to the same
        // samples.
        if (after.audioID != original.audioID || !sameSamples)
            throw FastStart::Failure::unsupported("Its audio came out different, so it was left as it was.");
        SongFile(temporary, SongFile::Mode::read).sync();
        // Forgotten first: if recording the new digest fails after the swap, the start-up
        // upkeep reads it from the file instead of keeping the old file's.
        forgetFileDigest(store, song.id);
        if (setup.beforeSwap)
            setup.beforeSwap(file);
        // Compared as late as possible, after all the slow reading and writing, so an edit made by
        // another program meanwhile isn't overwritten.
        if (!(fileState(file) == before))
            throw std::runtime_error("It changed while it was being fixed, so it was left as it was.");
        TagWriter::replace(file, temporary);
    } catch (...) {
        // The non-throwing remove keeps a cleanup error from hiding the one being rethrown.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
    std::error_code error;
    const auto size = fs::file_size(file, error);
    try {
        // Outside the block above because the song is already replaced: a failure here must be
        // told apart from one that left the song alone. The digest is that of the checked copy; a
        // size that can't be read is recorded as 0.
        recordRewrittenFile(store, song.id, after.fileMD5, error ? 0 : int64_t(size));
    } catch (const std::exception& failure) {
        throw NotRecorded(std::string("It was fixed, but the library couldn't record it: ") + failure.what());
    }
    return {after.fileMD5, error ? 0 : int64_t(size)};
}

std::string NetworkSharing::testCopyName(const Track& song)
{
    // Only the last part of the store path is used. Artist "A/B", album "Live: 2" and path "x/01
    // Song.m4a" give "A_B - Live_ 2 - 01 Song.m4a"; an unreplaced slash would name a subfolder.
    std::string name = song.groupArtist + " - " + song.album + " - " + fs::path(song.storePath).filename().string();
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), ':', '_');
    return name;
}

QFuture<NetworkSharing::TestCopies> NetworkSharing::writeTestCopies(std::vector<Track> songs, const fs::path& root)
{
    const fs::path folder = root / ".Quarantine" / "Sonos Test Copies";
    return tasks::promised(
        &pool_, this,
        [songs = std::move(songs), root, folder, rewrite = setup_.rewrite] {
            std::error_code ignored;
            fs::create_directories(folder, ignored);
            int written = 0;
            for (const Track& song : songs) {
                const fs::path copy = folder / testCopyName(song);
                // A copy from an earlier call is removed first, so a failed rewrite can't leave an
                // old file looking like a new result.
                fs::remove(copy, ignored);
                try {
                    rewrite(MusicStore{root}.url(song.storePath), copy);
                    // Counts only finished copies. A song that fails is logged, its partial copy
                    // removed, and the loop goes on, so the count may be lower than the number of
                    // songs asked for.
                    ++written;
                } catch (const std::exception& error) {
                    qCWarning(lcSharing) << "Couldn't write a test copy of" << QString::fromStdString(song.storePath)
                                         << error.what();
                    fs::remove(copy, ignored);
                }
            }
            return TestCopies{folder, written};
        },
        [](TestCopies copies) { return copies; });
}

}
