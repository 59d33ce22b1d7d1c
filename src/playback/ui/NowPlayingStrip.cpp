/*
 * Lays out a bar of cover, names, playback controls and spectrum meter. The player's signals run
 * refresh for the names and cover, while a resize runs applyWidths, which starts from the ideal
 * widths and then drops parts that do not fit. The minimum size counts only the names and
 * controls, so the bar can shrink past the points where meter and cover disappear.
 */
#include "playback/ui/NowPlayingStrip.h"

#include "playback/Player.h"
#include "playback/ui/CoverSlot.h"
#include "playback/ui/PlaybackStyle.h"
#include "playback/ui/SpectrumMeter.h"
#include "playback/ui/Transport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace folvia {

namespace {

constexpr int kCover = 84;
constexpr double kAssumedWidth = 1200;
// The names' width when the strip has no room for their usual 140 points: the title still wraps
// word by word.
constexpr int kNarrowestNames = 110;

}

// The 40, 84 and 66 match the row's side margins, the cover and the three gaps of 22, so they must
// follow the constructor. The meter takes its share first: a width of 1200 leaves 640, giving 300
// for the meter and 270 for the names; 900 leaves 340, giving 200 and 140.
NowPlayingStrip::Widths NowPlayingStrip::widths(double width)
{
    const double rest = width - 40 - 84 - 66 - 370;
    const double meter = std::min(std::max(rest - 140, 150.0), 300.0);
    const double title = std::min(std::max(rest - meter, 140.0), 270.0);
    return {meter, title};
}

NowPlayingStrip::NowPlayingStrip(const Uses& uses, Player* player, QWidget* parent)
    : QWidget(parent), player_(player)
{
    setMinimumHeight(112);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(22);

    cover_ = new CoverSlot(uses.covers, kCover, 6, true, this);
    auto* coverColumn = new QVBoxLayout;
    // The slot already keeps a margin of its own around the square, so it is taken off here, and
    // the visible cover ends up 14 points from the edges.
    coverColumn->setContentsMargins(0, 14 - CoverSlot::kMargin, 0, 14 - CoverSlot::kMargin);
    coverColumn->addWidget(cover_);
    row->addLayout(coverColumn);

    names_ = new QWidget(this);
    auto* lines = new QVBoxLayout(names_);
    lines->setContentsMargins(0, 14, 0, 14);
    lines->setSpacing(2);
    title_ = new QLabel(names_);
    album_ = new QLabel(names_);
    artist_ = new QLabel(names_);
    for (QLabel* label : {title_, album_, artist_}) {
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        lines->addWidget(label);
    }
    album_->setFont(PlaybackStyle::font(13));
    artist_->setFont(PlaybackStyle::font(13));
    PlaybackStyle::setTextColor(artist_, PlaybackStyle::secondary(palette()));
    lines->addStretch(0);
    row->addWidget(names_, 0, Qt::AlignVCenter);

    middle_ = new QWidget(this);
    QWidget* middle = middle_;
    auto* column = new QVBoxLayout(middle);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(10);
    transport_ = new Transport(uses.library, uses.playback, player_, middle);
    scrubber_ = new Scrubber(player_, middle);
    column->addWidget(transport_, 0, Qt::AlignHCenter);
    // The scrubber takes the column's width up to its largest, centred.
    auto* scrubberRow = new QHBoxLayout;
    scrubberRow->addStretch(1);
    // The large stretch outweighs the spacers, so they stay almost empty until the scrubber
    // reaches its maximum width.
    scrubberRow->addWidget(scrubber_, 1000);
    scrubberRow->addStretch(1);
    column->addLayout(scrubberRow);
    scrubber_->setMinimumWidth(260);
    middle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(middle, 1, Qt::AlignVCenter);

    meter_ = new SpectrumMeter(player_, 100, false, this);
    row->addWidget(meter_, 0, Qt::AlignVCenter);

    // The real width is not known yet, so a usual one stands in until the first resize. This has
    // to follow the building of the row, because applyWidths measures its parts.
    applyWidths(kAssumedWidth);
    connect(player_, &Player::queueChanged, this, &NowPlayingStrip::refresh);
    connect(player_, &Player::currentIndexChanged, this, &NowPlayingStrip::refresh);
    refresh();
}

QWidget* NowPlayingStrip::cover() const { return cover_->cover(); }

QStringList NowPlayingStrip::nameLines() const
{
    return PlaybackStyle::shownTexts({title_, album_, artist_});
}

void NowPlayingStrip::refresh()
{
    const auto song = player_->currentTrack();
    title_->setFont(PlaybackStyle::font(16, QFont::DemiBold));
    PlaybackStyle::showNames(title_, album_, artist_, song, palette());
    cover_->setSong(song);
}

void NowPlayingStrip::applyWidths(double width)
{
    const Widths w = widths(width);
    // Too narrow for every part at its width (a narrow window with the info pane open): the meter
    // narrows to its smallest and then goes, then the names give up some of their width, then the
    // cover goes, so the names and the controls keep their room instead of being squeezed over
    // each other.
    const int title = int(std::lround(w.title));
    const int spacing = layout()->spacing();
    // The names are left out here because their width is still being decided.
    const int fixed = essentialWidth(0);
    const int cover = cover_->width() + spacing;
    const double meterRoom = std::min(w.meter, width - fixed - title - cover - spacing);
    // The smallest meter is 150 wide. If the fixed part is 400 and the names take 140, the cover
    // with its margins and gap takes 118 and the meter's gap 22, so the meter goes below a width
    // of 830 and the cover below 628.
    const bool meter = meterRoom >= widths(0).meter;
    const bool covered = meter || width >= fixed + kNarrowestNames + cover;
    // Without the meter the names take what is left, between 110 and their usual width. In the
    // same example a width of 640 leaves them 122; once the cover goes, they have room to widen
    // again.
    const int names = meter ? title : std::clamp(int(width) - fixed - (covered ? cover : 0), kNarrowestNames, title);
    // The meter is set by its height, a third of its width.
    meter_->setMeterHeight((meter ? meterRoom : w.meter) * 100 / 300);
    names_->setFixedWidth(names);
    cover_->setVisible(covered);
    meter_->setVisible(meter);
}

// Counts a single gap, the one between names and controls, since cover and meter may both be
// hidden.
int NowPlayingStrip::essentialWidth(int names) const
{
    const QMargins margins = layout()->contentsMargins();
    return margins.left() + margins.right() + names + layout()->spacing() + middle_->minimumSizeHint().width();
}

// The base class would add up the parts now visible, and the bar could then never get narrow
// enough for applyWidths to hide one. Only the height comes from there.
QSize NowPlayingStrip::minimumSizeHint() const
{
    return {essentialWidth(kNarrowestNames), QWidget::minimumSizeHint().height()};
}

void NowPlayingStrip::resizeEvent(QResizeEvent* event)
{
    applyWidths(width());
    QWidget::resizeEvent(event);
}

void NowPlayingStrip::paintEvent(QPaintEvent*)
{
    // A bar a shade apart from the page under it, with a divider along its bottom edge.
    QPainter painter(this);
    const QPalette& pal = palette();
    QColor top = pal.color(QPalette::Window);
    QColor bottom = top;
    // On a dark palette both ends are lighter than the window; on a light one the bar runs from
    // slightly lighter to slightly darker.
    const bool dark = top.lightness() < 128;
    top = dark ? top.lighter(118) : top.lighter(103);
    bottom = dark ? bottom.lighter(108) : bottom.darker(103);
    QLinearGradient bar(0, 0, 0, height());
    bar.setColorAt(0, top);
    bar.setColorAt(1, bottom);
    painter.fillRect(rect(), bar);
    QColor divider = pal.color(QPalette::WindowText);
    // A faint text colour contrasts with the bar on light and dark palettes alike.
    divider.setAlphaF(0.15f);
    painter.fillRect(QRect(0, height() - 1, width(), 1), divider);
}

}
