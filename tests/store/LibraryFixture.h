#pragma once

#include "store/StoreTestSupport.h"

#include <string>

namespace folvia::test {

// A fresh library whose songs are named by their titles: audio ID "audio-<title>", file MD5
// "md5-audio-<title>", one source "/in/<title>.mp3".
struct LibraryFixture : StoreFixture {
    struct Song {
        std::string title = "Song";
        std::string artist = "Artist";
        std::string album = "Album";
        std::optional<int> track;
        std::optional<int> disc;
        std::string audioID;     // made from the title when empty
        std::string storePath;   // made from the title when empty
        std::string sourcePath;  // made from the title when empty
    };

    int64_t addSong(const Song& song)
    {
        SongSpec spec;
        spec.title = song.title;
        spec.artist = song.artist;
        spec.album = song.album;
        spec.genre = "";
        spec.track = song.track;
        spec.disc = song.disc;
        spec.duration = 200;
        spec.audioID = song.audioID.empty() ? "audio-" + song.title : song.audioID;
        spec.fileMD5 = "md5-" + spec.audioID;
        spec.storePath = song.storePath.empty() ? song.artist + "/" + song.album + "/" + song.title + ".mp3"
                                                : song.storePath;
        return store->insert(newTrack(spec),
                             sourceFor(song.sourcePath.empty() ? "/in/" + song.title + ".mp3" : song.sourcePath));
    }

    // The connection under the store's lock for as long as the handle lives: one statement.
    struct HeldDatabase {
        LibraryStore::Locked held;
        SQLiteDatabase* operator->() const { return &held.db; }
    };
    HeldDatabase db() { return {store->locked()}; }

    using StoreFixture::count;
    int64_t count(const std::string& sql, const SQLiteDatabase::Values& values)
    {
        return db()->query(sql, values, [](const SQLiteDatabase::Row& row) { return row.int64(0); }).at(0);
    }
};

}
