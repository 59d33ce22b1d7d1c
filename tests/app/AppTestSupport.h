#pragma once

#include "app/LibraryModel.h"
#include "app/NoticeBoard.h"
#include "app/SongChanges.h"
#include "app/browse/BrowseController.h"
#include "app/import/ImportController.h"
#include "app/library/LibraryController.h"
#include "app/phones/PhonesController.h"
#include "app/playback/PlaybackController.h"
#include "app/playlists/PlaylistsController.h"
#include "platform/audio/AudioOutput.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QThread>

#include <memory>

namespace folvia::test {

// Runs the event loop until `done()` holds or `ms` pass; answers whether it holds.
template <typename Condition>
bool waitUntil(Condition done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

inline void useEnglishNumbers()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// What a test model plays into: a null output the test pumps, and no session bus.
inline PlaybackSetup nullPlayback(platform::NullAudioOutput** made = nullptr)
{
    PlaybackSetup setup;
    setup.publishOnSessionBus = false;
    setup.makeOutput = [made]() -> std::unique_ptr<platform::AudioOutput> {
        auto output = std::make_unique<platform::NullAudioOutput>(48000);
        if (made)
            *made = output.get();
        return output;
    };
    return setup;
}

// The library controller alone over a fresh library in temporary folders, opened, with the
// notice board and the song changes that it and its peers report to. A controller's test makes
// that controller beside it with only the peers it is handed; nothing of the start-up's reading
// runs.
struct LibraryRig {
    TempDir dir;
    NoticeBoard notices;
    SongChanges changes;
    LibraryController library;

    LibraryRig() : library(notices, LibraryFolders{dir / "support", dir / "music"})
    {
        useEnglishNumbers();
        library.open();
    }
};

// The playback controller with only its peers over a LibraryRig, playing into a null output the
// test pumps, wired as the context wires it.
struct PlaybackRig : LibraryRig {
    platform::NullAudioOutput* output = nullptr;
    PlaybackController playback;

    PlaybackRig() : playback(library, notices, nullPlayback(&output)) { playback.wire(); }
};

// The import controller with only its peers over a LibraryRig.
struct ImportRig : LibraryRig {
    PlaylistsController playlists{library};
    ImportController imports{library, notices, playlists};
};

// The phones controller with only its peers; its link is not started.
struct PhonesRig : ImportRig {
    BrowseController browse;
    PhonesController phones{library, notices, browse, imports, playlists};
};

// The whole app's context over a fresh library in temporary folders, for the tests that need
// every controller and what the context connects between them.
struct ModelFixture {
    TempDir dir;
    platform::NullAudioOutput* output = nullptr;
    std::unique_ptr<LibraryModel> model;

    ModelFixture()
    {
        useEnglishNumbers();
        model = std::make_unique<LibraryModel>(LibraryFolders{dir / "support", dir / "music"}, nullPlayback(&output));
    }
};

}
