/*
 * Fills a store with songs whose fields all follow from the song's number, without random values,
 * so equal arguments give equal libraries. The store's lock is held around a single transaction
 * that takes in all the inserts.
 */
#pragma once

// A large made-up library for benchmarks: `songs` songs spread evenly over `albums` albums by
// `artists` artists (every seventh album's artist begins with "The "), 200 genres, 60 years.
#include "store/LibraryStore.h"

#include <string>

namespace folvia::bench {

inline void fillLibrary(LibraryStore& store, int songs, int albums, int artists)
{
    auto guard = store.lock();
    store.database().transaction([&] {
        for (int i = 0; i < songs; ++i) {
            // Both `albums` and `artists` must be above zero, as they serve as divisors.
            const int album = i % albums;
            LibraryStore::NewTrack t;
            t.audioID = "audio" + std::to_string(i);
            t.fileMD5 = "md5" + std::to_string(i);
            t.tags.title = "Song " + std::to_string(i);
            // The prefix goes by the album and the number by the artist: with 10 artists, album 0
            // gets "The Artist 0" and album 10 "Artist 0".
            t.tags.artist = (album % 7 == 0 ? "The Artist " : "Artist ") + std::to_string(album % artists);
            t.tags.album = "Album " + std::to_string(album);
            t.tags.genre = "Genre " + std::to_string(album % 200);
            t.tags.year = 1960 + album % 60;
            // With 10 albums, song 23 is track 3 of album 3.
            t.tags.trackNumber = i / albums + 1;
            t.tags.duration = 200;
            t.groupArtist = t.tags.artist;
            t.storePath = t.groupArtist + "/" + t.tags.album + "/" + std::to_string(i) + ".mp3";
            t.format = "MP3";
            t.size = 5'000'000;
            t.dateAdded = dateFromSeconds(1'600'000'000 + i);
            LibraryStore::SourceRecord source;
            source.kind = SourceKind::folder;
            source.path = "/in/" + std::to_string(i) + ".mp3";
            store.insert(t, source);
        }
    });
}

}
