/*
 * Builds the playback parts of a main window and wires them to the playback controller and the
 * player. The Party button is added in any case, while the other window parts need a player and
 * are left out without one. The party state then flows from the player to the banner and the
 * panel, and the panel's visibility flows back to the controller.
 */
#include "playback/ui/PlaybackViews.h"

#include "app/Covers.h"
#include "app/LibraryModel.h"
#include "app/playback/PlaybackController.h"
#include "playback/Player.h"
#include "playback/ui/NowPlayingLarge.h"
#include "playback/ui/NowPlayingStrip.h"
#include "playback/ui/PartyControls.h"
#include "playback/ui/PartyQueueView.h"
#include "playback/ui/PartyToastView.h"
#include "playback/ui/VisualizerView.h"
#include "widgets/PageRegistry.h"
#include "widgets/Symbols.h"

#include <QMainWindow>
#include <QToolBar>
#include <QVBoxLayout>

namespace folvia {

namespace {

void addPartyButton(const WindowPlaces& places)
{
    LibraryModel* model = places.model;
    auto* button = new PartyToggle(model->playbackController().player(), places.toolbar);
    button->setText(QStringLiteral("Party"));
    button->setIcon(Symbols::icon(QStringLiteral("party.popper")));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Without a player the button keeps its place in the toolbar but cannot be pressed.
    button->setEnabled(model->playbackController().player() != nullptr);
    QObject::connect(button, &QToolButton::clicked, &model->playbackController(), &PlaybackController::partyButton);
    places.toolbar->insertWidget(places.toolbarSlot, button);
}

void addPlayerViews(const WindowPlaces& places)
{
    LibraryModel* model = places.model;
    Player* player = model->playbackController().player();
    if (!player)
        return;
    // Along the top of the detail area: the now-playing strip and, at a party, its banner.
    PlaybackController& playback = model->playbackController();
    // The strip takes slot 0 and the banner slot 1, so both stand above whatever the column
    // already holds.
    places.detailColumn->insertWidget(0, new NowPlayingStrip({model->libraryController(), playback, coverSource(model)}, player, places.detail));
    auto* partyBanner = new PartyBanner(places.detail);
    places.detailColumn->insertWidget(1, partyBanner);
    // The signal connected further down reports only changes, so the banner needs its first state
    // here. The panel is not opened for a party already running.
    partyBanner->setVisible(player->isPartying());

    places.setNowPlaying(new NowPlayingLarge(playback, coverSource(model), player));

    auto* toast = new PartyToastView(playback, player, places.detail);
    QWidget* detail = places.detail;
    // Places the toast with its card resting on the given bottom edge and returns the edge 8 above
    // the card. For bottom 600 and height 64 the widget starts at 552, the card spans 560 to 600,
    // and 552 is returned. The 16 and 24 are the shadow room below and in total, so they must
    // match the toast's paintEvent().
    places.addOverlay(toast, [toast, detail](int bottom) {
        // The height is asked for the narrowed width, since a message that no longer fits on its
        // line wraps and grows taller.
        const int width = std::min(toast->sizeHint().width(), detail->width() - 16);
        const int height = toast->heightForWidth(width);
        // The toast's widget keeps a margin for its shadow around the card.
        toast->setGeometry((detail->width() - width) / 2, bottom - height + 16, width, height);
        return bottom - (height - 24 + 8);
    });
    QObject::connect(toast, &PartyToastView::placementChanged, places.window, places.placeOverlays);

    auto* panel = new PartyPanel(coverSource(model), player, places.window);
    // The controller can ask for the panel at any time; its real visibility is reported back, so
    // the controller also learns when the panel goes away by other means.
    QObject::connect(&playback, &PlaybackController::partyPanelRequested, panel, &PartyPanel::show);
    QObject::connect(panel, &PartyPanel::visibilityChanged, &playback, &PlaybackController::setPartyPanelVisible);
    QObject::connect(player, &Player::isPartyingChanged, places.window, [player, partyBanner, panel] {
        partyBanner->setVisible(player->isPartying());
        if (player->isPartying())
            panel->show();
        else
            panel->hide();
    });
}

}

void PlaybackViews::registerViews(PageRegistry& registry)
{
    registry.addWindowParts([](const WindowPlaces& places) {
        addPartyButton(places);
        addPlayerViews(places);
    });
    registry.addWindowView(QStringLiteral("visualizer"), [](LibraryModel* model) -> QWidget* {
        // Gives no widget when there is no player.
        return model->playbackController().player() ? new VisualizerView(model->libraryController(), model->playbackController().player()) : nullptr;
    });
}

}
