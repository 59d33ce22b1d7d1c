// Builds the main window over a model whose player plays into a null output, plays a few
// generated songs with covers, and saves pictures of the playback views into a folder:
//   playback_screenshots <folder>
#include "app/AppTestSupport.h"
#include "app/LibraryModel.h"
#include "app/playback/PlaybackController.h"
#include "app/ui/MainWindow.h"
#include "app/ui/VisualizerWindow.h"
#include "playback/Player.h"
#include "support/Fixtures.h"
#include "widgets/PageRegistry.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <iostream>

using namespace folvia;

namespace {

// Filled in through the pointer that main() hands to nullPlayback(). It starts out null, which is
// why run() checks it before pumping.
platform::NullAudioOutput* output = nullptr;

// Lets the player's clock run for `ms`, feeding the output as a sound card would.
void run(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (output)
            output->pump(480);
        // Paces the feed. Without the sleep the loop would pump far more sound than `ms` of real
        // time stands for, and the songs would race ahead.
        QThread::msleep(9);
    }
}

void save(QWidget* widget, const QString& folder, const QString& name)
{
    // grab() renders the widget itself instead of copying the screen, so it works on the offscreen
    // platform too.
    widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    std::cout << name.toStdString() << std::endl;
}

// A song with a cover: `seconds` of two tones, with a gradient picture attached.
Track makeSong(const std::filesystem::path& music, int64_t id, const std::string& title, const std::string& album,
               const std::string& artist, const std::string& colors, double seconds)
{
    const std::string file = "song" + std::to_string(id) + ".mp3";
    const auto cover = music / ("cover" + std::to_string(id) + ".png");
    // The picture has to exist before the second ffmpeg call, which reads it as an input and
    // attaches it to the song.
    test::runProgram("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "gradients=s=300x300:c0=" + colors + ":n=2:d=1", "-frames:v", "1", cover.string()});
    // A steady 110 Hz tone plus one that depends on the id: 630 Hz for song 1, 1550 Hz for song 5.
    // The last factor swings between 0.1 and 1 one and a half times a second, so the meter and the
    // scope have something to move to.
    test::runProgram("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "aevalsrc=(0.5*sin(2*PI*110*t)+0.3*sin(2*PI*" + std::to_string(400 + id * 230) + "*t))*(0.55+0.45*sin(2*PI*1.5*t)):s=44100:d=" + std::to_string(seconds) + ":c=stereo",
                                "-i", cover.string(), "-map", "0:a", "-map", "1:v", "-c:v", "png", "-disposition:v",
                                "attached_pic", "-id3v2_version", "3", (music / file).string()});
    Track t;
    t.id = id;
    t.audioID = "id" + std::to_string(id);
    // A bare file name, relative to the music folder that main() gives the model.
    t.storePath = file;
    t.title = title;
    t.album = album;
    t.artist = artist;
    t.groupArtist = artist;
    t.duration = seconds;
    return t;
}

}

int main(int argc, char** argv)
{
    // QApplication picks its platform plugin while it is being constructed, so this has to come
    // first. A platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(folder);

    // Declared before the model and the windows, so the folder outlives whatever still has files
    // in it open.
    test::TempDir dir;
    test::useEnglishNumbers();
    std::filesystem::create_directories(dir / "music");
    LibraryModel model({dir / "support", dir / "music"}, test::nullPlayback(&output));
    Player* player = model.playbackController().player();
    // Songs on the same album share a cover color. The fourth has a title long enough to wrap, and
    // the last has no album or artist, so the pictures cover those cases too.
    const std::vector<Track> songs = {
        makeSong(dir / "music", 1, "Harbour Lights at Dusk", "Northern Tides", "The Lanterns", "0xE8663A", 200),
        makeSong(dir / "music", 2, "Glass Rivers", "Northern Tides", "The Lanterns", "0xE8663A", 180),
        makeSong(dir / "music", 3, "Paper Satellites", "Orbit Songs", "Mira Keller", "0x2E86DE", 240),
        makeSong(dir / "music", 4, "A Very Long Title That Has To Wrap Onto A Second Line In The Strip", "Orbit Songs",
                 "Mira Keller", "0x2E86DE", 215),
        makeSong(dir / "music", 5, "Late Train", "", "", "0x27AE60", 190),
    };

    MainWindow window(&model);
    window.resize(1280, 800);
    window.show();
    run(300);
    save(&window, folder, QStringLiteral("01-not-playing"));

    player->play(songs, 0);
    run(1500);
    save(&window, folder, QStringLiteral("02-playing"));

    model.playbackController().setShowingNowPlaying(true);
    run(800);
    save(&window, folder, QStringLiteral("03-large-now-playing"));
    // Back to the library page, so that the party picture shows the main window's usual layout.
    model.playbackController().setShowingNowPlaying(false);

    player->startParty();
    player->addToParty({songs[2], songs[3], songs[4]}, false);
    // The songs went straight to the player, so the toast is put together by hand. It speaks of
    // songs[2], the first one added, whose id 3 is also its undo set.
    PartyToast toast;
    toast.verb = QStringLiteral("Added");
    toast.title = QString::fromStdString(songs[2].title);
    toast.text = QStringLiteral(" to the Party Queue, 1st in line");
    toast.undo = std::set<int64_t>{3};
    model.playbackController().setPartyToast(toast);
    run(900);
    save(&window, folder, QStringLiteral("04-party"));
    // The party queue is a top-level window of its own, so it is looked up by object name. If it
    // isn't showing, picture 05 is left out.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QStringLiteral("partyQueue") && top->isVisible())
            save(top, folder, QStringLiteral("05-party-queue"));
    }

    VisualizerWindow visualizer(PageRegistry::shared().makeWindowView(QStringLiteral("visualizer"), &model));
    visualizer.resize(1280, 720);
    visualizer.show();
    run(1500);
    save(&visualizer, folder, QStringLiteral("06-visualizer"));
    return 0;
}
