#pragma once

#include <QTimer>
#include <QWidget>

namespace folvia {

class Player;

// The small oscilloscope of the large Now Playing page: the newest 500 samples of each
// channel as glowing traces, left green over right red, on a dark screen in a bezel. It reads
// the level tap on every frame while the player plays and draws two flat lines otherwise,
// without redrawing them.
class ScopePanel : public QWidget {
    Q_OBJECT
public:
    explicit ScopePanel(Player* player, QWidget* parent = nullptr);

    // Whether it redraws frame after frame (only while music plays and it shows).
    bool animating() const { return frames_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followPlayer();

    Player* player_;
    QTimer frames_;
};

}
