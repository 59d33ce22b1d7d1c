/*
 * Shows all songs, or just the favorites, in a sortable table, and keeps the table, the shared
 * selection and the stored columns in step. Notices and searches lead to reload(), whose result
 * arrives in onLoaded(), which prunes the selection and updates subtitle and overlays. selection_
 * holds ids, not rows, and stands between the two sides: takeTableSelection() and
 * takeModelSelection() write it, applySelection() and pushSelection() pass it on. The flags
 * applying_ and applyingLayout_ keep the page's own changes from being taken for the user's.
 */
#include "browse/ui/SongsView.h"

#include "app/playback/PlaybackController.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/SectionMemory.h"
#include "app/browse/BrowseController.h"
#include "store/SongDrag.h"
#include "browse/ui/PageHeader.h"
#include "browse/ui/SongRowDelegate.h"
#include "browse/ui/TrackMenu.h"
#include "playback/Player.h"
#include "widgets/Format.h"
#include "widgets/QueueGutter.h"
#include "widgets/UnavailableView.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTextEdit>
#include <QVBoxLayout>

namespace folvia {

namespace {

const QString untitledPlaylist = QStringLiteral("Untitled Playlist");

// True while a text field of the application is being edited.
bool editingText()
{
    // With no focus widget each cast gives null, so the answer is false.
    QWidget* focus = QApplication::focusWidget();
    return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)
           || qobject_cast<QAbstractSpinBox*>(focus);
}

}

// ---- The table -------------------------------------------------------------------------------

SongTableView::SongTableView(QWidget* parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setShowGrid(false);
    setWordWrap(false);
    setAlternatingRowColors(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // With this policy a right click only emits a signal; the page builds the menu. The header is
    // set the same way below.
    setContextMenuPolicy(Qt::CustomContextMenu);
    setTextElideMode(Qt::ElideRight);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have one fixed height, the font's plus 10: a font 16 pixels high gives rows of 26.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 10);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSortIndicatorShown(true);
    // The last column reaches the window's edge, so the header and stripes run all the way.
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    horizontalHeader()->setMinimumSectionSize(30);
}

void SongTableView::keyPressEvent(QKeyEvent* event)
{
    // Shift isn't tested, so Shift+Delete asks for deletion too; with Ctrl, Alt or Meta the key
    // goes to the base class.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        emit deleteRequested();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void SongTableView::mousePressEvent(QMouseEvent* event)
{
    // startDrag() is given no position, so the row is remembered here, before the base class acts
    // on the press. A press on empty space gives an invalid index with row -1, and no drag starts
    // from it.
    pressedRow_ = indexAt(event->position().toPoint()).row();
    QTableView::mousePressEvent(event);
}

void SongTableView::startDrag(Qt::DropActions)
{
    if (pressedRow_ < 0 || !dragPayload)
        return;
    // The payload is built from the pressed row and may be empty, which cancels the drag.
    const std::vector<int64_t> ids = dragPayload(pressedRow_);
    if (ids.empty())
        return;
    // Qt deletes the drag object itself once the drag ends. Offering only a copy means a drop
    // elsewhere never takes rows out of the table.
    auto* drag = new QDrag(this);
    drag->setMimeData(SongDrag::tracks(ids).toMimeData());
    drag->exec(Qt::CopyAction);
}

// ---- The page --------------------------------------------------------------------------------

SongsView::SongsView(const BrowseViewUses& uses, bool favoritesOnly, QWidget* parent)
    : QWidget(parent), uses_(uses), favoritesOnly_(favoritesOnly), table_(new SongTableModel(this))
{
    setObjectName(favoritesOnly ? QStringLiteral("favorites") : QStringLiteral("songs"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new PageHeader(favoritesOnly ? QStringLiteral("Favorites") : QStringLiteral("Songs"), this);
    column->addWidget(header_);
    setWindowTitle(header_->title());

    view_ = new SongTableView(this);
    view_->setModel(table_);
    view_->setItemDelegate(new SongRowDelegate(uses_, SongColumn::title, SongTableModel::TrackIDRole, view_));
    QueueGutter::watch(uses_.playback.player(), view_->viewport());
    column->addWidget(view_, 1);

    // Both overlays are children of the viewport and in no layout, so refreshOverlay() has to size
    // them. They let the mouse through, so the table beneath still gets its clicks.
    noResults_ = new UnavailableView(QStringLiteral("magnifyingglass"), QString(), view_->viewport());
    noResults_->setDescription(QStringLiteral("Check the spelling or try a new search."));
    noResults_->setAttribute(Qt::WA_TransparentForMouseEvents);
    noResults_->hide();
    favoritesHint_ = new QLabel(QStringLiteral("❤️ songs to add them here."), view_->viewport());
    QFont font = favoritesHint_->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    favoritesHint_->setFont(font);
    favoritesHint_->setAlignment(Qt::AlignCenter);
    favoritesHint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette secondary = favoritesHint_->palette();
    secondary.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    favoritesHint_->setPalette(secondary);
    favoritesHint_->hide();
    // Installed once both overlays exist, because a resize calls refreshOverlay(), which uses them
    // without a check.
    view_->viewport()->installEventFilter(this);

    // Column widths start at their ideal sizes, the stored arrangement replaces them on show.
    applyColumnLayout(SongColumnLayout::defaults());

    view_->dragPayload = [this](int row) { return table_->dragged(table_->trackID(row), selection_); };
    connect(view_, &SongTableView::deleteRequested, this, [this] {
        const auto songs = table_->tracksWithIDs(selection_);
        if (!songs.empty())
            uses_.library.deleteSongs(songs);
    });
    // Activating a row outside the selection acts on that song alone: with 3 and 5 selected,
    // activating 8 gives {8}, while activating 5 gives {3, 5}. The context menu below picks its
    // songs the same way.
    connect(view_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        const int64_t id = table_->trackID(index.row());
        primaryAction(selection_.count(id) ? selection_ : std::set<int64_t>{id});
    });
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = view_->indexAt(at);
        if (!index.isValid())
            return;
        const int64_t id = table_->trackID(index.row());
        if (QMenu* menu = contextMenu(selection_.count(id) ? selection_ : std::set<int64_t>{id}, this))
            menu->popup(view_->viewport()->mapToGlobal(at));
    });

    QHeaderView* columns = view_->horizontalHeader();
    connect(columns, &QHeaderView::sectionClicked, this, &SongsView::onSortClicked);
    connect(columns, &QHeaderView::customContextMenuRequested, this, &SongsView::showHeaderMenu);
    connect(columns, &QHeaderView::sectionMoved, this, &SongsView::saveColumns);
    // Holds each column to its own minimum, which the header's single minimum can't do. The
    // corrective resize emits this signal again, and that inner call does the saving, so the outer
    // one returns. A width of 0 is let through because Qt reports it for a section being hidden.
    connect(columns, &QHeaderView::sectionResized, this, [this](int logical, int, int width) {
        const int minimum = SongColumn::all()[size_t(logical)].minWidth;
        if (width > 0 && width < minimum && !view_->horizontalHeader()->isSectionHidden(logical)) {
            view_->horizontalHeader()->resizeSection(logical, minimum);
            return;
        }
        saveColumns();
    });

    // Connected after setModel(), which gives the view a new selection model; a connection made
    // earlier would listen to the old one.
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SongsView::takeTableSelection);
    connect(&uses_.browse, &BrowseController::selectionChanged, this, &SongsView::takeModelSelection);
    connect(table_, &SongTableModel::loaded, this, &SongsView::onLoaded);
    // A new order puts the songs in other rows, so the selected rows are worked out again from the
    // ids.
    connect(table_, &SongTableModel::resorted, this, [this] {
        applySelection();
        view_->scrollToTop();
    });

    SectionMemory* memory = uses_.memory;
    // The remembered order is set before the first reload() at the end, so the first list already
    // arrives in it.
    table_->setSort(memory->songsSort());
    showSortIndicator();
    // Header clicks only write to the memory and come back through this signal, so an order set
    // elsewhere takes the same path.
    connect(memory, &SectionMemory::songsSortChanged, this, [this] {
        table_->setSort(uses_.memory->songsSort());
        showSortIndicator();
    });
    connect(&uses_.notices, &NoticeBoard::libraryVersionChanged, this, &SongsView::reload);
    connect(&uses_.notices, &NoticeBoard::playsVersionChanged, this, &SongsView::reload);
    connect(&uses_.browse, &BrowseController::searchChanged, this, &SongsView::reload);
    // On the favorites page the loaded rows are adjusted first, and the subtitle and overlay are
    // refreshed from them, so the page needn't wait for the reload to answer.
    connect(&uses_.library, &LibraryController::favoritesChanged, this, [this] {
        if (!favoritesOnly_)
            return;
        table_->keepFavorites(uses_.library.favorites());
        refreshSubtitle();
        refreshOverlay();
        reload();
    });
    refreshSubtitle();
    reload();
}

// The library, plays, search and favorites triggers all meet here. The key gathers what decides
// the list's contents; the sort order is handed to load() separately. The outcome comes back
// through the loaded signal.
void SongsView::reload()
{
    ReloadKey key = SongTableModel::key(uses_.notices.libraryVersion(), uses_.browse.search(), favoritesOnly_, uses_.library.favorites().size());
    // The Plays column shows each recorded play.
    key.extra += QLatin1Char('|') + QString::number(uses_.notices.playsVersion());
    table_->load(key, uses_.library.store(), favoritesOnly_, uses_.library.favorites(), uses_.memory->songsSort());
}

void SongsView::onLoaded()
{
    // The search last shown is kept as a property of the view; before the first load it reads as
    // empty. Only a changed search scrolls to the top, so a reload after a play leaves the
    // reader's place alone.
    const bool newSearch = view_->property("shownSearch").toString() != table_->loadedSearch();
    view_->setProperty("shownSearch", table_->loadedSearch());
    // Songs that left the list leave the selection; a selection made on another page shows
    // here when every one of its songs is listed.
    const std::set<int64_t> before = selection_;
    // If 4 and 9 were selected and 9 is gone, {4} remains.
    std::erase_if(selection_, [this](int64_t id) { return !table_->contains(id); });
    if (selection_.empty() && !uses_.browse.selection().empty()) {
        // The shared selection is taken over whole or not at all: {2, 7} is ignored if only 2 is
        // listed here.
        const std::set<int64_t> chosen = uses_.browse.selectedIDs();
        if (std::all_of(chosen.begin(), chosen.end(), [this](int64_t id) { return table_->contains(id); }))
            selection_ = chosen;
    }
    // Needed even when the ids are unchanged, because the new list may hold them in other rows.
    applySelection();
    // Pushing only a real change matters, since pushSelection() also clears the deleted songs'
    // selection and may take the focus.
    if (selection_ != before)
        pushSelection();
    if (newSearch)
        view_->scrollToTop();
    refreshSubtitle();
    refreshOverlay();
}

void SongsView::refreshSubtitle() { header_->setSubtitle(Format::count(table_->size(), QStringLiteral("song"))); }

void SongsView::refreshOverlay()
{
    const QString search = uses_.browse.search();
    // An empty table without a search isn't called a failed search; on the favorites page it can
    // get the hint instead. With a search the message wins, so the two overlays never show
    // together.
    const bool noResults = table_->size() == 0 && !search.isEmpty();
    noResults_->setVisible(noResults);
    if (noResults)
        noResults_->setTitle(QStringLiteral("No Results for \u201C") + search + QStringLiteral("\u201D"));
    favoritesHint_->setVisible(!noResults && favoritesOnly_ && uses_.library.favorites().empty());
    for (QWidget* overlay : {static_cast<QWidget*>(noResults_), static_cast<QWidget*>(favoritesHint_)})
        overlay->setGeometry(view_->viewport()->rect());
}

QString SongsView::overlayText() const
{
    // Asks whether the overlay would show inside its viewport, so the answer holds even while the
    // page itself is hidden.
    if (noResults_->isVisibleTo(view_->viewport()))
        return noResults_->title();
    if (favoritesHint_->isVisibleTo(view_->viewport()))
        return favoritesHint_->text();
    return {};
}

void SongsView::onSortClicked(int section)
{
    const SongColumn& column = SongColumn::all()[size_t(section)];
    // Works on a copy, which is handed back whole below. From artist then title, a click on Title
    // gives title ascending, then artist; a second click gives title descending, then artist. Each
    // clicked key is kept once.
    std::vector<SongSort> sort = uses_.memory->songsSort();
    if (!sort.empty() && sort.front().key == column.sortKey) {
        sort.front().ascending = !sort.front().ascending;
    } else {
        // The clicked column leads; the earlier order breaks its ties.
        std::erase_if(sort, [&](const SongSort& s) { return s.key == column.sortKey; });
        sort.insert(sort.begin(), SongSort{column.sortKey, true, true});
    }
    // Nothing is sorted here: the table and the indicator follow through songsSortChanged.
    uses_.memory->setSongsSort(sort);
}

void SongsView::showSortIndicator()
{
    const auto& sort = uses_.memory->songsSort();
    const SongColumn* column = sort.empty() ? nullptr : SongColumn::sortingBy(sort.front().key);
    QHeaderView* header = view_->horizontalHeader();
    // An empty order, or one led by a key that no column sorts by, has no place for the arrow;
    // section -1 removes it.
    if (!column) {
        header->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    header->setSortIndicator(column->column, sort.front().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void SongsView::takeTableSelection()
{
    // The rows were selected by applySelection() from selection_, so there is nothing to read
    // back.
    if (applying_)
        return;
    std::set<int64_t> ids;
    for (const QModelIndex& index : view_->selectionModel()->selectedRows())
        ids.insert(table_->trackID(index.row()));
    if (ids == selection_)
        return;
    selection_ = std::move(ids);
    pushSelection();
}

void SongsView::pushSelection()
{
    // A selection here and one among the deleted songs shouldn't stand side by side, so the other
    // is cleared first.
    uses_.browse.setDeletedSelection({});
    uses_.browse.setSelection(table_->tracksWithIDs(selection_));
    // The table takes the focus so that the keys act on the new selection, but not from a text
    // field being edited, not from a hidden page and not for an empty selection.
    if (!view_->hasFocus() && !selection_.empty() && !editingText() && isVisible())
        view_->setFocus();
}

void SongsView::takeModelSelection()
{
    const std::set<int64_t> ids = uses_.browse.selectedIDs();
    // An equal set ends the round trip that pushSelection() starts through the controller; without
    // this check the two could keep calling each other.
    if (ids == selection_)
        return;
    selection_ = ids;
    applySelection();
    pushSelection();
}

void SongsView::applySelection()
{
    // Rows in runs, so a long selection is one range per run rather than one per row.
    std::vector<int> rows;
    for (int64_t id : selection_) {
        // Ids that aren't listed have a negative row and are passed over, though they stay in
        // selection_.
        if (const int r = table_->rowOf(id); r >= 0)
            rows.push_back(r);
    }
    // The set is ordered by id, not by row, and the runs below are found only in ascending rows.
    std::sort(rows.begin(), rows.end());
    QItemSelection chosen;
    const int lastColumn = SongColumn::count - 1;
    // Rows 2, 3, 4 and 8 become two ranges, 2 to 4 and 8 alone, each spanning all columns. An
    // empty list skips the loop, and the select() call then just clears the table.
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        chosen.select(table_->index(rows[i], 0), table_->index(rows[j], lastColumn));
        i = j + 1;
    }
    // select() emits selectionChanged before it returns. Without the flag, takeTableSelection()
    // would replace selection_ with what the rows show and drop ids that aren't listed.
    applying_ = true;
    view_->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
    applying_ = false;
}

void SongsView::primaryAction(const std::set<int64_t>& ids)
{
    const std::vector<Track> chosen = table_->tracksWithIDs(ids);
    if (chosen.empty())
        return;
    // During a party the chosen songs are queued and playback isn't replaced, so this check comes
    // before the player is asked.
    if (TrackMenu::partying(uses_)) {
        uses_.playback.queueForParty(chosen, TrackMenu::nextHeld());
        return;
    }
    // The other chosen songs don't limit what plays: if the first chosen song is in row 2, the
    // full list is handed over with 2 as its starting index.
    Player* player = uses_.playback.player();
    if (!player)
        return;
    // The whole list plays on from the first activated song, so a searched table plays its matches.
    player->play(table_->tracks(), table_->rowOf(chosen.front().id));
}

QMenu* SongsView::contextMenu(const std::set<int64_t>& ids, QWidget* parent)
{
    const std::vector<Track> songs = table_->tracksWithIDs(ids);
    if (songs.empty())
        return nullptr;
    // The menu deletes itself when closed, so callers must not keep the pointer past that. The
    // null result above tells them that none of the ids is listed.
    auto* menu = new TrackMenu(uses_, songs, true, untitledPlaylist, parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    return menu;
}

SongColumnLayout SongsView::columnLayout() const
{
    const QHeaderView* header = view_->horizontalHeader();
    SongColumnLayout layout;
    // Goes by visual position, so the order of the entries is the order on screen and needs no
    // field of its own.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        const SongColumn& column = SongColumn::all()[size_t(logical)];
        const bool hidden = header->isSectionHidden(logical);
        // A hidden section reports no size; its width is the one it will come back with.
        // A hidden column reports no width, the stretched last one the window's: both keep the
        // width they had from the user.
        const auto remembered = widths_.find(column.id);
        const bool own = !hidden && !stretched(logical);
        // Here 0 means that no width is known, and the ideal width is used below. A column hidden
        // at a remembered width of 180 is still written as 180.
        const int width = own ? header->sectionSize(logical) : remembered != widths_.end() ? remembered->second
                                                                                           : 0;
        layout.columns.push_back({column.id, width > 0 ? width : column.idealWidth, !hidden});
    }
    return layout;
}

void SongsView::applyColumnLayout(const SongColumnLayout& layout)
{
    // The moves and resizes below emit the signals that lead to saveColumns(), which would
    // otherwise store a half-applied layout.
    applyingLayout_ = true;
    QHeaderView* header = view_->horizontalHeader();
    for (size_t visual = 0; visual < layout.columns.size(); ++visual) {
        const auto& entry = layout.columns[visual];
        const SongColumn* column = SongColumn::withID(entry.id);
        if (!column)
            continue;
        // Columns are placed from the left, so while the ids are known a move shifts only sections
        // that haven't had their turn.
        header->moveSection(header->visualIndex(column->column), int(visual));
        widths_[column->id] = entry.width;
        // The header applies a size only to a section that is shown, so each one is shown, sized
        // and only then hidden if the layout says so.
        header->setSectionHidden(column->column, false);
        header->resizeSection(column->column, entry.width);
        header->setSectionHidden(column->column, !entry.visible);
    }
    applyingLayout_ = false;
}

bool SongsView::stretched(int logical) const
{
    const QHeaderView* header = view_->horizontalHeader();
    if (!header->stretchLastSection())
        return false;
    // Searches from the right for the last visible section: if the final column is hidden, the one
    // before it is stretched. Its size follows the window and must not be stored as the user's
    // choice.
    for (int visual = header->count() - 1; visual >= 0; --visual) {
        const int last = header->logicalIndex(visual);
        if (!header->isSectionHidden(last))
            return last == logical;
    }
    return false;
}

void SongsView::saveColumns()
{
    // Until the first show the header holds the defaults, and saving then would overwrite the
    // stored arrangement before it is read.
    if (applyingLayout_ || !shownOnce_)
        return;
    const QHeaderView* header = view_->horizontalHeader();
    // The measured widths are noted before columnLayout() runs, because it falls back on widths_
    // for the sections it can't measure.
    for (const SongColumn& column : SongColumn::all()) {
        if (!header->isSectionHidden(column.column) && !stretched(column.column))
            widths_[column.id] = header->sectionSize(column.column);
    }
    QSettings().setValue(QLatin1String(columnsKey), columnLayout().toJson());
}

void SongsView::showHeaderMenu(const QPoint& at)
{
    QHeaderView* header = view_->horizontalHeader();
    QMenu menu(this);
    for (int visual = 0; visual < header->count(); ++visual) {
        const SongColumn& column = SongColumn::all()[size_t(header->logicalIndex(visual))];
        QAction* action = menu.addAction(column.header);
        action->setCheckable(true);
        action->setChecked(!header->isSectionHidden(column.column));
        // The title names the row; it always stays.
        action->setEnabled(column.column != SongColumn::title);
        // Connected after setChecked(), so setting the initial tick doesn't count as a click. The
        // column is captured by copy.
        connect(action, &QAction::toggled, this, [this, header, column](bool shown) {
            if (shown) {
                // A column with no remembered width gets 0 from the map and comes back at its
                // ideal width.
                const int width = widths_[column.id];
                header->setSectionHidden(column.column, false);
                header->resizeSection(column.column, width > 0 ? width : column.idealWidth);
            } else {
                widths_[column.id] = header->sectionSize(column.column);
                header->setSectionHidden(column.column, true);
            }
            saveColumns();
        });
    }
    // exec() blocks until the menu closes, so the menu can live on the stack and the toggles run
    // before it goes.
    menu.exec(header->mapToGlobal(at));
}

void SongsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shownOnce_)
        return;
    view_->setFocus();
    // Stored settings that can't be read leave the default layout from the constructor in place.
    if (auto stored = SongColumnLayout::fromJson(QSettings().value(QLatin1String(columnsKey)).toByteArray()))
        applyColumnLayout(*stored);
    // Set last, so nothing is saved before the stored arrangement is in. Later shows keep both the
    // focus and the columns as they are.
    shownOnce_ = true;
}

bool SongsView::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only watched, not consumed, so the table still handles its own resize.
    if (watched == view_->viewport() && event->type() == QEvent::Resize)
        refreshOverlay();
    return QWidget::eventFilter(watched, event);
}

}
