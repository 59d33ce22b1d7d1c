/*
 * Turns the controller's current party notice into a floating card and keeps the two in step. A
 * change of notice runs refresh(), which sets the text, starts a timer for each new id and fades
 * the card in when none is showing. The timer and Undo never hide the card themselves: they clear
 * the notice in the controller, and the change that follows fades it out. Layout margins, size
 * hint and painting all build on the shadow room kShadow, so they must change together.
 */
#include "playback/ui/PartyToastView.h"

#include "app/playback/PlaybackController.h"
#include "playback/Player.h"
#include "playback/ui/PlaybackStyle.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QTextDocument>
#include <QToolButton>

#include <cmath>

namespace folvia {

namespace {

constexpr int kShadow = 12;  // room around the card for its shadow
constexpr int kMaxWidth = 520;

// The default for the sleep parameter. Passing the context to the timer drops the callback when
// the card is destroyed first.
void sleepOnTimer(int ms, QObject* context, std::function<void()> done)
{
    QTimer::singleShot(ms, context, std::move(done));
}

}

QString PartyToastView::message(const PartyToast& toast)
{
    // The label reads rich text, so each part is escaped before it is joined: a title "A & B"
    // becomes "A &amp; B" inside the bold tags. Nothing is put between title and text, so the text
    // must bring its own leading space.
    QString html;
    if (toast.verb)
        html += toast.verb->toHtmlEscaped() + QLatin1Char(' ');
    if (toast.title)
        html += QStringLiteral("<b>") + toast.title->toHtmlEscaped() + QStringLiteral("</b>");
    html += toast.text.toHtmlEscaped();
    return html;
}

int PartyToastView::displayMs(const PartyToast& toast) { return toast.undo || toast.title ? 5000 : 8000; }

PartyToastView::PartyToastView(PlaybackController& playback, Player* player, QWidget* parent, Sleep sleep)
    : QWidget(parent), playback_(playback), player_(player), sleep_(sleep ? std::move(sleep) : Sleep(sleepOnTimer))
{
    auto* row = new QHBoxLayout(this);
    // Works out as 26 at the sides, 16 above and 24 below. Less the shadow room that paintEvent()
    // leaves (12, 8 and 16), the content sits 14 and 8 inside the card.
    row->setContentsMargins(kShadow + 14, kShadow + 8 - 4, kShadow + 14, kShadow + 8 + 4);
    row->setSpacing(10);
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::RichText);
    label_->setFont(PlaybackStyle::font(12));
    row->addWidget(label_, 1);
    undo_ = new QToolButton(this);
    undo_->setText(QStringLiteral("Undo"));
    undo_->setAutoRaise(true);
    undo_->setFont(PlaybackStyle::font(12, QFont::DemiBold));
    row->addWidget(undo_, 0, Qt::AlignVCenter);
    connect(undo_, &QToolButton::clicked, this, &PartyToastView::undo);

    // Must be installed before refresh() runs below, because fade() casts the widget's graphics
    // effect without checking it.
    auto* opacity = new QGraphicsOpacityEffect(this);
    opacity->setOpacity(0);
    setGraphicsEffect(opacity);
    hide();
    connect(&playback_, &PlaybackController::partyToastChanged, this, &PartyToastView::refresh);
    // Picks up a notice that was already set before the signal was connected.
    refresh();
}

QString PartyToastView::shownMessage() const { return showing_ ? label_->text() : QString(); }

void PartyToastView::refresh()
{
    const auto& toast = playback_.partyToast();
    if (!toast) {
        if (showing_) {
            showing_ = false;
            // Forgetting the id lets a notice that is set again under the same id get a new timer.
            shownID_ = QUuid();
            fade(false);
        }
        return;
    }
    label_->setText(message(*toast));
    undo_->setVisible(toast->undo.has_value());
    // Also true while an earlier card is still fading out, so a notice arriving then brings the
    // card back in.
    const bool fresh = !showing_;
    showing_ = true;
    // A change to a notice that keeps its id updates the text but does not restart its time.
    if (toast->id != shownID_) {
        shownID_ = toast->id;
        // Each notice gets its full time; an older notice's timer finds another id and
        // leaves the new one alone.
        const QUuid id = toast->id;
        sleep_(displayMs(*toast), this, [this, id] {
            if (playback_.partyToast() && playback_.partyToast()->id == id)
                playback_.setPartyToast(std::nullopt);
        });
    }
    adjustSize();
    if (fresh)
        fade(true);
    // Comes last, when text, size and visibility are settled, so that the owner can measure the
    // card.
    emit placementChanged();
}

void PartyToastView::undo()
{
    // The entry to take back is read from the notice, so the removal has to come before the notice
    // is cleared.
    if (const auto& toast = playback_.partyToast(); toast && toast->undo)
        player_->removeFromUpNext(*toast->undo);
    playback_.setPartyToast(std::nullopt);
}

void PartyToastView::fade(bool in)
{
    auto* effect = static_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    auto* animation = new QPropertyAnimation(effect, "opacity", this);
    animation->setDuration(200);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // Starts from the present opacity, so a fade that interrupts another goes on from where that
    // one stood instead of jumping.
    animation->setStartValue(effect->opacity());
    animation->setEndValue(in ? 1.0 : 0.0);
    if (in) {
        show();
        raise();
    } else {
        connect(animation, &QPropertyAnimation::finished, this, [this] {
            // The card may have been wanted again since this fade began; then it must stay.
            if (!showing_) {
                hide();
                emit placementChanged();
            }
        });
    }
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QSize PartyToastView::sizeHint() const
{
    // As wide as the message on one line, up to the card's largest width; then it wraps.
    QTextDocument text;
    text.setDefaultFont(label_->font());
    text.setHtml(label_->text());
    text.setDocumentMargin(0);
    const QMargins m = layout()->contentsMargins();
    // Asks isHidden() and not isVisible(), since the button counts as invisible for as long as the
    // card itself is hidden. The 10 is the row's spacing.
    const int undo = undo_->isHidden() ? 0 : undo_->sizeHint().width() + 10;
    // The 28 is the card's padding on both sides. A text 200 wide without Undo gives a card of 230
    // and a widget of 254, which adds the shadow room of 12 on each side.
    const int card = std::min(kMaxWidth, int(std::ceil(text.idealWidth())) + 2 + undo + 28);
    const int width = card + m.left() + m.right() - 28;
    return {width, heightForWidth(width)};
}

int PartyToastView::heightForWidth(int width) const
{
    const QMargins m = layout()->contentsMargins();
    // Undoes the sum in sizeHint(): a width of 254 leaves 202 for the text, its 200 and the 2
    // spare.
    const int inner = width - m.left() - m.right() - (!undo_->isHidden() ? undo_->sizeHint().width() + 10 : 0);
    const int text = label_->heightForWidth(std::max(1, inner));
    return m.top() + m.bottom() + std::max(text, !undo_->isHidden() ? undo_->sizeHint().height() : 0);
}

void PartyToastView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shifted up by 4 within the shadow room, leaving 8 above and 16 below, which is just what the
    // widest shadow ring needs once it is moved down by 4.
    const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow - 4, -kShadow, -kShadow - 4);
    // A soft shadow four points below the card.
    for (int i = kShadow; i >= 1; i -= 2) {
        painter.setPen(Qt::NoPen);
        // Rings shrink from 12 to 2 around the card while their alpha grows from 0 to 10 of 255.
        // They overlap, so the shadow is darkest next to the card.
        painter.setBrush(QColor(0, 0, 0, int(0.2 * 255 * (1.0 - double(i) / kShadow) / 4)));
        painter.drawRoundedRect(card.translated(0, 4).adjusted(-i, -i, i, i), 12 + i, 12 + i);
    }
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.96f);
    painter.setBrush(material);
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.12f);
    painter.setPen(QPen(edge, 0.5));
    painter.drawRoundedRect(card, 12, 12);
}

}
