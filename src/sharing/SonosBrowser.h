#pragma once

#include "sharing/SonosPlayer.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace folvia {

// Browses for Sonos players' "_sonos._tcp" services through the Avahi daemon and keeps a live
// list, sorted by room. Avahi's callbacks run on its own thread; the list and problems reach
// the GUI thread through the signals. While the daemon is not running, the problem says so and
// browsing starts by itself once it is.
class SonosBrowser : public QObject {
    Q_OBJECT
public:
    explicit SonosBrowser(QObject* parent = nullptr);
    ~SonosBrowser() override;

    void start();
    // Stops browsing; the players found stay listed.
    void stop();
    const std::vector<SonosPlayer>& players() const { return players_; }

    // One resolved service as a player: the id before the first "@" of the instance name and
    // the room after it (the whole name for both without one), the host and port of the TXT
    // record's "location", the household from "hhid". None without a location, or when the
    // location names another host than the address the service resolved to.
    static std::optional<SonosPlayer> playerFrom(const QString& instanceName, const QString& address,
                                                 const std::map<QString, QString>& txt);

signals:
    void playersChanged();
    // A text when browsing fails, none when it works.
    void problemChanged(std::optional<QString> problem);

private:
    struct Avahi;
    std::unique_ptr<Avahi> avahi_;
    std::vector<SonosPlayer> players_;
};

}
