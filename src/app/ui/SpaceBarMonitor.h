#pragma once

#include <QObject>
#include <QPointer>

namespace folvia {

class Player;

// The space bar as the app's play/pause key: pressed without a modifier anywhere in the app
// except in a text field, it toggles the player and goes no further.
class SpaceBarMonitor : public QObject {
    Q_OBJECT
public:
    // Watches every key press of the application for as long as it lives.
    explicit SpaceBarMonitor(Player* player, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<Player> player_;
};

}
