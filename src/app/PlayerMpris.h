#pragma once

#include "platform/mpris/MprisService.h"

#include <QPointer>

namespace folvia {

class Player;

// The player as MPRIS publishes it. Once the player is gone nothing plays and every command
// does nothing.
class PlayerMpris : public platform::MprisPlayer {
    Q_OBJECT
public:
    explicit PlayerMpris(Player* player, QObject* parent = nullptr);

    std::optional<Song> currentSong() const override;
    bool isPlaying() const override;
    double duration() const override;
    double currentTime() const override;
    QImage artwork() const override;

    void resume() override;
    void pause() override;
    void togglePlayPause() override;
    void next() override;
    void previous() override;
    void seek(double seconds) override;

private:
    template <typename Command>
    void steer(Command command)
    {
        if (player_)
            command(*player_);
    }

    QPointer<Player> player_;
};

}
