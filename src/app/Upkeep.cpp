#include "app/Upkeep.h"

#include "app/UpkeepQueries.h"
#include "audiofiles/AudioFile.h"
#include "audiofiles/AudioID.h"
#include "audiofiles/AudioInfo.h"
#include "audiofiles/TagReader.h"
#include "audiofiles/TagWriter.h"
#include "cleanup/FileMoves.h"
#include "import/Importer.h"
#include "platform/Log.h"
#include "playlists/PlaylistImport.h"
#include "playlists/PlaylistQueries.h"
#include "store/LibraryText.h"
#include "store/LibraryStore.h"
#include "store/MusicStore.h"

namespace folvia::Upkeep {

namespace {

constexpr double leftoverAge = 3600;

const char* const gapsFlag = "filledID3v22Gaps";
const char* const misnamedFlag = "renamedMisnamed";
const char* const bareArtFlag = "recheckedBareArt";
const char* const composedFlag = "composedNames";
const char* const fileTitlesFlag = "readFileTitles";

// A flag that cannot be read counts as not yet done.
bool done(LibraryStore& store, const char* flag)
{
    try {
        return store.meta(flag).has_value();
    } catch (const std::exception&) {
        logFailure(lcApp(), std::string("Couldn't read the upkeep flag ") + flag + "; the repair runs again");
        return false;
    }
}

void markDone(LibraryStore& store, const char* flag)
{
    try {
        store.setMeta(flag, "1");
    } catch (const std::exception&) {
        logFailure(lcApp(), std::string("Couldn't mark the upkeep repair done: ") + flag);
    }
}

// Repair 1: MP3 songs whose number, year or genre is empty take them from their files.
bool fillMP3Gaps(LibraryStore& store, const MusicStore& music)
{
    std::vector<std::pair<int64_t, std::string>> songs;
    try {
        songs = mp3sWithGaps(store);
    } catch (const std::exception&) {
        logFailure(lcApp(), "Couldn't find the MP3 songs with empty fields");
    }
    for (const auto& [id, storePath] : songs) {
        try {
            fillGaps(store, id, TagReader::read(music.url(storePath), ""));
        } catch (const std::exception&) {
            logFailure(lcApp(), "Couldn't fill the empty fields of " + storePath);
        }
    }
    markDone(store, gapsFlag);
    return !songs.empty();
}

// Repair 2: song files whose extension does not fit their content get the one that does. It
// counts as done only when every such file was renamed and recorded; a song's file and its row
// never disagree: a file whose row can't be updated goes back to its old name.
bool renameMisnamed(LibraryStore& store, const MusicStore& music)
{
    std::vector<Track> songs;
    try {
        songs = store.allTracks("");
    } catch (const std::exception&) {
        logFailure(lcApp(), "Couldn't read the songs to check their extensions");
        return false;
    }
    bool changed = false;
    bool complete = true;
    for (const auto& song : songs) {
        const auto file = attempt(lcApp(), "Checking the extension of " + song.storePath, [&] { return music.url(song.storePath); });
        // A path the music folder refuses names no file of it: there is nothing to repair.
        if (!file)
            continue;
        const auto extension = AudioFile::misnamed(*file);
        if (!extension)
            continue;
        std::string wanted = std::filesystem::path(song.storePath).replace_extension().string() + "." + *extension;
        std::string fresh;
        try {
            fresh = music.uniquePath(wanted, [&](const std::string& path) { return store.isStorePathTaken(path); });
        } catch (const std::exception&) {
            logFailure(lcApp(), "Couldn't find a free name for the misnamed " + song.storePath);
            complete = false;
            continue;
        }
        // Never over a file that took the name since it was found free.
        const auto target = music.url(fresh);
        try {
            cleanup::moveFile(*file, target);
        } catch (const std::exception&) {
            logFailure(lcApp(), "Couldn't rename the misnamed " + song.storePath);
            complete = false;
            continue;
        }
        const AudioTags tags = TagReader::read(target, "");
        const AudioInfo info = AudioInfo::read(target, tags.duration, song.size);
        bool recorded = false;
        try {
            recorded = setFile(store, song.id, fresh, info, tags.duration);
        } catch (const std::exception&) {
            logFailure(lcApp(), "Couldn't record the new name " + fresh);
        }
        if (!recorded) {
            try {
                cleanup::moveFile(target, *file);
            } catch (const std::exception&) {
                logFailure(lcApp(), "Couldn't give " + fresh + " its old name back; its song still names " + song.storePath);
            }
            complete = false;
            continue;
        }
        try {
            fillGaps(store, song.id, tags);
        } catch (const std::exception&) {
            logFailure(lcApp(), "Couldn't fill the empty fields of " + fresh);
        }
        changed = true;
    }
    if (complete)
        markDone(store, misnamedFlag);
    return changed;
}

// Repair 5: FLAC and MP3 songs imported while their titles were not read from Vorbis comments
// or ID3v2.2 frames still carry their file's name as title; they take the title their file
// holds. A title the user has changed since (it is no file name) stays.
bool readFileTitles(LibraryStore& store, const MusicStore& music)
{
    std::vector<TitledSong> songs;
    try {
        songs = flacAndMP3Songs(store);
    } catch (const std::exception&) {
        logFailure(lcApp(), "Couldn't read the songs to re-read their titles");
        return false;
    }
    auto stemOf = [](const std::string& path) { return LibraryText::composed(std::filesystem::path(path).stem().string()); };
    bool changed = false;
    bool complete = true;
    for (const TitledSong& song : songs) {
        bool fileName = stemOf(song.storePath) == song.title;
        for (const std::string& source : song.sourcePaths)
            fileName = fileName || stemOf(source) == song.title;
        if (!fileName)
            continue;
        const auto read = attempt(lcApp(), "Reading the title of " + song.storePath,
                                  [&] { return LibraryText::composed(TagReader::read(music.url(song.storePath), "").title); });
        if (!read)
            continue;
        const std::string& title = *read;
        if (title.empty() || title == song.title)
            continue;
        try {
            changed = replaceTitle(store, song.id, song.title, title) || changed;
        } catch (const std::exception&) {
            logFailure(lcApp(), "Couldn't store the title read from " + song.storePath);
            complete = false;
        }
    }
    if (complete)
        markDone(store, fileTitlesFlag);
    return changed;
}
}

void fillFileMD5s(LibraryStore& store, const MusicStore& music)
{
    std::vector<std::pair<int64_t, std::string>> songs;
    try {
        songs = tracksWithoutFileMD5(store);
    } catch (const std::exception&) {
        logFailure(lcApp(), "Couldn't find the songs without a file digest");
        return;
    }
    for (const auto& [id, storePath] : songs) {
        // A song without a stored path has no file to read.
        if (storePath.empty())
            continue;
        AudioIdentity identity;
        try {
            identity = AudioID::identify(music.url(storePath));
        } catch (const std::exception&) {
            logFailure(lcApp(), "Couldn't read the file digest of " + storePath);
            continue;
        }
        try {
            setFileMD5(store, identity.fileMD5, id);
        } catch (const std::exception&) {
            logFailure(lcApp(), "Couldn't store the file digest of " + storePath);
        }
    }
}

bool run(LibraryStore* store, const MusicStore& music, const PlaylistMatcher& matcher)
{
    if (!store)
        return false;
    // A damaged library is left as it was found, and its rows can't be trusted to tell which
    // files are the library's.
    if (store->damage()) {
        qCInfo(lcApp) << "upkeep: skipped, the library file is damaged";
        return false;
    }
    // One that can't be written couldn't record a repair of its files.
    if (store->readOnly()) {
        qCInfo(lcApp) << "upkeep: skipped, the library file can't be written";
        return false;
    }

    // Before anything else reads the music folder: copies a killed import placed but never recorded.
    Importer::sweepLeftovers(*store, music);

    const LeftoverSweep swept = TagWriter::sweepLeftovers(music.root, leftoverAge);
    if (swept.rolledBack > 0)
        qCInfo(lcApp).nospace() << "upkeep: put back " << swept.rolledBack << " songs whose tag write was cut short";
    if (swept.files > 0)
        qCInfo(lcApp).nospace() << "upkeep: removed " << swept.files << " leftover temporary files, " << swept.bytes
                                << " bytes";

    fillFileMD5s(*store, music);

    try {
        healPlaylists(*store, matcher);
    } catch (const std::exception&) {
        logFailure(lcApp(), "Couldn't find the songs of the playlists' entries");
    }

    bool changed = false;
    if (!done(*store, gapsFlag))
        changed = fillMP3Gaps(*store, music);
    if (!done(*store, misnamedFlag))
        changed = renameMisnamed(*store, music) || changed;
    if (!done(*store, bareArtFlag)) {
        try {
            recheckBareSongs(*store);
        } catch (const std::exception&) {
            logFailure(lcApp(), "Couldn't recheck the songs without art");
        }
        markDone(*store, bareArtFlag);
    }
    // Names kept before the library stored them composed: converted once.
    if (!done(*store, composedFlag)) {
        try {
            changed = composeNames(*store) > 0 || changed;
            markDone(*store, composedFlag);
        } catch (const std::exception&) {
            logFailure(lcApp(), "Couldn't compose the songs' names; the repair runs again");
        }
    }
    // After the names are composed, so a title compares with its file's name as stored.
    if (!done(*store, fileTitlesFlag))
        changed = readFileTitles(*store, music) || changed;
    return changed;
}

}
