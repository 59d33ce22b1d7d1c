/*
 * Runs a timer-driven loop from recent audio to painted LED columns. A tick turns the latest
 * waveform into band powers, then decibels, then normalized targets, and steps levels_ towards
 * them; a changed result is stored and a repaint requested. Painting only reads levels_, so
 * drawing never advances the animation. The timer starts on show or on a playing change while
 * visible, and stops on hide or once the levels rest with nothing playing. The drawing helpers
 * take a scale s that multiplies nearly every inset, gap and radius, so the panel keeps its
 * proportions at different heights.
 */
#include "playback/ui/SpectrumMeter.h"

#include "playback/AudioLevelMeter.h"
#include "playback/Player.h"
#include "playback/SpectrumAnalyzer.h"
#include "playback/ui/PlaybackStyle.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace folvia {

namespace {

QColor grey(double white, double alpha = 1) { return QColor::fromRgbF(float(white), float(white), float(white), float(alpha)); }

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// A rounded rectangle stroked inside its outline with a top-to-bottom gradient.
void strokeInside(QPainter& painter, const QRectF& rect, double radius, double width, const QColor& top,
                  const QColor& bottom)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    // A pen is centred on its path, so the path moves in by half the width to keep the stroke
    // within rect. The radius shrinks equally to keep the corners concentric: width 1.5 and radius
    // 7 give a path radius of 6.25.
    const double half = width / 2;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(gradient), width));
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), std::max(0.0, radius - half),
                            std::max(0.0, radius - half));
}

void paintScrew(QPainter& painter, const QRectF& frame, double angle, double s)
{
    QRadialGradient highlight(frame.left() + frame.width() * 0.35, frame.top() + frame.height() * 0.3, 4.5 * s);
    highlight.setColorAt(0, grey(0.62));
    highlight.setColorAt(1, grey(0.22));
    painter.setPen(Qt::NoPen);
    painter.setBrush(highlight);
    painter.drawEllipse(frame);
    const double line = 0.5 * s;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 153), line));
    painter.drawEllipse(frame.adjusted(line / 2, line / 2, -line / 2, -line / 2));
    // Moving the origin to the screw's centre makes the slot, itself centred on (0, 0), turn in
    // place. Without the matching restore, the next screw would inherit this offset and rotation.
    painter.save();
    painter.translate(frame.center());
    painter.rotate(angle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 140));
    const QRectF slot(-2.1 * s, -0.45 * s, 4.2 * s, 0.9 * s);
    painter.drawRoundedRect(slot, 0.45 * s, 0.45 * s);
    painter.restore();
}

// The bezel around the face; answers the face's rectangle.
QRectF paintBezel(QPainter& painter, const QRectF& outer, double s)
{
    QLinearGradient band(outer.topLeft(), outer.bottomRight());
    band.setColorAt(0, grey(0.32));
    band.setColorAt(1, grey(0.17));
    painter.setPen(Qt::NoPen);
    painter.setBrush(band);
    painter.drawRoundedRect(outer, 12 * s, 12 * s);
    strokeInside(painter, outer, 12 * s, std::max(0.5, s), withAlpha(Qt::white, 0.3), withAlpha(Qt::black, 0.75));

    // At s = 1 a 456 × 152 panel leaves a 436 × 132 face; the 10-unit band around it holds the
    // 6-unit screws.
    const QRectF face = outer.adjusted(10 * s, 10 * s, -10 * s, -10 * s);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.055f, 0.06f, 0.07f));
    painter.drawRoundedRect(face, 7 * s, 7 * s);
    strokeInside(painter, face, 7 * s, 1.5 * s, withAlpha(Qt::black, 0.9), withAlpha(Qt::white, 0.1));

    const double pad = 2.5 * s;
    const double side = 6 * s;
    const QRectF corners[4] = {
        {outer.left() + pad, outer.top() + pad, side, side},
        {outer.right() - pad - side, outer.top() + pad, side, side},
        {outer.left() + pad, outer.bottom() - pad - side, side, side},
        {outer.right() - pad - side, outer.bottom() - pad - side, side, side},
    };
    const double angles[4] = {45, 70, 15, 120};
    for (int i = 0; i < 4; ++i)
        paintScrew(painter, corners[i], angles[i], s);
    return face;
}

void paintCell(QPainter& painter, const QRectF& cell, const QColor& color, bool lit, double s)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(cell, 3 * s, 3 * s);
    const QRectF lens = cell.adjusted(1.5 * s, 1.5 * s, -1.5 * s, -1.5 * s);
    if (lit) {
        // The glow: the lens's light spilling a few points around it.
        const double spread = 3.5 * s;
        // The rings are translucent and overlap, so the glow builds up towards the lens: one layer
        // at the outer edge, three beside it. The widest reaches 3.5 * s from the lens, 2 * s
        // beyond the black cell, which equals the vertical gap between cells.
        for (int ring = 3; ring >= 1; --ring) {
            const double grow = spread * ring / 3;
            painter.setBrush(withAlpha(color, 0.9 * 0.18));
            painter.drawRoundedRect(lens.adjusted(-grow, -grow, grow, grow), 2 * s + grow, 2 * s + grow);
        }
        QLinearGradient gradient(lens.topLeft(), lens.topRight());
        gradient.setColorAt(0, withAlpha(color, 0.85));
        gradient.setColorAt(0.5, color);
        gradient.setColorAt(1, withAlpha(color, 0.85));
        painter.setBrush(gradient);
    } else {
        painter.setBrush(grey(0.09));
    }
    painter.drawRoundedRect(lens, 2 * s, 2 * s);
    strokeInside(painter, lens, 2 * s, std::max(0.5, s), withAlpha(Qt::black, 0.45),
                 withAlpha(Qt::white, lit ? 0.35 : 0.12));
}

// Colour depends on the position in the column, not on the level: cells 0 to 8 are green, 9 and 10
// yellow, and 11 red.
QColor cellColor(int i)
{
    if (i == SpectrumMeter::kCells - 1)
        return Qt::red;
    if (i >= 9)
        return QColor(255, 214, 10);
    return QColor(48, 209, 88);
}

}

void paintSpectrumPanel(QPainter& painter, const QRectF& rect, const std::vector<float>& levels, double s,
                        bool showsLabels)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = paintBezel(painter, rect, s);
    const QRectF content = face.adjusted(5 * s, 5 * s, -5 * s, -5 * s);
    // An empty levels vector would otherwise divide by zero below; the cell loop then draws no
    // columns.
    const int n = std::max<int>(1, int(levels.size()));
    // The 10 * s is the content inset on both sides. With ten levels, s = 1 and a 436-wide face, a
    // column is (436 - 10 - 27) / 10 = 39.9 wide.
    const double column = (face.width() - 10 * s - (n - 1) * 3 * s) / n;

    double columnsBottom = content.bottom();
    if (showsLabels) {
        QFont caption = PlaybackStyle::font(1, QFont::Medium);
        // The 6.5 floor rounds up to 7, so captions on a small panel stop shrinking with s at 7
        // pixels.
        caption.setPixelSize(std::max(1, int(std::lround(std::max(6.5, 7 * s)))));
        const QFontMetricsF metrics(caption);
        const double captionHeight = metrics.height();
        columnsBottom = content.bottom() - captionHeight - 2 * s;
        // Captions are spaced by kBands with nine gaps, but cells by levels.size(); the two line
        // up when both counts are ten.
        const double share = (content.width() - 9 * 3 * s) / SpectrumAnalyzer::kBands;
        painter.setPen(grey(0.6));
        for (int i = 0; i < SpectrumAnalyzer::kBands; ++i) {
            const QString text = QString::fromLatin1(SpectrumAnalyzer::labels[size_t(i)]);
            QFont fitted = caption;
            // A caption that does not fit shrinks, to half its size at most.
            const double wide = metrics.horizontalAdvance(text);
            if (wide > share && wide > 0)
                fitted.setPixelSize(std::max(1, int(caption.pixelSize() * std::max(0.5, share / wide))));
            painter.setFont(fitted);
            const QRectF box(content.left() + i * (share + 3 * s), columnsBottom + 2 * s, share, captionHeight);
            painter.drawText(box, Qt::AlignCenter, text);
        }
    }

    const double columnsHeight = std::max(0.0, columnsBottom - content.top());
    // Eleven gaps separate twelve cells. Without captions at s = 1, the height of 122 gives (122 -
    // 22) / 12, about 8.33 per cell. The clamp keeps a very low panel from producing negative
    // heights.
    const double cellHeight = std::max(0.0, (columnsHeight - (SpectrumMeter::kCells - 1) * 2 * s) / SpectrumMeter::kCells);
    const double cellWidth = 0.7 * column;
    for (int c = 0; c < int(levels.size()); ++c) {
        const double left = content.left() + c * (column + 3 * s) + (column - cellWidth) / 2;
        const int lit = SpectrumMeter::litCells(levels[size_t(c)]);
        for (int i = 0; i < SpectrumMeter::kCells; ++i) {
            // y grows downwards, so cell 0 sits on columnsBottom and higher indexes stack above
            // it.
            const double top = columnsBottom - (i + 1) * cellHeight - i * 2 * s;
            paintCell(painter, QRectF(left, top, cellWidth, cellHeight), cellColor(i), i < lit, s);
        }
    }
    painter.restore();
}

SpectrumMeter::SpectrumMeter(Player* player, double height, bool compact, QWidget* parent)
    : QWidget(parent), player_(player), height_(height), compact_(compact)
{
    setAccessibleName(QStringLiteral("Spectrum analyzer, ten octave bands"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMeterHeight(height);
    timer_.setInterval(1000 / 30);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &SpectrumMeter::tick);
    if (player_) {
        // This only ever starts the timer, also when playback stops, so the columns can fall;
        // tick() does the stopping. A hidden meter stays idle until showEvent.
        connect(player_, &Player::isPlayingChanged, this, [this] {
            if (isVisible())
                timer_.start();
        });
    }
}

// Defined here because the header only forward-declares SpectrumAnalyzer, and unique_ptr needs the
// complete type to delete it.
SpectrumMeter::~SpectrumMeter() = default;

void SpectrumMeter::setMeterHeight(double height)
{
    height_ = height;
    setFixedSize(int(std::lround(height * 3)), int(std::lround(height)));
    update();
}

QSize SpectrumMeter::sizeHint() const { return {int(std::lround(height_ * 3)), int(std::lround(height_))}; }

// Cell i lights from (i + 0.5) / 12, so 0.04 lights none and 0.5 lights six. Levels above 1 light
// all twelve; negative ones and NaN light none.
int SpectrumMeter::litCells(float level)
{
    int lit = 0;
    for (int i = 0; i < kCells; ++i) {
        if (level >= (float(i) + 0.5f) / float(kCells))
            lit = i + 1;
    }
    return lit;
}

void SpectrumMeter::tick()
{
    std::vector<float> target(levels_.size(), 0.0f);
    if (player_ && player_->isPlaying()) {
        if (!analyzer_)
            analyzer_ = std::make_unique<SpectrumAnalyzer>();
        const auto wave = AudioLevelMeter::shared().waveform(SpectrumAnalyzer::kSize);
        const auto mono = SpectrumResponse::mono(wave.left, wave.right);
        const double rate = AudioLevelMeter::shared().sampleRate();
        const auto powers = analyzer_->bandPowers(mono, rate);
        std::vector<float> decibels;
        decibels.reserve(powers.size());
        // The floor keeps silence from reaching log10(0): zero power becomes -120 dB, and a
        // thousandth of the reference -30 dB.
        for (float p : powers)
            decibels.push_back(10.0f * std::log10(std::max(1e-12f, p / analyzer_->reference())));
        target = SpectrumResponse::normalized(decibels);
    }
    auto next = SpectrumResponse::step(levels_, target);
    // The comparison is exact, so the timer can stop only once step() returns its input unchanged.
    // During playback an unchanged frame keeps it running, since the next samples may differ.
    if (next == levels_) {
        // Without music the columns have fallen to rest: nothing will move until it plays.
        if (!player_ || !player_->isPlaying())
            timer_.stop();
        return;
    }
    // Stored before the signal, so a slot that reads levels() gets the new values.
    levels_ = std::move(next);
    update();
    emit levelsChanged();
}

void SpectrumMeter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double s = height_ / 152;
    paintSpectrumPanel(painter, QRectF(0, 0, height_ * 3, height_), levels_, s, !compact_);
}

void SpectrumMeter::showEvent(QShowEvent* event)
{
    // Started even when nothing plays: levels kept from before hiding may still have to fall, and
    // the first unchanged tick stops it again.
    timer_.start();
    QWidget::showEvent(event);
}

void SpectrumMeter::hideEvent(QHideEvent* event)
{
    timer_.stop();
    QWidget::hideEvent(event);
}

}
