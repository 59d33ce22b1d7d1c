/*
 * Turns requests to play or queue songs into calls on one shared Player and reports what became of
 * party requests in a toast. Songs are read from the store in background tasks whose results come
 * back to this object, which hands them to the player or, during a party, to queueForParty. The
 * constructor builds the player and, if the setup asks for it, publishes it over MPRIS. wire() has
 * to follow once the library has its store, because it connects the signals for finished songs and
 * ended parties.
 */
#include "app/playback/PlaybackController.h"

#include "app/NoticeBoard.h"
#include "app/Notices.h"
#include "app/Observed.h"
#include "app/library/LibraryController.h"

#include "art/AlbumArtFile.h"
#include "art/ArtworkCache.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "platform/audio/AudioOutput.h"
#include "app/PlayerMpris.h"
#include "platform/mpris/MprisService.h"
#include "playback/Player.h"
#include "store/LibraryStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QLocale>
#include <QMediaDevices>
#include <QStandardPaths>
#include <QTimer>

#include <chrono>
#include <cmath>

namespace folvia {

namespace {

// 1st, 2nd, 3rd, 4th … 11th, 12th, 13th … 21st.
QString ordinal(int n)
{
    const char* suffix = "th";
    // The numbers ending in 11 to 13 keep "th" in every hundred: 112 % 100 is 12 and skips the
    // switch, while 22 reaches it and becomes "22nd".
    if (n % 100 < 11 || n % 100 > 13) {
        switch (n % 10) {
        case 1: suffix = "st"; break;
        case 2: suffix = "nd"; break;
        case 3: suffix = "rd"; break;
        default: break;
        }
    }
    return QLocale().toString(n) + QLatin1String(suffix);
}

PartyToast textToast(QString text)
{
    PartyToast toast;
    toast.text = std::move(text);
    return toast;
}

std::set<int64_t> idsOf(const std::vector<Track>& songs)
{
    std::set<int64_t> ids;
    for (const auto& song : songs)
        ids.insert(song.id);
    return ids;
}

}

PlaybackController::PlaybackController(LibraryController& library, NoticeBoard& notices, PlaybackSetup setup)
    : library_(library), notices_(notices), setup_(std::move(setup))
{
    // Stays null when the setup has no makeOutput, the same condition under which the system's
    // sound devices are watched below.
    std::unique_ptr<platform::AudioOutput> output;
    if (setup_.makeOutput)
        output = setup_.makeOutput();
    player_ = std::make_shared<Player>([music = library.music()](const Track& song) { return music.url(song.storePath); },
                                       std::move(output));
    if (!setup_.makeOutput) {
        // The system's output: a sound device that comes or goes restarts the sounding song on
        // the output as it is then.
        auto* devices = new QMediaDevices(this);
        connect(devices, &QMediaDevices::audioOutputsChanged, player_.get(), &Player::outputConfigurationChanged);
    }
    // The cover for Now Playing: the song's own picture, else its album's saved one.
    player_->artwork = [this, music = library.music(), artFolder = library.albumArtFolder()](
                           const Track& song, std::function<void(const QImage&)> done) {
        // A song whose file cannot be resolved gives an empty path here, which leaves the album's
        // saved picture as the source.
        ArtworkCache::shared().image(music.file(song.storePath).value_or(std::filesystem::path()), albumArtFile(artFolder, song.groupArtist, song.album),
                                     480, this, std::move(done));
    };
    // Each early return from here on leaves mpris_ null, and the player works on unpublished.
    if (!setup_.publishOnSessionBus)
        return;
    // Without a session bus, or with the name taken by another copy of the app, the player
    // simply isn't published.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto service = std::make_shared<platform::MprisService>(std::make_unique<PlayerMpris>(player_.get()), bus);
    if (!service->start())
        return;
    std::filesystem::path covers = setup_.coverFolder;
    // On a Linux desktop with default settings this is ~/.cache/Folvia/Now Playing.
    if (covers.empty())
        covers = std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString()) / "Folvia" / "Now Playing";
    service->setArtFolder(covers);
    // Kept only after the start succeeded, so a non-null mpris() means that the player was
    // published.
    mpris_ = std::move(service);
}

void PlaybackController::wire()
{
    Player* player = player_.get();
    // The store has to be there by now. Without one neither the restoring nor the writing at quit
    // is set up, and the songFinished handler below copies the empty pointer and records nothing.
    const auto& store = library_.store();
    if (store) {
        player->rememberIn = library_.folders().support;
        // The zero timer puts the restoring off until the event loop runs, so wire() has returned
        // and the connections below are in place before any song comes back.
        QTimer::singleShot(0, this, [this] {
            player_->restoreRemembered([this](const std::vector<int64_t>& ids,
                                              std::function<void(std::vector<Track>)> reply) {
                tasks::run(
                    this,
                    [store = library_.store(), ids]() -> std::vector<Track> {
                        try {
                            return store->tracks(ids);
                        } catch (const std::exception&) {
                            // A failed read is answered with an empty list, so the player's
                            // request still gets its reply.
                            logFailure(lcApp(), "Couldn't read the remembered queue's songs");
                            return {};
                        }
                    },
                    std::move(reply));
            });
        });
        if (auto* app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, player, &Player::rememberPlayback);
    }
    connect(player, &Player::songFinished, this, [this, store](const Track& song) {
        if (!store)
            return;
        // The task holds its own store pointer and only the song's id, as the Song reference is
        // not sure to outlive the signal. Its bool decides whether the plays version rises, so a
        // failed write makes no view reload.
        tasks::run(
            this,
            [store, id = song.id] {
                try {
                    store->recordPlay(id, std::chrono::system_clock::now());
                    return true;
                } catch (const std::exception&) {
                    logFailure(lcApp(), "Couldn't record the play");
                    return false;
                }
            },
            // Only what shows plays (the Plays column, the info pane) reloads: the library's
            // other views, the Cleanup page and the media server have nothing new to show.
            [this](bool recorded) {
                if (recorded)
                    notices_.bumpPlaysVersion();
            });
    });
    // The reason for the end picks the toast. An end other than an empty queue is told by the
    // number of songs kept from the party queue, and if there is no notice for that number the
    // toast is cleared, so that an older one doesn't stay up.
    connect(player, &Player::partyEnded, this, [this](Player::PartyEnd end) {
        if (end == Player::PartyEnd::queueRanOut) {
            setPartyToast(textToast(Notices::partyQueueRanOut()));
            return;
        }
        const auto notice = Notices::partyEndedByHost(int64_t(player_->keptPartyQueue().size()));
        setPartyToast(notice ? std::optional(textToast(*notice)) : std::nullopt);
    });
}

void PlaybackController::tracks(const AlbumSummary& album, std::function<void(std::vector<Track>)> done)
{
    // Artist and title are copied into the task, because the caller's album may be gone by the
    // time it runs.
    tasks::run(
        this,
        [store = library_.store(), artist = album.artist, title = album.title]() -> std::vector<Track> {
            if (!store)
                return {};
            try {
                return store->tracks(artist, title, "");
            } catch (const std::exception&) {
                logFailure(lcApp(), "Couldn't read the album's songs to play");
                return {};
            }
        },
        std::move(done));
}

void PlaybackController::play(const AlbumSummary& album, bool shuffled)
{
    // The songs arrive later, in the callback, so this returns before anything plays.
    tracks(album, [this, shuffled](std::vector<Track> songs) {
        if (shuffled)
            player_->playShuffled(songs);
        else
            player_->play(songs, 0);
    });
}

void PlaybackController::queue(const AlbumSummary& album, bool next)
{
    tracks(album, [this, next](std::vector<Track> songs) {
        if (next)
            player_->playNext(songs);
        else
            player_->addToQueue(songs);
    });
}

void PlaybackController::play(const std::vector<int64_t>& songIDs, int64_t from)
{
    tasks::run(
        this,
        [store = library_.store(), songIDs]() -> std::vector<Track> {
            if (!store)
                return {};
            try {
                return store->tracks(songIDs);
            } catch (const std::exception&) {
                logFailure(lcApp(), "Couldn't read the songs to play");
                return {};
            }
        },
        [this, from](std::vector<Track> songs) {
            // The start is looked up by id in what the store returned, so it doesn't rely on that
            // list matching songIDs one for one. With songs 7, 9 and 12 and `from` 9 the index is
            // 1; if `from` is absent, nothing plays.
            auto found = std::find_if(songs.begin(), songs.end(), [from](const Track& s) { return s.id == from; });
            if (found == songs.end())
                return;
            if (player_->isPartying()) {
                // This callback isn't handling an input event, so the live key state is queried.
                // Alt counts if it is held when the songs arrive, not when the request was made.
                const bool next = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
                // Only the chosen song joins the party; the rest of the list is dropped.
                queueForParty({*found}, next);
                return;
            }
            player_->play(songs, int(found - songs.begin()));
        });
}

// Gives the end of a toast's sentence: playing now, a place with the expected wait, or nothing
// when the song is neither current nor coming up.
QString PlaybackController::whereabouts(const Track& song) const
{
    const Player& player = *player_;
    if (auto current = player.currentTrack(); current && current->id == song.id)
        return QStringLiteral(" \u2014 it's playing now");
    auto place = player.upNextPositions().find(song.id);
    if (place == player.upNextPositions().end())
        return {};
    const int p = place->second;
    // The wait is the rest of the current song plus the songs ahead. Places count from 1, so place
    // p has p - 1 songs before it. With 100 s left and two songs of 200 s ahead, place 3 waits 500
    // s, which rounds to 8: "3rd in the queue, about 8 min from now". The lower bound of 0 covers
    // a current time beyond the duration.
    double wait = std::max(0.0, player.duration() - player.currentTime());
    const auto upNext = player.upNext();
    for (int i = 0; i < p - 1 && i < int(upNext.size()); ++i)
        wait += upNext[size_t(i)].second.duration;
    // Rounds to the nearest minute, so 29 s reads "in under a minute" and 30 s already "about 1
    // min".
    const double minutes = std::round(wait / 60);
    QString when = minutes < 1 ? QStringLiteral("in under a minute")
                               : QStringLiteral("about ") + QString::number(qint64(minutes)) + QStringLiteral(" min from now");
    return QStringLiteral(" \u2014 ") + ordinal(p) + QStringLiteral(" in the queue, ") + when;
}

void PlaybackController::queueForParty(const std::vector<Track>& songs, bool next)
{
    if (songs.empty())
        return;
    // Has to be read before addToParty, since adding to an idle player can change the answer. It
    // decides whether the toast says that the song is playing now.
    const bool hadCurrent = player_->currentTrack().has_value();
    const std::vector<Track> added = player_->addToParty(songs, next);
    PartyToast toast;
    // Nothing was added, so every song counts as queued already. Only a single song can be named
    // and located.
    if (added.empty()) {
        if (songs.size() == 1) {
            toast.title = QString::fromStdString(songs.front().title);
            toast.text = QStringLiteral(" is already queued") + whereabouts(songs.front());
        } else {
            toast.text = QStringLiteral("Those songs are all queued already.");
        }
        setPartyToast(std::move(toast));
        return;
    }
    const size_t n = added.size();
    // The toast names the first added song and counts the others: three added songs read as its
    // title " and 2 more".
    const QString more = n == 1 ? QString() : QStringLiteral(" and ") + QString::number(n - 1) + QStringLiteral(" more");
    toast.title = QString::fromStdString(added.front().title);
    if (!hadCurrent) {
        toast.text = n == 1 ? QStringLiteral(" is playing now") : more + QStringLiteral(": playing now");
    } else if (next) {
        toast.text = n == 1 ? QStringLiteral(" plays next") : more + QStringLiteral(" play next");
        // Undo covers only the songs added by this call, not those that were queued before. A
        // toast for a song that starts at once offers no undo.
        toast.undo = idsOf(added);
    } else {
        toast.verb = QStringLiteral("Added");
        toast.text = more + whereabouts(added.front());
        toast.undo = idsOf(added);
    }
    // The difference between what was asked for and what was added: 5 songs with 3 added appends
    // "2 already queued".
    if (const size_t k = songs.size() - n; k > 0)
        toast.text += QStringLiteral(" \u00b7 ") + QString::number(k) + QStringLiteral(" already queued");
    setPartyToast(std::move(toast));
}

void PlaybackController::partyButton()
{
    // During a party the first press brings up the panel and a press with the panel on screen asks
    // about the end, so it relies on the panel reporting its visibility through
    // setPartyPanelVisible.
    if (!player_->isPartying())
        player_->startParty();
    else if (partyPanelVisible_)
        setConfirmingPartyEnd(true);
    else
        showPartyPanel();
}

void PlaybackController::partyCommand()
{
    if (player_->isPartying())
        setConfirmingPartyEnd(true);
    else
        player_->startParty();
}

void PlaybackController::endPartyByHost()
{
    // The reason passed here is what the partyEnded handler in wire() tells apart when it picks
    // the toast.
    player_->finishParty(Player::PartyEnd::endedByHost);
}

// Members are released in reverse order of declaration, so mpris_ goes before player_. PlayerMpris
// was given a raw pointer to that player and relies on this order.
PlaybackController::~PlaybackController() = default;

void PlaybackController::setShowingNowPlaying(bool value)
{
    FOLVIA_ASSIGN(showingNowPlaying_, value, showingNowPlayingChanged);
}
// Passing nullopt takes the toast away.
void PlaybackController::setPartyToast(std::optional<PartyToast> value) { FOLVIA_ASSIGN(partyToast_, value, partyToastChanged); }
void PlaybackController::setConfirmingPartyEnd(bool value) { FOLVIA_ASSIGN(confirmingPartyEnd_, value, confirmingPartyEndChanged); }

}
