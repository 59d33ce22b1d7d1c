/*
 * Ties the model to its windows: the model and the main window are created at launch, the
 * visualizer and help windows on request. Signals from the main window, the help state and MPRIS
 * lead to methods here that end in bringForward.
 */
#include "app/ui/FolviaApp.h"

#include "app/playback/PlaybackController.h"
#include "app/ui/MainWindow.h"
#include "app/ui/SpaceBarMonitor.h"
#include "app/ui/VisualizerWindow.h"
#include "help/HelpState.h"
#include "platform/mpris/MprisService.h"
#include "widgets/PageRegistry.h"

namespace folvia {

namespace {

void bringForward(QWidget* window)
{
    // Clears the minimized bit alone, so a maximized window comes back maximized.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

}

FolviaApp::FolviaApp(LibraryFolders folders, QObject* parent)
    : FolviaApp(std::move(folders), PlaybackSetup(), parent)
{
}

FolviaApp::FolviaApp(LibraryFolders folders, PlaybackSetup playback, QObject* parent)
    : QObject(parent), model_(new LibraryModel(std::move(folders), std::move(playback), this))
{
    new SpaceBarMonitor(model_->playbackController().player(), this);
    main_ = std::make_unique<MainWindow>(model_);
    connect(main_.get(), &MainWindow::openVisualizer, this, &FolviaApp::openVisualizer);
    connect(&HelpState::shared(), &HelpState::windowRequested, this, &FolviaApp::openHelp);
    if (auto* mpris = model_->playbackController().mpris())
        connect(mpris, &platform::MprisService::raiseRequested, this, &FolviaApp::raiseMain);
}

FolviaApp::~FolviaApp()
{
    // These two windows go first, then main_ as a member, and model_ last as a child of this
    // object, so the model outlives its windows.
    delete visualizer_;
    delete help_;
}

void FolviaApp::showMain() { main_->show(); }

void FolviaApp::raiseMain() { bringForward(main_.get()); }

void FolviaApp::openVisualizer()
{
    if (!visualizer_)
        visualizer_ = new VisualizerWindow(PageRegistry::shared().makeWindowView(QStringLiteral("visualizer"), model_));
    bringForward(visualizer_);
}

void FolviaApp::openHelp()
{
    if (!help_)
        help_ = PageRegistry::shared().makeWindowView(QStringLiteral("help"), model_);
    // The registry's result may be null; then no window opens.
    if (help_)
        bringForward(help_);
}

}
