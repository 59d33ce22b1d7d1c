/*
 * Lays out the Playlists page, with the filterable, sortable list at the side and the open
 * playlist or a placeholder at the right. The controller owns the playlists, and the view keeps
 * only the id of the open one, the order and whether the Add Songs pane is showing, all three
 * saved in the settings. Changes come back as signals that rebuild the whole list and refresh the
 * right side. Playlists are looked up again by id when needed, so a deleted one simply is not
 * found. Song drops on a row go straight from the list to the controller.
 */
#include "playlists/ui/PlaylistsView.h"

#include "app/playback/PlaybackController.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/playlists/PlaylistsController.h"
#include "app/SectionMemory.h"
#include "store/SongDrag.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "playback/Player.h"
#include "playlists/PlaylistQueries.h"
#include "playlists/ui/AddSongsPane.h"
#include "playlists/ui/PlaylistDetail.h"
#include "playlists/ui/PlaylistMenu.h"
#include "playlists/ui/PlaylistRow.h"
#include "store/Collation.h"
#include "store/LibraryStore.h"
#include "widgets/Look.h"
#include "widgets/Symbols.h"
#include "widgets/UnavailableView.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace folvia {

namespace {

const char* const openKey = "openPlaylist";
const char* const sortKey = "playlistSort";
const char* const addingKey = "addingSongs";
// The item data slot that holds the playlist's id, the link from a list item back to its playlist.
constexpr int idRole = Qt::UserRole + 1;

}

PlaylistList::PlaylistList(const PlaylistViewUses& uses, QWidget* parent) : QListWidget(parent), uses_(uses)
{
    setAcceptDrops(true);
    // Songs land on a row, not between two rows, so the row draws its own outline in place of Qt's
    // insertion mark.
    setDropIndicatorShown(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::CustomContextMenu);
    viewport()->setAutoFillBackground(false);
}

// Null when the item has no PlaylistRow set as its widget, which the callers check.
PlaylistRow* PlaylistList::row(int index) const { return qobject_cast<PlaylistRow*>(itemWidget(item(index))); }

std::optional<int64_t> PlaylistList::playlistAt(const QPoint& at) const
{
    if (QListWidgetItem* under = itemAt(at))
        return under->data(idRole).toLongLong();
    return std::nullopt;
}

void PlaylistList::setDropTarget(std::optional<int64_t> playlist)
{
    dropTarget_ = playlist;
    for (int i = 0; i < count(); ++i)
        if (PlaylistRow* r = row(i))
            r->setTargeted(playlist == r->playlist().id);
}

bool PlaylistList::takeDrop(const QMimeData* data, int64_t playlist)
{
    // The result tells whether the data was a song payload, not whether songs were added: without
    // an open store the drop is still taken, but nothing goes to the controller.
    auto drag = SongDrag::fromMimeData(data);
    if (!drag)
        return false;
    if (uses_.library.hasStore())
        uses_.playlists.add({*drag}, playlist);
    return true;
}

void PlaylistList::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepted anywhere over the list, even between rows, because Qt sends move events only after
    // the enter event was accepted. The move handler then decides by position.
    if (event->mimeData()->hasFormat(SongDrag::mimeType()))
        event->acceptProposedAction();
}

void PlaylistList::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasFormat(SongDrag::mimeType()))
        return;
    const auto target = playlistAt(event->position().toPoint());
    setDropTarget(target);
    if (target)
        event->acceptProposedAction();
    else
        event->ignore();
}

void PlaylistList::dragLeaveEvent(QDragLeaveEvent*) { setDropTarget(std::nullopt); }

void PlaylistList::dropEvent(QDropEvent* event)
{
    const auto target = playlistAt(event->position().toPoint());
    // The outline goes first, whether or not the drop is taken, since no leave event follows a
    // drop.
    setDropTarget(std::nullopt);
    if (target && takeDrop(event->mimeData(), *target))
        event->acceptProposedAction();
}

void PlaylistList::keyPressEvent(QKeyEvent* event)
{
    // Both keys are used up here and only ask for a deletion; the view decides which playlist is
    // meant and confirms it.
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        emit deleteRequested();
        return;
    }
    QListWidget::keyPressEvent(event);
}

PlaylistsView::PlaylistsView(const PlaylistViewUses& uses, QWidget* parent) : QWidget(parent), uses_(uses)
{
    setWindowTitle(QStringLiteral("Playlists"));
    QSettings settings;
    // The saved state is read before the widgets are made because they are filled from it. An id
    // of 0 stands for no open playlist, and a missing order reads as the default one.
    openPlaylist_ = settings.value(openKey, 0).toLongLong();
    sort_ = PlaylistTexts::sortFromRaw(settings.value(sortKey).toString());
    addingSongs_ = settings.value(addingKey, false).toBool();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* side = new QWidget(this);
    side->setFixedWidth(260);
    Look::tintSidePanel(side);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(8, 10, 8, 0);
    column->setSpacing(6);
    new_ = new QPushButton(Symbols::icon(QStringLiteral("plus")), QStringLiteral("New Playlist"), side);
    new_->setStyleSheet(QStringLiteral("text-align: left; padding: 4px;"));
    column->addWidget(new_);
    filter_ = new QLineEdit(side);
    filter_->setClearButtonEnabled(true);
    filter_->setText(uses_.memory.playlistFilter());
    column->addWidget(filter_);
    auto* sortRow = new QHBoxLayout;
    auto* sortLabel = Look::label(QStringLiteral("Sort by"), 11, QFont::Normal, true, side);
    sortLabel->setWordWrap(false);
    sortRow->addWidget(sortLabel);
    sortRow->addStretch(1);
    sortMenu_ = new QComboBox(side);
    sortMenu_->setFont(Look::font(sortMenu_->font(), 11));
    for (auto sort : PlaylistTexts::allSorts())
        sortMenu_->addItem(PlaylistTexts::rawValue(sort));
    // Set before the signal is connected further down, so restoring the saved order does not run
    // setSort().
    sortMenu_->setCurrentText(PlaylistTexts::rawValue(sort_));
    sortRow->addWidget(sortMenu_);
    column->addLayout(sortRow);
    list_ = new PlaylistList(uses_, side);
    column->addWidget(list_, 1);
    row->addWidget(side);
    row->addWidget(Look::divider(this));

    right_ = new QStackedWidget(this);
    placeholder_ = new QWidget(right_);
    auto* placeholderColumn = new QVBoxLayout(placeholder_);
    placeholderColumn->addStretch(1);
    unavailable_ = new UnavailableView(QStringLiteral("music.note.list"), QString(), placeholder_);
    placeholderColumn->addWidget(unavailable_);
    placeholderNew_ = new QPushButton(QStringLiteral("New Playlist"), placeholder_);
    placeholderColumn->addWidget(placeholderNew_, 0, Qt::AlignHCenter);
    placeholderColumn->addStretch(1);
    right_->addWidget(placeholder_);
    content_ = new QWidget(right_);
    auto* contentRow = new QHBoxLayout(content_);
    contentRow->setContentsMargins(0, 0, 0, 0);
    contentRow->setSpacing(0);
    right_->addWidget(content_);
    row->addWidget(right_, 1);

    auto makeNew = [this] { uses_.playlists.newPlaylist(QStringLiteral("Untitled Playlist"), {}); };
    connect(new_, &QPushButton::clicked, this, makeNew);
    connect(placeholderNew_, &QPushButton::clicked, this, makeNew);
    // Typing goes to the memory first, and the list is rebuilt from the memory's signal. A filter
    // changed elsewhere, as reveal() does, therefore takes the same path.
    connect(filter_, &QLineEdit::textChanged, &uses_.memory, &SectionMemory::setPlaylistFilter);
    connect(&uses_.memory, &SectionMemory::playlistFilterChanged, this, [this] {
        // Text that already matches is left alone, since setting it again would move the cursor
        // while someone types.
        if (filter_->text() != uses_.memory.playlistFilter())
            filter_->setText(uses_.memory.playlistFilter());
        rebuildList();
    });
    connect(sortMenu_, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { setSort(PlaylistTexts::sortFromRaw(text)); });
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // Clearing and refilling the list also changes the current item. Those changes are not a
        // choice by the user, and a null item means that nothing is current.
        if (!rebuilding_ && item)
            setOpenPlaylist(item->data(idRole).toLongLong());
    });
    connect(list_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { play(item->data(idRole).toLongLong(), false); });
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const auto id = list_->playlistAt(at);
        if (!id)
            return;
        for (const auto& playlist : uses_.playlists.playlists())
            if (playlist.id == *id) {
                // popup() returns at once, so the menu lives on the heap and deletes itself when
                // it closes.
                QMenu* menu = menuFor(playlist);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(list_->viewport()->mapToGlobal(at));
                return;
            }
    });
    connect(list_, &PlaylistList::deleteRequested, this, [this] {
        // The keys act on the open playlist. While a name is being edited they do nothing here, so
        // a Backspace meant for the text cannot bring up the delete question.
        if (auto playlist = open(); playlist && !uses_.playlists.renamingPlaylist())
            confirmDelete(*playlist);
    });
    connect(&uses_.playlists, &PlaylistsController::playlistsChanged, this, &PlaylistsView::playlistsChanged);
    connect(&uses_.playlists, &PlaylistsController::revealedPlaylistChanged, this, &PlaylistsView::reveal);
    connect(&uses_.notices, &NoticeBoard::libraryVersionChanged, this, &PlaylistsView::reloadFromStore);

    rebuildList();
    // Handles a reveal requested before this view existed, when its signal had no one to reach.
    // showOpen() still has to follow, because without a request, or with the same id, reveal()
    // leaves the right side unfilled.
    reveal();
    showOpen();
    reloadFromStore();
}

std::optional<PlaylistSummary> PlaylistsView::open() const
{
    // Returns a copy, so the summary stays valid when the controller's list is replaced. The
    // filter plays no part: a playlist hidden from the list can still be open.
    for (const auto& playlist : uses_.playlists.playlists())
        if (playlist.id == openPlaylist_)
            return playlist;
    return std::nullopt;
}

std::vector<PlaylistSummary> PlaylistsView::shown() const
{
    return PlaylistTexts::shown(uses_.playlists.playlists(), uses_.memory.playlistFilter(), sort_);
}

void PlaylistsView::setOpenPlaylist(int64_t id)
{
    if (id == openPlaylist_)
        return;
    // The id changes before the rebuild, because rebuildList() uses it to pick the current row.
    openPlaylist_ = id;
    QSettings().setValue(openKey, qlonglong(id));
    rebuildList();
    showOpen();
}

void PlaylistsView::setSort(PlaylistTexts::PlaylistSort sort)
{
    if (sort == sort_)
        return;
    sort_ = sort;
    QSettings().setValue(sortKey, PlaylistTexts::rawValue(sort));
    sortMenu_->setCurrentText(PlaylistTexts::rawValue(sort));
    rebuildList();
}

void PlaylistsView::setAddingSongs(bool adding)
{
    if (adding == addingSongs_)
        return;
    addingSongs_ = adding;
    QSettings().setValue(addingKey, adding);
    showOpen();
}

void PlaylistsView::rebuildList()
{
    // Held for the whole rebuild so that the currentItemChanged handler ignores the signals that
    // clear() and setCurrentItem() send.
    rebuilding_ = true;
    // The number counts all playlists, not just those the filter lets through.
    filter_->setPlaceholderText(QStringLiteral("Filter ") + QLocale().toString(qlonglong(uses_.playlists.playlists().size()))
                                + QStringLiteral(" playlists"));
    for (int i = 0; i < list_->count(); ++i)
        if (PlaylistRow* old = list_->row(i))
            old->retire();
    list_->clear();
    for (const auto& playlist : shown()) {
        auto* item = new QListWidgetItem(list_);
        item->setData(idRole, qlonglong(playlist.id));
        auto* rowWidget = new PlaylistRow(uses_, playlist, list_);
        // Rows are at least 38 high: a hint of 220 by 33 becomes 220 by 38, while a taller one,
        // such as for a wrapped name, is kept.
        item->setSizeHint(rowWidget->sizeHint().expandedTo(QSize(0, 38)));
        list_->setItemWidget(item, rowWidget);
        // When the filter hides the open playlist no row becomes current, yet it stays open at the
        // right.
        if (playlist.id == openPlaylist_)
            list_->setCurrentItem(item);
    }
    rebuilding_ = false;
}

void PlaylistsView::playlistsChanged()
{
    rebuildList();
    // The open playlist is gone (or none was open): the first one listed opens.
    if (!open()) {
        const auto list = shown();
        // The first one listed follows the filter and the order. If the filter hides them all, 0
        // is set and the placeholder shows.
        setOpenPlaylist(list.empty() ? 0 : list.front().id);
    }
    // Needed even when the id stayed the same, since the playlist may have a new name or count to
    // pass on to the detail.
    showOpen();
}

void PlaylistsView::reveal()
{
    const auto id = uses_.playlists.revealedPlaylist();
    if (!id)
        return;
    // The filter is cleared first, as it could keep the revealed playlist out of the list.
    uses_.memory.setPlaylistFilter(QString());
    setOpenPlaylist(*id);
    // The request is used up, so it is not served twice; a further call finds no id and returns.
    uses_.playlists.setRevealedPlaylist(std::nullopt);
}

void PlaylistsView::showOpen()
{
    const auto playlist = open();
    if (!playlist) {
        // Two cases share the placeholder: no playlists at all, which brings the hint and the
        // button, and playlists that exist with none of them open, which shows just the title.
        const bool none = uses_.playlists.playlists().empty();
        unavailable_->setTitle(none ? QStringLiteral("No Playlists") : QStringLiteral("No Playlist"));
        unavailable_->setDescription(none ? QStringLiteral("Make one with New Playlist, or bring one in with File \u25B8 Import Playlist\u2026.")
                                          : QString());
        placeholderNew_->setVisible(none);
        right_->setCurrentWidget(placeholder_);
        return;
    }
    // The cast holds because the constructor gives content_ a QHBoxLayout.
    auto* contentRow = static_cast<QHBoxLayout*>(content_->layout());
    // The detail is made for the first playlist shown and reused for later ones, so its signal is
    // connected just once.
    if (!detail_) {
        detail_ = new PlaylistDetail(uses_, *playlist, content_);
        connect(detail_, &PlaylistDetail::addSongsRequested, this, [this] { setAddingSongs(true); });
        contentRow->addWidget(detail_, 1);
    } else {
        detail_->setPlaylist(*playlist);
    }
    if (addingSongs_ && !addSongs_) {
        addSongs_ = new AddSongsPane(uses_, playlist->id, content_);
        addSongs_->setFixedWidth(370);
        connect(addSongs_, &AddSongsPane::closeRequested, this, [this] { setAddingSongs(false); });
        addSongsDivider_ = Look::divider(content_);
        // Inserted at 0 and 1, ahead of the detail already in the row, which gives pane, divider,
        // detail from the start of the row.
        contentRow->insertWidget(0, addSongs_);
        contentRow->insertWidget(1, addSongsDivider_);
    } else if (!addingSongs_ && addSongs_) {
        delete addSongs_;
        delete addSongsDivider_;
        addSongs_ = nullptr;
        addSongsDivider_ = nullptr;
    } else if (addSongs_) {
        addSongs_->setPlaylistID(playlist->id);
    }
    detail_->setAddingSongs(addingSongs_);
    right_->setCurrentWidget(content_);
}

void PlaylistsView::reloadFromStore()
{
    // Counts, missing songs and covers follow changes to the library made elsewhere.
    auto store = uses_.library.store();
    if (!store)
        return;
    tasks::run(
        this,
        [store]() -> std::optional<std::vector<PlaylistSummary>> {
            // A failed read is logged and returned as nullopt, which leaves the playlists as they
            // are. An empty list is a valid result and is passed on.
            try {
                return playlists(*store);
            } catch (const std::exception&) {
                logFailure(lcPlaylists(), "Couldn't reload the playlists");
                return std::nullopt;
            }
        },
        [this](std::optional<std::vector<PlaylistSummary>> list) {
            if (list)
                uses_.playlists.setPlaylists(std::move(*list));
        });
}

void PlaylistsView::play(int64_t playlist, bool shuffled)
{
    uses_.playlists.tracksOfPlaylist(playlist, this, [this, shuffled](std::vector<Track> songs) {
        // A playlist with no songs to play leaves the player and its queue untouched.
        if (songs.empty())
            return;
        Player* player = uses_.playback.player();
        // During a party the songs are queued and do not replace what is playing. They are
        // shuffled here because queueForParty() is given just the finished order and a flag, which
        // is true while Alt is held.
        if (player->isPartying()) {
            if (shuffled)
                std::shuffle(songs.begin(), songs.end(), *QRandomGenerator::global());
            uses_.playback.queueForParty(songs, QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
        } else if (shuffled) {
            player->playShuffled(songs);
        } else {
            player->play(songs, 0);
        }
    });
}

QMenu* PlaylistsView::menuFor(const PlaylistSummary& playlist)
{
    // The delete action keeps its own copy of the summary, because the reference comes from the
    // controller's list, which may change while the menu is open. The menu is a child of the view,
    // and the caller arranges its earlier deletion.
    return new PlaylistMenu(
        uses_, playlist, [this, playlist] { confirmDelete(playlist); }, this);
}

void PlaylistsView::confirmDelete(const PlaylistSummary& playlist)
{
    // Just one question shows at a time. Closing the earlier one is not a click on its delete
    // button, so its playlist stays.
    if (confirmation_)
        confirmation_->close();
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Folvia"),
                                QStringLiteral("Delete \u201C") + qstringFromUtf8(playlist.name) + QStringLiteral("\u201D?"),
                                QMessageBox::NoButton, this);
    box->setInformativeText(QStringLiteral("Its songs stay in the library."));
    auto* remove = box->addButton(QStringLiteral("Delete Playlist"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, remove, id = playlist.id] {
        // The clicked button is compared, not the result code, because a button added by text has
        // no standard code of its own. Cancel or closing the box changes nothing.
        if (box->clickedButton() == remove)
            uses_.playlists.deletePlaylist(id);
    });
    confirmation_ = box;
    // open() returns at once and blocks only the parent window, so the answer arrives through
    // finished and the box has to outlive this method.
    box->open();
}

}
