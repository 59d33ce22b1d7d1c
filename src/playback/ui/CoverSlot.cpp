/*
 * Keeps at most one cover view for the current song. setSong and setSide store what to show and
 * hand over to rebuild, which replaces the child view only when the key of song and size differs
 * from the last one shown. With no song there is no child, and paintEvent fills the square itself.
 */
#include "playback/ui/CoverSlot.h"

#include "playback/ui/PlaybackStyle.h"
#include "widgets/ArtworkView.h"

#include <QPainter>

namespace folvia {

CoverSlot::CoverSlot(CoverSource covers, int side, double cornerRadius, bool magnifier, QWidget* parent)
    : QWidget(parent), covers_(std::move(covers)), side_(side), cornerRadius_(cornerRadius), magnifier_(magnifier)
{
    setFixedSize(side + 2 * kMargin, side + 2 * kMargin);
}

void CoverSlot::setSide(int side)
{
    if (side == side_)
        return;
    side_ = side;
    setFixedSize(side + 2 * kMargin, side + 2 * kMargin);
    rebuild();
}

void CoverSlot::setSong(const std::optional<Track>& song)
{
    song_ = song;
    rebuild();
}

void CoverSlot::rebuild()
{
    // The cover view draws one song's art at one size.
    const std::string key = song_ ? song_->storePath + '\x1f' + song_->groupArtist + '\x1f' + song_->album + '\x1f' + std::to_string(side_)
                                  : std::string();
    // Repeated calls with the same song stop here, so a queue change that leaves the song alone
    // does not recreate the view.
    if (key == shown_)
        return;
    shown_ = key;
    if (artwork_) {
        artwork_->hide();
        // Deletion waits for the event loop, hence the hide before it.
        artwork_->deleteLater();
        artwork_ = nullptr;
    }
    if (song_) {
        ArtworkView::Options options;
        options.artPath = song_->storePath;
        options.artist = song_->groupArtist;
        options.album = song_->album;
        options.side = side_;
        options.cornerRadius = cornerRadius_;
        options.maxPixels = 480;
        options.magnifier = magnifier_;
        artwork_ = new ArtworkView(covers_, options, this);
        artwork_->move(0, 0);
        // A child made under a visible parent stays hidden until shown.
        artwork_->show();
    }
    update();
}

void CoverSlot::paintEvent(QPaintEvent*)
{
    if (artwork_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PlaybackStyle::quaternaryFill(palette()));
    painter.drawRoundedRect(QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin), cornerRadius_, cornerRadius_);
}

}
