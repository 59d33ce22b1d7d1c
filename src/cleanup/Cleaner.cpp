#include "cleanup/Cleaner.h"

#include "art/AlbumArtStore.h"
#include "art/ArtQueries.h"
#include "cleanup/CleanupQueries.h"
#include "cleanup/FileMoves.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "store/LibraryText.h"
#include "store/LibraryStore.h"

#include <QLocale>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace folvia {

using cleanup::existsAt;
using cleanup::makeFolders;
using cleanup::moveFile;
using cleanup::moveToTrash;
using cleanup::takeBackFromTrash;

namespace {

// Names are one name when they are canonically equivalent.
std::string composed(const std::string& text)
{
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C).toStdString();
}

bool sameText(const std::string& a, const std::string& b)
{
    return a == b || composed(a) == composed(b);
}

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return sameText(n, name); });
}

// The given names without the one kept, in the given order.
std::vector<std::string> mergedAway(const std::vector<std::string>& names, const std::string& kept)
{
    std::vector<std::string> away;
    for (const std::string& name : names) {
        if (!sameText(name, kept))
            away.push_back(name);
    }
    return away;
}

std::string placeholders(size_t count)
{
    std::string list;
    for (size_t i = 0; i < count; ++i)
        list += i == 0 ? "?" : ",?";
    return list;
}

std::string counted(int64_t number)
{
    return QLocale().toString(qlonglong(number)).toStdString();
}

// The tags a song is placed by: its title and numbers with the names after a fix.
AudioTags filingTags(const Track& track, const std::string& artist, const std::string& albumArtist,
                     const std::string& album)
{
    AudioTags tags;
    tags.title = track.title;
    tags.artist = artist;
    tags.albumArtist = albumArtist;
    tags.album = album;
    tags.trackNumber = track.trackNumber;
    tags.discNumber = track.discNumber;
    return tags;
}

bool isSameFile(const fs::path& a, const fs::path& b)
{
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

// Renames a file to another spelling of its own name, through a temporary name beside it, since
// a file system that ignores case sees the new name taken by the file itself.
void respell(const fs::path& from, const fs::path& to)
{
    const fs::path temporary =
        from.parent_path() / (".folvia-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + from.extension().string());
    moveFile(from, temporary);
    try {
        moveFile(temporary, to);
    } catch (...) {
        try {
            moveFile(temporary, from);
        } catch (const std::exception&) {
            logFailure(lcCleanup(), "Couldn't move " + temporary.string() + " back to " + from.string());
        }
        throw;
    }
}

std::string extensionOf(const std::string& storePath)
{
    std::string ext = fs::path(storePath).extension().string();
    return ext.empty() ? ext : ext.substr(1);
}

}

std::string filedUnderArtist(const AudioTags& tags, bool compilation)
{
    if (!tags.albumArtist.empty())
        return tags.albumArtist;
    if (compilation)
        return "Various Artists";
    if (!tags.artist.empty())
        return tags.artist;
    return "Unknown Artist";
}

std::string Cleaner::Outcome::summary() const
{
    std::string text = "Fixed " + counted(fixed) + " song" + (fixed == 1 ? "" : "s");
    if (!failures.empty()) {
        text += " \u00B7 " + counted(int64_t(failures.size())) + " couldn't be fixed: ";
        for (size_t i = 0; i < failures.size() && i < 3; ++i)
            text += (i == 0 ? "" : ", ") + failures[i];
    }
    return text;
}

Cleaner::Cleaner(LibraryStore& store, MusicStore music, std::filesystem::path artFolder)
    : store_(store), music_(std::move(music)), artFolder_(std::move(artFolder))
{
}

Cleaner::Outcome Cleaner::mergeArtists(const std::vector<std::string>& names, const std::string& kept,
                                       bool albumArtistToo, bool saveRules)
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> away = mergedAway(names, kept);
    if (away.empty())
        return {};

    std::string list = placeholders(away.size());
    std::string condition = albumArtistToo
                                ? "t.artist IN (" + list + ") OR t.album_artist IN (" + list + ")"
                                : "t.artist IN (" + list + ")";
    SQLiteDatabase::Values values(away.begin(), away.end());
    if (albumArtistToo)
        values.insert(values.end(), away.begin(), away.end());

    Outcome outcome = renameEach(tracks(store_, condition, values), [&](const Track& track) {
        Names after;
        after.artist = contains(away, track.artist) ? kept : track.artist;
        after.albumArtist = albumArtistToo && contains(away, track.albumArtist) ? kept : track.albumArtist;
        after.album = track.album;
        return after;
    });

    if (saveRules) {
        for (const std::string& name : away) {
            saveFix("artist", "", name, kept);
            if (albumArtistToo)
                saveFix("albumArtist", "", name, kept);
        }
    }
    return outcome;
}

Cleaner::Outcome Cleaner::renameEach(const std::vector<Track>& songs, const std::function<Names(const Track&)>& rename)
{
    Outcome outcome;
    for (const Track& track : songs) {
        Names after = rename(track);
        bool fixed = false;
        try {
            after.compilation = compilation(store_, track.id);
            fixed = fixTrack(track, after);
        } catch (const std::exception&) {
            logFailure(lcCleanup(), "Couldn't fix the names of " + track.storePath);
        }
        if (fixed)
            ++outcome.fixed;
        else
            outcome.failures.push_back(track.title);
    }
    return outcome;
}

Cleaner::Outcome Cleaner::mergeAlbums(const std::string& groupArtist, const std::vector<std::string>& albums,
                                      const std::string& kept, bool saveRules)
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> away = mergedAway(albums, kept);
    if (away.empty())
        return {};

    SQLiteDatabase::Values values{groupArtist};
    values.insert(values.end(), away.begin(), away.end());
    Outcome outcome = renameEach(tracks(store_, "t.group_artist=? AND t.album IN (" + placeholders(away.size()) + ")", values),
                                 [&](const Track& track) { return Names{track.artist, track.albumArtist, kept, false}; });

    if (saveRules) {
        for (const std::string& name : away)
            saveFix("album", groupArtist, name, kept);
    }
    return outcome;
}

Cleaner::Outcome Cleaner::join(const SplitAlbum& album, const std::string& albumArtist, bool saveRules)
{
    std::lock_guard lock(mutex_);
    const bool compilation = albumArtist == "Various Artists";
    Outcome outcome;
    for (const SplitAlbum::Artist& artist : album.artists) {
        // Each artist's songs by their own spelling of the album's name: the finding joins
        // spellings that differ only in case, accents or punctuation.
        const std::string spelling = artist.album.empty() ? album.album : artist.album;
        for (const Track& track : tracks(store_, "t.group_artist=? AND t.album=? AND t.album_artist=''",
                                         {artist.name, spelling})) {
            if (fixTrack(track, Names{track.artist, albumArtist, track.album, compilation}))
                ++outcome.fixed;
            else
                outcome.failures.push_back(track.title);
            if (saveRules && !track.artist.empty())
                saveFix("albumArtistForAlbum", track.album, track.artist, albumArtist);
        }
    }
    return outcome;
}

int Cleaner::setGenre(const GenreAlbum& album, const std::string& typed, bool saveRule)
{
    std::lock_guard lock(mutex_);
    const std::string genre = LibraryText::composed(typed);
    std::vector<int64_t> ids;
    for (const GenreAlbum::Song& song : album.songs) {
        if (!sameText(song.genre, genre))
            ids.push_back(song.id);
    }
    folvia::setGenre(store_, ids, genre);
    if (saveRule)
        saveFix("genre", album.groupArtist, album.album, genre);
    return int(ids.size());
}

// Brings one song's file and row up to date with its names after a fix. The file moves first;
// when the row can't be written the file goes back, so the song's row and file always agree.
bool Cleaner::fixTrack(const Track& track, const Names& edited)
{
    // An edited name is stored and filed composed, as imported names are.
    Names names = edited;
    for (std::string* name : {&names.artist, &names.albumArtist, &names.album})
        *name = LibraryText::composed(*name);
    AudioTags tags = filingTags(track, names.artist, names.albumArtist, names.album);
    std::string groupArtist = filedUnderArtist(tags, names.compilation);
    std::string path;
    try {
        path = placeFile(track, tags, groupArtist);
    } catch (const std::exception&) {
        logFailure(lcCleanup(), "Couldn't move " + track.storePath + " to the place its names give");
        return false;
    }

    const fs::path oldFile = music_.url(track.storePath);
    const fs::path newFile = music_.url(path);
    try {
        updateFiling(store_, track.id, names.artist, names.albumArtist, names.album, groupArtist,
                     names.compilation, path);
    } catch (const std::exception&) {
        logFailure(lcCleanup(), "Couldn't record the new names of " + track.storePath + "; its file goes back");
        if (path != track.storePath) {
            try {
                moveFile(newFile, oldFile);
                pruneFolders(newFile);
            } catch (const std::exception&) {
                logFailure(lcCleanup(), "Couldn't move " + newFile.string() + " back to " + oldFile.string());
            }
        }
        return false;
    }
    if (path != track.storePath)
        pruneFolders(oldFile);
    if (!artFolder_.empty())
        carryAlbumArt(store_, AlbumArtStore{artFolder_}, track.groupArtist, track.album, groupArtist, names.album);
    return true;
}

std::string Cleaner::refile(const Track& track, const AudioTags& tags, const std::string& groupArtist)
{
    std::lock_guard lock(mutex_);
    std::string path = placeFile(track, tags, groupArtist);
    if (path != track.storePath)
        pruneFolders(music_.url(track.storePath));
    return path;
}

// Moves the song's file to its place and returns the new store path; leaves the folders it
// came from for the caller to prune once the move is final.
std::string Cleaner::placeFile(const Track& track, const AudioTags& tags, const std::string& groupArtist)
{
    const std::string wanted = MusicStore::relativePath(tags, groupArtist, extensionOf(track.storePath));
    if (wanted == track.storePath)
        return track.storePath;
    // On a file system that ignores case, a fix of the case alone ("abba" → "ABBA") names the
    // song's own file: it takes the new spelling in place instead of a numbered name.
    const fs::path ownFile = music_.url(track.storePath);
    if (isSameFile(music_.url(wanted), ownFile) && !store_.isStorePathTaken(wanted)) {
        respell(ownFile, music_.url(wanted));
        return wanted;
    }

    // A song filed under a numbered name ("… 2.mp3") because another song had its name keeps
    // that name while the names before it are still taken, instead of moving on to the next
    // number: its own path is free for it.
    bool reachedOwnPath = false;
    std::string path = music_.uniquePath(wanted, [&](const std::string& candidate) {
        if (candidate == track.storePath) {
            reachedOwnPath = true;
            return true;
        }
        // Past its own path the first name with no file behind it ends the search; the answer
        // is not used.
        return !reachedOwnPath && store_.isStorePathTaken(candidate);
    });
    if (reachedOwnPath)
        return track.storePath;

    const fs::path newFile = music_.url(path);
    try {
        makeFolders(newFile.parent_path());
        moveFile(music_.url(track.storePath), newFile);
    } catch (...) {
        pruneFolders(newFile);
        throw;
    }
    return path;
}

namespace {

// Moves the file (when `moved`), then writes the row; when the row can't be written the file
// goes back, so the song's row and file keep agreeing.
template <typename Record>
void moveThenRecord(bool moved, const fs::path& from, const fs::path& to, Record record)
{
    if (moved)
        moveFile(from, to);
    try {
        record();
    } catch (...) {
        if (moved) {
            try {
                moveFile(to, from);
            } catch (const std::exception&) {
                logFailure(lcCleanup(), "Couldn't move " + to.string() + " back to " + from.string());
            }
        }
        throw;
    }
}

}

int Cleaner::deleteTracks(const std::vector<Track>& tracks)
{
    std::lock_guard lock(mutex_);
    for (const Track& given : tracks) {
        // The song as the library has it now: a record read before a refile names the old
        // place, and a song no longer in the library has no file here to move (its old place
        // may hold another song's file by now).
        std::vector<Track> current = folvia::tracks(store_, "t.id=?", {given.id});
        if (current.empty())
            continue;
        const Track& track = current.front();
        const fs::path file = music_.url(track.storePath);
        // A place that a deleted song holds is taken even when its file has gone: two deleted
        // songs sharing one place would have one file, which the first purge or put back
        // would take from the other.
        const std::string deletedPath = music_.uniquePath(
            ".Deleted/" + track.storePath, [&](const std::string& p) { return isDeletedPathTaken(store_, p); });
        const fs::path deletedFile = music_.url(deletedPath);
        makeFolders(deletedFile.parent_path());

        // A missing file doesn't keep a song from being deleted; a file that is there but won't
        // move stops the delete, so the song stays in the library beside its file.
        const bool moved = existsAt(file);
        moveThenRecord(moved, file, deletedFile, [&] { store_.moveToDeleted(track.id, deletedPath); });
        pruneFolders(file);
    }
    return int(tracks.size());
}

int Cleaner::putBack(const std::vector<DeletedTrack>& tracks)
{
    std::lock_guard lock(mutex_);
    for (const DeletedTrack& deleted : tracks) {
        const fs::path deletedFile = music_.url(deleted.track.storePath);
        const std::string path = music_.uniquePath(deleted.originalPath, [&](const std::string& candidate) {
            return store_.isStorePathTaken(candidate);
        });
        const fs::path file = music_.url(path);
        makeFolders(file.parent_path());

        const bool moved = existsAt(deletedFile);
        moveThenRecord(moved, deletedFile, file, [&] { store_.restoreDeleted(deleted.track.id, path); });
        pruneFolders(deletedFile);
    }
    return int(tracks.size());
}

int Cleaner::purge(const std::vector<DeletedTrack>& tracks)
{
    std::lock_guard lock(mutex_);
    for (const DeletedTrack& deleted : tracks) {
        const fs::path file = music_.url(deleted.track.storePath);
        // The file goes to the Trash before the song is forgotten: a file that can't be trashed
        // stops the purge with the song still in Deleted Songs, beside its file, instead of
        // leaving a file no song knows of while the notice says it is in the Trash.
        std::optional<fs::path> trashed;
        if (existsAt(file)) {
            trashed = moveToTrash(file);
            if (!trashed)
                throw platform::FileError("\u201C" + file.filename().string() + "\u201D couldn't be moved to the Trash");
        }
        try {
            store_.purgeDeleted(deleted.track.id);
        } catch (...) {
            if (trashed)
                takeBackFromTrash(*trashed, file);
            throw;
        }
        pruneFolders(file);
    }
    return int(tracks.size());
}

Cleaner::Removal Cleaner::removeDuplicates(const std::vector<Track>& tracks, int64_t keeperID)
{
    std::lock_guard lock(mutex_);
    Removal removal;
    for (const Track& given : tracks) {
        if (given.id == keeperID)
            continue;
        // The song as the library has it now: its file is where its row says, and a song
        // already folded (a list not yet reloaded) has no file here to trash.
        std::vector<Track> current = folvia::tracks(store_, "t.id=?", {given.id});
        if (current.empty())
            continue;
        const Track& track = current.front();
        const fs::path file = music_.url(track.storePath);

        std::optional<fs::path> trashed;
        if (existsAt(file)) {
            trashed = moveToTrash(file);
            if (!trashed) {
                qCWarning(lcCleanup).noquote()
                    << QString::fromStdString("Couldn't move " + file.string() + " to the Trash; the copy stays");
                removal.refused.push_back(file.filename().string());
                continue;
            }
        }
        bool folded = false;
        try {
            folded = foldDuplicate(store_, track, keeperID);
        } catch (...) {
            if (trashed && !takeBackFromTrash(*trashed, file))
                qCWarning(lcCleanup).noquote()
                    << QString::fromStdString("Couldn't take " + file.string() + " back from the Trash");
            throw;
        }
        if (!folded) {
            if (trashed)
                takeBackFromTrash(*trashed, file);
            continue;
        }
        pruneFolders(file);
        ++removal.removed;
    }
    return removal;
}

void Cleaner::removeEmptyFolders(const fs::path& file)
{
    std::lock_guard lock(mutex_);
    pruneFolders(file);
}

void Cleaner::pruneFolders(const fs::path& file) const
{
    auto standardized = [](const fs::path& path) {
        std::string text = fs::absolute(path).lexically_normal().string();
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        return text;
    };
    const std::string limit = standardized(music_.root) + "/";
    fs::path folder = file.parent_path();
    for (int level = 0; level < 2; ++level) {
        const std::string path = standardized(folder);
        if (path.compare(0, limit.size(), limit) != 0)
            return;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (it->path().filename() != ".DS_Store")
                return;
        }
        std::error_code ignored;
        fs::remove(folder / ".DS_Store", ignored);
        fs::remove(folder, ignored);
        folder = fs::path(path).parent_path();
    }
}

void Cleaner::saveFix(const std::string& field, const std::string& scope, const std::string& match,
                      const std::string& value)
{
    if (field != "genre" && sameText(match, value))
        return;
    folvia::saveFix(store_, field, scope, match, value);
}

}
