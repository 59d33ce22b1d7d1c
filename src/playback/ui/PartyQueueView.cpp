/*
 * Shows the party's line of songs and lets the host change it, inside a floating panel. The player
 * owns the queue: drops, removals, clearing and jumps are handed to it, and the view reads its
 * texts anew when the player signals a change. One stacked page invites the host to start a party,
 * the other shows the current song, the list and the closing buttons. Row numbers are up-next
 * positions, so row 0 is the song right after the current one. The panel is built when first
 * shown, then hidden and shown again, and its frame is written to the settings whenever it moves
 * or changes size.
 */
#include "playback/ui/PartyQueueView.h"

#include "playback/Player.h"
#include "playback/ui/CoverSlot.h"
#include "playback/ui/PlaybackStyle.h"
#include "playback/ui/QueueRows.h"
#include "playback/ui/SpectrumMeter.h"
#include "widgets/Format.h"
#include "widgets/Look.h"
#include "widgets/PartyColors.h"
#include "widgets/Symbols.h"

#include <QDropEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace folvia {

namespace {

const char* const frameKey = "PartyQueue";

// Plain text is set because song titles go through these labels: with Qt's automatic detection, a
// title that looks like markup would be rendered as such.
QLabel* wrapping(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}

PartyQueueList::PartyQueueList(Player* player, QWidget* parent) : QListView(parent), player_(player)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    setFrameShape(QFrame::NoFrame);
    // The list shows no menu itself; a right-click becomes a signal, which PartyQueueView answers
    // in showMenu().
    setContextMenuPolicy(Qt::CustomContextMenu);
    setSpacing(0);
}

void PartyQueueList::setEmptyText(const QString& text)
{
    // PartyQueueView sets this text on every refresh, mostly unchanged, so an equal text costs no
    // repaint.
    if (emptyText_ == text)
        return;
    emptyText_ = text;
    viewport()->update();
}

// Needs a model on the list, since there is no selection model before that. The set puts the rows
// in ascending order, whatever order they were selected in.
void PartyQueueList::moveSelected(int destination)
{
    std::set<int> offsets;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        offsets.insert(index.row());
    if (offsets.empty())
        return;
    player_->moveUpNext(offsets, destination);
}

void PartyQueueList::dropEvent(QDropEvent* event)
{
    // Only rows of this very list can be dropped; a drag from elsewhere has no up-next positions
    // to move.
    if (event->source() != this) {
        event->ignore();
        return;
    }
    const QPoint at = event->position().toPoint();
    const QModelIndex over = indexAt(at);
    // A drop below the last row finds no index and keeps this value, the end of the line.
    int destination = model()->rowCount();
    // The half of the row under the pointer decides the side: on the upper half of row 3 the
    // destination is 3, on the lower half it is 4.
    if (over.isValid())
        destination = over.row() + (at.y() > visualRect(over).center().y() ? 1 : 0);
    moveSelected(destination);
    // The player has moved the songs; the rows follow its queue, so the drag removes nothing.
    event->setDropAction(Qt::CopyAction);
    // A plain accept() keeps the action set above; acceptProposedAction() would put the proposed
    // move back.
    event->accept();
    // QListView's own dropEvent() is not called, so the end of the drag is tidied up here:
    // scrolling at the edge stops, the view leaves its dragging state and the drop indicator is
    // painted over.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

void PartyQueueList::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    // Drawn after the base class, on the viewport, because that is the surface an item view paints
    // on. The text goes away by itself once the model has a row.
    if (model() && model()->rowCount() == 0 && !emptyText_.isEmpty()) {
        QPainter painter(viewport());
        painter.setFont(PlaybackStyle::font(12));
        painter.setPen(PlaybackStyle::secondary(palette()));
        painter.drawText(viewport()->rect().adjusted(20, 0, -20, 0), Qt::AlignCenter | Qt::TextWordWrap, emptyText_);
    }
}

PartyQueueView::PartyQueueView(CoverSource covers, Player* player, QWidget* parent)
    : QWidget(parent), covers_(std::move(covers)), player_(player)
{
    setMinimumSize(300, 360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);
    // Both pages must exist before the first refresh(), which writes to widgets of the party page
    // even while the other one is showing.
    noParty_ = makeNoParty();
    party_ = makeParty();
    stack_->addWidget(noParty_);
    stack_->addWidget(party_);

    // Slots run in the order they were connected. Whatever the rows model connects in its
    // constructor, called from makeParty(), therefore runs before refresh() counts the rows.
    for (auto signal : {&Player::isPartyingChanged, &Player::queueChanged, &Player::currentIndexChanged})
        connect(player_, signal, this, &PartyQueueView::refresh);
    // The passing of time changes only the current song's lines, so the header and the list's
    // texts are left alone.
    for (auto signal : {&Player::currentTimeChanged, &Player::durationChanged})
        connect(player_, signal, this, &PartyQueueView::refreshNowPlaying);
    refresh();
}

QWidget* PartyQueueView::makeNoParty()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    // This stretch and the one at the end share the spare height equally, which keeps the content
    // in the middle.
    column->addStretch(1);
    auto* symbol = new QLabel(page);
    symbol->setPixmap(Symbols::pixmap(QStringLiteral("music.note.house"), 44, PlaybackStyle::secondary(palette())));
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol);
    auto* title = new QLabel(QStringLiteral("No Party"), page);
    title->setFont(PlaybackStyle::font(20, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* description = wrapping(QStringLiteral("At a party, double-click adds songs to a queue instead of playing them. "
                                                "When the queue runs out, the party's over."),
                                 PlaybackStyle::font(13), page);
    description->setAlignment(Qt::AlignCenter);
    PlaybackStyle::setTextColor(description, PlaybackStyle::secondary(palette()));
    column->addWidget(description);
    start_ = new QPushButton(QStringLiteral("Start a Party"), page);
    column->addSpacing(6);
    column->addWidget(start_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(start_, &QPushButton::clicked, this, [this] {
        // The party may have started meanwhile (from the menu); the button then ends it.
        if (player_->isPartying())
            player_->finishParty(Player::PartyEnd::endedByHost);
        else
            player_->startParty();
    });
    return page;
}

QWidget* PartyQueueView::makeParty()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* now = new QWidget(page);
    auto* nowRow = new QHBoxLayout(now);
    // The slot's own margin is taken off wherever the cover borders on something, so that it
    // counts towards the distance. The right side borders on the meter and keeps its full 14.
    nowRow->setContentsMargins(14 - CoverSlot::kMargin, 10 - CoverSlot::kMargin, 14, 12 - CoverSlot::kMargin);
    nowRow->setSpacing(12 - CoverSlot::kMargin);
    cover_ = new CoverSlot(covers_, 52, 5, false, now);
    nowRow->addWidget(cover_, 0, Qt::AlignVCenter);
    auto* names = new QWidget(now);
    names->setMinimumWidth(100);
    auto* lines = new QVBoxLayout(names);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    nowLabel_ = new QLabel(QStringLiteral("NOW PLAYING"), names);
    QFont caps = PlaybackStyle::font(10, QFont::Bold);
    caps.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    nowLabel_->setFont(caps);
    title_ = wrapping(QString(), PlaybackStyle::font(14, QFont::DemiBold), names);
    detail_ = wrapping(QString(), PlaybackStyle::font(12), names);
    nothing_ = wrapping(QStringLiteral("Nothing's playing yet. The first song added starts the party."),
                        PlaybackStyle::font(12), names);
    for (QLabel* label : {detail_, nothing_})
        PlaybackStyle::setTextColor(label, PlaybackStyle::secondary(palette()));
    // All four labels stand in one column, but refreshNowPlaying() shows either the first three or
    // only the last.
    for (QLabel* label : {nowLabel_, title_, detail_, nothing_})
        lines->addWidget(label);
    nowRow->addWidget(names, 1, Qt::AlignVCenter);
    nowRow->addWidget(new SpectrumMeter(player_, 38, true, now), 0, Qt::AlignVCenter);
    column->addWidget(now);
    column->addWidget(Look::divider(page, Qt::Horizontal));

    auto* header = new QWidget(page);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 10, 14, 4);
    header_ = new QLabel(header);
    headerLength_ = new QLabel(header);
    for (QLabel* label : {header_, headerLength_}) {
        label->setFont(PlaybackStyle::font(11, QFont::DemiBold));
        PlaybackStyle::setTextColor(label, PlaybackStyle::secondary(palette()));
    }
    headerRow->addWidget(header_);
    headerRow->addStretch(1);
    headerRow->addWidget(headerLength_);
    column->addWidget(header);

    rows_ = new QueueRowsModel(player_, this);
    list_ = new PartyQueueList(player_, page);
    list_->setModel(rows_);
    list_->setItemDelegate(new QueueRowDelegate({true, true, QFont::Medium}, list_));
    // Lets eventFilter() see the list's key presses before the list does. The filter compares
    // against list_, which is already set here.
    list_->installEventFilter(this);
    connect(list_, &QListView::customContextMenuRequested, this, &PartyQueueView::showMenu);
    column->addWidget(list_, 1);
    column->addWidget(Look::divider(page, Qt::Horizontal));

    auto* footer = new QWidget(page);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(14, 14, 14, 14);
    footerColumn->setSpacing(10);
    auto* note = wrapping(QStringLiteral("When the last song ends, the party's over \u2014 playback stops and Party mode turns off."),
                          PlaybackStyle::font(12), footer);
    PlaybackStyle::setTextColor(note, PlaybackStyle::secondary(palette()));
    footerColumn->addWidget(note);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    clear_ = new QPushButton(QStringLiteral("Clear Queue"), footer);
    end_ = new QPushButton(QStringLiteral("Party is OVER!"), footer);
    for (QPushButton* button : {clear_, end_}) {
        button->setMinimumHeight(30);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(button, 1);
    }
    // Starting from the button's own palette changes the label's colour and leaves its other
    // colours as they were.
    QPalette red = end_->palette();
    red.setColor(QPalette::ButtonText, QColor(215, 0, 21));
    end_->setPalette(red);
    footerColumn->addLayout(buttons);
    column->addWidget(footer);
    connect(clear_, &QPushButton::clicked, player_, &Player::clearUpNext);
    connect(end_, &QPushButton::clicked, this, [this] { player_->finishParty(Player::PartyEnd::endedByHost); });
    return page;
}

bool PartyQueueView::showsParty() const { return stack_->currentWidget() == party_; }

QString PartyQueueView::headerText() const { return header_->text(); }

QString PartyQueueView::headerLength() const { return headerLength_->text(); }

// Tests the same condition as the list's paintEvent(), so the text is reported only when the list
// would draw it.
QString PartyQueueView::emptyListText() const { return rows_->rowCount() == 0 ? list_->emptyText() : QString(); }

QString PartyQueueView::nowPlayingText() const
{
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false as
    // long as the window is not on screen, and the answer would then be wrong.
    return nothing_->isHidden() ? title_->text() + QLatin1Char('\n') + detail_->text() : nothing_->text();
}

void PartyQueueView::refresh()
{
    stack_->setCurrentWidget(player_->isPartying() ? party_ : noParty_);
    const int count = rows_->rowCount();
    // The count is written in the user's locale. Only 1 takes the singular, so an empty line reads
    // "0 songs".
    header_->setText(QStringLiteral("Up next \u00b7 ") + QLocale().toString(count) + (count == 1 ? QStringLiteral(" song") : QStringLiteral(" songs")));
    headerLength_->setText(Format::length(rows_->totalDuration()));
    const bool current = player_->currentTrack().has_value();
    list_->setEmptyText(current ? QStringLiteral("Nothing's queued after this song.")
                                : QStringLiteral("Double-click songs in the library to queue them."));
    clear_->setEnabled(count > 0);
    refreshNowPlaying();
}

// Runs on its own when the time or duration changes, and as the last step of refresh(). Without a
// song the title and detail keep their old texts but are hidden.
void PartyQueueView::refreshNowPlaying()
{
    const auto song = player_->currentTrack();
    nowLabel_->setVisible(song.has_value());
    title_->setVisible(song.has_value());
    detail_->setVisible(song.has_value());
    nothing_->setVisible(!song);
    // Resolved at each call, so a changed palette shows from the next refresh on.
    PlaybackStyle::setTextColor(nowLabel_, PartyColors::foreground().resolve(palette()));
    if (song) {
        title_->setText(QString::fromStdString(song->title));
        // At 65 of 245 seconds this leaves 180. A time slightly past the duration, such as 201.5
        // of 200, gives 0 instead of a negative rest.
        const double left = std::max(0.0, player_->duration() - player_->currentTime());
        detail_->setText(shownArtist(*song) + QStringLiteral(" \u00b7 ") + PlaybackStyle::time(left) + QStringLiteral(" left"));
    }
    cover_->setSong(song);
}

std::set<int> PartyQueueView::selectedPositions() const
{
    std::set<int> positions;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
        positions.insert(index.row());
    return positions;
}

QStringList PartyQueueView::menuItems(const std::set<int>& positions)
{
    if (positions.empty())
        return {};
    const QString remove = positions.size() == 1
                               ? QStringLiteral("Remove from Queue")
                               : QStringLiteral("Remove ") + QString::number(positions.size()) + QStringLiteral(" from Queue");
    // showMenu() relies on this order: 0 plays, 1 is the empty place of the separator, 2 removes.
    // For three rows the last item reads "Remove 3 from Queue".
    return {QStringLiteral("Play Now"), QString(), remove};
}

void PartyQueueView::playNow(const std::set<int>& positions)
{
    if (positions.empty())
        return;
    // Turns an up-next position into an index in the whole queue. The set is sorted, so its first
    // element is the earliest row: with the current song at 4 and the rows 2 and 5, the jump goes
    // to 4 + 1 + 2 = 7.
    player_->jump(player_->currentIndex() + 1 + *positions.begin());
}

void PartyQueueView::remove(const std::set<int>& positions)
{
    // The songs' ids are collected before the player changes anything, because a removal shifts
    // the rows behind it. Two rows of the same song give one id.
    std::set<int64_t> ids;
    for (int position : positions) {
        // Positions outside the list are skipped; the queue may have become shorter while the menu
        // stood open.
        if (position >= 0 && position < rows_->rowCount())
            ids.insert(rows_->track(position).id);
    }
    if (!ids.empty())
        player_->removeFromUpNext(ids);
    // Otherwise the selection could stay on rows that now hold other songs.
    list_->clearSelection();
}

void PartyQueueView::showMenu(const QPoint& at)
{
    const QModelIndex clicked = list_->indexAt(at);
    std::set<int> positions;
    // A click inside the selection means all of it, a click on another row means that row alone
    // and leaves the selection as it is. With rows 1 to 3 selected, clicking 2 acts on three rows
    // and clicking 5 on one. Empty space gives no positions and so no menu.
    if (clicked.isValid() && list_->selectionModel()->isSelected(clicked))
        positions = selectedPositions();
    else if (clicked.isValid())
        positions.insert(clicked.row());
    const QStringList items = menuItems(positions);
    if (items.isEmpty())
        return;
    QMenu menu(this);
    // The positions are copied into both actions, so a later change of selection does not alter
    // what the chosen item acts on.
    menu.addAction(items[0], this, [this, positions] { playNow(positions); });
    menu.addSeparator();
    menu.addAction(items[2], this, [this, positions] { remove(positions); });
    // The list reports the click in its viewport's coordinates, so the viewport does the mapping.
    // The call returns once the menu is closed, which is why the menu can live on the stack.
    menu.exec(list_->viewport()->mapToGlobal(at));
}

bool PartyQueueView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Backspace is tested separately because it need not be among the platform's delete
        // shortcuts. Returning true keeps the key from the list.
        if (key->matches(QKeySequence::Delete) || key->key() == Qt::Key_Backspace) {
            remove(selectedPositions());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

PartyPanel::PartyPanel(CoverSource covers, Player* player, QWidget* owner)
    : QObject(owner), covers_(std::move(covers)), player_(player), owner_(owner)
{
}

PartyPanel::~PartyPanel()
{
    // The panel is also a child of the owner window, which may have deleted it already. The
    // guarded pointer is null then, so it is not deleted twice.
    if (panel_)
        delete panel_.data();
}

void PartyPanel::show()
{
    if (!panel_) {
        // A floating tool window over the main window; it does not take the focus when shown.
        auto* panel = new QWidget(owner_, Qt::Tool);
        panel->setObjectName(QStringLiteral("partyQueue"));
        panel->setWindowTitle(QStringLiteral("Party Queue"));
        panel->setAttribute(Qt::WA_ShowWithoutActivating);
        panel->setMinimumSize(300, 360);
        panel->resize(340, 600);
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new PartyQueueView(covers_, player_, panel));
        const QByteArray saved = QSettings().value(frameKey).toByteArray();
        // Without a saved frame, or with one Qt cannot restore, the panel goes near the top right
        // corner of the primary screen.
        if (saved.isEmpty() || !panel->restoreGeometry(saved)) {
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                const QRect area = screen->availableGeometry();
                // QRect::right() is one less than the true edge, hence the + 1. On an area 1920
                // wide starting at 0, x becomes 1920 - 340 - 28 = 1552, which leaves a gap of 28.
                panel->move(area.right() + 1 - 340 - 28, area.top() + 120);
            }
        }
        // Both the filter and panel_ must be in place before show(), so that eventFilter()
        // recognises the panel and announces its first appearance.
        panel->installEventFilter(this);
        panel_ = panel;
    }
    panel_->show();
    panel_->raise();
}

void PartyPanel::hide()
{
    // The widget is kept, so the next show() brings back the same view at the same place.
    if (panel_)
        panel_->hide();
}

bool PartyPanel::visible() const { return panel_ && panel_->isVisible(); }

void PartyPanel::save()
{
    if (panel_)
        QSettings().setValue(frameKey, panel_->saveGeometry());
}

bool PartyPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == panel_) {
        switch (event->type()) {
        case QEvent::Move:
        // Stored at each change, so the frame is kept without any step at closing time.
        case QEvent::Resize: save(); break;
        // Taken from the window's events and not from show() and hide(), so closing the panel by
        // its title bar is announced too.
        case QEvent::Show: emit visibilityChanged(true); break;
        case QEvent::Hide: emit visibilityChanged(false); break;
        default: break;
        }
    }
    // The base class answers false, so the panel still handles the events looked at here.
    return QObject::eventFilter(watched, event);
}

}
