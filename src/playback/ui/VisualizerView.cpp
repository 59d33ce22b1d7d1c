/*
 * Paints an animated picture with the current song's names over it, in colours taken from the
 * cover. Two timers drive it: frames_ asks for repaints, and settle_ lets them run on for a while
 * after playback stops, then ends them. A song change requests the cover, whose answer arrives
 * through takeColors() and starts a fade that paintEvent() reads by the clock. All times are
 * seconds of that one clock.
 */
#include "playback/ui/VisualizerView.h"

#include "app/library/LibraryController.h"
#include "art/AlbumArtFile.h"
#include "art/ArtworkCache.h"
#include "playback/Player.h"
#include "playback/ui/PlaybackStyle.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace folvia {

namespace {

constexpr double kSettleSeconds = 1.6;

}

// Heights up to 340 draw at scale 1 and taller views grow in proportion: 170 gives 1, 680 gives 2.
double VisualizerView::scale(double height) { return std::max(1.0, height / 340); }

VisualizerView::VisualizerView(LibraryController& library, Player* player, QWidget* parent)
    : QWidget(parent), library_(library), player_(player)
{
    // Qt doesn't clear the background of an opaque widget, so paintEvent() must cover the whole
    // rectangle itself, as its black fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 180);
    // Started before songChanged() below, because takeColors() stamps its fade with now().
    clock_.start();
    // Whole-number division makes this 16 ms, slightly faster than 60 frames a second.
    frames_.setInterval(1000 / 60);
    frames_.setTimerType(Qt::PreciseTimer);
    connect(&frames_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    settle_.setSingleShot(true);
    settle_.setInterval(int(kSettleSeconds * 1000));
    connect(&settle_, &QTimer::timeout, this, [this] {
        // Playback is checked again when the time is up, so a playing view is never put to rest.
        if (!player_->isPlaying()) {
            settled_ = true;
            updateAnimation();
        }
    });
    connect(player_, &Player::isPlayingChanged, this, &VisualizerView::playingChanged);
    connect(player_, &Player::queueChanged, this, &VisualizerView::songChanged);
    connect(player_, &Player::currentIndexChanged, this, &VisualizerView::songChanged);
    songChanged();
    updateAnimation();
}

double VisualizerView::now() const { return clock_.nsecsElapsed() / 1e9; }

void VisualizerView::playingChanged()
{
    // Each change lifts the rest state. After a pause the frames therefore run for another 1.6 s,
    // until settle_ fires; resuming within that time cancels it.
    settled_ = false;
    if (player_->isPlaying())
        settle_.stop();
    else
        settle_.start();
    updateAnimation();
}

void VisualizerView::updateAnimation()
{
    const bool run = player_->isPlaying() || !settled_;
    // Starting a running QTimer restarts its interval, so an active one is left alone.
    if (run && !frames_.isActive())
        frames_.start();
    else if (!run)
        frames_.stop();
    // Asks for one more paint even when the timer has just stopped, so the resting picture matches
    // the final state.
    update();
}

void VisualizerView::songChanged()
{
    const auto song = player_->currentTrack();
    update();
    if (!song)
        return;
    // Only the newest request may change the colours: an older song's answer is dropped.
    const int request = ++colorRequest_;
    const std::filesystem::path file = library_.music().file(song->storePath).value_or(std::filesystem::path());
    const auto albumArt = albumArtFile(library_.albumArtFolder(), song->groupArtist, song->album);
    // The names are copied for the callback, which may need them once the local song is gone.
    const QString artist = QString::fromStdString(song->groupArtist);
    const QString album = QString::fromStdString(song->album);
    ArtworkCache::shared().image(file, albumArt, 480, this, [this, request, artist, album](const QImage& cover) {
        if (request != colorRequest_)
            return;
        // With a null cover this stays empty, and the colours come from the artist and album names
        // instead.
        std::optional<WaveColors> picked;
        if (!cover.isNull())
            picked = WaveColors::fromImage(cover);
        takeColors(picked.value_or(WaveColors::rotating(artist, album)));
    });
}

void VisualizerView::takeColors(const WaveColors& colors)
{
    // Equal colours, as from two songs with the same cover, start no new fade.
    if (colors == colors_)
        return;
    fadingFrom_ = colors_;
    colors_ = colors;
    changed_ = now();
    update();
}

WaveColors VisualizerView::shownColors(double time) const
{
    // The fade lasts one second: 0.25 s after the change the progress is 0.25. While paused, or
    // before any change, it is 1, so the new colours show at once and need no running frames.
    const double progress = player_->isPlaying() && changed_ ? std::clamp(time - *changed_, 0.0, 1.0) : 1.0;
    return fadingFrom_.mixed(colors_, progress);
}

QStringList VisualizerView::captionLines() const
{
    const auto song = player_->currentTrack();
    // The result has either no lines or exactly three, and paintEvent() relies on that when it
    // indexes them. Missing album and artist names get a substitute, so those lines keep their
    // place.
    if (!song)
        return {};
    return {QString::fromStdString(song->title),
            song->album.empty() ? QStringLiteral("Unknown Album") : QString::fromStdString(song->album),
            QString::fromStdString(song->artist.empty() ? song->groupArtist : song->artist)};
}

void VisualizerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const double t = now();
    const double k = scale(height());
    EmberCanvas::Frame frame;
    frame.time = t;
    frame.playing = player_->isPlaying();
    frame.reduceMotion = reduceMotion;
    frame.palettes = shownColors(t).palettes({0.6, 1.1, 1.7});
    frame.scale = k;
    canvas_.draw(painter, size(), frame, cursor_, field_);

    const QStringList lines = captionLines();
    if (lines.isEmpty())
        return;
    // The text stops growing at 2.6 while the animation goes on: a view 1020 high draws at 3 but
    // writes at 2.6.
    const double s = std::min(k, 2.6);
    const QFont fonts[3] = {PlaybackStyle::font(22 * s, QFont::Bold), PlaybackStyle::font(17 * s),
                            PlaybackStyle::font(15 * s, QFont::DemiBold)};
    const QColor colors[3] = {Qt::white, QColor(255, 255, 255, 191), QColor(255, 255, 255, 191)};
    // Leaves a margin of 28 on both sides, scaled with the text: at scale 1 a view 800 wide gives
    // lines of 744.
    const double width = std::min(900 * s, this->width() - 56 * s);
    double heights[3];
    double total = 0;
    for (int i = 0; i < 3; ++i) {
        const QFontMetricsF metrics(fonts[i]);
        // Long names wrap, so the height of each block is measured first; the block can be placed
        // from the bottom only once the total is known.
        heights[i] = metrics.boundingRect(QRectF(0, 0, width, 10000), Qt::TextWordWrap, lines[i]).height();
        total += heights[i] + (i > 0 ? 6 * s : 0);
    }
    // With heights 26, 20 and 18 at scale 1 the total is 76 with its two gaps. In a view 340 high
    // the lines then start at 240, 272 and 298, and the last ends at 316, 24 above the edge.
    double top = height() - 24 * s - total;
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (int i = 0; i < 3; ++i) {
        const QRectF box(28 * s, top, width, heights[i]);
        painter.setFont(fonts[i]);
        // Two soft black shadows keep the names legible over bright sparks.
        for (const auto& [offset, alpha] : {std::pair{2.0, 40}, std::pair{1.0, 90}, std::pair{0.0, 140}}) {
            // The shadow goes from wide and faint to narrow and dark, and must come before the
            // coloured text, which would otherwise be covered.
            painter.setPen(QColor(0, 0, 0, alpha));
            for (const QPointF& d : {QPointF(offset, 0), QPointF(-offset, 0), QPointF(0, offset), QPointF(0, -offset)})
                painter.drawText(box.translated(d), Qt::TextWordWrap | Qt::AlignLeft, lines[i]);
        }
        painter.setPen(colors[i]);
        painter.drawText(box, Qt::TextWordWrap | Qt::AlignLeft, lines[i]);
        top += heights[i] + 6 * s;
    }
}

}
