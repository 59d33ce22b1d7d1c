#pragma once

#include "app/LibraryModel.h"
#include "app/ui/VisualizerWindow.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace folvia {

class MainWindow;

// The application: the one model, kept for the app's whole life, and its three windows. Only
// the main window opens at launch; the visualizer and help windows open on request (opening
// one that is open brings it forward) and are never restored. The help window is the help's
// own (registered as the window "help"); it opens when the model's help state asks for it.
class FolviaApp : public QObject {
    Q_OBJECT
public:
    explicit FolviaApp(LibraryFolders folders, QObject* parent = nullptr);
    FolviaApp(LibraryFolders folders, PlaybackSetup playback, QObject* parent = nullptr);
    ~FolviaApp() override;

    LibraryModel* model() const { return model_; }
    MainWindow* mainWindow() const { return main_.get(); }
    VisualizerWindow* visualizerWindow() const { return visualizer_; }
    QWidget* helpWindow() const { return help_; }

    void showMain();
    // Brings the main window to the front, out of the dock if it was minimized (as a panel's
    // media controls ask through MPRIS).
    void raiseMain();
    void openVisualizer();
    void openHelp();

private:
    LibraryModel* model_;
    std::unique_ptr<MainWindow> main_;
    QPointer<VisualizerWindow> visualizer_;
    QPointer<QWidget> help_;
};

}
