#pragma once

#include "store/LibraryStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

namespace folvia::test {

// A song with sensible defaults; tests set only what they look at.
struct SongSpec {
    std::string title = "Song";
    std::string artist = "Artist";
    std::string albumArtist;
    std::string album = "Album";
    std::string genre = "Rock";
    std::string groupArtist;  // the artist when empty
    std::optional<int> track;
    std::optional<int> disc;
    std::optional<int> year;
    double duration = 180;
    std::string format = "MP3";
    int64_t size = 1000;
    bool cloned = false;
    double dateAdded = 1'700'000'000;
    std::string audioID;    // made unique when empty
    std::string storePath;  // made unique when empty
    std::string fileMD5 = "";
};

LibraryStore::NewTrack newTrack(const SongSpec& spec);
LibraryStore::SourceRecord sourceFor(const std::string& path, int64_t size = 100, double modified = 1'600'000'000);

// A store in a fresh temporary folder.
struct StoreFixture : testing::Test {
    TempDir dir;
    std::unique_ptr<LibraryStore> store = std::make_unique<LibraryStore>(dir.path() / "Support");

    int64_t add(const SongSpec& spec);
    int64_t count(const std::string& sql);
};

}
