/*
 * Shows the coming songs in a list and turns clicks, keys and menu choices into calls on the
 * player. Rows and queue positions are different numbers, so each action translates its row
 * through the model's position() before it reaches the player. The view doesn't edit the list
 * itself: the model's reset tells it to choose again between the rows and the empty text.
 */
#include "playback/ui/UpNextView.h"

#include "playback/Player.h"
#include "playback/ui/PlaybackStyle.h"
#include "playback/ui/QueueRows.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace folvia {

UpNextView::UpNextView(Player* player, QWidget* parent) : QWidget(parent), player_(player)
{
    setFixedSize(340, 420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* title = new QLabel(QStringLiteral("Up Next"), this);
    title->setFont(PlaybackStyle::font(13, QFont::Bold));
    title->setContentsMargins(12, 12, 12, 6);
    column->addWidget(title);

    stack_ = new QStackedWidget(this);
    empty_ = new QLabel(QStringLiteral("Nothing after this song."), stack_);
    empty_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    empty_->setContentsMargins(12, 12, 12, 12);
    PlaybackStyle::setTextColor(empty_, PlaybackStyle::secondary(palette()));
    stack_->addWidget(empty_);

    rows_ = new QueueRowsModel(player_, this);
    list_ = new QListView(stack_);
    list_->setModel(rows_);
    list_->setItemDelegate(new QueueRowDelegate({}, list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(false);
    list_->setResizeMode(QListView::Adjust);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Key presses reach the list, not this widget, so they are caught by a filter on it.
    list_->installEventFilter(this);
    stack_->addWidget(list_);
    column->addWidget(stack_, 1);

    connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) { playRow(index.row()); });
    connect(list_, &QListView::customContextMenuRequested, this, &UpNextView::showMenu);
    // The choice of page depends on the row count, so it is made again after each model reset.
    connect(rows_, &QAbstractItemModel::modelReset, this, &UpNextView::refresh);
    refresh();
}

bool UpNextView::showsEmptyText() const { return stack_->currentWidget() == empty_; }

void UpNextView::refresh() { stack_->setCurrentWidget(rows_->rowCount() == 0 ? static_cast<QWidget*>(empty_) : list_); }

void UpNextView::playRow(int row)
{
    // A row outside the list is ignored, so position() is asked only about rows that exist.
    if (row < 0 || row >= rows_->rowCount())
        return;
    player_->jump(rows_->position(row));
}

void UpNextView::remove(const std::set<int>& positions)
{
    // The set is sorted upwards, so walking it backwards gives the safe order: of 2 and 5, 5 goes
    // first. Were 2 removed first, the song at 5 would have moved to 4. An empty set removes
    // nothing.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it)
        player_->removeFromQueue(*it);
}

void UpNextView::deleteSelected()
{
    const auto selected = list_->selectionModel()->selectedRows();
    if (!selected.isEmpty())
        player_->removeFromQueue(rows_->position(selected.first().row()));
    // With the selection gone, pressing Delete again takes out nothing until another row is
    // chosen.
    list_->clearSelection();
}

void UpNextView::showMenu(const QPoint& at)
{
    // The menu acts on the selected rows when opened on one of them, else on the row under
    // the pointer; on empty space it acts on nothing.
    const QModelIndex clicked = list_->indexAt(at);
    std::set<int> positions;
    if (clicked.isValid() && list_->selectionModel()->isSelected(clicked)) {
        for (const QModelIndex& index : list_->selectionModel()->selectedRows())
            positions.insert(rows_->position(index.row()));
    } else if (clicked.isValid()) {
        positions.insert(rows_->position(clicked.row()));
    }
    QMenu menu(this);
    // The positions are copied into the action when the menu is built, so a later change of
    // selection doesn't alter what it removes.
    menu.addAction(QStringLiteral("Remove from Up Next"), this, [this, positions] { remove(positions); });
    // A scroll area reports the menu point in its viewport's coordinates, hence the mapping from
    // the viewport and not from the list.
    menu.exec(list_->viewport()->mapToGlobal(at));
}

bool UpNextView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Delete) || key->key() == Qt::Key_Backspace) {
            deleteSelected();
            // Returning true ends the key press here, before the list can act on it; other keys go
            // on to the list.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}
