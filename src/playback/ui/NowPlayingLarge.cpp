/*
 * Builds the page and keeps two things current by separate paths. The player's queue and index
 * signals run refresh, which sets the names and the cover's song; a resize runs applySizes, which
 * derives the cover and meter from the page's own size. Showing the page takes the keyboard focus,
 * so that keyPressEvent receives Escape and tells the controller to leave the page.
 */
#include "playback/ui/NowPlayingLarge.h"

#include "app/playback/PlaybackController.h"
#include "playback/Player.h"
#include "playback/ui/CoverSlot.h"
#include "playback/ui/PlaybackStyle.h"
#include "playback/ui/ScopePanel.h"
#include "playback/ui/SpectrumMeter.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace folvia {

// The 48 and 20 repeat the side margins and the gap set in the constructor, so change them
// together. A page of 1000 by 700 gives a cover of 294, limited by the height, and a meter of
// (1000 - 48 - 294 - 20) / 3, about 213. The floor of 40 also catches a negative remainder on a
// very narrow page.
NowPlayingLarge::Sizes NowPlayingLarge::sizes(double width, double height)
{
    const double cover = std::min(width * 0.4, height * 0.42);
    const double meter = std::max(std::min((width - 48 - cover - 20) / 3, cover), 40.0);
    return {cover, meter};
}

NowPlayingLarge::NowPlayingLarge(PlaybackController& playback, CoverSource covers, Player* player, QWidget* parent)
    : QWidget(parent), playback_(playback), player_(player)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    // The cover and meter are sized from the page's size: were the page's minimum taken from
    // them, a window showing the page would widen with every layout pass.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* top = new QHBoxLayout;
    top->setSpacing(20);
    // The sizes given here and to the meter only last until applySizes at the end of the
    // constructor.
    cover_ = new CoverSlot(std::move(covers), 100, 10, false, this);
    top->addWidget(cover_, 0, Qt::AlignVCenter);
    meter_ = new SpectrumMeter(player_, 40, false, this);
    top->addWidget(meter_, 0, Qt::AlignVCenter);
    top->addStretch(1);
    column->addLayout(top);

    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    title_ = new QLabel(this);
    album_ = new QLabel(this);
    artist_ = new QLabel(this);
    for (QLabel* label : {title_, album_, artist_}) {
        label->setWordWrap(true);
        // Names come from the song, so any markup in them is shown as written.
        label->setTextFormat(Qt::PlainText);
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        names->addWidget(label);
    }
    title_->setFont(PlaybackStyle::font(30, QFont::Bold));
    album_->setFont(PlaybackStyle::font(20));
    artist_->setFont(PlaybackStyle::font(20));
    PlaybackStyle::setTextColor(artist_, PlaybackStyle::secondary(palette()));
    column->addLayout(names);

    scope_ = new ScopePanel(player_, this);
    column->addWidget(scope_, 1);

    connect(player_, &Player::queueChanged, this, &NowPlayingLarge::refresh);
    connect(player_, &Player::currentIndexChanged, this, &NowPlayingLarge::refresh);
    refresh();
    applySizes();
}

QStringList NowPlayingLarge::nameLines() const
{
    return PlaybackStyle::shownTexts({title_, album_, artist_});
}

void NowPlayingLarge::refresh()
{
    const auto song = player_->currentTrack();
    PlaybackStyle::showNames(title_, album_, artist_, song, palette());
    cover_->setSong(song);
}

void NowPlayingLarge::applySizes()
{
    const Sizes s = sizes(width(), height());
    meter_->setMeterHeight(s.meter);
    // A page without any size yet would round to 0; the slot still gets a side of 1.
    cover_->setSide(std::max(1, int(std::lround(s.cover))));
}

QWidget* NowPlayingLarge::cover() const { return cover_->cover(); }

void NowPlayingLarge::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applySizes();
}

void NowPlayingLarge::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Escape works at once, without a click into the page first.
    setFocus();
}

void NowPlayingLarge::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        playback_.setShowingNowPlaying(false);
        return;
    }
    // Other keys go to the base class, which lets them travel on to the parent.
    QWidget::keyPressEvent(event);
}

}
