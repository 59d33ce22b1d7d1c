#pragma once

#include "app/AppTestSupport.h"
#include "app/LibraryModel.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "browse/ui/BrowsePages.h"
#include "store/LibraryStore.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QLocale>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace folvia::test {

// A song as a test describes it; everything else takes a plain default.
struct Tune {
    std::string title;
    std::string artist = "Artist";
    std::string groupArtist;  // the artist when empty
    std::string album = "Album";
    std::string genre = "Rock";
    std::optional<int> track;
    std::optional<int> disc;
    std::optional<int> year;
    double duration = 200;
    int bitrate = 256;
    int playCount = 0;
    int64_t size = 5'000'000;
    double added = 1'700'000'000;
    std::string format = "MP3";
};

// A model over a fresh library in temporary folders, with its stored view choices, its music
// files and its Trash kept in the fixture's own folder, numbers written as US English does.
struct BrowseUiFixture : testing::Test {
    TempDir dir;
    QByteArray oldData = qgetenv("XDG_DATA_HOME");
    QLocale oldLocale;
    std::unique_ptr<LibraryModel> model;

    BrowseUiFixture()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        std::filesystem::create_directories(dir / "share");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "share").string()));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString((dir / "settings").string()));
        QSettings().clear();
        model = std::make_unique<LibraryModel>(LibraryFolders{dir / "support", dir / "music"});
    }
    // What the browsing views use, picked from the model as the page factory picks it.
    BrowseViewUses uses() const { return BrowsePages::uses(model.get()); }

    ~BrowseUiFixture() override
    {
        model.reset();
        qputenv("XDG_DATA_HOME", oldData);
        QLocale::setDefault(oldLocale);
    }

    // Inserts the songs (with a file each in the music folder) and returns them as stored.
    std::vector<Track> addTunes(const std::vector<Tune>& tunes)
    {
        std::vector<int64_t> ids;
        for (const Tune& tune : tunes) {
            LibraryStore::NewTrack t;
            t.audioID = "audio-" + tune.title + "-" + std::to_string(serial_);
            t.fileMD5 = "md5-" + t.audioID;
            t.tags.title = tune.title;
            t.tags.artist = tune.artist;
            t.tags.album = tune.album;
            t.tags.genre = tune.genre;
            t.tags.trackNumber = tune.track;
            t.tags.discNumber = tune.disc;
            t.tags.year = tune.year;
            t.tags.duration = tune.duration;
            t.groupArtist = tune.groupArtist.empty() ? tune.artist : tune.groupArtist;
            t.storePath = t.groupArtist + "/" + tune.album + "/" + std::to_string(serial_) + " " + tune.title + ".mp3";
            t.format = tune.format;
            t.bitrate = tune.bitrate;
            t.size = tune.size;
            t.playCount = tune.playCount;
            t.dateAdded = dateFromSeconds(tune.added);
            std::filesystem::create_directories((dir / "music" / t.storePath).parent_path());
            writeFile(dir / "music" / t.storePath, "audio");
            LibraryStore::SourceRecord source;
            source.path = "/src/" + std::to_string(serial_++);
            ids.push_back(model->libraryController().store()->insert(t, source));
        }
        model->noticeBoard().bumpLibraryVersion();
        return model->libraryController().store()->tracks(ids);
    }

    std::vector<Track> add(const std::vector<std::string>& titles)
    {
        std::vector<Tune> tunes;
        for (const auto& title : titles)
            tunes.push_back({.title = title});
        return addTunes(tunes);
    }

    static std::vector<std::string> titles(const std::vector<Track>& songs)
    {
        std::vector<std::string> list;
        for (const auto& song : songs)
            list.push_back(song.title);
        return list;
    }

private:
    int serial_ = 1;
};

}
