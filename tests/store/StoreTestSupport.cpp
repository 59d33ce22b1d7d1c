/*
 * Turns short song specs into full track records and puts them into the fixture's store, each with
 * a source record derived from its store path.
 */
#include "store/StoreTestSupport.h"

#include <atomic>

namespace folvia::test {

namespace {
// Shared by all tests in the process and never reset, so generated names stay distinct but their
// numbers depend on what ran before.
std::atomic<int> songNumber = 0;
}

// The first call yields audio1 and songs/1.mp3; a number is used up even when the spec names both.
LibraryStore::NewTrack newTrack(const SongSpec& spec)
{
    int number = ++songNumber;
    LibraryStore::NewTrack t;
    t.audioID = spec.audioID.empty() ? "audio" + std::to_string(number) : spec.audioID;
    t.fileMD5 = spec.fileMD5;
    t.storePath = spec.storePath.empty() ? "songs/" + std::to_string(number) + ".mp3" : spec.storePath;
    t.tags.title = spec.title;
    t.tags.artist = spec.artist;
    t.tags.albumArtist = spec.albumArtist;
    t.tags.album = spec.album;
    t.tags.genre = spec.genre;
    t.tags.trackNumber = spec.track;
    t.tags.discNumber = spec.disc;
    t.tags.year = spec.year;
    t.tags.duration = spec.duration;
    t.groupArtist = spec.groupArtist.empty() ? spec.artist : spec.groupArtist;
    t.format = spec.format;
    t.bitrate = 256;
    t.sampleRate = 44100;
    t.size = spec.size;
    t.cloned = spec.cloned;
    t.dateAdded = dateFromSeconds(spec.dateAdded);
    return t;
}

LibraryStore::SourceRecord sourceFor(const std::string& path, int64_t size, double modified)
{
    return {SourceKind::folder, path, size, dateFromSeconds(modified), std::nullopt};
}

int64_t StoreFixture::add(const SongSpec& spec)
{
    auto t = newTrack(spec);
    return store->insert(t, sourceFor("/source/" + t.storePath));
}

// The lock is held until the rows are read. A query without rows makes at(0) throw.
int64_t StoreFixture::count(const std::string& sql)
{
    auto guard = store->lock();
    return store->database().query(sql, {}, [](const SQLiteDatabase::Row& row) { return row.int64(0); }).at(0);
}

}
