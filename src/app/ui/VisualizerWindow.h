#pragma once

#include <QWidget>

namespace folvia {

class LibraryModel;

// The visualizer's window: black, edge to edge, 1280×720 by default and at least 320×180.
// Its drawing is the player's; it is made on first request and never opened at launch.
class VisualizerWindow : public QWidget {
    Q_OBJECT
public:
    explicit VisualizerWindow(LibraryModel* model, QWidget* parent = nullptr);

private:
    // The player's visualizer (registered as the "visualizer" window view) fills the window.
    void buildContent();

    LibraryModel* model_;
};

}
