/*
 * Draws the two signs of a running party: a toolbar button with a lamp, and a strip with a similar
 * lamp beside a line of help. The button stores no party state; it asks the player whenever it
 * refreshes or paints, and the player's change signal triggers that refresh. The strip never looks
 * at the player, so its owner decides when it is shown. Colours that depend on the palette are
 * resolved during painting, except the strip's label colour, which is set again on a palette
 * change.
 */
#include "playback/ui/PartyControls.h"

#include "playback/Player.h"
#include "playback/ui/PlaybackStyle.h"
#include "widgets/PartyColors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace folvia {

namespace {

constexpr double kLampGap = 7;
constexpr double kMargin = 6;

// A round lamp of `diameter` centred on `center`, with a soft glow of `glow` points when lit.
void paintLamp(QPainter& painter, QPointF center, double diameter, const QColor& color, double glow)
{
    // The callers share their painter with this function, so pen, brush and antialiasing are put
    // back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (glow > 0) {
        const double outer = diameter / 2 + glow;
        QRadialGradient halo(center, outer);
        QColor inner = color;
        inner.setAlphaF(0.75f);
        QColor edge = color;
        edge.setAlphaF(0);
        // The glow starts to fade at the lamp's rim. With a diameter of 8 and a glow of 4, the
        // outer radius is 8 and this stop is 0.5, so the colour thins out from 4 points to 8.
        halo.setColorAt(diameter / 2 / outer, inner);
        halo.setColorAt(1, edge);
        painter.setBrush(halo);
        painter.drawEllipse(center, outer, outer);
    }
    painter.setBrush(color);
    painter.drawEllipse(center, diameter / 2, diameter / 2);
    painter.restore();
}

}

PartyToggle::PartyToggle(Player* player, QWidget* parent) : QToolButton(parent), player_(player)
{
    setText(QStringLiteral("Party"));
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Without a player the button still works as a widget but stays off.
    if (player_)
        connect(player_, &Player::isPartyingChanged, this, &PartyToggle::refresh);
    refresh();
}

bool PartyToggle::on() const { return player_ && player_->isPartying(); }

void PartyToggle::refresh()
{
    const bool lit = on();
    setToolTip(lit ? QStringLiteral("Show the Party Queue, or end the party (Ctrl+Shift+P)")
                   : QStringLiteral("Party mode: double-click adds songs to a queue everyone shares (Ctrl+Shift+P)"));
    setAccessibleName(QStringLiteral("Party"));
    setAccessibleDescription(lit ? QStringLiteral("On") : QStringLiteral("Off"));
    QFont label = font();
    label.setWeight(lit ? QFont::Bold : QFont::DemiBold);
    setFont(label);
    // The bold label is wider than the demi-bold one, so the layout has to ask sizeHint() again.
    updateGeometry();
    update();
}

QSize PartyToggle::sizeHint() const
{
    const QSize base = QToolButton::sizeHint();
    const int label = fontMetrics().horizontalAdvance(text()) + 2;
    // The same parts as in paintEvent(): lamp 8, gap 7 and margins, 27 together. A text 40 wide
    // counts as 42, which gives 27 + 42 + 8 = 77.
    const int width = int(kMargin * 2 + 8 + kLampGap) + label + 8;
    return {width, std::max(base.height(), 26)};
}

void PartyToggle::paintEvent(QPaintEvent*)
{
    // The button's own hover and press background, then the lamp and the label over it.
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // With text and icon emptied the style paints only the background; its own centred label would
    // otherwise lie under the one drawn below.
    option.text.clear();
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    const bool lit = on();
    const QFontMetricsF metrics(font());
    const double textWidth = metrics.horizontalAdvance(text());
    const double total = 8 + kLampGap + textWidth;
    // Lamp, gap and text are centred as one group. At width 77 with a text of 40 the group is 55
    // wide and starts at 11, so the text begins at 26.
    const double left = (width() - total) / 2;
    const double middle = height() / 2.0;
    paintLamp(painter, QPointF(left + 4, middle), 8, lit ? PartyColors::lamp() : PartyColors::lampOff().resolve(palette()),
              lit ? 4 : 0);
    painter.setFont(font());
    painter.setPen(lit ? PartyColors::foreground().resolve(palette())
                       : palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(QRectF(left + 8 + kLampGap, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

PartyBanner::PartyBanner(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    // The left margin leaves room for the lamp that paintEvent() draws: 18 to its edge, 7 for the
    // lamp, 8 to the text. The extra point at the bottom is for the line.
    row->setContentsMargins(18 + 7 + 8, 7, 18, 8);
    row->setSpacing(8);
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::RichText);
    label_->setFont(PlaybackStyle::font(12));
    label_->setText(QStringLiteral("<b>Party mode is on. </b>Double-click or Return adds a song to the Party Queue; "
                                   "Alt plays it next."));
    row->addWidget(label_, 1);
    applyColors();
}

QString PartyBanner::text() const { return label_->text(); }

void PartyBanner::applyColors()
{
    PlaybackStyle::setTextColor(label_, PartyColors::foreground().resolve(palette()));
}

void PartyBanner::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}

void PartyBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), PartyColors::background().resolve(palette()));
    painter.fillRect(QRect(0, height() - 1, width(), 1), PartyColors::line().resolve(palette()));
    // The bottom line's one point is left out, so the lamp is centred in the area above it.
    paintLamp(painter, QPointF(18 + 3.5, (height() - 1) / 2.0), 7, PartyColors::lamp(), 3);
}

}
