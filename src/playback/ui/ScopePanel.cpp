/*
 * Draws the sound now playing as two traces on a small screen and redraws only while there is
 * something to see. A timer asks for repaints; followPlayer() starts or stops it whenever the
 * player's state changes or the widget is shown. Each paint fetches its samples afresh, so no
 * waveform is kept between frames.
 */
#include "playback/ui/ScopePanel.h"

#include "playback/AudioLevelMeter.h"
#include "playback/Player.h"
#include "playback/ScopeTrace.h"
#include "widgets/PartyColors.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace folvia {

ScopePanel::ScopePanel(Player* player, QWidget* parent) : QWidget(parent), player_(player)
{
    setAccessibleName(QStringLiteral("Oscilloscope"));
    setMinimumHeight(80);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // About 62 frames a second. The precise timer type avoids the few percent of drift that Qt
    // allows its default timers.
    frames_.setInterval(16);
    frames_.setTimerType(Qt::PreciseTimer);
    connect(&frames_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // The player may be null; the panel then just shows the flat lines.
    if (player_)
        connect(player_, &Player::isPlayingChanged, this, &ScopePanel::followPlayer);
}

void ScopePanel::followPlayer()
{
    // Paused or stopped, the screen shows two flat lines that never change: one last frame
    // draws them, then nothing is redrawn until the music plays again.
    if (isVisible() && player_ && player_->isPlaying())
        frames_.start();
    else
        frames_.stop();
    update();
}

void ScopePanel::showEvent(QShowEvent* event)
{
    // Playback may have started or stopped while the panel was hidden, when followPlayer() would
    // not start the timer.
    followPlayer();
    QWidget::showEvent(event);
}

void ScopePanel::hideEvent(QHideEvent* event)
{
    // Stops the timer directly and not through followPlayer(), since a minimised window can get a
    // hide event while isVisible() still reads true.
    frames_.stop();
    QWidget::hideEvent(event);
}

void ScopePanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The room left at the sides and below holds the shadow, which reaches 0.5 past the bezel at
    // each side and 1.5 below it.
    const QRectF bezel = QRectF(rect()).adjusted(1, 0, -1, -2);
    const bool dark = PartyColors::isDark(palette());

    QColor shadow(0, 0, 0, 64);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawRoundedRect(bezel.translated(0, 1).adjusted(-0.5, 0, 0.5, 0.5), 9, 9);
    QLinearGradient metal(bezel.topLeft(), bezel.bottomLeft());
    metal.setColorAt(0, dark ? QColor::fromRgbF(0.33f, 0.33f, 0.33f) : QColor::fromRgbF(0.96f, 0.96f, 0.96f));
    metal.setColorAt(1, dark ? QColor::fromRgbF(0.17f, 0.17f, 0.17f) : QColor::fromRgbF(0.78f, 0.78f, 0.78f));
    painter.setBrush(metal);
    painter.drawRoundedRect(bezel, 9, 9);

    const QRectF screen = bezel.adjusted(10, 10, -10, -10);
    painter.setBrush(QColor::fromRgbF(0.055f, 0.059f, 0.071f));
    painter.drawRoundedRect(screen, 5, 5);

    const QRectF trace = bezel.adjusted(18, 18, -18, -18);
    // The insets take 38 in each direction, so a widget of 38 or less shows the bezel but no
    // traces.
    if (trace.width() <= 0 || trace.height() <= 0)
        return;
    AudioLevelMeter::Waveform wave;
    // Samples are read only during playback; otherwise zeros stand in, so that a pause does not
    // leave the last sound frozen on the screen.
    if (player_ && player_->isPlaying())
        wave = AudioLevelMeter::shared().waveform(ScopeTrace::kSamples);
    else
        wave = {std::vector<float>(ScopeTrace::kSamples, 0.0f), std::vector<float>(ScopeTrace::kSamples, 0.0f)};
    const auto path = [&](const std::vector<float>& samples) {
        QPainterPath bars;
        // The bars are measured from the trace area's own corner and have to be moved to its place
        // in the widget.
        for (const QRectF& bar : ScopeTrace::bars(samples, trace.width(), trace.height()))
            bars.addRect(bar.translated(trace.topLeft()));
        return bars;
    };
    const QPainterPath left = path(wave.left);
    const QPainterPath right = path(wave.right);
    const QColor red(255, 59, 48);
    const QColor green(52, 199, 89);
    // The glow: the traces widened and faint, under the sharp ones.
    painter.save();
    // Keeps the widened glow from spilling onto the bezel.
    painter.setClipRect(screen);
    // Right comes before left, as with the sharp traces below, so that green covers red where they
    // cross.
    for (const auto& [shape, color] : {std::pair{right, red}, std::pair{left, green}}) {
        QColor glow = color;
        glow.setAlphaF(0.25f);
        painter.setPen(QPen(glow, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(glow);
        painter.drawPath(shape);
    }
    painter.restore();
    painter.setPen(Qt::NoPen);
    painter.setBrush(red);
    painter.drawPath(right);
    painter.setBrush(green);
    painter.drawPath(left);
}

}
