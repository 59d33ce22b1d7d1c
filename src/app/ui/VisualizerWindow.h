#pragma once

#include <QWidget>

namespace folvia {

// The visualizer's window: black, edge to edge, 1280×720 by default and at least 320×180.
// Its drawing is the player's (the "visualizer" window view, given as `view`); it is made on
// first request and never opened at launch.
class VisualizerWindow : public QWidget {
    Q_OBJECT
public:
    explicit VisualizerWindow(QWidget* view, QWidget* parent = nullptr);
};

}
