/*
 * Builds a library row from a file in the order its parts depend on each other: the tags come
 * first, since their duration feeds the stream facts, then the grouping artist, since it begins
 * the path the file is copied to. The copy is made before the row is inserted, and the result is
 * read back from the store by its new id.
 */
#include "SongFiles.h"

#include "audiofiles/AudioID.h"
#include "audiofiles/AudioInfo.h"
#include "audiofiles/TagReader.h"

namespace folvia::test {

Track addSongFile(LibraryStore& store, const MusicStore& music, const std::filesystem::path& source)
{
    LibraryStore::NewTrack track;
    track.tags = TagReader::read(source, source.stem().string());
    track.size = int64_t(std::filesystem::file_size(source));
    const AudioInfo info = AudioInfo::read(source, track.tags.duration, track.size);
    track.format = info.format;
    track.bitrate = info.bitrate;
    track.sampleRate = info.sampleRate;
    const AudioIdentity identity = AudioID::identify(source);
    track.audioID = identity.audioID;
    track.fileMD5 = identity.fileMD5;
    track.groupArtist = !track.tags.albumArtist.empty() ? track.tags.albumArtist
                        : !track.tags.artist.empty()    ? track.tags.artist
                                                        : "Unknown Artist";
    const std::string album = track.tags.album.empty() ? "Unknown Album" : track.tags.album;
    track.storePath = track.groupArtist + "/" + album + "/" + source.filename().string();
    // A fixed date instead of the clock keeps results the same on every run.
    track.dateAdded = dateFromSeconds(1'765'000'000);
    std::filesystem::create_directories(music.url(track.storePath).parent_path());
    // Throws if the target exists, so adding the same file twice fails before a second row is
    // inserted.
    std::filesystem::copy_file(source, music.url(track.storePath));

    LibraryStore::SourceRecord record;
    record.kind = SourceKind::drop;
    record.path = source.string();
    record.size = track.size;
    const int64_t id = store.insert(track, record);
    return store.tracks(std::vector<int64_t>{id}).front();
}

}
