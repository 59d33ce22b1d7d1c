#pragma once

#include "store/MacLibraryStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace folvia::test {

// A fresh library in a temporary folder, with a quick way to add songs.
struct LibraryFixture : testing::Test {
    TempDir dir;
    std::unique_ptr<MacLibraryStore> store = std::make_unique<MacLibraryStore>(dir / "Support");

    struct Song {
        std::string title = "Song";
        std::string artist = "Artist";
        std::string album = "Album";
        std::optional<int> track;
        std::optional<int> disc;
        std::string audioID;    // made from the title when empty
        std::string storePath;  // made from the title when empty
        std::string sourcePath; // made from the title when empty
    };

    int64_t addSong(Song song)
    {
        MacLibraryStore::NewTrack t;
        t.audioID = song.audioID.empty() ? "audio-" + song.title : song.audioID;
        t.fileMD5 = "md5-" + t.audioID;
        t.storePath = song.storePath.empty() ? song.artist + "/" + song.album + "/" + song.title + ".mp3"
                                             : song.storePath;
        t.tags.title = song.title;
        t.tags.artist = song.artist;
        t.tags.album = song.album;
        t.tags.trackNumber = song.track;
        t.tags.discNumber = song.disc;
        t.tags.duration = 200;
        t.groupArtist = song.artist;
        t.format = "MP3";
        t.bitrate = 320;
        t.sampleRate = 44100;
        t.size = 1000;
        t.dateAdded = dateFromSeconds(1700000000);
        MacLibraryStore::SourceRecord source;
        source.kind = SourceKind::drop;
        source.path = song.sourcePath.empty() ? "/in/" + song.title + ".mp3" : song.sourcePath;
        source.size = 1000;
        source.modified = dateFromSeconds(1600000000);
        return store->insert(t, source);
    }

    SQLiteDatabase& db() { return store->database(); }

    int64_t count(const std::string& sql, const SQLiteDatabase::Values& values = {})
    {
        return db().query(sql, values, [](const SQLiteDatabase::Row& row) { return row.int64(0); }).at(0);
    }
};

}
