/*
 * Works out which marker a song row carries and draws it, either for a delegate or as a widget of
 * its own. The marker is derived from the player's queue, current index and up-next positions at
 * each paint and each tooltip request, so it is not cached. Changes in the player therefore only
 * need to trigger a repaint, which the watch function arranges.
 */
#include "widgets/QueueGutter.h"

#include "playback/Player.h"
#include "widgets/PartyColors.h"

#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace folvia {

namespace {

QFont badgeFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(9);
    font.setBold(true);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// The speaker with two sound waves, about 12 × 9 points, centred on `center`.
void paintSpeaker(QPainter& painter, QPointF center, const QColor& color)
{
    // Half of the 12 by 9 box is taken off the centre, giving the top left corner that the
    // coordinates below count from.
    const double x = center.x() - 6;
    const double y = center.y() - 4.5;
    QPainterPath body;
    body.moveTo(x, y + 3);
    body.lineTo(x + 2, y + 3);
    body.lineTo(x + 5, y + 0.5);
    body.lineTo(x + 5, y + 8.5);
    body.lineTo(x + 2, y + 6);
    body.lineTo(x, y + 6);
    body.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(body);
    QPen wave(color, 1.1);
    wave.setCapStyle(Qt::RoundCap);
    painter.setPen(wave);
    painter.setBrush(Qt::NoBrush);
    // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock. Starting
    // at -50 and spanning 100 degrees opens both waves evenly to the right.
    painter.drawArc(QRectF(x + 4.5, y + 2.5, 4, 4), -50 * 16, 100 * 16);
    painter.drawArc(QRectF(x + 4.5, y + 0.5, 7, 8), -50 * 16, 100 * 16);
}

}

QString ordinal(int n)
{
    const int lastTwo = std::abs(n) % 100;
    const char* suffix = "th";
    // 11, 12 and 13 keep "th" in every hundred: 111 has last two digits 11 and gives "111th",
    // while 121 goes on to the last digit and gives "121st".
    if (lastTwo < 11 || lastTwo > 13) {
        switch (std::abs(n) % 10) {
        case 1: suffix = "st"; break;
        case 2: suffix = "nd"; break;
        case 3: suffix = "rd"; break;
        default: break;
        }
    }
    return QLocale().toString(n) + QLatin1String(suffix);
}

QueueGutter::Marker QueueGutter::marker(const Player& player, std::optional<int64_t> trackID)
{
    if (!trackID)
        return {};
    const auto& queue = player.queue();
    const int current = player.currentIndex();
    // The index is checked at both ends before use, so a negative one or one past the queue means
    // that no row is shown as playing.
    if (current >= 0 && current < int(queue.size()) && queue[size_t(current)].id == *trackID)
        return {Marker::Kind::playing, 0};
    const auto& places = player.upNextPositions();
    // The lookup is by track ID, so each row of the same song gets the same place.
    if (auto found = places.find(*trackID); found != places.end())
        return {Marker::Kind::place, int(found->second)};
    return {};
}

void QueueGutter::paint(QPainter& painter, const QRect& cell, const Marker& marker, const QPalette& palette)
{
    if (marker.kind == Marker::Kind::none)
        return;
    // The painter is shared with the rest of the row in a delegate, so the font, pen and brush set
    // below must be undone by the restore at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF center = QRectF(cell).center();
    if (marker.kind == Marker::Kind::playing) {
        paintSpeaker(painter, center, palette.color(QPalette::Highlight));
    } else {
        const QFont font = badgeFont(painter.font());
        const QFontMetricsF metrics(font);
        const QString text = QLocale().toString(marker.place);
        // One digit normally fits the 16-pixel minimum; longer numbers widen the badge, with three
        // pixels of room on each side.
        const double width = std::max(16.0, metrics.horizontalAdvance(text) + 6);
        const double height = metrics.height() + 1;
        const QRectF badge(center.x() - width / 2, center.y() - height / 2, width, height);
        QColor border = PartyColors::lamp();
        border.setAlphaF(0.6f);
        painter.setPen(QPen(border, 0.5));
        painter.setBrush(PartyColors::background().resolve(palette));
        // The inset is half the 0.5 pen width, which keeps the border's outer edge within the
        // badge.
        painter.drawRoundedRect(badge.adjusted(0.25, 0.25, -0.25, -0.25), 4, 4);
        painter.setFont(font);
        painter.setPen(PartyColors::foreground().resolve(palette));
        painter.drawText(badge, Qt::AlignCenter, text);
    }
    painter.restore();
}

QString QueueGutter::toolTip(const Marker& marker)
{
    if (marker.kind != Marker::Kind::place)
        return {};
    return ordinal(marker.place) + QStringLiteral(" in the Party Queue");
}

void QueueGutter::watch(Player* player, QWidget* view)
{
    if (!player || !view)
        return;
    const auto repaint = [view] { view->update(); };
    // Passing `view` as the context object ends the connection when the view is destroyed, so the
    // lambda never uses a dead pointer. Calling this twice for one view would connect everything
    // twice.
    QObject::connect(player, &Player::queueChanged, view, repaint);
    QObject::connect(player, &Player::currentIndexChanged, view, repaint);
    QObject::connect(player, &Player::upNextPositionsChanged, view, repaint);
}

// The player is not owned and may be null, in which case the gutter stays empty. One that is given
// must outlive this widget's painting and tooltips.
QueueGutter::QueueGutter(Player* player, std::optional<int64_t> trackID, QWidget* parent)
    : QWidget(parent), player_(player), trackID_(trackID)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    watch(player_, this);
}

void QueueGutter::setTrackID(std::optional<int64_t> trackID)
{
    if (trackID_ == trackID)
        return;
    trackID_ = trackID;
    update();
}

QueueGutter::Marker QueueGutter::currentMarker() const
{
    return player_ ? marker(*player_, trackID_) : Marker{};
}

// With the fixed horizontal policy, this width is the one a layout gives the gutter, so the text
// of stacked rows starts at the same place.
QSize QueueGutter::sizeHint() const { return {kWidth, 16}; }

void QueueGutter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRect(0, 0, kWidth, height()), currentMarker(), palette());
}

bool QueueGutter::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const QString text = toolTip(currentMarker());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, this);
        // Reports the event as handled in both cases, so the base class does not process the
        // tooltip request as well.
        return true;
    }
    return QWidget::event(event);
}

}
