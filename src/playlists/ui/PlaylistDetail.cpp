/*
 * Shows one open playlist and turns clicks, drags, keys and menu choices into playback and
 * playlist changes. A task reads the playlist into entries_, which holds all of it, while the
 * list's model holds just the entries that match the app's search. Edits go to the playlists
 * controller; its version signal, like the library's, starts a new read that ends in applyEntries.
 * Selection is tracked by entry id so that it outlives replaced rows, and restoringSelection_
 * keeps such refills from being published as the user's own changes. Playback draws on entries_,
 * so a search doesn't shorten what is queued.
 */
#include "playlists/ui/PlaylistDetail.h"

#include "app/playback/PlaybackController.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/browse/BrowseController.h"
#include "app/playlists/PlaylistsController.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "playback/Player.h"
#include "store/SongDrag.h"
#include "playlists/PlaylistQueries.h"
#include "playlists/ui/EntryRow.h"
#include "playlists/ui/PlaylistTexts.h"
#include "store/Collation.h"
#include "store/LibraryStore.h"
#include "widgets/AddToPlaylistMenu.h"
#include "widgets/FileReveal.h"
#include "widgets/Look.h"
#include "widgets/QueueGutter.h"
#include "widgets/Symbols.h"
#include "widgets/UnavailableView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <algorithm>

namespace folvia {

namespace {

// Asks the window system for the keys held at this moment instead of relying on the state left by
// the last event Qt handled.
bool optionHeld() { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier); }

// Reads the playlist's entries; empty without a store or when the read fails.
std::vector<PlaylistEntry> readEntries(const std::shared_ptr<LibraryStore>& store, int64_t playlist)
{
    if (!store)
        return {};
    // A standard exception ends here as a log line and an empty list, so a caller can't tell a
    // failed read from a playlist without entries.
    try {
        return playlistEntries(*store, playlist);
    } catch (const std::exception&) {
        logFailure(lcPlaylists(), "Couldn't read the playlist's entries");
        return {};
    }
}

}

PlaylistDetail::PlaylistDetail(const PlaylistViewUses& uses, PlaylistSummary playlist, QWidget* parent)
    : QWidget(parent), uses_(uses), playlist_(std::move(playlist))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 14, 18, 10);
    header->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    name_ = Look::label(QString(), 22, QFont::Bold, false, this);
    summary_ = Look::label(QString(), 12, QFont::Normal, true, this);
    name_->setMinimumWidth(180);
    titles->addWidget(name_);
    titles->addWidget(summary_);
    header->addLayout(titles, 1);
    header->addStretch(0);

    edit_ = new QPushButton(Symbols::icon(QStringLiteral("square.and.arrow.down.on.square")), QString(), this);
    edit_->setToolTip(QStringLiteral("A drop target for this playlist in the sidebar, for adding songs while you browse"));
    // Works as a switch: if this playlist is the one being edited, the setting is cleared,
    // otherwise it becomes this playlist, replacing another. The button's text isn't touched here;
    // it follows from the signal connected below, which also covers changes made elsewhere.
    connect(edit_, &QPushButton::clicked, this, [this] {
        uses_.playlists.setEditingPlaylist(uses_.playlists.editingPlaylist() == playlist_.id ? std::nullopt
                                                                                             : std::optional(playlist_.id));
    });
    connect(&uses_.playlists, &PlaylistsController::editingPlaylistChanged, this, &PlaylistDetail::refreshHeader);
    addSongs_ = new QPushButton(Symbols::icon(QStringLiteral("plus")), QStringLiteral("Add Songs"), this);
    connect(addSongs_, &QPushButton::clicked, this, &PlaylistDetail::addSongsRequested);
    play_ = new QPushButton(Symbols::icon(QStringLiteral("play.fill"), palette().color(QPalette::HighlightedText)),
                            QString(), this);
    play_->setDefault(true);
    Look::makeProminent(play_);
    connect(play_, &QPushButton::clicked, this, [this] { playAll(false); });
    shuffle_ = new QPushButton(Symbols::icon(QStringLiteral("shuffle")), QString(), this);
    shuffle_->setToolTip(QStringLiteral("Shuffle"));
    connect(shuffle_, &QPushButton::clicked, this, [this] { playAll(true); });
    for (QPushButton* button : {edit_, addSongs_, play_, shuffle_})
        header->addWidget(button, 0, Qt::AlignBottom);
    column->addLayout(header);

    entries_model_ = new PlaylistEntriesModel(this);
    list_ = new QListView(this);
    list_->setModel(entries_model_);
    rows_ = new EntryRow(uses_.playback.player(), list_);
    list_->setItemDelegate(rows_);
    list_->setUniformItemSizes(true);
    list_->setAlternatingRowColors(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setDragDropMode(QAbstractItemView::DragDrop);
    list_->setDefaultDropAction(Qt::MoveAction);
    list_->setDropIndicatorShown(true);
    // Drops insert between rows and never replace the row under the pointer, which is what the
    // insertion indexes in the model's signals rely on.
    list_->setDragDropOverwriteMode(false);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->installEventFilter(this);
    column->addWidget(list_, 1);
    if (Player* player = uses_.playback.player())
        QueueGutter::watch(player, list_->viewport());

    // The placeholders lie over the list, so that songs dropped on them still land in it.
    placeholderBox_ = new QWidget(list_->viewport());
    auto* placeholderColumn = new QVBoxLayout(placeholderBox_);
    placeholder_ = new UnavailableView(QStringLiteral("music.note.list"), QStringLiteral("Empty Playlist"), placeholderBox_);
    placeholder_->setDescription(QStringLiteral("Drag songs, albums or artists here, or onto the playlist in the list."));
    placeholderColumn->addStretch(1);
    placeholderColumn->addWidget(placeholder_);
    placeholderAdd_ = new QPushButton(QStringLiteral("Add Songs"), placeholderBox_);
    connect(placeholderAdd_, &QPushButton::clicked, this, &PlaylistDetail::addSongsRequested);
    placeholderColumn->addWidget(placeholderAdd_, 0, Qt::AlignHCenter);
    placeholderColumn->addStretch(1);
    noResults_ = new UnavailableView(QStringLiteral("magnifyingglass"), QString(), list_->viewport());
    // The filter on the viewport resizes both overlays, so it is installed once both exist.
    list_->viewport()->installEventFilter(this);

    connect(entries_model_, &PlaylistEntriesModel::moveRequested, this,
            [this](std::set<int> offsets, int destination) { move(offsets, destination); });
    connect(entries_model_, &PlaylistEntriesModel::songsDropped, this, [this](std::vector<SongDrag> songs, int row) {
        if (!uses_.library.hasStore())
            return;
        // While searching, the row counts just the visible entries and says nothing about the
        // place in the playlist. If the search shows the 4th and 9th entries, a drop between them
        // arrives as row 1, so no position is passed at all.
        const bool searching = !uses_.browse.search().isEmpty();
        uses_.playlists.add(std::move(songs), playlist_.id, searching ? std::nullopt : std::optional(row));
    });
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PlaylistDetail::selectionToModel);
    connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        play(entries_model_->entry(index.row()));
    });
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu acts on the selection unless the click lands on a row outside it; then it acts
        // on that row alone and the selection stays as it is. A click on empty space with nothing
        // selected leaves the set empty, and entryMenu returns no menu. The point is in viewport
        // coordinates, as Qt delivers it for scroll areas, so it can go straight to indexAt.
        std::set<int64_t> ids = selection();
        const QModelIndex clicked = list_->indexAt(at);
        if (clicked.isValid() && !ids.contains(entries_model_->entry(clicked.row()).id))
            ids = {entries_model_->entry(clicked.row()).id};
        if (QMenu* menu = entryMenu(ids, this)) {
            // popup() returns at once, so the menu has to delete itself when it closes; otherwise
            // each right-click would leave one more child on this widget.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(list_->viewport()->mapToGlobal(at));
        }
    });
    connect(&uses_.playlists, &PlaylistsController::playlistVersionChanged, this, &PlaylistDetail::reload);
    connect(&uses_.notices, &NoticeBoard::libraryVersionChanged, this, &PlaylistDetail::reload);
    connect(&uses_.browse, &BrowseController::searchChanged, this, &PlaylistDetail::refreshShown);
    if (Player* player = uses_.playback.player())
        connect(player, &Player::isPartyingChanged, this, &PlaylistDetail::refreshHeader);

    // These calls touch nearly every child widget, so they come after all of them are built. The
    // first two give the page a consistent empty state to show until the load started by the third
    // answers.
    refreshHeader();
    refreshShown();
    reload();
}

void PlaylistDetail::setPlaylist(PlaylistSummary playlist)
{
    // The ids are compared before the new summary overwrites the old one. A summary with the same
    // id, such as after a rename, just redraws the header and keeps the entries and selection.
    const bool other = playlist.id != playlist_.id;
    playlist_ = std::move(playlist);
    if (other) {
        loaded_ = false;
        applyEntries({});
        // applyEntries has just set the flag for the empty list, so it is cleared again; loaded()
        // then stays false until the new playlist's own load answers.
        loaded_ = false;
        reload();
    }
    refreshHeader();
}

void PlaylistDetail::setAddingSongs(bool adding)
{
    addingSongs_ = adding;
    refreshHeader();
    refreshShown();
}

void PlaylistDetail::reload()
{
    // Only the newest load is applied: one that answers after a newer one started is dropped.
    const uint64_t generation = ++loadGeneration_;
    // The work captures the store pointer and the playlist id by value and touches no member of
    // this widget, so a later setPlaylist can't change what a running read is looking for.
    tasks::run(
        this, [store = uses_.library.store(), id = playlist_.id] { return readEntries(store, id); },
        [this, generation](std::vector<PlaylistEntry> entries) {
            // For example, if load 4 is still running when the user switches playlists and load 5
            // starts, the answer to 4 finds the counter at 5 and is ignored, whichever finishes
            // first.
            if (generation == loadGeneration_)
                applyEntries(std::move(entries));
        });
}

void PlaylistDetail::applyEntries(std::vector<PlaylistEntry> entries)
{
    // Must be read before the rows are replaced, because selection() looks up ids through the
    // model's current rows.
    const std::set<int64_t> selected = selection();
    entries_ = std::move(entries);
    loaded_ = true;
    restoringSelection_ = true;
    refreshShown();
    std::set<int64_t> kept;
    for (const auto& entry : entries_)
        if (selected.contains(entry.id))
            kept.insert(entry.id);
    // Keeps the selected ids that still exist. With 3, 5 and 8 selected and 5 gone from the new
    // entries, kept is 3 and 8; the sets differ, so the browse controller is told once, after the
    // flag is lowered. An unchanged set of ids isn't published again.
    setSelection(kept);
    restoringSelection_ = false;
    if (kept != selected)
        selectionToModel();
    refreshHeader();
    emit reloaded();
}

std::vector<PlaylistEntry> PlaylistDetail::shown() const { return PlaylistTexts::filtered(entries_, uses_.browse.search()); }

// Counts over the whole playlist, not the rows left by the search.
QString PlaylistDetail::summary() const { return PlaylistTexts::summary(entries_, playlist_.origin); }

void PlaylistDetail::refreshShown()
{
    const std::set<int64_t> selected = selection();
    const bool searching = !uses_.browse.search().isEmpty();
    // Offsets among filtered rows aren't places in the playlist, so dragging rows is switched off
    // during a search, while songs from elsewhere can still be dropped.
    entries_model_->setReorderable(!searching);
    list_->setDragDropMode(searching ? QAbstractItemView::DropOnly : QAbstractItemView::DragDrop);
    // applyEntries calls this with the flag already raised and needs it raised afterwards too, so
    // the earlier value is put back instead of false.
    const bool wasRestoring = restoringSelection_;
    restoringSelection_ = true;
    entries_model_->setEntries(shown());
    setSelection(selected);
    restoringSelection_ = wasRestoring;

    placeholderBox_->setVisible(entries_.empty());
    placeholderAdd_->setVisible(!addingSongs_);
    // Tells a search without matches from an empty playlist: 12 entries with none shown brings up
    // this view, while no entries at all brings up the placeholder, so the two never appear
    // together.
    noResults_->setVisible(!entries_.empty() && entries_model_->rowCount() == 0);
    noResults_->setTitle(QStringLiteral("No Results for \u201C") + uses_.browse.search() + QStringLiteral("\u201D"));
    placeholderBox_->setGeometry(list_->viewport()->rect());
    noResults_->setGeometry(list_->viewport()->rect());
}

void PlaylistDetail::refreshHeader()
{
    name_->setText(qstringFromUtf8(playlist_.name));
    summary_->setText(summary());
    const bool editing = uses_.playlists.editingPlaylist() == playlist_.id;
    edit_->setText(editing ? QStringLiteral("Done Editing") : QStringLiteral("Edit in Sidebar"));
    addSongs_->setVisible(!addingSongs_);
    const bool partying = uses_.playback.player() && uses_.playback.player()->isPartying();
    play_->setToolTip(partying ? QStringLiteral("Add to the Party Queue") : QStringLiteral("Play"));
    // One entry matched to a library song is enough; a playlist of nothing but unmatched entries
    // disables both buttons.
    const bool any = std::any_of(entries_.begin(), entries_.end(), [](const auto& e) { return e.track.has_value(); });
    play_->setEnabled(any);
    shuffle_->setEnabled(any);
}

// Leaves out entries without a library song, so an index into the result can differ from the index
// into entries_; play() converts between the two.
std::vector<Track> PlaylistDetail::songs() const
{
    std::vector<Track> songs;
    for (const auto& entry : entries_)
        if (entry.track)
            songs.push_back(*entry.track);
    return songs;
}

void PlaylistDetail::move(const std::set<int>& offsets, int destination)
{
    // The offsets are used directly on entries_, which is right only while the list shows every
    // entry in order.
    if (!uses_.browse.search().isEmpty() || offsets.empty())
        return;
    entries_ = PlaylistTexts::moved(entries_, offsets, destination);
    refreshShown();
    std::vector<int64_t> ids;
    for (const auto& entry : entries_)
        ids.push_back(entry.id);
    // Sends the complete list of entry ids in their new order, not just the moved ones.
    uses_.playlists.reorder(std::move(ids), playlist_.id);
}

void PlaylistDetail::play(const PlaylistEntry& entry)
{
    const std::vector<Track> all = songs();
    int index = -1;
    // n counts only the entries that have a song, giving the position in songs(). With A, an
    // unmatched B, and C, playing C skips B and yields index 1. Matching by entry id rather than
    // by song starts at the right place when a song appears twice, and an unmatched entry leaves
    // the index at -1.
    for (int i = 0, n = 0; i < int(entries_.size()); ++i) {
        if (!entries_[size_t(i)].track)
            continue;
        if (entries_[size_t(i)].id == entry.id)
            index = n;
        ++n;
    }
    if (index < 0)
        return;
    if (uses_.playback.player()->isPartying())
        uses_.playback.queueForParty({all[size_t(index)]}, optionHeld());
    else
        uses_.playback.player()->play(all, index);
}

void PlaylistDetail::playAll(bool shuffled)
{
    std::vector<Track> all = songs();
    if (all.empty())
        return;
    if (uses_.playback.player()->isPartying()) {
        // The party queue is handed a plain list, so the shuffling happens here; outside a party
        // the player does it in playShuffled.
        if (shuffled)
            std::shuffle(all.begin(), all.end(), *QRandomGenerator::global());
        uses_.playback.queueForParty(all, optionHeld());
    } else if (shuffled) {
        uses_.playback.player()->playShuffled(all);
    } else {
        uses_.playback.player()->play(all, 0);
    }
}

QMenu* PlaylistDetail::entryMenu(const std::set<int64_t>& ids, QWidget* parent)
{
    if (ids.empty())
        return nullptr;
    std::vector<PlaylistEntry> picked;
    std::vector<Track> pickedSongs;
    // Walking entries_ instead of ids puts the picked songs in playlist order; the set itself is
    // sorted by id.
    for (const auto& entry : entries_) {
        if (!ids.contains(entry.id))
            continue;
        picked.push_back(entry);
        if (entry.track)
            pickedSongs.push_back(*entry.track);
    }
    auto* menu = new QMenu(parent);
    Player* player = uses_.playback.player();
    if (player->isPartying() && !pickedSongs.empty()) {
        menu->addAction(QStringLiteral("Play Now"), this, [player, pickedSongs] { player->play(pickedSongs, 0); });
        menu->addAction(QStringLiteral("Add to Party Queue"), this,
                        [this, pickedSongs] { uses_.playback.queueForParty(pickedSongs, false); });
        menu->addSeparator();
    } else if (!player->isPartying() && !picked.empty() && picked.front().track) {
        menu->addAction(QStringLiteral("Play from Here"), this, [this, first = *picked.front().track] {
            // The songs are gathered when the action is chosen, since a reload may have replaced
            // entries_ while the menu was open. If the song is gone by then, playback starts at
            // the first one.
            const std::vector<Track> all = songs();
            const auto at = std::find(all.begin(), all.end(), first);
            uses_.playback.player()->play(all, at == all.end() ? 0 : int(at - all.begin()));
        });
        menu->addSeparator();
    }
    if (!pickedSongs.empty()) {
        menu->addAction(QStringLiteral("Play Next"), this, [player, pickedSongs] { player->playNext(pickedSongs); });
        menu->addAction(QStringLiteral("Add to Queue"), this, [player, pickedSongs] { player->addToQueue(pickedSongs); });
        std::vector<int64_t> songIDs;
        for (const auto& song : pickedSongs)
            songIDs.push_back(song.id);
        const std::vector<SongDrag> songs{SongDrag::tracks(songIDs)};
        menu->addMenu(new AddToPlaylistMenu(
            uses_.playlists.playlists(), [&playlists = uses_.playlists, songs] { playlists.newPlaylist(QStringLiteral("Untitled Playlist"), songs); },
            [&playlists = uses_.playlists, songs](int64_t playlist) { playlists.add(songs, playlist); }, menu));
        menu->addSeparator();
    }
    const QString remove = picked.size() == 1 ? QStringLiteral("Remove from Playlist")
                                              : QStringLiteral("Remove %1 from Playlist").arg(picked.size());
    menu->addAction(remove, this, [this, ids] {
        uses_.playlists.removeEntries(ids, playlist_.id);
        // Whatever was selected besides the removed entries stays selected. Using the menu on
        // unselected entry 7 while 3 and 5 are selected leaves 3 and 5.
        std::set<int64_t> left;
        for (int64_t id : selection())
            if (!ids.contains(id))
                left.insert(id);
        setSelection(left);
    });
    if (!pickedSongs.empty()) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Show in File Manager"), this, [this, pickedSongs] {
            std::vector<std::filesystem::path> files;
            // Songs for which the library yields no file are skipped, so fewer files than picked
            // songs may be revealed.
            for (const auto& song : pickedSongs)
                if (auto file = uses_.library.music().file(song.storePath))
                    files.push_back(*file);
            revealFiles(files);
        });
    }
    return menu;
}

std::set<int64_t> PlaylistDetail::selection() const
{
    std::set<int64_t> ids;
    for (const QModelIndex& index : list_->selectionModel()->selectedIndexes())
        ids.insert(entries_model_->entry(index.row()).id);
    return ids;
}

void PlaylistDetail::setSelection(const std::set<int64_t>& ids)
{
    // Builds the whole selection first and applies it in one step, so listeners get a single
    // change instead of one per row. Ids that aren't among the shown rows are ignored, and an
    // empty set clears the selection.
    QItemSelection selected;
    for (int row = 0; row < entries_model_->rowCount(); ++row)
        if (ids.contains(entries_model_->entry(row).id))
            selected.select(entries_model_->index(row), entries_model_->index(row));
    list_->selectionModel()->select(selected, QItemSelectionModel::ClearAndSelect);
}

void PlaylistDetail::selectionToModel()
{
    if (restoringSelection_)
        return;
    const std::set<int64_t> ids = selection();
    std::vector<Track> selected;
    // Publishes the selected songs in playlist order; selected entries without a library song
    // contribute nothing.
    for (const auto& entry : entries_)
        if (ids.contains(entry.id) && entry.track)
            selected.push_back(*entry.track);
    uses_.browse.setDeletedSelection({});
    uses_.browse.setSelection(std::move(selected));
}

bool PlaylistDetail::eventFilter(QObject* watched, QEvent* event)
{
    // The overlays are children of the viewport outside any layout, so nothing else makes them
    // follow its size. The event isn't consumed, and the list still handles its own resize.
    if (watched == list_->viewport() && event->type() == QEvent::Resize) {
        placeholderBox_->setGeometry(list_->viewport()->rect());
        noResults_->setGeometry(list_->viewport()->rect());
    }
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // With nothing selected, these keys fall through to the default handling. ids is a copy,
        // so clearing the selection after a removal doesn't affect what was sent.
        const std::set<int64_t> ids = selection();
        if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) && !ids.empty()) {
            uses_.playlists.removeEntries(ids, playlist_.id);
            setSelection({});
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !ids.empty()) {
            // With several rows selected, the topmost one shown is played. The key counts as
            // handled even if that entry has no song to play.
            for (const auto& entry : shown())
                if (ids.contains(entry.id)) {
                    play(entry);
                    break;
                }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}
