/*
 * Shows the deleted songs in a sortable table and lets the user play them, put them back or delete
 * them for good. A changed library version or search leads to a load, and the model's loaded
 * signal then trims the selection and redraws the header. The selection lives in three places: the
 * table, selection_ and the browse controller. Table changes travel through selection_ to the
 * controller and controller changes travel back, with selection_ updated before either side is
 * told, so that an echo finds equal ids and stops.
 */
#include "browse/ui/DeletedSongsView.h"

#include "app/playback/PlaybackController.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/browse/BrowseController.h"
#include "browse/DeletedSongsModel.h"
#include "browse/ui/PageHeader.h"
#include "browse/ui/PurgeConfirmationDialog.h"
#include "browse/ui/SongRowDelegate.h"
#include "playback/Player.h"
#include "widgets/Format.h"
#include "widgets/UnavailableView.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace folvia {

namespace {

// Pixel widths by column index, so the order must match the model's columns. The first column
// starts at 240 and can't be dragged below 120.
const struct {
    int min;
    int ideal;
} widths[DeletedSongsModel::columns] = {{120, 240}, {80, 160}, {80, 180}, {40, 50}, {40, 56}, {50, 72}, {90, 150}};

}

DeletedSongsView::DeletedSongsView(const BrowseViewUses& uses, QWidget* parent)
    : QWidget(parent), uses_(uses), songs_(new DeletedSongsModel(this))
{
    setObjectName(QStringLiteral("deleted"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new PageHeader(QStringLiteral("Deleted Songs"), this);
    setWindowTitle(header_->title());
    putBack_ = new QPushButton(header_);
    putBack_->setObjectName(QStringLiteral("putBack"));
    purge_ = new QPushButton(header_);
    purge_->setObjectName(QStringLiteral("purge"));
    header_->addTrailing(putBack_);
    header_->addTrailing(purge_);
    column->addWidget(header_);

    view_ = new QTableView(this);
    view_->setModel(songs_);
    view_->setItemDelegate(new SongRowDelegate(uses_, DeletedSongsModel::title, -1, view_));
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setShowGrid(false);
    view_->setWordWrap(false);
    view_->setAlternatingRowColors(true);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 10);
    QHeaderView* columns = view_->horizontalHeader();
    columns->setHighlightSections(false);
    columns->setMinimumSectionSize(30);
    for (int c = 0; c < DeletedSongsModel::columns; ++c)
        columns->resizeSection(c, widths[c].ideal);
    // Qt has one minimum for all sections, so the per-column minimum is put back here. Dragging
    // the first column to 100 sets it to 120; that resize signals again, but 120 is not below the
    // minimum and the exchange ends.
    connect(columns, &QHeaderView::sectionResized, this, [columns](int logical, int, int width) {
        if (width < widths[logical].min)
            columns->resizeSection(logical, widths[logical].min);
    });
    // The indicator first: turning sorting on sorts by whatever it shows.
    columns->setSortIndicator(songs_->sortColumn(), songs_->sortOrder());
    view_->setSortingEnabled(true);
    columns->setStretchLastSection(true);
    // Two filters are needed because key presses go to the table itself, while the overlays must
    // follow the size of its viewport.
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    column->addWidget(view_, 1);

    empty_ = new UnavailableView(QStringLiteral("trash"), QStringLiteral("No Deleted Songs"), view_->viewport());
    empty_->setDescription(QStringLiteral(
        "Songs deleted from the library wait here, out of browsing, playlists and phones. Put Back returns them; "
        "Delete Permanently moves Folvia's copy to the Trash. Either way, the files they were imported from stay "
        "where they are."));
    noResults_ = new UnavailableView(QStringLiteral("magnifyingglass"), QString(), view_->viewport());
    noResults_->setDescription(QStringLiteral("Check the spelling or try a new search."));
    for (UnavailableView* overlay : {empty_, noResults_}) {
        // The overlays lie on top of the viewport; letting the mouse through keeps clicks and
        // context menu requests going to the table.
        overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
        overlay->hide();
    }

    connect(putBack_, &QPushButton::clicked, this, [this] { uses_.library.putBack(chosen()); });
    connect(purge_, &QPushButton::clicked, this, &DeletedSongsView::confirmPurge);
    // A row inside the selection acts for the whole selection, a row outside it only for itself.
    // With 4 and 7 selected, activating 7 plays both, while activating 9 plays just 9.
    connect(view_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        const int64_t id = songs_->songs()[size_t(index.row())].id();
        primaryAction(selection_.count(id) ? selection_ : std::set<int64_t>{id});
    });
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = view_->indexAt(at);
        if (!index.isValid())
            return;
        const int64_t id = songs_->songs()[size_t(index.row())].id();
        if (QMenu* menu = contextMenu(selection_.count(id) ? selection_ : std::set<int64_t>{id}, this))
            menu->popup(view_->viewport()->mapToGlobal(at));
    });
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &DeletedSongsView::takeTableSelection);
    // A re-sort moves the rows; the selection model follows them by itself.
    connect(songs_, &DeletedSongsModel::loaded, this, &DeletedSongsView::onLoaded);
    connect(&uses_.browse, &BrowseController::deletedSelectionChanged, this, &DeletedSongsView::takeModelSelection);
    connect(&uses_.notices, &NoticeBoard::libraryVersionChanged, this, &DeletedSongsView::reload);
    connect(&uses_.browse, &BrowseController::searchChanged, this, &DeletedSongsView::reload);
    // Gives the buttons and overlays a valid state before the first load reports back.
    refresh();
    reload();
}

void DeletedSongsView::reload()
{
    // Several signals can announce the same state, so the version and search of the last request
    // are kept and an equal pair is not loaded again. The key starts out empty, which lets the
    // first call through.
    const std::pair<int64_t, QString> key{uses_.notices.libraryVersion(), uses_.browse.search()};
    if (loadedKey_ == key)
        return;
    loadedKey_ = key;
    songs_->load(uses_.library.store(), uses_.browse.search());
}

void DeletedSongsView::onLoaded()
{
    // Songs put back, purged or filtered out by the search leave the selection. If 3 and 5 were
    // selected and 5 is no longer listed, 3 stays selected and the controller is told; an
    // unchanged selection is only marked in the table again.
    const std::set<int64_t> before = selection_;
    std::erase_if(selection_, [this](int64_t id) { return songs_->rowOf(id) < 0; });
    applySelection();
    if (selection_ != before)
        pushSelection();
    refresh();
}

std::vector<DeletedTrack> DeletedSongsView::chosen() const
{
    // With nothing selected this is the list as loaded for the current search, which is what the
    // buttons mean by "All".
    return selection_.empty() ? songs_->songs() : songs_->songsWithIDs(selection_);
}

UnavailableView* DeletedSongsView::emptyView() const
{
    for (UnavailableView* overlay : {empty_, noResults_}) {
        // Asks whether the overlay would show within the viewport, so the answer holds even while
        // the page itself is hidden.
        if (overlay->isVisibleTo(view_->viewport()))
            return overlay;
    }
    return nullptr;
}

void DeletedSongsView::refresh()
{
    const auto count = songs_->songs().size();
    header_->setSubtitle(count == 0 ? QString()
                                    : Format::count(int64_t(count), QStringLiteral("song"))
                                          + QStringLiteral(" \u00B7 imports leave them out"));
    // The labels tell how far a press reaches: three selected songs give "Put Back 3" and "Delete
    // 3 Permanently…", none gives the "All" wording.
    const QString k = QLocale().toString(qulonglong(selection_.size()));
    putBack_->setText(selection_.empty() ? QStringLiteral("Put All Back") : QStringLiteral("Put Back ") + k);
    purge_->setText(selection_.empty() ? QStringLiteral("Delete All Permanently…")
                                       : QStringLiteral("Delete ") + k + QStringLiteral(" Permanently…"));
    putBack_->setEnabled(count > 0);
    purge_->setEnabled(count > 0);

    const QString search = uses_.browse.search();
    noResults_->setTitle(QStringLiteral("No Results for \u201C") + search + QStringLiteral("\u201D"));
    // An empty list has two causes, and the search text decides between them, so at most one
    // overlay shows.
    noResults_->setVisible(count == 0 && !search.isEmpty());
    empty_->setVisible(count == 0 && search.isEmpty());
    for (UnavailableView* overlay : {empty_, noResults_})
        overlay->setGeometry(view_->viewport()->rect());
}

void DeletedSongsView::takeTableSelection()
{
    // Selection changes made by applySelection are ignored here, since they only mirror
    // selection_.
    if (applying_)
        return;
    std::set<int64_t> ids;
    for (const QModelIndex& index : view_->selectionModel()->selectedRows())
        ids.insert(songs_->songs()[size_t(index.row())].id());
    if (ids == selection_)
        return;
    selection_ = std::move(ids);
    pushSelection();
}

void DeletedSongsView::pushSelection()
{
    // The ordinary song selection is emptied first, so that songs picked on another page don't
    // stay selected beside the deleted ones.
    uses_.browse.setSelection({});
    uses_.browse.setDeletedSelection(songs_->songsWithIDs(selection_));
    refresh();
}

void DeletedSongsView::takeModelSelection()
{
    std::set<int64_t> ids;
    for (const DeletedTrack& song : uses_.browse.deletedSelection())
        ids.insert(song.id());
    if (ids == selection_)
        return;
    selection_ = std::move(ids);
    applySelection();
    refresh();
}

void DeletedSongsView::applySelection()
{
    QItemSelection chosen;
    // Ids without a row are skipped in the table but stay in selection_.
    for (int64_t id : selection_) {
        if (const int row = songs_->rowOf(id); row >= 0)
            chosen.select(songs_->index(row, 0), songs_->index(row, DeletedSongsModel::columns - 1));
    }
    // select() signals at once. Without this flag takeTableSelection would read the table back and
    // drop from selection_ the ids that have no row.
    applying_ = true;
    view_->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
    applying_ = false;
}

void DeletedSongsView::play(const std::vector<DeletedTrack>& songs)
{
    Player* player = uses_.playback.player();
    if (songs.empty() || !player)
        return;
    std::vector<Track> tracks;
    for (const DeletedTrack& song : songs)
        tracks.push_back(song.track);
    player->play(tracks, 0);
}

void DeletedSongsView::primaryAction(const std::set<int64_t>& ids) { play(songs_->songsWithIDs(ids)); }

QMenu* DeletedSongsView::contextMenu(const std::set<int64_t>& ids, QWidget* parent)
{
    // The songs are looked up now and copied into Play and Put Back, so those entries act on them
    // even if the list reloads under the open menu. Null is returned when none of the ids is
    // listed.
    const std::vector<DeletedTrack> songs = songs_->songsWithIDs(ids);
    if (songs.empty())
        return nullptr;
    auto* menu = new QMenu(parent);
    // The menu deletes itself when closed, so a caller must not keep the pointer beyond that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* play = menu->addAction(QStringLiteral("Play"), this, [this, songs] { this->play(songs); });
    play->setEnabled(uses_.playback.player() != nullptr);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Put Back"), &uses_.library, [this, songs] { uses_.library.putBack(songs); });
    menu->addAction(QStringLiteral("Delete Permanently…"), this, [this, ids] {
        // The question names exactly the songs the menu was for.
        selection_ = ids;
        applySelection();
        pushSelection();
        confirmPurge();
    });
    return menu;
}

void DeletedSongsView::confirmPurge()
{
    // The guarded pointer turns null once the dialog is destroyed, so only one question exists at
    // a time. The songs are fixed when it opens.
    if (confirmation_ || songs_->songs().empty())
        return;
    confirmation_ = purgeConfirmation(uses_, chosen(), this);
}

bool DeletedSongsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace)
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            // With nothing selected, chosen() would mean every listed song, so the key does
            // nothing then; asking about the whole list takes the button. The key press is
            // swallowed either way.
            if (!selection_.empty())
                confirmPurge();
            return true;
        }
    }
    if (watched == view_->viewport() && event->type() == QEvent::Resize)
        refresh();
    return QWidget::eventFilter(watched, event);
}

}
