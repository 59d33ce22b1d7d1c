#pragma once

#include "cleanup/Cleaner.h"
#include "cleanup/CleanupQueries.h"
#include "store/LibraryStore.h"
#include "store/MusicStore.h"
#include "store/StoreTestSupport.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace folvia::test {

// A real library and music folder in a temporary folder, a cleaner over them, and songs
// whose files hold a few bytes naming them, so a test can tell which file went where.
class CleanupFixture : public ::testing::Test {
protected:
    struct Song {
        std::string title = "Title";
        std::string artist = "Artist";
        std::string albumArtist;
        std::string album = "Album";
        std::optional<int> trackNumber = 1;
        std::optional<int> discNumber;
        bool compilation = false;
        std::string ext = "mp3";
        bool withFile = true;
    };

    void SetUp() override
    {
        store = std::make_unique<LibraryStore>(temp / "support");
        music.root = temp / "Music";
        std::filesystem::create_directories(music.root);
        cleaner = std::make_unique<Cleaner>(*store, music);
    }

    // Files the song where its names place it, writes its file and inserts its row.
    Track add(const Song& song)
    {
        SongSpec spec;
        spec.title = song.title;
        spec.artist = song.artist;
        spec.albumArtist = song.albumArtist;
        spec.album = song.album;
        spec.genre = "";
        spec.track = song.trackNumber;
        spec.disc = song.discNumber;
        spec.size = 10;
        LibraryStore::NewTrack row = newTrack(spec);
        row.groupArtist = filedUnderArtist(row.tags, song.compilation);
        row.compilation = song.compilation;
        row.storePath = music.uniquePath(MusicStore::relativePath(row.tags, row.groupArtist, song.ext),
                                         [&](const std::string& p) { return store->isStorePathTaken(p); });
        if (song.withFile)
            writeSong(row.storePath, song.title);
        int64_t id = store->insert(row, sourceFor("/source/" + row.storePath));
        return trackWithID(id).value();
    }

    std::optional<Track> trackWithID(int64_t id)
    {
        auto found = tracks(*store, std::string("t.id=?"), SQLiteDatabase::Values{id});
        if (found.empty())
            return std::nullopt;
        return found.front();
    }

    void writeSong(const std::string& storePath, const std::string& content)
    {
        std::filesystem::create_directories((music.root / storePath).parent_path());
        writeFile(music.root / storePath, content);
    }

    bool hasFile(const std::string& storePath) const
    {
        return std::filesystem::exists(music.root / storePath);
    }

    std::string contentAt(const std::string& storePath) const { return readFile(music.root / storePath); }

    // Runs SQL straight on the library (triggers that make a write fail, odd column values).
    void sql(const std::string& text)
    {
        auto guard = store->lock();
        store->database().execute(text);
    }

    TempDir temp;
    std::unique_ptr<LibraryStore> store;
    MusicStore music;
    std::unique_ptr<Cleaner> cleaner;
};

}
