/*
 * Builds the window's File, Controls and Help menus and a separate Import menu. Commands get one
 * action each from make(), and refresh() sets their titles, shortcuts, visibility and enabled
 * state from the lists in Commands. Signals from the controllers and the player, and a menu about
 * to open, run refresh() again. A chosen command leaves as triggered(command) once the rules still
 * allow it, while Quit, the help topics and the support link act directly.
 */
#include "app/ui/AppMenus.h"

#include "app/playback/PlaybackController.h"
#include "app/library/LibraryController.h"
#include "app/import/ImportController.h"
#include "app/tagedit/TagEditController.h"
#include "help/HelpState.h"
#include "help/HelpTopic.h"
#include "playback/Player.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace folvia {

namespace {

PlayerState playerState(const PlaybackController& playback)
{
    // The rules get a plain snapshot rather than the player itself. Without a player, present is
    // false and the other fields keep their defaults.
    PlayerState state;
    const Player* player = playback.player();
    state.present = player != nullptr;
    if (!player)
        return state;
    state.isPlaying = player->isPlaying();
    state.hasCurrentTrack = player->currentTrack().has_value();
    state.shuffleEnabled = player->shuffleEnabled();
    switch (player->repeatMode()) {
    case RepeatMode::off: state.repeatMode = PlayerState::Repeat::off; break;
    case RepeatMode::all: state.repeatMode = PlayerState::Repeat::all; break;
    case RepeatMode::one: state.repeatMode = PlayerState::Repeat::one; break;
    }
    state.isPartying = player->isPartying();
    return state;
}

}

AppMenus::AppMenus(const WindowUses& uses, QMainWindow* window) : QObject(window), uses_(uses)
{
    fileMenu_ = window->menuBar()->addMenu(QStringLiteral("&File"));
    fileMenu_->addAction(make(Command::newPlaylist));
    fileMenu_->addSeparator();
    // Belongs to the window but isn't added to the menu bar here.
    importMenu_ = new QMenu(QStringLiteral("Import"), window);
    for (Command command : {Command::importMusicLibrary, Command::addFolder, Command::importICloudFolder, Command::importPlaylist}) {
        // Both menus hold the same action, so one refresh updates both and the shortcut has a
        // single owner. Two actions with the same shortcut would make it ambiguous, and Qt would
        // trigger neither.
        auto* a = make(command);
        fileMenu_->addAction(a);
        importMenu_->addAction(a);
    }
    fileMenu_->addSeparator();
    importMenu_->addSeparator();
    fileMenu_->addAction(make(Command::rescanFolders));
    // Reuses the action made on the line before. A second make() would replace the entry in
    // actions_, and refresh() would no longer reach the one in the File menu.
    importMenu_->addAction(action(Command::rescanFolders));
    fileMenu_->addSeparator();
    fileMenu_->addAction(make(Command::writeAllTags));
    fileMenu_->addAction(make(Command::exportLibraryCSV));
    fileMenu_->addSeparator();
    auto* quit = fileMenu_->addAction(QStringLiteral("Quit Folvia"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    // Queued, so quitting starts from the event loop after the menu has finished handling the
    // click.
    connect(quit, &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);

    controlsMenu_ = window->menuBar()->addMenu(QStringLiteral("&Controls"));
    controlsMenu_->addAction(make(Command::playPause));
    controlsMenu_->addAction(make(Command::next));
    controlsMenu_->addAction(make(Command::previous));
    controlsMenu_->addSeparator();
    controlsMenu_->addAction(make(Command::toggleShuffle));
    controlsMenu_->addAction(make(Command::cycleRepeat));
    controlsMenu_->addSeparator();
    controlsMenu_->addAction(make(Command::toggleNowPlaying));
    controlsMenu_->addSeparator();
    controlsMenu_->addAction(make(Command::party));
    controlsMenu_->addAction(make(Command::showPartyQueue));

    helpMenu_ = window->menuBar()->addMenu(QStringLiteral("&Help"));
    auto* help = make(Command::showHelp);
    help->setText(QStringLiteral("Folvia Help"));
    // F1 is the help key on this desktop; Ctrl+? stays for hands used to it.
    help->setShortcuts({QKeySequence(Qt::Key_F1), QKeySequence(Qt::CTRL | Qt::Key_Question)});
    helpMenu_->addAction(help);
    helpMenu_->addSeparator();
    // Each topic sets the shown topic before asking for the window, so the window comes up on
    // it, or changes to it when it is open already.
    for (const HelpTopic::Group& group : HelpTopic::groups()) {
        helpMenu_->addSection(group.title);
        for (const HelpTopic& topic : group.topics) {
            auto* item = helpMenu_->addAction(topic.title);
            // The id is captured by value, because the handler runs long after the loop's
            // reference to the topic has ended.
            connect(item, &QAction::triggered, this, [id = topic.id] { HelpState::shared().show(id); });
        }
    }
    helpMenu_->addSeparator();
    auto* support = helpMenu_->addAction(QStringLiteral("Folvia Support Website"));
    connect(support, &QAction::triggered, this, [] { QDesktopServices::openUrl(HelpTopic::supportSite()); });

    // Everything that can change a title or an enabling rule.
    for (auto signal : {&ImportController::importStateChanged, &ImportController::pendingPlanChanged})
        connect(&uses_.imports, signal, this, &AppMenus::refresh);
    connect(&uses_.playback, &PlaybackController::showingNowPlayingChanged, this, &AppMenus::refresh);
    connect(&uses_.library, &LibraryController::openErrorChanged, this, &AppMenus::refresh);
    connect(&uses_.tagEdit, &TagEditController::tagWritingChanged, this, &AppMenus::refresh);
    // Player signals are followed only if there is a player by now; opening a menu refreshes in
    // either case.
    if (Player* player = uses_.playback.player()) {
        for (auto signal : {&Player::isPlayingChanged, &Player::queueChanged, &Player::currentIndexChanged,
                            &Player::shuffleEnabledChanged, &Player::repeatModeChanged,
                            &Player::isPartyingChanged})
            connect(player, signal, this, &AppMenus::refresh);
    }
    // Catches changes that no signal above reports. The Help menu is left out because refresh()
    // changes nothing in it.
    for (QMenu* menu : {fileMenu_, importMenu_, controlsMenu_})
        connect(menu, &QMenu::aboutToShow, this, &AppMenus::refresh);
    // Actions from make() have no text yet, so this first pass gives the menus their titles.
    refresh();
}

QAction* AppMenus::make(Command command)
{
    auto* a = new QAction(this);
    // The shortcut works from any window of the application, not just the one holding the menu.
    a->setShortcutContext(Qt::ApplicationShortcut);
    connect(a, &QAction::triggered, this, [this, command] {
        // A shortcut may fire before a menu was rebuilt; the rules decide again.
        refresh();
        if (actions_.at(command)->isEnabled())
            emit triggered(command);
    });
    // The click handler and refresh() both find the action here, so make() is called once for each
    // command.
    actions_[command] = a;
    return a;
}

void AppMenus::refresh()
{
    // Points into the two lists below, which therefore have to stay alive until the loop over the
    // actions is done. A command found in both lists takes its item from controls, which is read
    // last.
    std::map<Command, const MenuItem*> shown;
    const auto files = Commands::fileItems(uses_);
    const auto controls = Commands::controlsItems(playerState(uses_.playback), uses_.playback.showingNowPlaying());
    for (const auto* list : {&files, &controls}) {
        for (const auto& item : *list) {
            if (!item.divider)
                shown[item.command] = &item;
        }
    }
    for (auto& [command, a] : actions_) {
        // The constructor set its title and two shortcuts. Without this skip it would be hidden if
        // the lists lack it, or lose one shortcut if they have it.
        if (command == Command::showHelp)
            continue;
        auto found = shown.find(command);
        // A command in neither list is hidden and keeps its last title and shortcut until a later
        // pass lists it again.
        a->setVisible(found != shown.end());
        if (found == shown.end())
            continue;
        a->setText(found->second->title);
        a->setEnabled(found->second->enabled);
        a->setShortcut(QKeySequence(found->second->shortcut));
    }
}

}
