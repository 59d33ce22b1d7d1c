/*
 * Keeps the info column in step with the browse controller's selection. A change of either
 * selection runs showSelection, which updates the content widget in place or swaps it for one of
 * another kind. Changes of the library selection, the library or the plays run refreshIfNeeded,
 * which starts a read only when its key differs from the last one. Fresh records go back to the
 * controller through setSelection, not straight to the content widget.
 */
#include "browse/ui/TrackInspector.h"

#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/browse/BrowseController.h"
#include "store/SelectionRefresh.h"
#include "browse/ui/InfoPaneViews.h"
#include "browse/ui/SeveralSongs.h"
#include "browse/ui/SongInfo.h"
#include "platform/Tasks.h"
#include "widgets/Look.h"
#include "widgets/Symbols.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace folvia {

TrackInspector::TrackInspector(const BrowseViewUses& uses, QWidget* parent) : QWidget(parent), uses_(uses)
{
    setObjectName(QStringLiteral("trackInspector"));
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 6, 12, 6);
    header->addStretch(1);
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("close"));
    close_->setText(QStringLiteral("Close"));
    close_->setIcon(Symbols::icon(QStringLiteral("chevron.right.2")));
    close_->setIconSize(QSize(12, 12));
    close_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    close_->setAutoRaise(true);
    close_->setFont(InspectorStyle::font(11));
    const QKeySequence shortcut(Qt::CTRL | Qt::ALT | Qt::Key_I);
    close_->setShortcut(shortcut);
    close_->setToolTip(QStringLiteral("Close the info pane (") + shortcut.toString(QKeySequence::NativeText) + QLatin1Char(')'));
    // The button asks the controller to clear the selection instead of hiding the widget, because
    // shown() derives the pane's visibility from the selection.
    connect(close_, &QToolButton::clicked, &uses_.browse, &BrowseController::clearSelection);
    header->addWidget(close_);
    layout_->addLayout(header);

    layout_->addWidget(Look::divider(this, Qt::Horizontal));
    layout_->addStretch(1);

    // Slots run in the order they were connected, so a new selection is first shown with the
    // records at hand and only then checked for a re-read.
    connect(&uses_.browse, &BrowseController::selectionChanged, this, &TrackInspector::showSelection);
    connect(&uses_.browse, &BrowseController::deletedSelectionChanged, this, &TrackInspector::showSelection);
    connect(&uses_.browse, &BrowseController::selectionChanged, this, &TrackInspector::refreshIfNeeded);
    connect(&uses_.notices, &NoticeBoard::libraryVersionChanged, this, &TrackInspector::refreshIfNeeded);
    // The selected songs' records carry their plays.
    connect(&uses_.notices, &NoticeBoard::playsVersionChanged, this, &TrackInspector::refreshIfNeeded);
    // A selection made before these connections existed sent no signal here, so both steps run
    // once by hand.
    showSelection();
    refreshIfNeeded();
}

bool TrackInspector::shown(const BrowseViewUses& uses)
{
    return !uses.browse.selection().empty() || !uses.browse.deletedSelection().empty();
}

QRect TrackInspector::roomFor(const QRect& frame, int withoutPane, const std::optional<QRect>& visible)
{
    // With withoutPane 900, 1200 is needed. A frame at x 500, 1000 wide, on a free area from 0 to
    // 1440 grows to 1200; its right edge would be 1700, so x becomes 240.
    const int needed = withoutPane + idealWidth;
    if (frame.width() >= needed)
        return frame;
    QRect grown = frame;
    if (!visible) {
        grown.setWidth(needed);
        return grown;
    }
    // Never narrower than it is, even on a screen smaller than the window.
    const int width = std::max(frame.width(), std::min(needed, visible->width()));
    int x = frame.x();
    // Computed from x and width because QRect::right() gives one less than this sum.
    const int right = visible->x() + visible->width();
    if (x + width > right)
        x = std::max(visible->x(), right - width);
    return QRect(x, frame.y(), width, frame.height());
}

// The cast gives null both for no content and for the other kind of widget, which showSelection
// uses to decide whether it can reuse what is there.
SongInfo* TrackInspector::songInfo() const { return qobject_cast<SongInfo*>(content_); }

SeveralSongs* TrackInspector::severalSongs() const { return qobject_cast<SeveralSongs*>(content_); }

QSize TrackInspector::sizeHint() const { return {idealWidth, QWidget::sizeHint().height()}; }

void TrackInspector::showSelection()
{
    // Deleted songs win: the two selections exclude each other, but should both hold songs the
    // deleted ones are what the user picked last on the page that shows them.
    std::vector<Track> tracks;
    // Set only for deleted songs, and then matches tracks entry by entry.
    std::optional<std::vector<DeletedTrack>> deleted;
    if (!uses_.browse.deletedSelection().empty()) {
        deleted = uses_.browse.deletedSelection();
        for (const auto& song : *deleted)
            tracks.push_back(song.track);
    } else {
        tracks = uses_.browse.selection();
    }

    QWidget* next = nullptr;
    if (tracks.size() == 1) {
        std::optional<DeletedTrack> one = deleted ? std::optional(deleted->front()) : std::nullopt;
        if (auto* info = songInfo()) {
            info->setSong(tracks.front(), std::move(one));
            return;
        }
        next = new SongInfo(uses_, tracks.front(), std::move(one), this);
    } else if (tracks.size() > 1) {
        if (auto* several = severalSongs()) {
            several->setSongs(std::move(tracks), std::move(deleted));
            return;
        }
        next = new SeveralSongs(uses_, std::move(tracks), std::move(deleted), this);
    }

    // Deletion waits for the event loop, since this can run inside a signal that began in the old
    // widget. Hiding it keeps it from being seen until then.
    if (content_) {
        layout_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    content_ = next;
    // The content takes the height below the header; with nothing to show, a stretch does.
    if (QLayoutItem* last = layout_->itemAt(layout_->count() - 1); last && last->spacerItem())
        delete layout_->takeAt(layout_->count() - 1);
    if (content_)
        layout_->addWidget(content_, 1);
    else
        layout_->addStretch(1);
}

void TrackInspector::refreshIfNeeded()
{
    const QString key = SelectionRefresh::key(uses_.browse.selectedIDs(), uses_.notices.libraryVersion())
                        + QLatin1Char('|') + QString::number(uses_.notices.playsVersion());
    if (key == refreshKey_)
        return;
    // Stored before the read starts, so a write-back that keeps the same ids and versions does not
    // start another read.
    refreshKey_ = key;
    refresh();
}

void TrackInspector::refresh()
{
    // A newer refresh replaces a running one: its answer, when it comes, is dropped.
    const uint64_t generation = ++generation_;
    const std::vector<int64_t> ids = SelectionRefresh::ids(uses_.browse.selection());
    auto store = uses_.library.store();
    // No read starts and refreshed is not emitted, but the raised generation still discards an
    // earlier answer under way.
    if (ids.empty() || !store)
        return;
    // The reading lambda holds its own copies of the store handle and ids and touches nothing of
    // the pane.
    tasks::run(
        this, [store, ids] { return SelectionRefresh::read(*store, ids); },
        [this, generation, ids](std::optional<std::vector<Track>> fresh) {
            if (generation != generation_)
                return;
            // A failed read tells nothing about which songs are still in the library: the
            // selection stays as it is rather than emptying and closing the pane.
            if (fresh && *fresh != uses_.browse.selection() && SelectionRefresh::ids(uses_.browse.selection()) == ids)
                uses_.browse.setSelection(std::move(*fresh));
            emit refreshed();
        });
}

}
