/*
 * Overwrites parts of a song in place so that an interrupted write can be undone. A write goes
 * through stage, which saves the old bytes in a journal, then patch, then finish; overwrite runs
 * these for one song with a folder flush before the song is touched. Recovery runs the other way:
 * the journal is read, decoded and checked, and apply puts its bytes back. The journal's path
 * follows from the song's name alone, so two writes to one song would share it, and SongLock is
 * what keeps them apart.
 */
#include "audiofiles/TagJournal.h"

#include "audiofiles/SongFile.h"
#include "bytes/Bytes.h"
#include "bytes/ReadFile.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace folvia::TagJournal {

namespace {

constexpr std::string_view magic = "FOLVIAJ1";
// The raw length of a SHA-256; decode relies on it to find where the checked part begins.
constexpr size_t digestSize = 32;
const std::string journalPrefix = ".folvia-journal-";

std::string sha256(std::string_view bytes)
{
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toStdString();
}

// A bare name such as "song.mp3" has an empty parent path, which can't be opened as a folder, so
// it becomes ".".
fs::path folderOf(const fs::path& file)
{
    return file.parent_path().empty() ? fs::path(".") : file.parent_path();
}

void removeJournal(const fs::path& journal)
{
    std::error_code ignored;
    fs::remove(journal, ignored);
    platform::syncFolder(folderOf(journal));
}

// Returns an open descriptor that holds the lock, or -1 with errno telling why. With LOCK_NB a
// lock held elsewhere ends up as -1 too. O_CLOEXEC matters because a program started from here
// would otherwise inherit the descriptor and keep the lock held.
int lockedDescriptor(const fs::path& song, int operation)
{
    int fd = ::open(song.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    while (::flock(fd, operation) != 0) {
        if (errno == EINTR)
            continue;
        // close may change errno, and the SongLock constructor builds its exception from it.
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// Can be repeated after being cut short: it writes the same old bytes to the same places, and the
// journal goes only at the end.
Recovery apply(const fs::path& song, const fs::path& journal, const Contents& contents)
{
    std::error_code ec;
    // On failure file_size returns the largest value, which passes the comparison, so `ec` is
    // tested last.
    if (!fs::exists(song, ec) || fs::file_size(song, ec) < contents.sizeBefore || ec) {
        // Gone, or replaced by a shorter file since: the old bytes belong to nothing here.
        removeJournal(journal);
        return Recovery::discarded;
    }
    SongFile file(song, SongFile::Mode::readWrite);
    for (const Patch& p : contents.old) {
        file.seek(p.offset);
        file.write(p.bytes);
    }
    // Drops what the write added past the old end. If 20 bytes were put at offset 90 of a 100-byte
    // song, the journal holds 10 old bytes and this cuts 110 back to 100.
    file.truncate(contents.sizeBefore);
    // The old bytes must be flushed before the journal goes, or a power cut could leave a
    // half-restored song with nothing to repair it from.
    file.sync();
    removeJournal(journal);
    return Recovery::rolledBack;
}

std::optional<std::string> readJournal(const fs::path& journal)
{
    auto file = bytes::ReadFile::tryOpen(journal);
    if (!file)
        return std::nullopt;
    bytes::Bytes all = file->read(0, size_t(file->length()));
    return std::string(bytes::asText(all));
}

}

SongLock::SongLock(const fs::path& song)
{
    fd_ = lockedDescriptor(song, LOCK_EX);
    if (fd_ < 0)
        throw fs::filesystem_error("Couldn't lock", song, std::error_code(errno, std::system_category()));
}

std::optional<SongLock> SongLock::tryLock(const fs::path& song)
{
    // Starts with descriptor -1, so giving up below closes nothing.
    SongLock lock;
    lock.fd_ = lockedDescriptor(song, LOCK_EX | LOCK_NB);
    if (lock.fd_ < 0)
        return std::nullopt;
    return lock;
}

// Leaves -1 behind, so only one of the two objects closes the descriptor and releases the lock.
SongLock::SongLock(SongLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SongLock::~SongLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Hashing the name gives a journal name of fixed length, whatever the song's name holds. The
// folder is not part of the hash, so a folder can be moved together with its journals.
fs::path pathFor(const fs::path& song)
{
    std::string digest = QByteArray::fromStdString(sha256(song.filename().native())).toHex().toStdString();
    return song.parent_path() / (journalPrefix + digest.substr(0, 32));
}

// Matches what pathFor produces: the prefix and 32 lowercase hex digits. Uppercase digits don't
// match.
bool isJournalName(const std::string& name)
{
    return name.size() == journalPrefix.size() + 32 && name.compare(0, journalPrefix.size(), journalPrefix) == 0
           && name.find_first_not_of("0123456789abcdef", journalPrefix.size()) == std::string::npos;
}

// The digest covers all that follows it, so a journal cut short anywhere fails the check. For the
// name "a.mp3" and one patch of 10 bytes the result is 8 + 32 + 21 + 26 = 87 bytes.
std::string encode(const Contents& contents)
{
    std::string rest;
    bytes::appendBE64(rest, contents.sizeBefore);
    bytes::appendBE32(rest, uint32_t(contents.songName.size()));
    rest += contents.songName;
    bytes::appendBE32(rest, uint32_t(contents.old.size()));
    for (const Patch& p : contents.old) {
        bytes::appendBE64(rest, p.offset);
        bytes::appendBE64(rest, p.bytes.size());
        rest += p.bytes;
    }
    return std::string(magic) + sha256(rest) + rest;
}

std::optional<Contents> decode(const std::string& journal)
{
    bytes::ByteSpan all = bytes::asBytes(journal);
    // The length is checked first because substr throws when its start lies past the end.
    if (!bytes::hasAt(all, 0, magic) || all.size() < magic.size() + digestSize)
        return std::nullopt;
    std::string_view rest = std::string_view(journal).substr(magic.size() + digestSize);
    if (sha256(rest) != journal.substr(magic.size(), digestSize))
        return std::nullopt;
    bytes::ByteCursor c(bytes::asBytes(rest));
    Contents contents;
    auto size = c.be64();
    auto nameLength = c.be32();
    auto name = nameLength ? c.take(*nameLength) : std::nullopt;
    // Each read depends on the one before, so a present `count` also proves that the name was
    // read.
    auto count = name ? c.be32() : std::nullopt;
    if (!size || !count)
        return std::nullopt;
    contents.sizeBefore = *size;
    contents.songName = std::string(bytes::asText(*name));
    for (uint32_t i = 0; i < *count; ++i) {
        auto offset = c.be64();
        auto length = offset ? c.be64() : std::nullopt;
        auto old = length ? c.take(size_t(*length)) : std::nullopt;
        // Comparing against the remainder avoids adding two 64-bit numbers that could overflow.
        // With a size of 100 and offset 90, 10 bytes pass and 11 don't.
        if (!old || *offset > contents.sizeBefore || old->size() > contents.sizeBefore - *offset)
            return std::nullopt;
        contents.old.push_back({*offset, std::string(bytes::asText(*old))});
    }
    if (!c.atEnd())
        return std::nullopt;
    return contents;
}

namespace {

// Writes a whole journal through SongFile; a journal that couldn't be written is removed.
void writeJournal(const fs::path& journal, const Contents& contents)
{
    // Created outside the try, so when this fails, whatever already lies at that path is not
    // removed.
    SongFile out(journal, SongFile::Mode::createNew);
    try {
        out.write(encode(contents));
        out.sync();
    } catch (...) {
        out.close();
        removeJournal(journal);
        throw;
    }
}

}

Staged stage(const fs::path& song, const std::vector<Patch>& patches)
{
    Staged staged{song, pathFor(song), {}, {}, nullptr};
    {
        SongFile file(song, SongFile::Mode::read);
        staged.before = {song.filename().native(), file.length(), {}};
        for (const Patch& p : patches) {
            // Starting exactly at the end is allowed and appends; starting later would leave a
            // gap.
            if (p.offset > staged.before.sizeBefore)
                throw fs::filesystem_error("Couldn't write past the end of", song,
                                           std::make_error_code(std::errc::invalid_argument));
            // Bytes written past the old end are undone by cutting the song back to its old size.
            const std::string old = file.readAt(p.offset, p.bytes.size());
            // Only the bytes that change are journalled and written: a tag rewritten in place
            // mostly puts back what its padding and untouched fields already hold.
            const size_t same = std::min(old.size(), p.bytes.size());
            // Skips the leading bytes that already match. Old "ABCDEF" and new "ABXYEF" at offset
            // 100 give first = 2 and end = 4, so "XY" is written at 102 and "CD" is journalled.
            size_t first = 0;
            while (first < same && old[first] == p.bytes[first])
                ++first;
            size_t end = p.bytes.size();
            // Matching tails are cut only when the old bytes cover the whole patch; otherwise its
            // last bytes lie past the song's end and have no counterpart.
            if (old.size() == p.bytes.size()) {
                while (end > first && old[end - 1] == p.bytes[end - 1])
                    --end;
            }
            if (first == end)
                continue;
            staged.patches.push_back({p.offset + first, p.bytes.substr(first, end - first)});
            // `old` may be shorter than the patch: with 4 old bytes and 10 new ones, only those
            // from `first` up to 4 are saved. `first` never exceeds old.size(), so the subtraction
            // can't wrap.
            staged.before.old.push_back({p.offset + first, old.substr(first, std::min(old.size(), end) - first)});
        }
    }
    // Written after every patch has been examined, so a bad offset throws before a journal exists.
    writeJournal(staged.journal, staged.before);
    return staged;
}

namespace {

// Puts the old bytes back now rather than at the next write; failing that, the journal stays
// for the next write or the leftover sweep.
void rollBack(const Staged& staged)
{
    // Nothing escapes from here, so the caller's rethrow passes on the error that caused the
    // rollback.
    try {
        apply(staged.song, staged.journal, staged.before);
    } catch (...) {
        logFailure(lcAudioFiles(), "Couldn't put back the bytes of " + staged.song.string() + "; its journal stays");
    }
}

}

void patch(Staged& staged, bool flush)
{
    auto file = std::make_shared<SongFile>(staged.song, SongFile::Mode::readWrite);
    try {
        for (const Patch& p : staged.patches) {
            file->seek(p.offset);
            file->write(p.bytes);
        }
        if (flush) {
            file->sync();
        } else {
            // The open file is handed to `staged`, and settle must be called to learn whether the
            // bytes were written out.
            file->startWriteOut();
            staged.patched = std::move(file);
        }
    } catch (...) {
        // Closed first, since the rollback opens the song again for itself.
        file->close();
        rollBack(staged);
        throw;
    }
}

void settle(Staged& staged)
{
    // Taking the file out makes a second call do nothing, as does a call after a patch that
    // flushed.
    std::shared_ptr<SongFile> file = std::exchange(staged.patched, nullptr);
    if (!file)
        return;
    try {
        file->waitForWriteOut();
    } catch (...) {
        file->close();
        rollBack(staged);
        throw;
    }
}

void finish(const Staged& staged)
{
    std::error_code ignored;
    fs::remove(staged.journal, ignored);
}

void putBack(const Staged& staged)
{
    writeJournal(staged.journal, staged.before);
    // As in overwrite, the journal's name has to be on storage before the song's bytes change
    // again.
    platform::syncFolder(folderOf(staged.song));
    apply(staged.song, staged.journal, staged.before);
}

void overwrite(const fs::path& song, const std::vector<Patch>& patches)
{
    Staged staged = stage(song, patches);
    // The journal's name must be on storage before the song changes, or a power cut could
    // leave new bytes with no journal to undo them.
    platform::syncFolder(folderOf(song));
    patch(staged, true);
    // Done: a journal that outlives a crash only puts back the old bytes, which is what a
    // batch's record still describes until its folders are flushed.
    finish(staged);
    platform::syncFolderSoon(folderOf(song));
}

Recovery recover(const fs::path& song)
{
    fs::path journal = pathFor(song);
    std::error_code ec;
    // symlink_status doesn't follow links, so a link or a folder under the journal's name is left
    // alone.
    if (fs::symlink_status(journal, ec).type() != fs::file_type::regular)
        return Recovery::none;
    std::optional<std::string> bytes = readJournal(journal);
    if (!bytes)
        return Recovery::none;
    std::optional<Contents> contents = decode(*bytes);
    // The name is stored whole because the path holds only half of its digest.
    if (!contents || contents->songName != song.filename().native()) {
        removeJournal(journal);
        return Recovery::discarded;
    }
    return apply(song, journal, *contents);
}

Recovery recoverJournal(const fs::path& journal, double tornAfterSeconds)
{
    try {
        std::optional<std::string> bytes = readJournal(journal);
        if (!bytes)
            return Recovery::none;
        std::optional<Contents> contents = decode(*bytes);
        fs::path song = contents ? journal.parent_path() / contents->songName : fs::path();
        // The stored name must be a plain file name that leads back to this very journal; a
        // renamed or copied journal fails here and is treated like a torn one.
        if (!contents || contents->songName.find('/') != std::string::npos || pathFor(song) != journal) {
            auto age = fs::file_time_type::clock::now() - fs::last_write_time(journal);
            if (age < std::chrono::duration_cast<fs::file_time_type::duration>(
                    std::chrono::duration<double>(tornAfterSeconds)))
                return Recovery::none;
            removeJournal(journal);
            return Recovery::discarded;
        }
        std::error_code ec;
        if (!fs::exists(song, ec)) {
            removeJournal(journal);
            return Recovery::discarded;
        }
        std::optional<SongLock> lock = SongLock::tryLock(song);
        if (!lock)
            return Recovery::none;
        // The journal was read before the lock was held, and a write may have finished or replaced
        // it since, so recover reads it again under the lock.
        return recover(song);
    } catch (...) {
        logFailure(lcAudioFiles(), "Couldn't recover the song of the journal " + journal.string());
        return Recovery::none;
    }
}

}
