/*
 * Lets the user search the library and add songs to the open playlist, by button or by drag. Two
 * asynchronous reads feed the pane: a search started once typing pauses, filling `results_`, and a
 * read of the playlist's song ids, filling `inPlaylist_`. Both end in `showResults`, which throws
 * the album widgets away and builds them anew from those two members, so no widget has to be
 * updated in place. Both guard against late answers with a generation number taken at the start
 * and compared at the end. Adding goes through the playlists controller, and its version signal
 * triggers the read that turns plus buttons into check marks.
 */
#include "playlists/ui/AddSongsPane.h"

#include "app/library/LibraryController.h"
#include "app/playlists/PlaylistsController.h"
#include "store/SongDrag.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "playlists/PlaylistQueries.h"
#include "playlists/ui/PlaylistRow.h"
#include "playlists/ui/PlaylistTexts.h"
#include "store/Collation.h"
#include "store/LibraryStore.h"
#include "widgets/ArtworkView.h"
#include "widgets/Format.h"
#include "widgets/Look.h"
#include "widgets/Symbols.h"
#include "widgets/UnavailableView.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace folvia {

namespace {

// A song row's backdrop: every second row of a group is faintly shaded.
class SongRow : public QWidget {
public:
    SongRow(bool shaded, QWidget* parent) : QWidget(parent), shaded_(shaded) {}

protected:
    // Paints with a trace of the palette's text colour instead of a fixed grey, so the shade
    // darkens a light theme and lightens a dark one.
    void paintEvent(QPaintEvent*) override
    {
        if (!shaded_)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.035);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
    }

private:
    bool shaded_;
};

QLabel* smallLabel(const QString& text, QWidget* parent)
{
    return Look::label(text, 11, QFont::Normal, true, parent);
}

}

// Needs at least one track, because the header takes its cover, title, artist and year from the
// first. The parameter `tracks` is moved into `tracks_`, so everything below must read the member.
// Enabled states and check marks are settled here once; a change in the playlist is shown by
// replacing the whole widget.
AlbumResult::AlbumResult(const CoverSource& covers, std::vector<Track> tracks, std::set<int64_t> inPlaylist,
                         std::function<void(std::vector<int64_t>)> add, QWidget* parent)
    : QWidget(parent), tracks_(std::move(tracks))
{
    const Track& first = tracks_.front();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 0, 6);
    headerRow->setSpacing(10);
    headerRow->addWidget(smallCover(covers, first.storePath, first.groupArtist, first.album, 38, header_));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* album = Look::label(first.album.empty() ? QStringLiteral("Unknown Album") : qstringFromUtf8(first.album), 13,
                              QFont::DemiBold, false, header_);
    QString artistLine = qstringFromUtf8(first.groupArtist);
    if (first.year)
        artistLine += QString::fromUtf8(" \u00B7 ") + QString::number(*first.year);
    titles->addWidget(album);
    titles->addWidget(smallLabel(artistLine, header_));
    headerRow->addLayout(titles, 1);
    headerRow->addSpacing(4);
    const std::vector<int64_t> missing = PlaylistTexts::songsToAdd(tracks_, inPlaylist);
    addAll_ = new QPushButton(tracks_.size() == 1 ? QStringLiteral("Add") : QStringLiteral("Add Album"), header_);
    addAll_->setEnabled(!missing.empty());
    // The ids are captured by value as they stood at construction. That stays right because the
    // pane rebuilds this widget whenever the playlist's songs are read again.
    connect(addAll_, &QPushButton::clicked, this, [add, missing] { add(missing); });
    headerRow->addWidget(addAll_, 0, Qt::AlignVCenter);
    // The header and rows are watched from outside, so plain widgets can start drags. Presses on
    // their labels reach them because labels pass unhandled mouse events to their parent, while
    // presses on a button stay with the button.
    header_->installEventFilter(this);
    column->addWidget(header_);

    for (size_t i = 0; i < tracks_.size(); ++i) {
        const Track& song = tracks_[i];
        auto* row = new SongRow(i % 2 == 1, this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 3, 4, 3);
        line->setSpacing(6);
        // A song without a track number still gets an empty label of the same fixed width, so the
        // titles of a group stay aligned.
        auto* number = smallLabel(song.trackNumber ? QString::number(*song.trackNumber) : QString(), row);
        number->setFixedWidth(20);
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(number);
        const bool held = inPlaylist.contains(song.id);
        auto* title = Look::label(qstringFromUtf8(song.title), 13, QFont::Normal, held, row);
        line->addWidget(title, 1);
        line->addWidget(smallLabel(Format::time(song.duration), row));
        if (held) {
            auto* check = new QLabel(row);
            check->setPixmap(Symbols::pixmap(QStringLiteral("checkmark"), 14, QColor(Qt::darkGreen)));
            check->setToolTip(QStringLiteral("In the playlist"));
            check->setFixedWidth(18);
            check->setAlignment(Qt::AlignCenter);
            check->setObjectName(QStringLiteral("inPlaylist"));
            line->addWidget(check);
        } else {
            auto* plus = new QPushButton(Symbols::icon(QStringLiteral("plus.circle.fill")), QString(), row);
            plus->setFlat(true);
            plus->setFixedWidth(18);
            plus->setToolTip(QStringLiteral("Add to the playlist"));
            connect(plus, &QPushButton::clicked, this, [add, id = song.id] { add({id}); });
            line->addWidget(plus);
            // Songs already held add no button, so an index here is not a row index: if the first
            // of three songs is held, button 0 belongs to row 1.
            songButtons_.push_back(plus);
        }
        row->installEventFilter(this);
        // Kept parallel to `tracks_`, one row for each song in the same order; `eventFilter`
        // relies on this to find a dragged row's song.
        rows_.push_back(row);
        column->addWidget(row);
    }
}

std::vector<QPushButton*> AlbumResult::songButtons() const { return songButtons_; }

// Turns a press followed by enough movement into a drag. Both positions are in the watched
// widget's own coordinates, so they can be subtracted directly.
bool AlbumResult::eventFilter(QObject* watched, QEvent* event)
{
    auto* source = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::MouseButtonPress)
        pressedAt_ = static_cast<QMouseEvent*>(event)->position().toPoint();
    // Asks `buttons()`, the buttons held down, because `button()` is always none for a move event.
    if (event->type() == QEvent::MouseMove && (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        // Small jitters during a click must not start a drag. With a start distance of 10, moving
        // 6 right and 4 down is just enough, since the two are added.
        if ((at - pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
            if (source == header_) {
                // The header carries the entire group, including songs this playlist already
                // holds, because the drop may go to another playlist.
                std::vector<int64_t> ids;
                for (const auto& song : tracks_)
                    ids.push_back(song.id);
                startDrag(source, std::move(ids));
            } else if (auto it = std::find(rows_.begin(), rows_.end(), source); it != rows_.end()) {
                startDrag(source, {tracks_[size_t(it - rows_.begin())].id});
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AlbumResult::startDrag(QWidget* source, std::vector<int64_t> ids)
{
    // Qt disposes of the drag object once the drag is over, so it is not deleted here.
    auto* drag = new QDrag(source);
    drag->setMimeData(SongDrag::tracks(std::move(ids)).toMimeData());
    drag->exec(Qt::CopyAction);
}

// The widgets and the timer must exist before the first `showResults` and `readInPlaylist`, which
// use them. With the field still empty, the first call shows the hint and hides the result list.
AddSongsPane::AddSongsPane(const PlaylistViewUses& uses, int64_t playlistID, QWidget* parent)
    : QWidget(parent), uses_(uses), playlistID_(playlistID)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 8);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(Look::label(QStringLiteral("Add Songs"), 13, QFont::Bold, false, this), 1);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    done_->setFlat(true);
    QFont semibold = done_->font();
    semibold.setWeight(QFont::DemiBold);
    done_->setFont(semibold);
    connect(done_, &QPushButton::clicked, this, &AddSongsPane::closeRequested);
    header->addWidget(done_);
    column->addLayout(header);

    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Find songs to add"));
    field_->setClearButtonEnabled(true);
    column->addWidget(field_);

    hint_ = smallLabel(QString::fromUtf8("Type an artist, album or song. Or drag anything \u2014 an artist, an album, a "
                                         "selection of songs \u2014 onto a playlist in the list."),
                       this);
    column->addWidget(hint_);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    groups_ = new QWidget(scroll_);
    groupsColumn_ = new QVBoxLayout(groups_);
    groupsColumn_->setContentsMargins(0, 0, 0, 0);
    groupsColumn_->setSpacing(12);
    // This trailing stretch stays last: albums are inserted before it, which keeps a short result
    // list at the top.
    groupsColumn_->addStretch(1);
    scroll_->setWidget(groups_);
    column->addWidget(scroll_, 1);
    // Lies over the viewport without belonging to a layout, so `showResults` has to size it by
    // hand.
    noResults_ = new UnavailableView(QStringLiteral("magnifyingglass"), QString(), scroll_->viewport());
    // Takes up the free height while the scroll area is hidden, holding the header and field at
    // the top.
    column->addStretch(0);

    pause_ = new QTimer(this);
    pause_->setSingleShot(true);
    pause_->setInterval(searchPauseMs);
    connect(pause_, &QTimer::timeout, this, &AddSongsPane::search);
    connect(field_, &QLineEdit::textChanged, this, &AddSongsPane::textChanged);
    connect(&uses_.playlists, &PlaylistsController::playlistVersionChanged, this, &AddSongsPane::readInPlaylist);

    showResults();
    readInPlaylist();
    field_->setFocus(Qt::OtherFocusReason);
    // Asks for the focus again once the event loop runs, after the code creating the pane has
    // finished placing it. With the field as context, the call is dropped if the field is gone by
    // then.
    QTimer::singleShot(0, field_, [field = field_] { field->setFocus(Qt::OtherFocusReason); });
}

// The search results do not depend on the playlist and are kept; the read that follows redraws
// their marks.
void AddSongsPane::setPlaylistID(int64_t playlistID)
{
    if (playlistID == playlistID_)
        return;
    playlistID_ = playlistID;
    readInPlaylist();
}

// Children are listed in the order they were created, which is also the display order, since
// `showResults` creates the albums from top to bottom.
std::vector<AlbumResult*> AddSongsPane::albums() const
{
    const auto found = groups_->findChildren<AlbumResult*>(Qt::FindDirectChildrenOnly);
    return {found.begin(), found.end()};
}

// Tests the explicit hidden flag instead of `isVisible`, which would be false whenever the pane
// itself is not on screen.
bool AddSongsPane::showsHint() const { return !hint_->isHidden(); }

bool AddSongsPane::showsNoResults() const { return !scroll_->isHidden() && !noResults_->isHidden(); }

void AddSongsPane::textChanged()
{
    // Any answer to an earlier text is stale from now on.
    ++generation_;
    showResults();
    // Starting a running timer restarts it, so a burst of typing leads to one search. Keys at 0,
    // 100 and 200 ms search at 350 ms.
    pause_->start();
}

void AddSongsPane::search()
{
    const uint64_t generation = generation_;
    const std::string query = field_->text().toStdString();
    auto store = uses_.library.store();
    // With nothing to search for, or no library open, the results are cleared at once. Searches
    // still running for an earlier text were already made stale by `textChanged`.
    if (query.empty() || !store) {
        results_.clear();
        showResults();
        emit resultsChanged();
        return;
    }
    ++started_;
    // The work captures the store and the query by value and does not touch the pane, since
    // widgets belong to the GUI thread. Members are changed in the second function.
    tasks::run(
        this,
        [store, query] {
            try {
                auto songs = store->allTracks(query);
                // Cut before grouping, so 1000 matches become the first 400 and the albums are
                // formed from those.
                if (songs.size() > size_t(maxResults))
                    songs.resize(size_t(maxResults));
                return songs;
            } catch (const std::exception&) {
                logFailure(lcApp(), "Couldn't search the library for songs to add");
                return std::vector<Track>{};
            }
        },
        [this, generation](std::vector<Track> songs) {
            // Counted before the staleness test, so dropped answers also bring the two counters
            // level.
            ++answered_;
            // The text changed while this search ran: its answer would replace a newer one.
            if (generation != generation_)
                return;
            results_ = std::move(songs);
            showResults();
            emit resultsChanged();
        });
}

// Has its own counter because the playlist changes independently of the text. If reads 3 and 4
// overlap and 3 answers last, it is dropped and the newer set stays.
void AddSongsPane::readInPlaylist()
{
    const uint64_t generation = ++inPlaylistGeneration_;
    tasks::run(
        this,
        [store = uses_.library.store(), id = playlistID_] {
            if (!store)
                return std::set<int64_t>{};
            try {
                return playlistTrackIDs(*store, id);
            } catch (const std::exception&) {
                logFailure(lcPlaylists(), "Couldn't read which songs the playlist holds");
                // After a failure the set is empty, so the results stay usable and every song is
                // offered with a plus button.
                return std::set<int64_t>{};
            }
        },
        [this, generation](std::set<int64_t> ids) {
            if (generation != inPlaylistGeneration_)
                return;
            inPlaylist_ = std::move(ids);
            showResults();
            emit inPlaylistChanged();
        });
}

// Can be called at any time, as it derives everything from the text, `results_` and `inPlaylist_`.
void AddSongsPane::showResults()
{
    const bool empty = field_->text().isEmpty();
    hint_->setVisible(empty);
    scroll_->setVisible(!empty);
    // Deleted at once, not with `deleteLater`: the old albums must leave the layout before new
    // ones are inserted from index 0, and `albums()` must not find them. The loop runs over a
    // copied list, so deleting is no trouble to it.
    for (AlbumResult* album : albums())
        delete album;
    if (!empty) {
        int at = 0;
        for (auto& group : PlaylistTexts::albumGroups(results_))
            groupsColumn_->insertWidget(at++, new AlbumResult(
                                                  uses_.covers, std::move(group), inPlaylist_,
                                                  [this](std::vector<int64_t> ids) { add(std::move(ids)); },
                                                  groups_));
    }
    noResults_->setTitle(QStringLiteral("No Results for \u201C") + field_->text() + QStringLiteral("\u201D"));
    noResults_->setVisible(results_.empty());
    noResults_->setGeometry(scroll_->viewport()->rect());
}

// Leaves the check marks alone; they follow when the controller reports the new playlist version
// and the ids are read again.
void AddSongsPane::add(std::vector<int64_t> ids)
{
    if (ids.empty())
        return;
    uses_.playlists.add({SongDrag::tracks(std::move(ids))}, playlistID_);
}

}
