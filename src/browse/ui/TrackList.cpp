/*
 * Draws a list of songs as one widget per row, with disc headings where needed, and turns mouse
 * input into selection, playback, drags and menus. Rows hold an offset into the list's tracks and
 * no record of their own. A press goes to the browse controller, whose change signal leads to
 * refreshRows, which hands each row its selected and current state to repaint with. Double-clicks
 * and menus go back to the list, which picks between party queue and normal playback.
 */
#include "browse/ui/TrackList.h"

#include "app/playback/PlaybackController.h"
#include "app/browse/BrowseController.h"
#include "store/SongDrag.h"
#include "browse/ui/TrackMenu.h"
#include "playback/Player.h"
#include "store/Collation.h"
#include "widgets/Format.h"
#include "widgets/QueueGutter.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <set>

namespace folvia {

namespace {

const QString untitledPlaylist = QStringLiteral("Untitled Playlist");

QFont sized(QFont font, double factor, QFont::Weight weight = QFont::Normal)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// The fixed width lines the numbers and times up across rows, and an empty text still keeps its
// place.
QLabel* fixedLabel(const QString& text, int width, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->setFont(sized(label->font(), 0.95));
    return label;
}

}

// ---- One row -----------------------------------------------------------------------------------

TrackRow::TrackRow(TrackList* list, int offset) : QWidget(list), list_(list), offset_(offset)
{
    const Track& song = track();
    setProperty("trackID", QVariant::fromValue(qint64(song.id)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);

    // The queue gutter: the playing mark and party places live here.
    auto* gutter = new QueueGutter(list->uses().playback.player(), song.id, this);
    gutter->setObjectName(QStringLiteral("gutter"));
    gutter->setFixedWidth(QueueGutter::kWidth);
    row->addWidget(gutter);

    number_ = fixedLabel(song.trackNumber ? QString::number(*song.trackNumber) : QString(), 22, this);
    row->addWidget(number_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    title_ = new QLabel(qstringFromUtf8(song.title), this);
    title_->setWordWrap(true);
    // Without this, QLabel guesses the format and would render a title containing tags as rich
    // text.
    title_->setTextFormat(Qt::PlainText);
    column->addWidget(title_);
    // With no line to show, no label is made; recolor accepts a null one for this.
    if (const QString line = artistLine(); !line.isEmpty()) {
        artist_ = new QLabel(line, this);
        artist_->setWordWrap(true);
        artist_->setTextFormat(Qt::PlainText);
        artist_->setFont(sized(artist_->font(), 0.88));
        column->addWidget(artist_);
    }
    row->addLayout(column, 1);

    time_ = fixedLabel(Format::time(song.duration), 44, this);
    row->addWidget(time_, 0, Qt::AlignTop);
    // Comes last because recolor uses the title label without a null check.
    recolor();
}

// The list must hold its tracks before it makes a row, and the offset must stay below their count.
const Track& TrackRow::track() const { return list_->tracks()[size_t(offset_)]; }

// Lists showing every artist give each row a line, with a fallback for an empty name. Otherwise a
// song by "Ann feat. Bo" filed under "Ann" gets one, and a song by "Ann" gets an empty string.
QString TrackRow::artistLine() const
{
    const Track& song = track();
    if (list_->showsEveryArtist())
        return song.artist.empty() ? QStringLiteral("Unknown Artist") : qstringFromUtf8(song.artist);
    // A featured artist differs from the one the song is filed under, letter case counting.
    if (!song.artist.empty() && song.artist != song.groupArtist)
        return qstringFromUtf8(song.artist);
    return {};
}

void TrackRow::refresh(bool selected, bool current)
{
    // refreshRows calls every row on each change, so rows whose state stayed the same skip the
    // restyling.
    if (selected == selected_ && current == current_)
        return;
    selected_ = selected;
    current_ = current;
    recolor();
    update();
}

void TrackRow::recolor()
{
    // Colors come from the list's palette, because the labels' own palettes are overwritten below
    // and would feed an earlier color back in.
    const QPalette base = list_->palette();
    const QColor accent = base.color(QPalette::Highlight);
    const QColor white = base.color(QPalette::HighlightedText);
    // Selection wins over the playing mark, as the accent color would vanish on the selection
    // fill. The heavier weight below still marks a playing row that is selected.
    const QColor titleColor = selected_ ? white : current_ ? accent
                                                           : base.color(QPalette::WindowText);
    const QColor secondary = selected_ ? withAlpha(white, 0.8) : base.color(QPalette::PlaceholderText);
    QFont font = title_->font();
    font.setWeight(current_ ? QFont::DemiBold : QFont::Normal);
    title_->setFont(font);
    auto paint = [](QLabel* label, const QColor& color) {
        if (!label)
            return;
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color);
        label->setPalette(p);
    };
    paint(title_, titleColor);
    paint(number_, secondary);
    paint(artist_, secondary);
    paint(time_, secondary);
}

void TrackRow::paintEvent(QPaintEvent*)
{
    // A default QColor is invalid, so a plain row at an even offset paints nothing. Stripes count
    // offsets through the whole list and do not restart below a disc heading.
    QColor fill;
    if (selected_)
        fill = palette().color(QPalette::Active, QPalette::Highlight);
    else if (current_)
        fill = withAlpha(palette().color(QPalette::Highlight), 0.1);
    else if (offset_ % 2 == 1)
        fill = withAlpha(palette().color(QPalette::WindowText), 0.035);
    if (!fill.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(shape, fill);
}

void TrackRow::mousePressEvent(QMouseEvent* event)
{
    // Other buttons leave the selection alone here, so opening a context menu does not go through
    // click().
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    pressedAt_ = event->position().toPoint();
    const auto modifiers = event->modifiers();
    // The controller decides what the modifiers do, and gets the whole list along with the song.
    // The row's look changes only when refreshRows is called.
    list_->uses().browse.click(track(), list_->tracks(), modifiers.testFlag(Qt::ControlModifier),
                               modifiers.testFlag(Qt::ShiftModifier));
    event->accept();
}

void TrackRow::mouseMoveEvent(QMouseEvent* event)
{
    // The distance adds both axes: with a start distance of 10, moving 6 across and 4 down begins
    // the drag, while 5 and 4 does not.
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)
        || (event->position().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before exec, which blocks until the drop and can swallow the release, so one press
    // starts at most one drag.
    pressed_ = false;
    // A selected row carries the whole selection, in the order it was made; any other row itself.
    std::vector<int64_t> ids;
    const BrowseViewUses& uses = list_->uses();
    // The press has already gone through click(), so this tests the selection as it stands after
    // that click.
    if (uses.browse.selectedIDs().count(track().id)) {
        for (const Track& song : uses.browse.selection())
            ids.push_back(song.id);
    } else {
        ids.push_back(track().id);
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(SongDrag::tracks(std::move(ids)).toMimeData());
    drag->exec(Qt::CopyAction);
}

void TrackRow::mouseReleaseEvent(QMouseEvent* event)
{
    pressed_ = false;
    event->accept();
}

// Qt sends a double-click in place of the second press, so the first press has already reached
// click(), and pressed_ stays false for any movement that follows.
void TrackRow::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        list_->activate(offset_);
    event->accept();
}

void TrackRow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = list_->menuFor(offset_, this);
    // popup() returns at once, so the menu must outlive this call; it deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

// ---- The list ----------------------------------------------------------------------------------

TrackList::TrackList(const BrowseViewUses& uses, std::vector<Track> tracks, bool showsEveryArtist, QWidget* parent)
    : QWidget(parent), uses_(uses), tracks_(std::move(tracks)), showsEveryArtist_(showsEveryArtist)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A song without a disc number counts as disc 1. Discs none, 1, 1 make one disc and no
    // headings; 1, 1, 2 give "Disc 1" above the first song and "Disc 2" above the third.
    std::set<int> discs;
    for (const Track& song : tracks_)
        discs.insert(song.discNumber.value_or(1));
    const bool headers = discs.size() > 1;
    for (size_t i = 0; i < tracks_.size(); ++i) {
        const int disc = tracks_[i].discNumber.value_or(1);
        // Compares with the previous song only, so the tracks must come grouped by disc: the order
        // 1, 2, 1 would show "Disc 1" twice.
        if (headers && (i == 0 || tracks_[i - 1].discNumber.value_or(1) != disc)) {
            if (i > 0)
                column->addSpacing(10);
            auto* header = new QLabel(QStringLiteral("Disc ") + QString::number(disc), this);
            header->setObjectName(QStringLiteral("discHeader"));
            header->setFont(sized(header->font(), 0.92, QFont::DemiBold));
            header->setContentsMargins(8, 0, 8, 2);
            QPalette p = header->palette();
            p.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
            header->setPalette(p);
            column->addWidget(header);
        }
        // The row reads its song from tracks_ while being built, and its offset is also its index
        // in rows_.
        auto* row = new TrackRow(this, int(i));
        rows_.push_back(row);
        column->addWidget(row);
    }
    connect(&uses_.browse, &BrowseController::selectionChanged, this, &TrackList::refreshRows);
    if (Player* player = uses_.playback.player()) {
        connect(player, &Player::currentIndexChanged, this, &TrackList::refreshRows);
        // A queue edit may put another song in the current place without the index changing.
        connect(player, &Player::queueChanged, this, &TrackList::refreshRows);
    }
    refreshRows();
}

void TrackList::refreshRows()
{
    const std::set<int64_t> selected = uses_.browse.selectedIDs();
    // Stays empty when nothing plays, and an empty optional equals no id, so no row is marked.
    // Matching is by id, so a song listed twice is marked in both rows.
    std::optional<int64_t> current;
    if (Player* player = uses_.playback.player()) {
        if (auto playing = player->currentTrack())
            current = playing->id;
    }
    for (TrackRow* row : rows_)
        row->refresh(selected.count(row->track().id) > 0, current == row->track().id);
}

// Gives the first match from the top, or null when the song is not listed.
TrackRow* TrackList::rowOf(int64_t id) const
{
    for (TrackRow* row : rows_) {
        if (row->track().id == id)
            return row;
    }
    return nullptr;
}

QStringList TrackList::discHeaders() const
{
    QStringList texts;
    // Headings are direct children of the list, so the search need not enter the rows. They come
    // in creation order, which is top to bottom.
    for (QLabel* label : findChildren<QLabel*>(QStringLiteral("discHeader"), Qt::FindDirectChildrenOnly))
        texts << label->text();
    return texts;
}

void TrackList::activate(int offset)
{
    // A party gets just this song, while normal playback gets the whole list: offset 2 of ten
    // songs hands over all ten and starts at the third.
    if (TrackMenu::partying(uses_))
        uses_.playback.queueForParty({tracks_[size_t(offset)]}, TrackMenu::nextHeld());
    else if (Player* player = uses_.playback.player())
        player->play(tracks_, offset);
}

QMenu* TrackList::menuFor(int offset, QWidget* parent)
{
    const Track& song = tracks_[size_t(offset)];
    const auto& selection = uses_.browse.selection();
    // Only a row inside a selection of several gets the menu for all of them. Any other row gets a
    // menu for itself, and the selection stays as it is.
    if (selection.size() > 1 && uses_.browse.selectedIDs().count(song.id))
        return new TrackMenu(uses_, selection, true, untitledPlaylist, parent);
    auto* menu = new QMenu(parent);
    if (TrackMenu::partying(uses_)) {
        // The lambda keeps its own copy of the song, so the action does not depend on the
        // reference above.
        menu->addAction(QStringLiteral("Play Now"), this, [this, song] {
            if (Player* player = uses_.playback.player())
                player->play({song}, 0);
        });
        menu->addAction(QStringLiteral("Add to Party Queue"), this, [this, song] { uses_.playback.queueForParty({song}, false); });
    } else {
        // The album plays on from this song.
        QAction* play = menu->addAction(QStringLiteral("Play"), this, [this, offset] {
            if (Player* player = uses_.playback.player())
                player->play(tracks_, offset);
        });
        // Set once when the menu is built; the action looks the player up again when triggered and
        // does nothing without one.
        play->setEnabled(uses_.playback.player() != nullptr);
    }
    menu->addSeparator();
    TrackMenu::addEntries(menu, uses_, {song}, false, untitledPlaylist);
    return menu;
}

}
