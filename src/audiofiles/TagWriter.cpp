/*
 * Writes tag changes into song files, either one song at a time or many together in a batch. A
 * write is dispatched on the file extension to a format writer, whose result comes back through
 * replace(), rewrite() or overwrite(). Those consult a per-thread pointer: when it is null they
 * change the song at once, and when a batch has set it they only record what is to be done. The
 * batch then goes through stage(), land(), optionally putBack(), and finish(), holding each song's
 * lock from staging on. A separate sweep rolls back journals and removes temporary files that
 * interrupted writes left behind.
 */
#include "audiofiles/TagWriter.h"

#include "audiofiles/FLACWriter.h"
#include "audiofiles/ID3Writer.h"
#include "audiofiles/MP4Writer.h"
#include "audiofiles/SongFile.h"
#include "platform/AtomicFile.h"
#include "platform/FileCopy.h"
#include "platform/Helpers.h"

#include <QUuid>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace folvia {

namespace {

// The full stop is added here, so details are passed without one: unsupported with "Folvia doesn't
// write .ogg tags" reads "Can't write tags into this file: Folvia doesn't write .ogg tags."
std::string messageFor(TagWriterError::Kind kind, const std::string& detail)
{
    return (kind == TagWriterError::Kind::unsupported ? "Can't write tags into this file: "
                                                      : "The file's tags couldn't be read: ")
           + detail + ".";
}

std::string lowered(std::string text)
{
    // Taking the character as unsigned matters: std::tolower is undefined for negative values,
    // which the bytes of a UTF-8 name can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Accepts the 8-4-4-4-12 form in either letter case, without braces. Only the shape is checked,
// not the version bits.
bool isUUID(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// The folder below the swept one, or nothing once the walk would leave it.
bool isInside(const fs::path& folder, const fs::path& root)
{
    // The comparison is on the text of the paths alone, so symbolic links are not resolved and
    // neither folder has to exist.
    std::string f = folder.lexically_normal().string();
    std::string r = root.lexically_normal().string();
    // The closing slash keeps siblings apart: with root "/music", the folder "/music2/a" doesn't
    // begin with "/music/". The strict length test below also leaves out the root itself.
    if (!r.empty() && r.back() != '/')
        r += '/';
    return f.size() > r.size() && f.compare(0, r.size(), r) == 0;
}

// What a write staged for a TagWriteBatch left to do on this thread: a new file to swap in
// for the song, or patches to write over it once their journal is on disk.
struct Staging {
    fs::path temporary;
    std::optional<TagJournal::Staged> inPlace;
};

// Null means that writes on this thread go straight to the song. stage() points it at a local
// object for the duration of one format writer's call, so batches staging on other threads don't
// see each other's work.
thread_local Staging* staging = nullptr;

fs::path folderOf(const fs::path& file)
{
    // A bare file name has an empty parent, which can't be opened as a folder; "." stands for the
    // same place.
    return file.parent_path().empty() ? fs::path(".") : file.parent_path();
}

// Runs `work`; a file-system failure that names one of the write's own files (a journal or a
// new file beside the song) is thrown again naming the song, which is the file the user knows.
template <typename Work>
void namingTheSong(const fs::path& song, Work&& work)
{
    try {
        work();
    } catch (const fs::filesystem_error& error) {
        // Errors that name no file, or already name the song, pass through unchanged. Other
        // exception types, such as TagWriterError, aren't caught here at all.
        if (error.path1().empty() || error.path1() == song)
            throw;
        throw fs::filesystem_error("Couldn't write the tags of", song, error.code());
    }
}

void writeByExtension(const TagChanges& changes, const fs::path& song)
{
    std::string ext = song.extension().string();
    // The extension comes with its dot: "Song.MP3" gives ".MP3", then "MP3", then "mp3" for the
    // choice. The error message keeps the spelling the file has.
    if (!ext.empty())
        ext.erase(0, 1);
    std::string kind = lowered(ext);
    if (kind == "mp3")
        ID3::write(changes, song);
    else if (kind == "flac")
        FLACTags::write(changes, song);
    else if (kind == "m4a")
        MP4Tags::write(changes, song);
    else
        throw TagWriterError::unsupported("Folvia doesn't write ." + ext + " tags");
}

void renameOver(const fs::path& song, const fs::path& temp)
{
    // Permissions are set while the file still has its temporary name, so the song never appears
    // under its own name with the wrong ones. If this throws, the song hasn't been touched.
    fs::permissions(temp, fs::status(song).permissions());
    if (std::rename(temp.c_str(), song.c_str()) != 0)
        throw fs::filesystem_error("Couldn't replace", song, temp, std::error_code(errno, std::system_category()));
}

// Runs `work(i)` for every i below `count` on up to eight threads, the calling one among them.
void forEachOnThreads(size_t count, const std::function<void(size_t)>& work)
{
    // Threads draw indices from this shared counter, so each index is handed out once and a thread
    // that finishes early takes the next one instead of waiting on a fixed share.
    std::atomic<size_t> next = 0;
    platform::onThreads(std::min<size_t>(count, 8), [&] {
        for (size_t i = next++; i < count; i = next++)
            work(i);
    });
}

void removeQuietly(const fs::path& file)
{
    std::error_code ignored;
    fs::remove(file, ignored);
}

// Applies the rule of namingTheSong to errors caught while landing, where the result is a text for
// the outcome list and not an exception.
std::string reasonFor(const std::exception& error, const fs::path& song)
{
    if (const auto* failure = dynamic_cast<const fs::filesystem_error*>(&error);
        failure && !failure->path1().empty() && failure->path1() != song)
        return fs::filesystem_error("Couldn't write the tags of", song, failure->code()).what();
    return error.what();
}

// `ok` separates a folder that couldn't be opened from one that holds other things, since both
// return false. An empty folder gives true.
bool holdsNothingButDSStore(const fs::path& folder, bool& ok)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    ok = !ec;
    if (!ok)
        return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            ok = false;
            return false;
        }
        if (it->path().filename() != ".DS_Store")
            return false;
    }
    return true;
}

}

// The base class is built before the members, so the message has been made from `detail` by the
// time it is moved into detail_.
TagWriterError::TagWriterError(Kind kind, std::string detail)
    : std::runtime_error(messageFor(kind, detail)), kind_(kind), detail_(std::move(detail))
{
}

namespace TagWriter {

void write(const TagChanges& changes, const fs::path& song)
{
    if (changes.isEmpty())
        return;
    namingTheSong(song, [&] {
        makeWritable(song);
        TagJournal::SongLock lock(song);
        // Recovery needs the lock, and has to come before the format writer reads the song: new
        // tags worked out from half-patched bytes would make the damage permanent.
        TagJournal::recover(song);
        writeByExtension(changes, song);
    });
}

void makeWritable(const fs::path& song)
{
    fs::file_status status = fs::status(song);
    if (!fs::exists(status))
        throw fs::filesystem_error("Couldn't read the attributes of", song,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    fs::perms perms = status.permissions();
    // Permissions that can't be determined are left alone, as are songs the owner may already
    // write.
    if (perms == fs::perms::unknown || (perms & fs::perms::owner_write) != fs::perms::none)
        return;
    // Bits are only added: 0444 becomes 0644. They aren't taken away after the write, and
    // renameOver carries them on to a new file.
    fs::permissions(song, perms | fs::perms::owner_read | fs::perms::owner_write);
}

fs::path temporary(const fs::path& song, const std::optional<std::string>& ext)
{
    std::string suffix = ext ? *ext : song.extension().string().substr(song.extension().empty() ? 0 : 1);
    std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    // The prefix and the UUID are what isLeftoverName looks for, so a change to this form has to
    // be made there too, or the sweep will miss abandoned files.
    return song.parent_path() / (".folvia-" + uuid + "." + suffix);
}

void replace(const fs::path& song, const fs::path& temp)
{
    // In a batch the song stays as it is; land() does the renaming later from the path noted here.
    if (Staging* staged = staging) {
        staged->temporary = temp;
        return;
    }
    renameOver(song, temp);
    platform::syncFolderSoon(folderOf(song));
}

void rewrite(const fs::path& song, const std::string& head, uint64_t keepingFrom, const std::string& tail)
{
    fs::path temp = temporary(song);
    try {
        {
            // The inner block closes both files before the swap. The new file is created beside
            // the song, and the song is only read.
            SongFile out(temp, SongFile::Mode::createNew);
            SongFile in(song, SongFile::Mode::read);
            uint64_t length = in.length();
            // The second test subtracts only after the first has shown that it can't wrap below
            // zero. With a length of 100, keepingFrom 90 and a tail of 20, it finds 20 > 10 and
            // refuses.
            if (keepingFrom > length || tail.size() > length - keepingFrom)
                throw fs::filesystem_error("Couldn't rewrite", song, std::make_error_code(std::errc::invalid_argument));
            out.write(head);
            in.seek(keepingFrom);
            // For a song of 1000 bytes, keepingFrom 200 and a tail of 128, the middle is 672
            // bytes: old bytes 200 to 871 are copied between the new head and the new tail.
            uint64_t kept = length - keepingFrom - tail.size();
            if (out.copyFrom(in, kept) != kept)
                throw fs::filesystem_error("Couldn't read", song, std::make_error_code(std::errc::io_error));
            out.write(tail);
            out.sync();
        }
        // The swap is inside the try block, so a failed rename removes the temporary file as well.
        replace(song, temp);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
}

void overwrite(const fs::path& song, const std::vector<TagJournal::Patch>& patches)
{
    if (Staging* staged = staging) {
        // Only the journal is prepared here; the song's own bytes change when land() calls
        // TagJournal::patch.
        staged->inPlace = TagJournal::stage(song, patches);
        return;
    }
    TagJournal::overwrite(song, patches);
}

void overwrite(const fs::path& song, const std::string& bytes, uint64_t offset)
{
    TagWriter::overwrite(song, std::vector<TagJournal::Patch>{{offset, bytes}});
}

LeftoverSweep sweepLeftovers(const fs::path& folder, double olderThanSeconds)
{
    LeftoverSweep sweep;
    std::error_code ec;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return sweep;
    auto cutoff = fs::file_time_type::clock::now()
                  - std::chrono::duration_cast<fs::file_time_type::duration>(std::chrono::duration<double>(olderThanSeconds));

    // Candidates are gathered first and dealt with after the walk, so that no folder is deleted
    // while the iterator may still be inside it.
    std::vector<std::pair<fs::path, int64_t>> found;
    std::vector<fs::path> journals;
    for (; walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
        if (ec)
            break;
        const fs::directory_entry& entry = *walk;
        if (TagJournal::isJournalName(entry.path().filename().string())) {
            journals.push_back(entry.path());
            continue;
        }
        if (!isLeftoverName(entry.path().filename().string()))
            continue;
        std::error_code attr;
        // The status is that of the entry itself, so a symbolic link bearing a leftover's name is
        // passed over and not followed.
        fs::file_status status = entry.symlink_status(attr);
        if (attr || status.type() != fs::file_type::regular)
            continue;
        fs::file_time_type modified = entry.last_write_time(attr);
        // Recent files may belong to a write still in progress. With olderThanSeconds at 3600, a
        // file modified ten minutes ago stays.
        if (attr || !(modified < cutoff))
            continue;
        uintmax_t size = entry.file_size(attr);
        found.emplace_back(entry.path(), attr ? 0 : int64_t(size));
    }

    // Songs come back whole before anything is deleted.
    for (const fs::path& journal : journals)
        if (TagJournal::recoverJournal(journal, olderThanSeconds) == TagJournal::Recovery::rolledBack)
            ++sweep.rolledBack;

    for (const auto& [path, size] : found) {
        std::error_code removeError;
        // A file that has vanished in the meantime makes remove() return false and isn't counted.
        if (!fs::remove(path, removeError) || removeError)
            continue;
        ++sweep.files;
        sweep.bytes += size;
        fs::path parent = path.parent_path();
        // Climbs at most two levels and stops below the swept folder. For "/music/Artist/Album/"
        // under "/music", Album goes first, then Artist if that left it empty; "/music" fails
        // isInside.
        for (int level = 0; level < 2 && isInside(parent, folder); ++level) {
            bool listed = false;
            if (!holdsNothingButDSStore(parent, listed) || !listed)
                break;
            std::error_code ignored;
            // The folder may still hold a .DS_Store, which a plain remove() would refuse to delete
            // along with it.
            fs::remove_all(parent, ignored);
            parent = parent.parent_path();
        }
    }
    return sweep;
}

bool isLeftoverName(const std::string& name)
{
    static const std::string prefix = ".folvia-";
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::string rest = name.substr(prefix.size());
    // The last dot splits the UUID from the extension, and an extension of at least one character
    // is required.
    size_t dot = rest.rfind('.');
    if (dot == std::string::npos || dot + 1 == rest.size())
        return false;
    return isUUID(rest.substr(0, dot));
}

}

// A slot goes from empty to staged in stage() and to landed in land(). discard() and putBack()
// return it to empty.
struct TagWriteBatch::Slot {
    enum class State { empty,
                       staged,
                       landed };
    State state = State::empty;
    fs::path song;
    // Also keeps the old file of a rewritten song readable until the batch is finished.
    std::optional<TagJournal::SongLock> lock;
    fs::path temporary;
    // Remembers the kind of write after landing, when `temporary` has been cleared; putBack()
    // chooses its method by it.
    bool rewritten = false;
    std::optional<TagJournal::Staged> inPlace;
    // Open descriptors the slot owns until land() flushes and closes them, or discard() closes
    // them.
    std::vector<SongFile::DeferredSyncs::File> files;
};

TagWriteBatch::TagWriteBatch(size_t size)
{
    // The number of slots is fixed from here on, so threads staging different slots never disturb
    // the vector.
    slots_.reserve(size);
    for (size_t i = 0; i < size; ++i)
        slots_.push_back(std::make_unique<Slot>());
}

TagWriteBatch::~TagWriteBatch()
{
    for (auto& slot : slots_) {
        if (slot->state == Slot::State::staged)
            discard(*slot);
    }
    finish();
}

// Copes with a slot filled only in part, since stage() calls it after a failure at any point. The
// lock is released after the files beside the song have been dealt with, so the cleanup happens
// under it.
void TagWriteBatch::discard(Slot& slot)
{
    for (const auto& file : slot.files)
        ::close(file.fd);
    slot.files.clear();
    if (!slot.temporary.empty())
        removeQuietly(slot.temporary);
    if (slot.inPlace)
        TagJournal::finish(*slot.inPlace);
    slot.temporary.clear();
    slot.rewritten = false;
    slot.inPlace.reset();
    slot.lock.reset();
    slot.state = Slot::State::empty;
}

uint64_t TagWriteBatch::stage(size_t index, const TagChanges& changes, const fs::path& song)
{
    if (changes.isEmpty())
        return 0;
    Slot& slot = *slots_.at(index);
    slot.song = song;
    try {
        namingTheSong(song, [&] {
            TagWriter::makeWritable(song);
            slot.lock.emplace(song);
            TagJournal::recover(song);
            Staging staged;
            SongFile::DeferredSyncs deferred;
            // The earlier value is put back on both ways out, before `staged` goes out of scope;
            // otherwise a later write on this thread would follow a dangling pointer.
            Staging* const previous = std::exchange(staging, &staged);
            try {
                writeByExtension(changes, song);
            } catch (...) {
                staging = previous;
                // Whatever the writer had staged before it threw is handed to the slot, so that
                // discard() below can find and remove it.
                slot.temporary = staged.temporary;
                slot.inPlace = std::move(staged.inPlace);
                throw;
            }
            staging = previous;
            slot.temporary = staged.temporary;
            slot.inPlace = std::move(staged.inPlace);
            slot.files = deferred.take();
            slot.rewritten = !slot.temporary.empty();
        });
    } catch (...) {
        discard(slot);
        throw;
    }
    slot.state = Slot::State::staged;
    std::error_code unknown;
    // An in-place write is measured by its journal, a rewrite by its new file. A size that can't
    // be read counts as 0 and doesn't fail the staging.
    const uintmax_t bytes = fs::file_size(slot.inPlace ? slot.inPlace->journal : slot.temporary, unknown);
    return unknown ? 0 : bytes;
}

std::vector<std::optional<std::string>> TagWriteBatch::land()
{
    // Sized once, before any thread starts, so each thread can set its own slot's element without
    // a lock.
    std::vector<std::optional<std::string>> outcome(slots_.size());
    std::vector<Slot*> staged;
    for (auto& slot : slots_) {
        if (slot->state == Slot::State::staged)
            staged.push_back(slot.get());
    }
    if (staged.empty())
        return outcome;
    // Every new file and journal reaches the disk before any song changes. Each is flushed by
    // itself, several at once: the file system commits flushes that wait together in one go,
    // and waits only for these files, where a flush of the whole file system would also wait
    // for everything other programs left unwritten.
    forEachOnThreads(slots_.size(), [&](size_t i) {
        Slot& slot = *slots_[i];
        if (slot.state != Slot::State::staged)
            return;
        try {
            // Taking the list out of the slot leaves it empty, so discard() in the handler below
            // doesn't close the same descriptors a second time.
            std::vector<SongFile::DeferredSyncs::File> files = std::exchange(slot.files, {});
            int failure = 0;
            fs::path failed;
            for (const auto& file : files) {
                // After the first failure the remaining files are closed without being flushed, as
                // the slot is given up anyway.
                if (failure == 0 && ::fdatasync(file.fd) != 0) {
                    failure = errno;
                    failed = file.path;
                }
                ::close(file.fd);
            }
            if (failure != 0)
                throw fs::filesystem_error("Couldn't flush to disk", failed, std::error_code(failure, std::generic_category()));
        } catch (const std::exception& error) {
            outcome[i] = reasonFor(error, slot.song);
            discard(slot);
        }
    });
    // A journal's name, too, is on disk before its song changes.
    std::set<fs::path> journalFolders;
    for (const auto& slot : slots_) {
        if (slot->state == Slot::State::staged && slot->inPlace)
            journalFolders.insert(folderOf(slot->song));
    }
    for (const fs::path& folder : journalFolders)
        platform::syncFolder(folder);

    std::mutex foldersLock;
    std::set<fs::path> folders;
    // Runs one step for a slot that is still staged. A slot that failed in an earlier pass is
    // skipped, and a failure here costs only its own song, not the batch.
    auto land = [&](size_t i, const auto& step) {
        Slot& slot = *slots_[i];
        if (slot.state != Slot::State::staged)
            return;
        try {
            step(slot);
        } catch (const std::exception& error) {
            outcome[i] = reasonFor(error, slot.song);
            discard(slot);
        }
    };
    auto landed = [&](Slot& slot) {
        // The set of folders is shared by all the threads; the slot's state is touched only by the
        // thread that drew its index.
        std::lock_guard guard(foldersLock);
        folders.insert(folderOf(slot.song));
        slot.state = Slot::State::landed;
    };
    // Songs are swapped or patched several at once: each change of a folder may wait for the
    // file system's journal.
    forEachOnThreads(slots_.size(), [&](size_t i) {
        land(i, [&](Slot& slot) {
            // A swapped song is landed at once, which makes the next pass skip it. A patched one
            // stays staged until its bytes are written out and its journal is finished.
            if (!slot.temporary.empty()) {
                renameOver(slot.song, slot.temporary);
                slot.temporary.clear();
                landed(slot);
            } else if (slot.inPlace) {
                TagJournal::patch(*slot.inPlace, false);
            }
        });
    });
    // The patched songs' bytes are out before their journals go, so that the flush of the
    // folders never commits a missing journal ahead of the bytes it guarded.
    forEachOnThreads(slots_.size(), [&](size_t i) {
        land(i, [&](Slot& slot) {
            if (!slot.inPlace)
                return;
            TagJournal::settle(*slot.inPlace);
            TagJournal::finish(*slot.inPlace);
            landed(slot);
        });
    });

    // The swaps and the journals' removal reach the disk with one flush of each folder: the
    // file system commits them together, and the patched bytes, already written out, with
    // them. A flush of the whole file system here would also wait for everything other
    // programs left unwritten.
    for (const fs::path& folder : folders)
        platform::syncFolder(folder);
    return outcome;
}

void TagWriteBatch::putBack(size_t index)
{
    Slot& slot = *slots_.at(index);
    // Slots that are empty or merely staged have left their song alone, so there is nothing to
    // restore. For a rewritten song this has to be called before finish(), which drops the lock
    // whose descriptor is read below.
    if (slot.state != Slot::State::landed)
        return;
    if (slot.rewritten) {
        // The old file, still open, is copied to a new file beside the song, which reaches
        // the disk before it takes the song's place again.
        const fs::path old = "/proc/self/fd/" + std::to_string(slot.lock->descriptor());
        const fs::path temp = TagWriter::temporary(slot.song);
        platform::FileCopy::copy(old, temp);
        try {
            renameOver(slot.song, temp);
        } catch (...) {
            removeQuietly(temp);
            throw;
        }
        // Waits for the flush, unlike replace(), because the caller is promised that the old song
        // is on disk on return.
        platform::syncFolder(folderOf(slot.song));
    } else if (slot.inPlace) {
        TagJournal::putBack(*slot.inPlace);
    }
    // A second call for the same slot now does nothing.
    slot.state = Slot::State::empty;
}

// Releasing a lock also lets go of a rewritten song's old file. Repeating the call is harmless,
// and the destructor relies on that.
void TagWriteBatch::finish()
{
    for (auto& slot : slots_)
        slot->lock.reset();
}

}
