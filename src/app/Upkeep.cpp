#include "app/Upkeep.h"

#include "audiofiles/AudioFile.h"
#include "audiofiles/AudioID.h"
#include "audiofiles/AudioInfo.h"
#include "audiofiles/TagReader.h"
#include "audiofiles/TagWriter.h"
#include "import/Importer.h"
#include "platform/Log.h"
#include "playlists/PlaylistImport.h"
#include "store/MacLibraryStore.h"
#include "store/MusicStore.h"

#include <ostream>

namespace folvia::Upkeep {

namespace {

constexpr double leftoverAge = 3600;

const char* const gapsFlag = "filledID3v22Gaps";
const char* const misnamedFlag = "renamedMisnamed";
const char* const bareArtFlag = "recheckedBareArt";

// A flag that cannot be read counts as not yet done.
bool done(MacLibraryStore& store, const char* flag)
{
    try {
        return store.meta(flag).has_value();
    } catch (const std::exception&) {
        logFailure(lcApp(), std::string("Couldn't read the upkeep flag ") + flag + "; the repair runs again");
        return false;
    }
}

void markDone(MacLibraryStore& store, const char* flag)
{
    try {
        store.setMeta(flag, "1");
    } catch (const std::exception&) {
        logFailure(lcApp(), std::string("Couldn't mark the upkeep repair done: ") + flag);
    }
}

// Repair 1: MP3 songs whose number, year or genre is empty take them from their files.
bool fillMP3Gaps(MacLibraryStore& store, const MusicStore& music)
{
    std::vector<std::pair<int64_t, std::string>> songs;
    try {
        songs = store.mp3sWithGaps();
    } catch (const std::exception&) {
        logFailure(lcApp(), "Couldn't find the MP3 songs with empty fields");
    }
    for (const auto& [id, storePath] : songs) {
        const AudioTags tags = TagReader::read(music.url(storePath), "");
        try {
            store.fillGaps(id, tags);
        } catch (const std::exception&) {
            logFailure(lcApp(), "Couldn't fill the empty fields of " + storePath);
        }
    }
    markDone(store, gapsFlag);
    return !songs.empty();
}

// Repair 2: song files whose extension does not fit their content get the one that does.
bool renameMisnamed(MacLibraryStore& store, const MusicStore& music)
{
    std::vector<MacTrack> songs;
    try {
        songs = store.allTracks("");
    } catch (const std::exception&) {
        logFailure(lcApp(), "Couldn't read the songs to check their extensions");
    }
    bool changed = false;
    for (const auto& song : songs) {
        const auto file = music.url(song.storePath);
        const auto extension = AudioFile::misnamed(file);
        if (!extension)
            continue;
        std::string wanted = std::filesystem::path(song.storePath).replace_extension().string() + "." + *extension;
        std::string fresh;
        try {
            fresh = music.uniquePath(wanted, [&](const std::string& path) { return store.isStorePathTaken(path); });
        } catch (const std::exception&) {
            logFailure(lcApp(), "Couldn't find a free name for the misnamed " + song.storePath);
            continue;
        }
        // Never replaces a file that took the name meanwhile.
        const auto target = music.url(fresh);
        std::error_code ec;
        if (std::filesystem::exists(target, ec))
            continue;
        std::filesystem::rename(file, target, ec);
        if (ec)
            continue;
        const AudioTags tags = TagReader::read(target, "");
        const AudioInfo info = AudioInfo::read(target, tags.duration, song.size);
        try {
            store.setFile(song.id, fresh, info, tags.duration);
        } catch (const std::exception&) {
            logFailure(lcApp(), "Couldn't record the new name " + fresh);
        }
        try {
            store.fillGaps(song.id, tags);
        } catch (const std::exception&) {
            logFailure(lcApp(), "Couldn't fill the empty fields of " + fresh);
        }
        changed = true;
    }
    markDone(store, misnamedFlag);
    return changed;
}

}

void fillFileMD5s(MacLibraryStore& store, const MusicStore& music)
{
    std::vector<std::pair<int64_t, std::string>> songs;
    try {
        songs = store.tracksWithoutFileMD5();
    } catch (const std::exception&) {
        logFailure(lcApp(), "Couldn't find the songs without a file digest");
        return;
    }
    for (const auto& [id, storePath] : songs) {
        AudioIdentity identity;
        try {
            identity = AudioID::identify(music.url(storePath));
        } catch (const std::exception&) {
            logFailure(lcApp(), "Couldn't read the file digest of " + storePath);
            continue;
        }
        try {
            auto guard = store.lock();
            store.database().run("UPDATE tracks SET file_md5=? WHERE id=?", {identity.fileMD5, id});
        } catch (const std::exception&) {
            logFailure(lcApp(), "Couldn't store the file digest of " + storePath);
        }
    }
}

bool run(MacLibraryStore* store, const MusicStore& music, const PlaylistMatcher& matcher, std::ostream& log)
{
    if (!store)
        return false;

    // Before anything else reads the music folder: copies a killed import placed but never recorded.
    Importer::sweepLeftovers(*store, music);

    const LeftoverSweep swept = TagWriter::sweepLeftovers(music.root, leftoverAge);
    if (swept.rolledBack > 0)
        log << "upkeep: put back " << swept.rolledBack << " songs whose tag write was cut short" << std::endl;
    if (swept.files > 0)
        log << "upkeep: removed " << swept.files << " leftover temporary files, " << swept.bytes << " bytes" << std::endl;

    fillFileMD5s(*store, music);

    try {
        store->healPlaylists(matcher);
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
            store->recheckBareSongs();
        } catch (const std::exception&) {
            logFailure(lcApp(), "Couldn't recheck the songs without art");
        }
        markDone(*store, bareArtFlag);
    }
    return changed;
}

}
