/*
 * Builds the main window and connects its widgets to the model's controllers. Menu actions and the
 * welcome page's buttons end in onCommand, which calls a controller; the controllers' change
 * signals come back to showContent, refreshToolbar and the three alert methods. Those read the
 * present state instead of signal arguments, so they can be run again at any time. The notice
 * banner, the overlay cards and the drop highlight lie outside the layouts and are positioned by
 * hand in placeOverlays, which the event filter calls on resizes.
 */
#include "app/ui/MainWindow.h"

#include "app/LibraryModel.h"
#include "app/playback/PlaybackController.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/import/ImportController.h"
#include "app/browse/BrowseController.h"
#include "app/phones/PhonesController.h"
#include "app/tagedit/TagEditController.h"
#include "app/playlists/PlaylistsController.h"
#include "app/WindowRules.h"
#include "app/ui/AppMenus.h"
#include "app/ui/EmptyLibraryView.h"
#include "app/ui/NoticeBanner.h"
#include "app/ui/Panels.h"
#include "app/ui/Sidebar.h"
#include "app/ui/StatusBar.h"
#include "help/HelpState.h"
#include "playback/Player.h"
#include "widgets/PageRegistry.h"
#include "widgets/Symbols.h"
#include "widgets/UnavailableView.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace folvia {

namespace {

// The settings key of the last chosen destination. Under another name the stored choice would not
// be found, and the window would open at Artists.
const char* const sidebarKey = "sidebar";

// The outline drawn over the whole window while a drag hovers over it; clicks pass through.
class DropHighlight : public QWidget {
public:
    explicit DropHighlight(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Stroked inside a rectangle inset 4 points from the edges.
        const QRectF outline = QRectF(rect()).adjusted(4 + 1.5, 4 + 1.5, -4 - 1.5, -4 - 1.5);
        // The pen is 3 wide and is centred on its path, so the path lies 1.5 further in than the 4
        // point gap. The stroke then covers the band from 4 to 7 points inside each edge.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(outline, 12, 12);
    }
};

// A destination whose page is not part of the app yet: its title and nothing else.
QWidget* emptyPage(const QString& title)
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 16, 20, 16);
    auto* heading = new QLabel(title, page);
    QFont font = heading->font();
    font.setPointSize(16);
    font.setBold(true);
    heading->setFont(font);
    column->addWidget(heading);
    column->addStretch(1);
    return page;
}

}

// The values are matched by position, so their order here has to follow what WindowUses expects.
WindowUses windowUses(LibraryModel& model)
{
    return {model.libraryController(), model.importController(), model.tagEditController(), model.playbackController(),
            model.playlistsController(), model.browseController(), model.noticeBoard()};
}

// The order of construction matters. The menus come before buildToolbar, which attaches the Import
// menu; the status bar comes before showPlayerNotice, which measures from it; the toolbar comes
// before placeWindowParts, which hands it out. The first showContent waits until the stored
// destination is selected.
MainWindow::MainWindow(LibraryModel* model, QWidget* parent) : QMainWindow(parent), model_(model)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Folvia"));
    setMinimumSize(1100, 600);
    resize(1200, 760);
    setUnifiedTitleAndToolBarOnMac(true);
    setAcceptDrops(true);

    menus_ = new AppMenus(windowUses(*model_), this);
    connect(menus_, &AppMenus::triggered, this, &MainWindow::onCommand);

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, central);
    split->setChildrenCollapsible(false);
    centralLayout->addWidget(split);
    setCentralWidget(central);

    // The sidebar's column: the destinations, and below them what subsystems add (a drop target).
    auto* sidebarColumn = new QWidget(split);
    sidebarColumn_ = new QVBoxLayout(sidebarColumn);
    sidebarColumn_->setContentsMargins(0, 0, 0, 0);
    sidebarColumn_->setSpacing(0);
    sidebar_ = new Sidebar(model_->libraryController(), sidebarColumn);
    sidebarColumn_->addWidget(sidebar_, 1);
    split->addWidget(sidebarColumn);

    detail_ = new QWidget(split);
    auto* detailLayout = new QVBoxLayout(detail_);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    stack_ = new QStackedWidget(detail_);
    unavailable_ = new UnavailableView(QStringLiteral("exclamationmark.triangle"), QStringLiteral("The library couldn't be opened"), stack_);
    welcome_ = new EmptyLibraryView(model_->libraryController(), model_->importController(), stack_);
    nowPlaying_ = emptyPage(QStringLiteral("Now Playing"));
    stack_->addWidget(unavailable_);
    stack_->addWidget(welcome_);
    stack_->addWidget(nowPlaying_);
    detailLayout->addWidget(stack_, 1);
    statusBar_ = new StatusBar(windowUses(*model_), detail_);
    detailLayout->addWidget(statusBar_);
    split->addWidget(detail_);
    // With a stretch of 0 the sidebar keeps its width and the detail side takes the change when
    // the window is resized. Widening the window from 1200 to 1300 leaves the sidebar at 210.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({210, 990});

    banner_ = new NoticeBanner(detail_);
    showPlayerNotice();
    // The banner is a plain child of detail_ without a layout to move it, so the event filter
    // watches for the resizes and layout requests after which it must be placed again.
    detail_->installEventFilter(this);
    dropHighlight_ = new DropHighlight(central);
    central->installEventFilter(this);

    connect(welcome_, &EmptyLibraryView::importMusicLibrary, this, [this] { onCommand(Command::importMusicLibrary); });
    connect(welcome_, &EmptyLibraryView::addFolder, this, [this] { onCommand(Command::addFolder); });
    connect(welcome_, &EmptyLibraryView::importICloudFolder, this, [this] { onCommand(Command::importICloudFolder); });

    buildToolbar();
    placeWindowParts(split);

    // The window keeps its destination; Artists when nothing (or nothing known) is stored.
    const auto stored = SidebarItem::fromRawValue(QSettings().value(sidebarKey).toString());
    // Selected before the signal is connected, so restoring the destination doesn't run
    // onSelectionChanged, which would write the setting back and turn Now Playing off.
    sidebar_->select(stored.value_or(SidebarItem::artists));
    connect(sidebar_, &Sidebar::selectedItemChanged, this, &MainWindow::onSelectionChanged);

    for (auto signal : {&LibraryController::openErrorChanged, &LibraryController::statsChanged})
        connect(&model_->libraryController(), signal, this, &MainWindow::showContent);
    connect(&model_->playbackController(), &PlaybackController::showingNowPlayingChanged, this, &MainWindow::showContent);
    for (auto signal : {&ImportController::importStateChanged, &ImportController::pendingPlanChanged})
        connect(&model_->importController(), signal, this, &MainWindow::showContent);
    // A revealed section is a request used once: it is cleared after the sidebar has moved. If
    // clearing it emits the signal again, the lambda finds no value and does nothing.
    connect(&model_->browseController(), &BrowseController::revealedSectionChanged, this, [this] {
        if (auto item = model_->browseController().revealedSection()) {
            select(*item);
            model_->browseController().setRevealedSection(std::nullopt);
        }
    });
    // Here, as for manifests below, only the destination is switched. The revealed value itself is
    // left set, unlike the section above.
    connect(&model_->playlistsController(), &PlaylistsController::revealedPlaylistChanged, this, [this] {
        if (model_->playlistsController().revealedPlaylist())
            select(SidebarItem::playlists);
    });
    connect(&model_->phonesController(), &PhonesController::revealedManifestChanged, this, [this] {
        if (model_->phonesController().revealedManifest())
            select(SidebarItem::manifests);
    });
    connect(&model_->noticeBoard(), &NoticeBoard::alertChanged, this, &MainWindow::showAlert);
    connect(&model_->importController(), &ImportController::pendingPlanChanged, this, &MainWindow::showPendingPlan);
    connect(&model_->playbackController(), &PlaybackController::confirmingPartyEndChanged, this, &MainWindow::showPartyEnd);
    connect(&model_->libraryController(), &LibraryController::openErrorChanged, this, &MainWindow::refreshToolbar);
    for (auto signal : {&ImportController::importStateChanged, &ImportController::pendingPlanChanged})
        connect(&model_->importController(), signal, this, &MainWindow::refreshToolbar);

    showContent();
    refreshToolbar();
    // An alert set before the connection above was made sent no signal to this window, so the
    // board is read once now.
    showAlert();
}

// Fills the toolbar from left to right: Import, the place for subsystems' buttons, Visualizer, an
// expanding spacer and the search field. It also sets toolbar_ and toolbarSlot_, which
// placeWindowParts passes on.
void MainWindow::buildToolbar()
{
    auto* toolbar = addToolBar(QStringLiteral("Toolbar"));
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->setIconSize(QSize(18, 18));
    // The main window's context menu lists each toolbar's toggle action; hiding this one keeps the
    // toolbar from being switched off there.
    toolbar->toggleViewAction()->setVisible(false);

    importButton_ = new QToolButton(toolbar);
    importButton_->setText(QStringLiteral("Import"));
    importButton_->setIcon(Symbols::icon(QStringLiteral("square.and.arrow.down")));
    importButton_->setToolTip(QStringLiteral("Bring music into Folvia"));
    importButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A press opens the menu at once; the button has no action of its own.
    importButton_->setPopupMode(QToolButton::InstantPopup);
    importButton_->setMenu(menus_->importMenu());
    toolbar->addWidget(importButton_);

    visualizerButton_ = new QToolButton(toolbar);
    visualizerButton_->setText(QStringLiteral("Visualizer"));
    visualizerButton_->setIcon(Symbols::icon(QStringLiteral("waveform")));
    visualizerButton_->setToolTip(QStringLiteral("Open the Visualizer: the music as a sparkling wave, in a window of its own"));
    visualizerButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(visualizerButton_, &QToolButton::clicked, this, &MainWindow::openVisualizer);
    // The subsystems' buttons (the Party button) go between Import and Visualizer.
    toolbarSlot_ = toolbar->addWidget(visualizerButton_);
    toolbar_ = toolbar;

    auto* spacer = new QWidget(toolbar);
    // The expanding spacer takes all the spare width and so pushes the search field to the right
    // end.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);

    search_ = new QLineEdit(toolbar);
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setClearButtonEnabled(true);
    search_->addAction(Symbols::icon(QStringLiteral("magnifyingglass")), QLineEdit::LeadingPosition);
    search_->setFixedWidth(240);
    toolbar->addWidget(search_);

    // The library views search only after typing pauses, not on every key.
    searchPause_ = new QTimer(this);
    searchPause_->setSingleShot(true);
    searchPause_->setInterval(searchPauseMs);
    // Starting a running timer restarts it, so the pause is counted from the last change. Typing
    // three letters, each within the pause of the one before, gives one search, and the text is
    // read only when the timer fires.
    connect(search_, &QLineEdit::textChanged, searchPause_, qOverload<>(&QTimer::start));
    connect(searchPause_, &QTimer::timeout, this, [this] { model_->browseController().setSearch(search_->text()); });

    // The desktop's search conventions: Ctrl+F from anywhere in the window goes to the field,
    // and Escape in the field empties it (the library shows everything again at once).
    auto* find = new QAction(QStringLiteral("Find"), this);
    find->setShortcut(QKeySequence::Find);
    find->setShortcutContext(Qt::WindowShortcut);
    connect(find, &QAction::triggered, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    // A shortcut works only once its action belongs to a widget, and this one is in no menu, so it
    // is added to the window itself.
    addAction(find);
    search_->installEventFilter(this);
}

// Enables Import only while both the import rule and the controller permit it. It runs on changes
// of the open error, the import state and the pending plan.
void MainWindow::refreshToolbar()
{
    importButton_->setEnabled(Commands::importsAllowed(model_->libraryController(), model_->importController()) && model_->importController().canImport());
}

SidebarItem MainWindow::selection() const { return sidebar_->current(); }

// Moves only the sidebar. Saving the choice and showing its page follow when selectedItemChanged
// reaches onSelectionChanged.
void MainWindow::select(SidebarItem item) { sidebar_->select(item); }

QWidget* MainWindow::currentPage() const { return stack_->currentWidget(); }

// Returns the first visible box in the order alert, import plan, party, or null if none is open. A
// box may not have been created yet, so each pointer is tested first.
QMessageBox* MainWindow::openAlert() const
{
    for (const auto& box : {alertBox_, planBox_, partyBox_}) {
        if (box && box->isVisible())
            return box;
    }
    return nullptr;
}

void MainWindow::onSelectionChanged(SidebarItem item)
{
    QSettings().setValue(sidebarKey, item.rawValue());
    // Has to be cleared before showContent, which puts Now Playing ahead of any destination;
    // otherwise choosing one in the sidebar would leave Now Playing on screen.
    model_->playbackController().setShowingNowPlaying(false);
    showContent();
}

// Picks the visible page by precedence: Now Playing first, then what rootContent answers, which is
// the open error, the welcome page or the destination's own page. It runs on many signals, so
// calling it with nothing changed must leave the current page as it is.
void MainWindow::showContent()
{
    const SidebarItem item = sidebar_->current();
    if (model_->playbackController().showingNowPlaying()) {
        stack_->setCurrentWidget(nowPlaying_);
        return;
    }
    switch (rootContent(model_->libraryController(), model_->importController(), item)) {
    case RootContent::openError:
        unavailable_->setDescription(model_->libraryController().openError().value_or(QString()));
        stack_->setCurrentWidget(unavailable_);
        return;
    case RootContent::welcome:
        // Refreshed on every showing, because no signal connected to the welcome page reports the
        // iCloud folder coming or going.
        welcome_->refresh();
        stack_->setCurrentWidget(welcome_);
        setWindowTitle(QStringLiteral("Folvia"));
        return;
    case RootContent::page:
        break;
    }
    // A destination's page is made fresh whenever the destination changes.
    if (!page_ || page_->property("destination").toInt() != int(item.value())) {
        // The page carries its destination's number as a property. Calls for the same destination,
        // such as those after a change of the library's statistics, therefore keep the page, and
        // so does a visit to Now Playing and back; only another number gets here.
        QWidget* fresh = makePage(item);
        fresh->setProperty("destination", int(item.value()));
        stack_->addWidget(fresh);
        if (page_) {
            stack_->removeWidget(page_);
            // removeWidget takes the page out of the stack without destroying it. The deletion
            // waits for the event loop, because this call may have begun in a signal from that
            // very page.
            page_->deleteLater();
        }
        page_ = fresh;
    }
    stack_->setCurrentWidget(page_);
}

// A destination the registry has no page for gets a bare page with its title, so the result is
// never null.
QWidget* MainWindow::makePage(SidebarItem item)
{
    if (QWidget* page = PageRegistry::shared().makePage(item.id(), model_))
        return page;
    return emptyPage(item.title());
}

// The one place where a command becomes a call. The switch has no default, so a compiler can warn
// when a new Command isn't handled here. The import commands share one call that passes the
// command along, and toggling Now Playing only flips the controller's flag; the page follows
// through its signal.
void MainWindow::onCommand(Command command)
{
    switch (command) {
    case Command::toggleNowPlaying: model_->playbackController().setShowingNowPlaying(!model_->playbackController().showingNowPlaying()); break;
    case Command::party: model_->playbackController().partyCommand(); break;
    case Command::showPartyQueue: model_->playbackController().showPartyPanel(); break;
    case Command::playPause: model_->playbackController().player()->togglePlayPause(); break;
    case Command::next: model_->playbackController().player()->next(); break;
    case Command::previous: model_->playbackController().player()->previous(); break;
    case Command::toggleShuffle: model_->playbackController().player()->toggleShuffle(); break;
    case Command::cycleRepeat: model_->playbackController().player()->cycleRepeatMode(); break;
    case Command::showHelp: HelpState::shared().show(QStringLiteral("glance")); break;
    case Command::addFolder:
    case Command::importPlaylist:
    case Command::importMusicLibrary:
    case Command::importICloudFolder:
    case Command::rescanFolders: ImportCommands::run(command, model_->importController(), model_->libraryController(), this); break;
    case Command::newPlaylist: model_->playlistsController().newPlaylist(QStringLiteral("Untitled Playlist"), {}); break;
    case Command::exportLibraryCSV: LibraryExportPanel::run(model_->libraryController(), this); break;
    case Command::writeAllTags: model_->tagEditController().writeAllTags(); break;
    }
}

// Shows, updates or closes the alert box to match the notice board. At most one box is kept: an
// alert that arrives while it is open replaces the text instead of stacking a second box.
void MainWindow::showAlert()
{
    const auto& text = model_->noticeBoard().alert();
    if (!text) {
        if (alertBox_)
            alertBox_->close();
        return;
    }
    if (!alertBox_) {
        alertBox_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Folvia"), QString(), QMessageBox::NoButton, this);
        alertBox_->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        alertBox_->setAttribute(Qt::WA_DeleteOnClose);
        // OK or any other way of closing it clears the alert.
        connect(alertBox_, &QMessageBox::finished, model_, [this] { model_->noticeBoard().setAlert(std::nullopt); });
    }
    alertBox_->setText(*text);
    // open() makes the box modal to this window and returns at once, so the answer arrives through
    // the finished signal and not here.
    alertBox_->open();
}

// Keeps the question in step with the import controller's pending plan. Both texts are set on
// every call, outside the creation of the box, so a plan that replaces another is described
// correctly in a box already open.
void MainWindow::showPendingPlan()
{
    if (!model_->importController().pendingPlan()) {
        if (planBox_)
            planBox_->close();
        return;
    }
    if (!planBox_) {
        planBox_ = new QMessageBox(QMessageBox::Question, QStringLiteral("Folvia"), QString(), QMessageBox::NoButton, this);
        auto* import = planBox_->addButton(QStringLiteral("Import"), QMessageBox::AcceptRole);
        planBox_->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        planBox_->setAttribute(Qt::WA_DeleteOnClose);
        connect(planBox_, &QMessageBox::finished, model_, [this, import] {
            // Only a click on Import confirms; Cancel, Escape and closing the box all count as a
            // refusal.
            const bool confirmed = planBox_ && planBox_->clickedButton() == import;
            // When the plan has gone by itself, the branch at the top closes the box and finished
            // still fires. There is then nothing left to confirm or cancel.
            if (!model_->importController().pendingPlan())
                return;
            if (confirmed)
                model_->importController().confirmPendingPlan();
            else
                model_->importController().cancelPendingPlan();
        });
    }
    planBox_->setText(pendingTitle(model_->importController()));
    planBox_->setInformativeText(pendingMessage(model_->importController()));
    planBox_->open();
}

// Opens or closes the question according to the controller's flag. Its text is fixed, so a box
// that already exists is left alone, unlike the other two boxes, which are updated.
void MainWindow::showPartyEnd()
{
    if (!model_->playbackController().confirmingPartyEnd()) {
        if (partyBox_)
            partyBox_->close();
        return;
    }
    if (partyBox_)
        return;
    partyBox_ = new QMessageBox(QMessageBox::Question, QStringLiteral("Folvia"), QStringLiteral("Is the party over?"),
                                QMessageBox::NoButton, this);
    partyBox_->setInformativeText(QStringLiteral("Playback stops. The party's queue is kept for next time."));
    auto* yes = partyBox_->addButton(QStringLiteral("Yes"), QMessageBox::AcceptRole);
    partyBox_->addButton(QStringLiteral("No"), QMessageBox::RejectRole);
    partyBox_->setAttribute(Qt::WA_DeleteOnClose);
    connect(partyBox_, &QMessageBox::finished, model_, [this, yes] {
        // The answer is read before the flag is cleared, because clearing it can lead back into
        // showPartyEnd, which closes the box.
        const bool ended = partyBox_ && partyBox_->clickedButton() == yes;
        model_->playbackController().setConfirmingPartyEnd(false);
        if (ended)
            model_->playbackController().endPartyByHost();
    });
    partyBox_->open();
}

// Switches the highlight together with the flag that placeOverlays reads. The geometry is set here
// because the highlight isn't kept up to date while no drag is over the window, and raising it
// puts it above the page and its overlays.
void MainWindow::setDropTargeted(bool targeted)
{
    dropTargeted_ = targeted;
    dropHighlight_->setGeometry(centralWidget()->rect());
    dropHighlight_->setVisible(targeted);
    if (targeted)
        dropHighlight_->raise();
}

// Any drag with URLs is accepted and highlighted; which of the files can be imported is decided at
// the drop. A drag without URLs is left unaccepted.
void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    setDropTargeted(true);
}

// Accepts without looking at the data, since Qt sends move events only for a drag that
// dragEnterEvent accepted.
void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent*)
{
    setDropTargeted(false);
}

void MainWindow::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight has to be removed here too, whether
    // or not the files are taken.
    setDropTargeted(false);
    const QList<QUrl> files = acceptedDrop(model_->importController(), event->mimeData()->urls());
    if (files.isEmpty() || !model_->importController().canImport()) {
        // With nothing usable in the drop, or while the controller can't import, the event is
        // ignored so that the drag's source learns that nothing was taken.
        event->ignore();
        return;
    }
    model_->importController().importDropped(ImportCommands::paths(files));
    event->acceptProposedAction();
}

// Serves the search field, for Escape, and detail_ and the central widget, whose size changes move
// the overlays. Only the Escape that empties the field is consumed; in an empty field the key goes
// on to its usual handling.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == search_ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !search_->text().isEmpty()) {
        search_->clear();
        // clear() emits textChanged, which starts the pause timer, so the timer is stopped after
        // it and not before. The empty search is then set directly, without the wait.
        searchPause_->stop();
        model_->browseController().setSearch(QString());
        return true;
    }
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        placeOverlays();
    return QMainWindow::eventFilter(watched, event);
}

// Connects the player's notice to the banner in both directions and shows a notice that already
// exists. Closing the banner only clears the player's notice; the banner itself changes when
// noticeChanged comes back.
void MainWindow::showPlayerNotice()
{
    Player* player = model_->playbackController().player();
    auto show = [this, player] {
        const auto& notice = player->notice();
        banner_->setNotice(notice ? std::optional(NoticeBanner::Notice{QString::fromStdString(notice->headline),
                                                                       QString::fromStdString(notice->detail)})
                                  : std::nullopt);
        // Placed after the notice is set, because the banner's height depends on its text.
        placeOverlays();
    };
    connect(player, &Player::noticeChanged, banner_, show);
    connect(banner_, &NoticeBanner::closeRequested, player, &Player::clearNotice);
    show();
}

void MainWindow::placeOverlays()
{
    // The notice card and the party toast float centred over the page, stacked 8 points
    // apart, the lower one 40 points above the status bar.
    int bottom = statusBar_->geometry().top() - 40;
    // Each card's place function gets the lowest edge it may use and returns the one for whatever
    // sits above it. Hidden cards are passed over and take no room.
    for (const auto& overlay : overlays_) {
        if (overlay.card && overlay.card->isVisible())
            bottom = overlay.place(bottom);
    }
    if (banner_->isVisible()) {
        // The banner is at most 420 wide and keeps 20 free on each side. In a detail area 990 wide
        // it is 420 wide and starts at 285; in one 400 wide it is 360 wide and starts at 20.
        const int width = std::min(420, detail_->width() - 40);
        // Wrapped text needs more height at a smaller width, so the height is asked for at this
        // width. An answer of zero or less means the banner gives none, and its size hint is used.
        const QSize size(width, banner_->heightForWidth(width) > 0 ? banner_->heightForWidth(width) : banner_->sizeHint().height());
        banner_->setGeometry((detail_->width() - size.width()) / 2, bottom - size.height(), size.width(), size.height());
    }
    if (dropTargeted_)
        dropHighlight_->setGeometry(centralWidget()->rect());
}

}

namespace folvia {

// Hands the window's parts and three callbacks to the page registry, through which subsystems add
// their own widgets. The callbacks capture this window, so they may be kept and called later, but
// only while it exists.
void MainWindow::placeWindowParts(QSplitter* columns)
{
    WindowPlaces places;
    places.model = model_;
    places.window = this;
    places.detail = detail_;
    // The cast is unchecked and relies on the constructor having given detail_ a QVBoxLayout.
    places.detailColumn = static_cast<QVBoxLayout*>(detail_->layout());
    places.columns = columns;
    places.sidebarColumn = sidebarColumn_;
    places.toolbar = toolbar_;
    places.toolbarSlot = toolbarSlot_;
    places.setNowPlaying = [this](QWidget* page) {
        // The subsystem's page stands in for the placeholder page.
        stack_->addWidget(page);
        if (stack_->currentWidget() == nowPlaying_)
            stack_->setCurrentWidget(page);
        // The old page leaves only after the new one has taken its place as the current page;
        // removed earlier, it would make the stack choose another page by itself. Updating
        // nowPlaying_ makes showContent use the new page from then on.
        stack_->removeWidget(nowPlaying_);
        nowPlaying_->deleteLater();
        nowPlaying_ = page;
    };
    // Cards are stacked in the order they are added, the first one lowest, with the notice banner
    // above them all.
    places.addOverlay = [this](QWidget* card, std::function<int(int)> place) {
        overlays_.push_back({card, std::move(place)});
    };
    places.placeOverlays = [this] { placeOverlays(); };
    // Comes last, because the registered parts may use any field or callback of places during this
    // call.
    PageRegistry::shared().placeWindowParts(places);
}

}
