/*
 * Runs a tag edit over a list of songs and tallies how each one went. For each song the current
 * row is read, new tags and a group artist are worked out, the file is refiled, and then the row
 * is written. If that write throws, the file is moved back. A false return or an exception becomes
 * a failure entry.
 */
#include "tagedit/LibraryEdit.h"

#include "art/AlbumArtStore.h"
#include "art/ArtQueries.h"
#include "cleanup/CleanupQueries.h"
#include "cleanup/FileMoves.h"
#include "platform/Log.h"
#include "store/LibraryText.h"
#include "store/LibraryStore.h"
#include "tagedit/TagEditQueries.h"

namespace fs = std::filesystem;

namespace folvia {

namespace {

// Brings a file moved for an edit back to its old place, and removes the folders the move made.
void moveBack(Cleaner& cleaner, const std::string& movedTo, const std::string& storePath)
{
    // This runs while editTrack is handling a failed write, so its own failure is only logged and
    // the song still ends as a plain false. The old folder is created first because it may no
    // longer exist once the file has left it.
    try {
        const fs::path from = cleaner.music().url(movedTo);
        const fs::path to = cleaner.music().url(storePath);
        cleanup::makeFolders(to.parent_path());
        cleanup::moveFile(from, to);
        cleaner.removeEmptyFolders(from);
    } catch (const std::exception&) {
        logFailure(lcTagEdit(), "Couldn't move " + movedTo + " back to " + storePath);
    }
}

bool editTrack(Cleaner& cleaner, const Track& given, const TagEdit& edit)
{
    LibraryStore& store = cleaner.store();
    const std::optional<Track> track = currentTrack(store, given.id);
    if (!track)
        return false;
    AudioTags tags = tagsOf(*track);
    edit.apply(tags);
    LibraryText::compose(tags);
    // The edit's own compilation value wins, otherwise the stored one stands. The order matters:
    // the flag feeds the group artist, and both the tags and that artist feed the new path.
    const bool flag = edit.compilation ? *edit.compilation : compilation(store, track->id);
    const std::string groupArtist = filedUnderArtist(tags, flag);
    const std::string path = cleaner.refile(*track, tags, groupArtist);
    try {
        updateEditedTrack(store, track->id, tags, groupArtist, flag, path);
    } catch (const std::exception&) {
        logFailure(lcTagEdit(), "Couldn't record the edit of " + track->storePath + "; its file goes back");
        // An unchanged path means the file never moved, so there is nothing to bring back.
        if (path != track->storePath)
            moveBack(cleaner, path, track->storePath);
        return false;
    }
    // An album whose artist or title the edit changed keeps its saved picture and art state.
    if (!cleaner.artFolder().empty())
        carryAlbumArt(store, AlbumArtStore{cleaner.artFolder()}, track->groupArtist, track->album, groupArtist, tags.album);
    return true;
}

}

Cleaner::Outcome editTracks(Cleaner& cleaner, const std::vector<Track>& tracks, const TagEdit& edit)
{
    Cleaner::Outcome outcome;
    for (const Track& track : tracks) {
        bool edited = false;
        try {
            edited = editTrack(cleaner, track, edit);
        } catch (const std::exception&) {
            logFailure(lcTagEdit(), "Couldn't edit " + track.storePath);
        }
        if (edited)
            ++outcome.fixed;
        else
            outcome.failures.push_back(track.title);
    }
    return outcome;
}

}
