/*
 * Adapts the player to the MPRIS interface in both directions: the player's signals are passed on
 * as change notices, state is read from the player at each request, and commands are handed to it.
 * The player is held through a guarded pointer that becomes null when it is destroyed, so each
 * access checks it first.
 */
#include "app/PlayerMpris.h"

#include "playback/Player.h"

namespace folvia {

PlayerMpris::PlayerMpris(Player* player, QObject* parent) : platform::MprisPlayer(parent), player_(player)
{
    if (!player)
        return;
    // The list needs signals of one member-pointer type; one with other parameters must be
    // connected separately. Playback position has no connection here and is read on request.
    for (auto signal : {&Player::queueChanged, &Player::currentIndexChanged, &Player::isPlayingChanged,
                        &Player::isLoadingChanged, &Player::durationChanged})
        connect(player, signal, this, &PlayerMpris::changed);
    connect(player, &Player::nowPlayingArtworkChanged, this, &PlayerMpris::artworkChanged);
}

std::optional<platform::MprisPlayer::Song> PlayerMpris::currentSong() const
{
    // A player that is gone and a player without a current track both end as no song.
    std::optional<Track> track = player_ ? player_->currentTrack() : std::nullopt;
    if (!track)
        return std::nullopt;
    // A song without an artist of its own is published under the artist it is filed under.
    const std::string& artist = track->artist.empty() ? track->groupArtist : track->artist;
    return Song{track->id, QString::fromStdString(track->title), QString::fromStdString(artist),
                QString::fromStdString(track->album)};
}

bool PlayerMpris::isPlaying() const { return player_ && player_->isPlaying(); }

// Zero stands for a player that is gone, here and for the position.
double PlayerMpris::duration() const { return player_ ? player_->duration() : 0; }

double PlayerMpris::currentTime() const { return player_ ? player_->currentTime() : 0; }

QImage PlayerMpris::artwork() const { return player_ ? player_->nowPlayingArtwork() : QImage(); }

// Commands to a player that is gone do nothing.
void PlayerMpris::resume()
{
    steer([](Player& player) { player.resume(); });
}

void PlayerMpris::pause()
{
    steer([](Player& player) { player.pause(); });
}

void PlayerMpris::togglePlayPause()
{
    steer([](Player& player) { player.togglePlayPause(); });
}

void PlayerMpris::next()
{
    steer([](Player& player) { player.next(); });
}

void PlayerMpris::previous()
{
    steer([](Player& player) { player.previous(); });
}

void PlayerMpris::seek(double seconds)
{
    steer([seconds](Player& player) { player.seek(seconds); });
}

}
