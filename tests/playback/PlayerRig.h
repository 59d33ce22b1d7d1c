#pragma once

#include "playback/Player.h"

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace folvia::test {

constexpr double kRigRate = 48000;

inline Track song(int64_t id, std::string file, double duration = 10)
{
    Track t;
    t.id = id;
    t.storePath = std::move(file);
    t.title = "Song " + std::to_string(id);
    t.duration = duration;
    return t;
}

inline std::vector<int64_t> ids(const std::vector<Track>& songs)
{
    std::vector<int64_t> out;
    for (const auto& s : songs)
        out.push_back(s.id);
    return out;
}

// A player on a null output whose clock moves only as the test pumps it.
struct PlayerRig {
    explicit PlayerRig(const std::filesystem::path& folder)
    {
        auto output = std::make_unique<platform::NullAudioOutput>(kRigRate, [this] { return now; });
        out = output.get();
        player = std::make_unique<Player>([folder](const Track& t) { return folder / t.storePath; },
                                          std::move(output));
        QObject::connect(player.get(), &Player::songFinished, [this](const Track& t) { finished.push_back(t.id); });
        QObject::connect(player.get(), &Player::noticeChanged, [this] {
            if (player->notice())
                notices.push_back(*player->notice());
        });
    }

    void step()
    {
        QCoreApplication::processEvents();
        // The clock moves only as the test pumps it: a file that opens in the background is
        // given the time it would have had in real playback.
        if (player->waitForOpening(2000))
            QCoreApplication::processEvents();
        out->pump(1024);
        now += 1024 / kRigRate;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }

    template <typename Predicate>
    bool runUntil(Predicate done, int limit = 20000)
    {
        for (int i = 0; i < limit; ++i) {
            if (done())
                return true;
            step();
        }
        return done();
    }

    double now = 50;
    platform::NullAudioOutput* out = nullptr;
    std::unique_ptr<Player> player;
    std::vector<int64_t> finished;
    std::vector<PlaybackNotice> notices;
};

}
